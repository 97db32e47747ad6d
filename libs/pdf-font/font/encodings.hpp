// The glyph list and the standard single-byte encodings, generated at build
// time (tools/font-tables) and shared by every library that reads fonts; each
// keeps its own fallbacks on top.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pdf_font::font::encodings {

// Names are kept in one character pool.
std::string_view pool_text(std::uint32_t offset, std::uint8_t len);

struct GlyphNameEntry {
  std::uint32_t name_offset;
  std::uint8_t name_len;
  std::uint8_t len;  // 1 to 4 code points
  char32_t text[4];
  std::string_view name() const { return pool_text(name_offset, name_len); }
};

// Sorted by name.
std::span<const GlyphNameEntry> glyph_names();
const GlyphNameEntry* find_glyph_name(std::string_view name);

// Code -> glyph name; an empty view where the code has none.
extern const std::array<std::string_view, 256> MAC_ROMAN;
extern const std::array<std::string_view, 256> MAC_OS_ROMAN;
extern const std::array<std::string_view, 256> WIN_ANSI;
extern const std::array<std::string_view, 256> MAC_EXPERT;
extern const std::array<std::string_view, 256> SYMBOL;
extern const std::array<std::string_view, 256> ZAPF_DING_BATS;
// ZapfDingbats glyph "aN" -> character, indexed by N; 0 where N names none.
extern const std::array<char32_t, 256> ZAPF_DINGBATS_UNICODE;
// StandardEncoding, shared with the Type 1 reader.
const std::array<std::string_view, 256>& standard();

// Code -> character of code page 1252 and of the Mac OS Roman character set
// (U+20AC at 0xDB, U+F8FF at 0xF0); 0 where code page 1252 defines none.
// Control codes map to themselves.
extern const std::array<char32_t, 256> WIN_ANSI_CHARS;
extern const std::array<char32_t, 256> MAC_OS_ROMAN_CHARS;

// Glyph name -> 8-bit code of MAC_ROMAN and MAC_OS_ROMAN.
std::optional<std::uint8_t> mac_roman_inverse(std::string_view name);
std::optional<std::uint8_t> mac_os_roman_inverse(std::string_view name);

}  // namespace pdf_font::font::encodings
