#include "pdf-engine/text_glyph.hpp"

#include <cmath>

#include "pdf-engine/text_unicode.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/glyph.hpp"

namespace pdf_engine {

std::string glyph_text(const pdf_interpret::font::Glyph& glyph) {
  auto u = pdf_interpret::font::as_unicode(glyph);
  if (!u) return {};
  std::string out;
  if (u->kind == pdf_font::cmap::BfValue::Kind::Char) {
    append_utf8(out, u->ch);
  } else {
    for (char32_t c : u->text) append_utf8(out, c);
  }
  return out;
}

double glyph_advance_fraction(const pdf_interpret::font::Glyph& glyph) {
  if (const auto* t3 = glyph.as_type3()) {
    // The glyph's own advance: a fixed half em splits wide glyphs from the
    // next one by a space ("w ith").
    auto w = t3->font ? t3->font->advance_width(t3->code) : std::nullopt;
    return w && std::isfinite(*w) ? *w / 1000.0 : 0.5;
  }
  const auto* outline = glyph.as_outline();
  if (!outline) return 0.5;
  auto w = pdf_interpret::font::advance_width(*outline);
  return w ? *w / 1000.0 : 0.5;
}

}  // namespace pdf_engine
