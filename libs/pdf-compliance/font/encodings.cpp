#include "pdf-compliance/font/encodings.hpp"

#include "pdf-font/font/encodings.hpp"
#include "pdf-font/font/type1/standard.hpp"

namespace pdf_compliance::check {

namespace tables = pdf_font::font::encodings;

std::optional<char32_t> winansi_code_to_char(uint8_t code) {
  if (code < 0x20 || code == 0x7F || tables::WIN_ANSI_CHARS[code] == 0) return std::nullopt;
  return tables::WIN_ANSI_CHARS[code];
}

std::optional<char32_t> macroman_code_to_char(uint8_t code) {
  return tables::MAC_OS_ROMAN_CHARS[code];
}

std::optional<std::string_view> t1_winansi_glyph_name(uint8_t code) {
  // The checks compare against the names a font program holds for these two
  // codes, not the encoding's distinct names.
  if (code == 0xA0) return "space";
  if (code == 0xAD) return "hyphen";
  if (tables::WIN_ANSI[code].empty()) return std::nullopt;
  return tables::WIN_ANSI[code];
}

std::optional<std::string_view> t1_standard_encoding_name(uint8_t code) {
  return pdf_font::font::type1::standard::encode(code);
}

}  // namespace pdf_compliance::check
