/*
 * Turns a path and the current graphics state into device calls, and closes subpaths. Both
 * painters stop early when optional content is hidden, and both hand the soft mask and blend mode
 * to the device before drawing. A path recognised as a rectangle goes to draw_rect, other paths to
 * draw_path.
 */
#include "pdf-interpret/interpret/path.hpp"

#include <cmath>

namespace pdf_interpret::interpret::path {

using device::DrawMode;
using support::BezPath;

namespace {
void send_mask_and_blend(context::Context& ctx, device::Device& device) {
  const auto& g = ctx.get().graphics_state;
  device.set_soft_mask(g.soft_mask);
  device.set_blend_mode(g.blend_mode);
}

}  // namespace

void fill_path_impl(context::Context& ctx, device::Device& device, device::FillRule rule,
                    const BezPath* given) {
  if (!ctx.ocg_state().is_visible()) return;
  const support::Affine transform = ctx.get().ctm;
  const types::Paint paint = state::get_paint(ctx, false);
  send_mask_and_blend(ctx, device);
  const BezPath& p = given ? *given : ctx.path();
  const support::Rect b = context::fast_bounding_box(p);
  const float w = std::abs(static_cast<float>(b.x1 - b.x0));
  const float h = std::abs(static_cast<float>(b.y1 - b.y0));
  constexpr float kThin = 1.0f / 256.0f;
  // One thin side is enough: a box 200 wide and 0 high becomes a line from (x0, y0) to (x1, y1).
  // The sizes are in path units, before the transform, so the CTM's scale plays no part.
  if (w <= kThin || h <= kThin) {
    BezPath line;
    line.move_to({b.x0, b.y0});
    line.line_to({b.x1, b.y1});
    device.draw_path(line, transform, paint, DrawMode::stroke(device::hairline_stroke()));
    return;
  }
  const DrawMode mode = DrawMode::fill(rule);
  if (auto r = context::path_as_rect(p)) {
    device.draw_rect(*r, transform, paint, mode);
  } else {
    device.draw_path(p, transform, paint, mode);
  }
}

void stroke_path_impl(context::Context& ctx, device::Device& device) {
  if (!ctx.ocg_state().is_visible()) return;
  const support::Affine transform = ctx.get().ctm;
  const DrawMode mode = DrawMode::stroke(ctx.stroke_props());
  send_mask_and_blend(ctx, device);
  const types::Paint paint = state::get_paint(ctx, true);
  // An open rectangle lacks a join or an edge that a stroke would show, so it stays a path here.
  if (auto r = context::path_as_rect(ctx.path(), /*require_closed=*/true)) {
    device.draw_rect(*r, transform, paint, mode);
  } else {
    device.draw_path(ctx.path(), transform, paint, mode);
  }
}

void close_path(context::Context& ctx) {
  BezPath& p = ctx.path();
  const auto& els = p.elements();
  if (els.empty() || els.back().verb == support::PathVerb::ClosePath) return;
  if (!ctx.path_has_segment) return;
  p.close_path();
  // Segments added after a close start from the subpath's first point.
  ctx.last_point = ctx.sub_path_start;
}

}  // namespace pdf_interpret::interpret::path
