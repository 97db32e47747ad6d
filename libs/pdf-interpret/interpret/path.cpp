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

float quantize_alpha(float a) {
  float v = a * 255.0f + 0.5f;
  if (!(v >= 0.0f)) v = 0.0f;
  if (v > 255.0f) v = 255.0f;
  return std::floor(v) / 255.0f;
}

bool none_colorant(const color::ColorSpace& cs) {
  if (const auto* s = std::get_if<color::Separation>(&cs.type().v)) return s->is_none;
  if (const auto* d = std::get_if<color::DeviceN>(&cs.type().v)) return d->all_none;
  return false;
}
}  // namespace

types::Paint get_paint(const context::Context& ctx, bool is_stroke) {
  const auto& st = ctx.get();
  state::PaintData data = is_stroke ? st.stroke_data() : st.non_stroke_data();
  const color::ColorSpace& cs = data.color.color_space;
  if (cs.kind() == color::ColorSpaceKind::Pattern) {
    const types::Paint nothing{
        color::Color{color::Components{0.0f}, color::ColorSpace::device_gray(), 0.0f}};
    if (!data.pattern) return nothing;
    pattern::Pattern p = std::move(*data.pattern);
    if (data.transfer_function) {
      if (auto* s = p.as_shading()) s->transfer_function = data.transfer_function;
    }
    p.pre_concat_transform(ctx.root_transform());
    if (!p.matrix().is_finite()) return nothing;  // overflowed: devices never see it
    return {std::move(p)};
  }
  if (!data.transfer_function) return {std::move(data.color)};
  std::array<std::uint8_t, 3> rgb{};
  std::array<float, 4> rgba{0, 0, 0, 1};
  if (cs.convert_f32(data.color.components, rgb, false)) {
    rgba = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f,
            none_colorant(cs) ? 0.0f : quantize_alpha(data.color.alpha)};
  }
  rgba = data.transfer_function->apply(rgba);
  return {color::Color{color::Components{rgba[0], rgba[1], rgba[2]},
                       color::ColorSpace::device_rgb(), rgba[3]}};
}

void fill_path_impl(context::Context& ctx, device::Device& device, device::FillRule rule,
                    const BezPath* given) {
  if (!ctx.ocg_state().is_visible()) return;
  const support::Affine transform = ctx.get().ctm;
  const types::Paint paint = get_paint(ctx, false);
  send_mask_and_blend(ctx, device);
  const BezPath& p = given ? *given : ctx.path();
  const support::Rect b = context::fast_bounding_box(p);
  const float w = std::abs(static_cast<float>(b.x1 - b.x0));
  const float h = std::abs(static_cast<float>(b.y1 - b.y0));
  constexpr float kThin = 1.0f / 256.0f;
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
  const types::Paint paint = get_paint(ctx, true);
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
  ctx.last_point = ctx.sub_path_start;
}

}  // namespace pdf_interpret::interpret::path
