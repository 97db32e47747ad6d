// The glyphs the interpreter hands to devices. The font model (font/) owns
// `Font` and `Type3Glyph`; devices reach outlines and Unicode text through it.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>

namespace pdf_interpret::font {

class Font;         // the font model
struct Type3Glyph;  // a Type 3 glyph: a copy of the interpreter state, the font and the code

// One glyph of an outline font: the font, the glyph id it maps the code to,
// and the character code as read from the string.
struct OutlineGlyph {
  std::shared_ptr<const Font> font;
  std::uint32_t glyph_id = 0;
  std::uint32_t code = 0;
};

struct Glyph {
  std::variant<OutlineGlyph, std::shared_ptr<const Type3Glyph>> v;

  const OutlineGlyph* as_outline() const { return std::get_if<OutlineGlyph>(&v); }
  const Type3Glyph* as_type3() const {
    auto* p = std::get_if<std::shared_ptr<const Type3Glyph>>(&v);
    return p ? p->get() : nullptr;
  }
};

}  // namespace pdf_interpret::font
