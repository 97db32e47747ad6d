// The glyph widths of the 14 standard fonts, for fonts that name one of them
// and state no widths of their own: by character, and by code of the font's
// built-in encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pdf-font/font/standard_fonts.hpp"

namespace pdf_manip::glyph_layout {

using pdf_font::font::StandardFont;

// The standard font a /BaseFont names, or one whose metrics it shares (Arial
// and Helvetica, Times New Roman and Times, Courier New and Courier), with
// style suffixes; a subset prefix is passed over.
std::optional<StandardFont> standard_font(std::string_view base_font);

// Thousandths of the font size; none for a glyph the font lacks.
std::optional<double> standard_width_of_char(StandardFont f, char32_t c);
std::optional<double> standard_width_of_code(StandardFont f, std::uint8_t code);

namespace generated {
struct CharWidth {
  char32_t ch;
  std::uint16_t width;
};
struct StandardWidths {
  const std::uint16_t* by_code;        // 256 entries, 0 where the encoding has no glyph
  std::span<const CharWidth> by_char;  // sorted by character
};
extern const StandardWidths kStandardWidths[14];
}  // namespace generated

}  // namespace pdf_manip::glyph_layout
