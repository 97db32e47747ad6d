// Fax (ITU-T T.4 / T.6) decoder interface: settings, pixel sink and entry.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace tarnwick_ccitt {

enum class Encoding : std::uint32_t {
  Group4 = 0,      // K < 0: pure two-dimensional
  Group3OneD = 1,  // K = 0
  Group3TwoD = 2,  // K > 0: mixed one- and two-dimensional rows
};

struct FaxDecodeSettings {
  Encoding encoding = Encoding::Group3OneD;
  std::int32_t k = 0;  // as the caller read it; the decoder goes by `encoding`
  std::uint32_t columns = 1728;
  std::uint32_t rows = 0;
  bool end_of_block = true;
  bool end_of_line = false;
  bool encoded_byte_align = false;
  bool black_is_1 = false;
};

// Pixel sink. Bits arrive already adjusted for black_is_1 (white is 1 unless it is set).
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual void push_pixel(bool bit) = 0;
  // 8 * count pixels of `bit`; only called when the row position is a multiple of 8.
  virtual void push_pixel_chunk(bool bit, std::uint32_t count) = 0;
  // The row in progress is complete (exactly `columns` pixels).
  virtual void end_line() = 0;
};

enum class DecodeError : std::uint8_t { UnexpectedEof, InvalidCode, LineLengthMismatch, Overflow };

std::string_view to_string(DecodeError e);

// Decodes rows into `sink`; the number of input bytes consumed, or the error.
// Rows completed before an error stay delivered.
std::expected<std::uint64_t, DecodeError> decode(std::span<const std::uint8_t> data, Decoder& sink,
                                                 const FaxDecodeSettings& settings);

}  // namespace tarnwick_ccitt
