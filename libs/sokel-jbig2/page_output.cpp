// Page output (declared with the decoder's entry): the decoded page's rows handed to a sink,
// or packed into bytes.
#include <algorithm>
#include <cstring>

#include "sokel-jbig2/jbig2.hpp"

namespace tarnwick_jbig2 {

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

void Image::pack(std::span<std::uint8_t> out) const {
  if (stride == 0) return;
  const std::size_t rows = data.size() / stride;
  const std::size_t row_bytes = static_cast<std::size_t>(
      std::min<std::uint64_t>((std::uint64_t{width} + 7) / 8, std::uint64_t{stride} * 4));
  if (row_bytes == 0) return;
  // Pixels past the width in a row's last byte stay 0, as `decode` leaves them.
  const bool partial = width % 8 != 0 && row_bytes * 8 > width;
  const auto tail = static_cast<std::uint8_t>(partial ? 0xFF << (8 - width % 8) : 0xFF);
  const std::size_t whole_words = row_bytes / 4;
  const std::size_t fit = std::min(rows, out.size() / row_bytes);
  std::uint8_t* dst = out.data();
  for (std::size_t y = 0; y < fit; ++y) {
    const std::uint32_t* words = data.data() + y * stride;
    for (std::size_t i = 0; i < whole_words; ++i) {
      const std::uint32_t w = __builtin_bswap32(~words[i]);
      std::memcpy(dst + 4 * i, &w, 4);
    }
    for (std::size_t i = whole_words * 4; i < row_bytes; ++i)
      dst[i] = static_cast<std::uint8_t>(~words[i / 4] >> (24 - 8 * (i % 4)));
    dst[row_bytes - 1] &= tail;
    dst += row_bytes;
  }
}

}  // namespace tarnwick_jbig2
