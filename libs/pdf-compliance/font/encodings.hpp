// The single-byte encodings the font checks name: a code to a Unicode
// character (WinAnsiEncoding, MacRomanEncoding) or to a glyph name
// (WinAnsiEncoding, StandardEncoding). Fixed tables; callers holding wider
// codes pass the low 8 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pdf_compliance::check {

// Code page 1252, printable codes only: nothing for 0x00-0x1F, 0x7F and the
// five codes it leaves undefined.
std::optional<char32_t> winansi_code_to_char(uint8_t code);
// Mac OS Roman (U+20AC at 0xDB, U+F8FF at 0xF0); every code has a character.
std::optional<char32_t> macroman_code_to_char(uint8_t code);
// The WinAnsiEncoding glyph names (0xA0 "space", 0xAD "hyphen"); unused
// codes have none, not "bullet".
std::optional<std::string_view> t1_winansi_glyph_name(uint8_t code);
// The StandardEncoding glyph names.
std::optional<std::string_view> t1_standard_encoding_name(uint8_t code);

}  // namespace pdf_compliance::check
