/*
 * Reads a stored encoding by checking that its parts fit in the stream and keeping them as views
 * into the program bytes; code_to_gid searches them later.
 */
#include "pdf-font/font/cff/encoding.hpp"

namespace pdf_font::font::cff::encoding {

std::optional<Encoding> parse_encoding(Stream& s) {
  auto format = s.read_u8();
  if (!format) return std::nullopt;
  Encoding enc;
  auto count = s.read_u8();
  if (!count) return std::nullopt;
  // The high bit only flags supplements, so 0x81 is format 1 with supplement records after its
  // ranges.
  switch (*format & 0x7F) {
    case 0: {
      auto codes = s.read_bytes(*count);
      if (!codes) return std::nullopt;
      enc.kind = EncodingKind::Format0;
      enc.data = *codes;
      break;
    }
    case 1: {
      auto ranges = s.read_bytes(static_cast<std::size_t>(*count) * 2);
      if (!ranges) return std::nullopt;
      enc.kind = EncodingKind::Format1;
      enc.data = *ranges;
      break;
    }
    default:
      return std::nullopt;
  }
  if (*format & 0x80) {
    auto n = s.read_u8();
    if (!n) return std::nullopt;
    auto sups = s.read_bytes(static_cast<std::size_t>(*n) * 3);
    if (!sups) return std::nullopt;
    enc.supplements = *sups;
  }
  return enc;
}

}  // namespace pdf_font::font::cff::encoding
