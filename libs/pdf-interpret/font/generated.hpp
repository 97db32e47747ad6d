// Static font tables compiled into the library at build time
// (tools/font-tables): the glyph list, base encodings, and the programs,
// metrics and built-in encodings of the 14 standard fonts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pdf_interpret::font::generated {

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

struct Metric {
  std::uint32_t name_offset;
  std::uint8_t name_len;
  float width;
  std::string_view name() const { return pool_text(name_offset, name_len); }
};

// By standard-font index; sorted by name.
std::span<const Metric> metrics(std::size_t font);
std::span<const std::uint8_t> standard_program(std::size_t font);

// Glyph name -> 8-bit code of MAC_ROMAN and MAC_OS_ROMAN.
std::optional<std::uint8_t> mac_roman_inverse(std::string_view name);
std::optional<std::uint8_t> mac_os_roman_inverse(std::string_view name);

}  // namespace pdf_interpret::font::generated
