// The seam between the operator loop and the font model. The loop owns the
// text-state operators; fonts, glyph outlines and text showing belong to the
// font model (font/), which defines these functions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "pdf-interpret/glyph.hpp"
#include "support/geometry.hpp"

namespace pdf_syntax {
class Dict;
class Resources;
}  // namespace pdf_syntax
namespace pdf_interpret::context {
class Context;
}
namespace pdf_interpret::device {
class Device;
}
namespace pdf_interpret::interpret {
struct InterpreterSettings;
}

namespace pdf_interpret::font {

// A font from its dictionary; null when it does not load.
std::shared_ptr<const Font> load_font(const pdf_syntax::Dict& dict,
                                      const interpret::InterpreterSettings& settings);
// The standard Helvetica substitute; null when the resolver gives no program.
std::shared_ptr<const Font> load_default_font(const interpret::InterpreterSettings& settings);
// A Type 0 font in vertical writing mode.
bool is_vertical(const Font& font);
// The displacement of a code in thousandths of text space: horizontal (w0)
// and vertical (w1).
std::pair<float, float> code_advance(const Font& font, std::uint32_t code);
// An outline glyph's outline in glyph space; nothing when it has none.
std::optional<support::BezPath> glyph_outline(const OutlineGlyph& glyph);

}  // namespace pdf_interpret::font

namespace pdf_interpret::interpret::text {

// Shows one string of Tj, ', " or a TJ element with the current font: reads
// codes, draws glyphs by rendering mode (clip modes collect outlines with
// clip_glyph) and advances the text matrix.
void show_text_string(context::Context& ctx, device::Device& device,
                      const pdf_syntax::Resources& resources, std::span<const std::uint8_t> text);

// Adds a shown glyph's outline (glyph space, mapped by `transform` into
// user space) to the current state's text clip.
void clip_glyph(context::Context& ctx, const font::Glyph& glyph, const support::Affine& transform);

// Tlm := Tlm moved by (tx, ty), then Tm := Tlm.
void next_line(context::Context& ctx, double tx, double ty);

}  // namespace pdf_interpret::interpret::text
