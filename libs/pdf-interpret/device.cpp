/*
 * Builds the solid stroke for too-thin fills and gives devices default handling: rectangles become
 * paths, text adjustments and hidden glyphs are dropped.
 */
#include "pdf-interpret/device.hpp"

namespace pdf_interpret::device {

StrokeProps hairline_stroke() {
  StrokeProps p;
  p.line_width = 0.001f;
  p.miter_limit = 10.0f;
  p.dash_phase = 0.0f;
  p.line_cap = LineCap::Butt;
  // Bevel joins replace the struct's Miter default, so the miter limit has no effect.
  p.line_join = LineJoin::Bevel;
  return p;
}

void Device::draw_rect(const Rect& rect, const Affine& transform, const Paint& paint,
                       const DrawMode& mode) {
  draw_path(rect_path(rect), transform, paint, mode);
}

void Device::text_adjustment(float) {}

void Device::hidden_glyph(const font::Glyph&, const Affine&, const Affine&) {}

}  // namespace pdf_interpret::device
