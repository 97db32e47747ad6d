#include "sokel-jbig2/jbig2.hpp"

#include <algorithm>

namespace tarnwick_jbig2 {

std::string_view to_string(DecodeError::Kind kind) {
  switch (kind) {
    case DecodeError::Kind::Parse:
      return "Parse";
    case DecodeError::Kind::Format:
      return "Format";
    case DecodeError::Kind::Segment:
      return "Segment";
    case DecodeError::Kind::Huffman:
      return "Huffman";
    case DecodeError::Kind::Region:
      return "Region";
    case DecodeError::Kind::Template:
      return "Template";
    case DecodeError::Kind::Symbol:
      return "Symbol";
    case DecodeError::Kind::Overflow:
      return "Overflow";
    case DecodeError::Kind::Unsupported:
      return "Unsupported";
  }
  return "DecodeError";
}

void Image::decode(PageSink& sink) const {
  // A zero-width page has no words to form rows from: nothing is written.
  if (stride == 0) return;
  const std::size_t rows = data.size() / stride;
  // A stride too small for the width cannot reach past its own row.
  const std::uint64_t row_bytes =
      std::min<std::uint64_t>((std::uint64_t{width} + 7) / 8, std::uint64_t{stride} * 4);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint32_t* words = data.data() + y * stride;
    std::uint32_t written = 0;
    std::uint32_t run = 0;  // pending uniform bytes
    std::uint8_t run_value = 0;
    auto flush = [&] {
      if (run > 0) sink.write_pixel_bytes(run_value == 0x00, run);
      run = 0;
    };
    for (std::uint64_t i = 0; i < row_bytes; ++i) {
      const std::uint8_t b = static_cast<std::uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
      const std::uint32_t left = width - written;
      if ((b == 0x00 || b == 0xFF) && left >= 8) {
        if (run > 0 && run_value == b) {
          ++run;
        } else {
          flush();
          run = 1;
          run_value = b;
        }
        written += 8;
      } else {
        flush();
        const std::uint32_t n = std::min<std::uint32_t>(8, left);
        for (std::uint32_t k = 0; k < n; ++k) sink.write_pixel(((b >> (7 - k)) & 1) == 0);
        written += n;
      }
    }
    flush();
    sink.finish_row();
  }
}

std::expected<Image, DecodeError> decode_embedded(std::span<const std::uint8_t>,
                                                  std::optional<std::span<const std::uint8_t>>) {
  // The segment decoder is not built yet: every stream is refused.
  return std::unexpected(DecodeError{DecodeError::Kind::Unsupported, 0});
}

}  // namespace tarnwick_jbig2
