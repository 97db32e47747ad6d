// A simple font's /Encoding as a table from one-byte codes to characters:
// glyph names, the four base encodings PDF names, and /Differences.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "mardo/document.hpp"

namespace pdf_manip::encoding_utils {

// Code -> character; a code the table lacks has no mapping here.
using EncodingTable = std::unordered_map<std::uint8_t, char32_t>;

// Number of names the glyph-name table knows.
inline constexpr std::size_t kGlyphNameCount = 232;

// "uniXXXX" (a scalar value; none for a surrogate), a one-character name
// (itself), else the glyph-name table. `name` is UTF-8.
std::optional<char32_t> glyph_name_to_char(std::string_view name);

// StandardEncoding, WinAnsiEncoding, MacRomanEncoding, MacExpertEncoding
// (empty); any other name gives printable ASCII.
EncodingTable build_standard_table(std::string_view name);

// The table of a font dictionary's /Encoding: a name, or a dictionary with
// /BaseEncoding and /Differences; anything else or unreadable gives an empty table.
EncodingTable build_font_encoding(const tarnwick_mardo::Document& doc,
                                  const tarnwick_mardo::Dictionary& font);

}  // namespace pdf_manip::encoding_utils
