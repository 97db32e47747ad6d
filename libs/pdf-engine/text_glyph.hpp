// What text extraction needs of a shown glyph: its Unicode text and its
// advance, the one place text extraction asks the font model.
#pragma once

#include <string>

namespace pdf_interpret::font {
struct Glyph;
}

namespace pdf_engine {

// The glyph's Unicode text as UTF-8; empty when it has none.
std::string glyph_text(const pdf_interpret::font::Glyph& glyph);
// The advance in ems: 0.5 for a Type 3 glyph and for an outline glyph
// whose width is unknown.
double glyph_advance_fraction(const pdf_interpret::font::Glyph& glyph);

}  // namespace pdf_engine
