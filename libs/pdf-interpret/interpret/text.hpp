// The text-showing operators' shared steps.
#pragma once

#include <cstdint>
#include <span>

#include "pdf-interpret/fwd.hpp"
#include "pdf-interpret/glyph.hpp"
#include "support/geometry.hpp"

namespace pdf_syntax {
class Resources;
}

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
