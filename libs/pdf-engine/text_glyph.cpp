#include "pdf-engine/text_glyph.hpp"

#include "pdf-interpret/glyph.hpp"

namespace pdf_engine {

// The font model does not yet map glyphs to Unicode or give advance widths:
// no glyph has text, so pages extract as empty until it does. Replace these
// bodies with Glyph::as_unicode and, for outline glyphs,
// OutlineGlyph::advance_width / 1000 (0.5 when it gives none) when it lands.
std::string glyph_text(const pdf_interpret::font::Glyph&) { return {}; }

double glyph_advance_fraction(const pdf_interpret::font::Glyph&) { return 0.5; }

}  // namespace pdf_engine
