// CFF charsets: glyph id <-> SID (or CID in CID-keyed programs).
#pragma once

#include <cstdint>
#include <optional>

#include "pdf-font/font/cff/stream.hpp"

namespace pdf_font::font::cff {
struct LenientPolicy;
}

namespace pdf_font::font::cff::charset {

enum class CharsetKind : std::uint8_t { IsoAdobe, Expert, ExpertSubset, Format0, Format1, Format2 };

// Glyph 0 is always ".notdef" (SID 0) and is not stored.
template <class Policy>
struct BasicCharset {
  CharsetKind kind = CharsetKind::IsoAdobe;
  Bytes data;  // stored formats: the SID array or the ranges

  std::optional<std::uint16_t> gid_to_sid(std::uint16_t gid) const;
  std::optional<std::uint16_t> sid_to_gid(std::uint16_t sid) const;
};

using Charset = BasicCharset<LenientPolicy>;

// Reads a stored charset (format byte first) for number_of_glyphs glyphs.
template <class Policy>
std::optional<BasicCharset<Policy>> parse_charset(std::uint16_t number_of_glyphs, Stream& s);

// Shared by both policies: the predefined-charset answer of gid_to_sid.
std::optional<std::uint16_t> predefined_gid_to_sid(CharsetKind kind, std::uint16_t gid);

}  // namespace pdf_font::font::cff::charset
