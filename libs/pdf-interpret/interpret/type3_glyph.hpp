// Type 3 glyphs drawn: a captured glyph's procedure run through the
// operator loop when a device draws it.
#pragma once

#include "pdf-interpret/font/type3.hpp"
#include "pdf-interpret/types.hpp"
#include "support/geometry.hpp"

namespace pdf_interpret::device {
class Device;
}

namespace pdf_interpret::font {

// Runs the glyph's procedure on `device` under ctm × glyph_transform × 1000 ×
// FontMatrix. A procedure whose first d0/d1 is d1 draws every path in
// `paint`; otherwise it draws in its own colours.
void render_type3_glyph(const Type3Glyph& glyph, const support::Affine& ctm,
                        const support::Affine& glyph_transform, const types::Paint& paint,
                        device::Device& device);

}  // namespace pdf_interpret::font
