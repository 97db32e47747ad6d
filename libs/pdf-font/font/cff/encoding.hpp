// CFF encodings: one-byte codes of name-keyed programs to glyphs.
#pragma once

#include <cstdint>
#include <optional>

#include "pdf-font/font/cff/stream.hpp"
#include "pdf-font/font/cff/tables.hpp"

namespace pdf_font::font::cff::encoding {

enum class EncodingKind : std::uint8_t { Standard, Expert, Format0, Format1 };

struct Encoding {
  EncodingKind kind = EncodingKind::Standard;
  Bytes data;         // Format0: codes; Format1: 2-byte ranges (first, count left)
  Bytes supplements;  // 3-byte records: code, SID

  // The charset maps the SIDs that the encoding yields to glyphs.
  template <class Charset>
  std::optional<std::uint16_t> code_to_gid(const Charset& charset, std::uint8_t code) const;
};

// Reads a stored encoding (format byte first) at the stream's position.
std::optional<Encoding> parse_encoding(Stream& s);

template <class Charset>
std::optional<std::uint16_t> Encoding::code_to_gid(const Charset& charset,
                                                   std::uint8_t code) const {
  for (std::size_t pos = 0; pos + 3 <= supplements.size(); pos += 3) {
    if (supplements[pos] == code) {
      auto sid = static_cast<std::uint16_t>(supplements[pos + 1] << 8 | supplements[pos + 2]);
      return charset.sid_to_gid(sid);
    }
  }
  switch (kind) {
    case EncodingKind::Standard:
      return charset.sid_to_gid(tables::kStandardEncoding[code]);
    case EncodingKind::Expert:
      return charset.sid_to_gid(tables::kExpertEncoding[code]);
    case EncodingKind::Format0:
      for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == code) return static_cast<std::uint16_t>(i + 1);
      }
      return std::nullopt;
    case EncodingKind::Format1: {
      std::uint32_t start = 1;
      for (std::size_t pos = 0; pos + 2 <= data.size(); pos += 2) {
        std::uint32_t first = data[pos];
        std::uint32_t last = first + data[pos + 1];
        if (last > 255) last = 255;
        if (code >= first && code <= last) return static_cast<std::uint16_t>(start + code - first);
        start += data[pos + 1] + 1u;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace pdf_font::font::cff::encoding
