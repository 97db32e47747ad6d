// Published CFF tables: standard strings, predefined encodings and charsets.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pdf_font::font::cff::tables {

inline constexpr std::uint16_t kStandardStringCount = 391;

// SIDs 0 (".notdef") to 390 ("Semibold").
extern const std::array<std::string_view, kStandardStringCount> kStandardStrings;
// Code -> SID; 0 where the code has no character.
extern const std::array<std::uint16_t, 256> kStandardEncoding;
extern const std::array<std::uint16_t, 256> kExpertEncoding;
// Glyph id -> SID.
extern const std::array<std::uint16_t, 166> kExpertCharset;
extern const std::array<std::uint16_t, 87> kExpertSubsetCharset;

}  // namespace pdf_font::font::cff::tables
