// Glyph names to Unicode, and the small name rules shared by the font kinds.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pdf_interpret::font {

// The glyph list, then the uni/u forms, then the base name before the first
// full stop, then the aNN form; logs and gives nothing when all fail.
std::optional<char32_t> glyph_name_to_unicode(std::string_view name);
// "uniXXXX" and "uXXXX[XX]": any number of hex digits, a Unicode scalar value.
std::optional<char32_t> unicode_from_name(std::string_view name);
// The character of a ZapfDingbats glyph name ("a1" is U+2701), for the
// standard ZapfDingbats font, whose names the general list lacks.
std::optional<char32_t> zapf_dingbats_unicode(std::string_view name);
// One character, or the parts of a ligature name joined by underscores (f_f_i).
std::optional<std::u32string> glyph_name_to_string(std::string_view name);
// The first code point of the glyph list's text for a name.
std::optional<char32_t> glyph_list_unicode(std::string_view name);

// The glyph-list name of a single code point; among several, the shortest
// (then the first by name), so U+0020 is "space".
std::optional<std::string_view> unicode_to_glyph_name(char32_t c);
// Every glyph-list name of a single code point, in the order above: a
// program may hold any one of them ("zdot" or "zdotaccent").
std::span<const std::string_view> unicode_to_glyph_names(char32_t c);

// "nbspace"/"nonbreakingspace" -> "space", "sfthyphen"/"softhyphen" -> "hyphen".
std::string_view normalized_glyph_name(std::string_view name);
// The name after a subset tag: six characters and a "+".
std::string_view strip_subset_prefix(std::string_view name);
// "g" followed by a decimal number: a glyph id.
std::optional<std::uint32_t> glyph_num_string(std::string_view name);

}  // namespace pdf_interpret::font
