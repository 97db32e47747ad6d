// Text positioning and the text clip.
#include "pdf-interpret/context.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/interpret/text.hpp"
#include "support/log.hpp"

namespace pdf_interpret::interpret::text {

void next_line(context::Context& ctx, double tx, double ty) {
  auto& ts = ctx.get_mut().text_state;
  auto& m = ts.text_line_matrix.m;
  // The move is given in line space, so it passes through the linear part of the matrix. With
  // m[0..3] = 2, 0, 0, 2 and origin (10, 20), a move of (5, -3) gives (20, 14).
  m[4] += tx * m[0] + ty * m[2];
  m[5] += tx * m[1] + ty * m[3];
  ts.text_matrix = ts.text_line_matrix;
}

void clip_glyph(context::Context& ctx, const font::Glyph& glyph, const support::Affine& transform) {
  const auto* outline_glyph = glyph.as_outline();
  if (!outline_glyph) {
    TW_WARN("pdf_interpret::interpret::text",
            "text rendering mode clip not implemented for shape glyphs");
    return;
  }
  auto outline = font::glyph_outline(*outline_glyph);
  if (!outline) return;
  bool drawing = false;
  for (const auto& el : outline->elements())
    if (el.verb != support::PathVerb::MoveTo && el.verb != support::PathVerb::ClosePath)
      drawing = true;
  // Moves and closes alone enclose no area, so such a glyph leaves the clip as it was.
  if (!drawing) return;
  // The outline is this call's own value and can be mapped in place. Mapping before appending lets
  // glyphs shown under different text matrices gather in one user-space clip.
  outline->apply_affine(transform);
  auto& clip = ctx.get_mut().text_state.clip;
  for (const auto& el : outline->elements()) {
    switch (el.verb) {
      case support::PathVerb::MoveTo:
        clip.move_to(el.pts[0]);
        break;
      case support::PathVerb::LineTo:
        clip.line_to(el.pts[0]);
        break;
      case support::PathVerb::QuadTo:
        clip.quad_to(el.pts[0], el.pts[1]);
        break;
      case support::PathVerb::CurveTo:
        clip.curve_to(el.pts[0], el.pts[1], el.pts[2]);
        break;
      case support::PathVerb::ClosePath:
        clip.close_path();
        break;
    }
  }
}

}  // namespace pdf_interpret::interpret::text
