/*
 * Supplies the non-template parts of the fax decoder: the end-of-line checks its row loop makes
 * between Group 3 rows, and the entry that runs the loop on a virtual sink.
 */
#include "sokel-ccitt/ccitt.hpp"

#include "sokel-ccitt/decode.hpp"

namespace tarnwick_ccitt {

std::string_view to_string(DecodeError e) {
  switch (e) {
    case DecodeError::UnexpectedEof:
      return "UnexpectedEof";
    case DecodeError::InvalidCode:
      return "InvalidCode";
    case DecodeError::LineLengthMismatch:
      return "LineLengthMismatch";
    case DecodeError::Overflow:
      return "Overflow";
  }
  return "DecodeError";
}

unsigned end_of_line_length(const BitReader& reader) {
  const std::uint64_t left = reader.bits_left();
  if (left < 12) return 0;
  // At most 24 zeros and the one: 25 bits.
  const unsigned n = left >= 25 ? 25 : static_cast<unsigned>(left);
  const std::uint32_t bits = reader.peek(n);
  // Must come before the count below, since __builtin_clz is undefined for 0.
  if (bits == 0) return 0;
  // The unused high bits are taken off: for 000000000001, n is 12 and 31 - 20 = 11 zeros, so the
  // length is 12.
  const unsigned zeros = static_cast<unsigned>(__builtin_clz(bits)) - (32 - n);
  return zeros >= 11 ? zeros + 1 : 0;
}

bool group3_check_eob(const FaxDecodeSettings& settings, std::uint32_t rows_completed,
                      BitReader& reader) {
  std::uint64_t count = 0;
  // Codes are consumed even when decoding goes on, so the next row starts after them.
  while (unsigned n = end_of_line_length(reader)) {
    reader.skip(n);
    ++count;
  }
  return (count >= 6 && settings.end_of_block) || rows_completed == settings.rows ||
         reader.bits_left() == 0;
}

std::expected<std::uint64_t, DecodeError> decode(std::span<const std::uint8_t> data, Decoder& sink,
                                                 const FaxDecodeSettings& settings) {
  return decode_into(data, sink, settings);
}

}  // namespace tarnwick_ccitt
