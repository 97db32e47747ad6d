#include "pdf-render/internal/tiling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-render/internal/renderer.hpp"
#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/page/resources.hpp"

namespace pdf_render::renderer {

namespace {

// Cell repetitions per tile, all rows together.
constexpr double kMaxRepetitions = 65536;

std::int32_t saturate_i32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::uint32_t tile_side(float step) {
  const float a = std::ceil(std::abs(step));
  if (!(a >= 1.0f)) return 1;
  return static_cast<std::uint32_t>(std::min(a, 65535.0f));
}

using pdf_interpret::device::Device;
using pdf_interpret::device::DrawMode;
using pdf_interpret::device::GlyphDrawMode;
using pdf_interpret::types::Paint;

// Draws everything of an uncoloured cell in one fixed paint.
class FixedPaintDevice final : public Device {
 public:
  FixedPaintDevice(const Paint& paint, Device& inner) : paint_(paint), inner_(inner) {}
  void set_soft_mask(pdf_interpret::types::SoftMaskRef) override {}
  void set_blend_mode(pdf_interpret::device::BlendMode) override {}
  void push_clip_path(const pdf_interpret::device::ClipPath& c) override {
    inner_.push_clip_path(c);
  }
  void pop_clip_path() override { inner_.pop_clip_path(); }
  void push_transparency_group(float, pdf_interpret::types::SoftMaskRef,
                               pdf_interpret::device::BlendMode) override {}
  void pop_transparency_group() override {}
  void draw_path(const support::BezPath& p, const support::Affine& t, const Paint&,
                 const DrawMode& m) override {
    inner_.draw_path(p, t, paint_, m);
  }
  void draw_glyph(const pdf_interpret::font::Glyph& g, const support::Affine& t,
                  const support::Affine& gt, const Paint&, const GlyphDrawMode& m) override {
    inner_.draw_glyph(g, t, gt, paint_, m);
  }
  void draw_image(pdf_interpret::types::Image image, const support::Affine& t) override {
    if (auto* stencil = std::get_if<pdf_interpret::types::StencilImage>(&image.v)) {
      stencil->paint = paint_;
      inner_.draw_image(std::move(image), t);
    }
  }

 private:
  const Paint& paint_;
  Device& inner_;
};

Paint cell_paint(const pdf_interpret::pattern::PatternColor& c) {
  return Paint{pdf_interpret::color::Color{c.components, c.color_space, c.alpha}};
}

}  // namespace

CellReplay::CellReplay(const pdf_interpret::pattern::TilingPattern& pattern, bool is_stroke)
    : pattern_(pattern),
      content_(pdf_interpret::decode_or_warn(pattern.stream, pattern.settings.warning_sink)),
      paint_(cell_paint(is_stroke ? pattern.stroke_color : pattern.fill_color)) {}

void CellReplay::run(Device& device, const support::Affine& placement,
                     const support::Rect& device_box) const {
  if (!content_ || !pattern_.xref) return;
  namespace ctxns = pdf_interpret::context;
  ctxns::Context ctx(placement, device_box, pattern_.cache, *pattern_.xref, pattern_.settings,
                     pdf_interpret::interpret::state::State(placement));
  if (pattern_.budget) ctx.share_budget(pattern_.budget);
  if (!ctx.enter_nested(pattern_.stream.raw_view().data())) return;
  FixedPaintDevice stencil(paint_, device);
  Device& target = pattern_.colored ? device : static_cast<Device&>(stencil);
  ctx.save_state();
  ctx.push_clip_path(pdf_interpret::device::rect_path(pattern_.bbox).transformed(placement),
                     pdf_interpret::device::FillRule::NonZero, target);
  pdf_syntax::TypedIter ops(pdf_syntax::Bytes(content_->data(), content_->size()));
  // The cell's own resources, over the scope the pattern was named in.
  const auto scope = pdf_syntax::Resources::from_parent(
      pattern_.stream.dict().get<pdf_syntax::Dict>("Resources").value_or(pdf_syntax::Dict()),
      pattern_.resources);
  pdf_interpret::interpret::interpret(ops, scope, ctx, target);
  while (ctx.state_depth() > 1) ctx.restore_state(target);
  ctx.leave_nested();
}

TilePlan plan_tile(const support::Rect& bbox, const support::Affine& p, float x_step, float y_step,
                   double max_area, const support::Rect& clip_box) {
  TilePlan t;
  const float bw = static_cast<float>(bbox.x1 - bbox.x0),
              bh = static_cast<float>(bbox.y1 - bbox.y0);
  const float bwf = bw > 0.001f ? bw : 0.001f, bhf = bh > 0.001f ? bh : 0.001f;
  float sx = static_cast<float>(std::hypot(p.m[0], p.m[1]));
  float sy = static_cast<float>(std::hypot(p.m[2], p.m[3]));
  sx = std::isnan(sx) ? 1 / bwf : std::clamp(sx, 1 / bwf, 3000 / bwf);
  sy = std::isnan(sy) ? 1 / bhf : std::clamp(sy, 1 / bhf, 3000 / bhf);
  const double limit_area = std::max(1.0, max_area);
  for (int pass = 0; pass < 3; ++pass) {
    t.step_x = x_step * sx;
    t.step_y = y_step * sy;
    t.width = tile_side(t.step_x);
    t.height = tile_side(t.step_y);
    const double area = double(t.width) * t.height;
    const double side = std::max(t.width, t.height);
    double f = 1;
    if (area > limit_area) f = std::sqrt(limit_area / area);
    if (side * f > raster::kMaxSurfaceSide) f = raster::kMaxSurfaceSide / side;
    if (f >= 1) break;
    sx *= static_cast<float>(f);
    sy *= static_cast<float>(f);
  }
  t.sx = sx;
  t.sy = sy;
  const double ax = std::abs(t.step_x), ay = std::abs(t.step_y);
  t.nx = saturate_i32(std::ceil(bw * sx / ax));
  t.ny = saturate_i32(std::ceil(bh * sy / ay));
  // Content further from the tile than the clip box reaches is never seen.
  const support::Affine inv = p.inverse();
  const support::Rect clip = inv.transform_rect_bbox(clip_box);
  const double cx = std::ceil(clip.width() * sx / ax) + 1,
               cy = std::ceil(clip.height() * sy / ay) + 1;
  if (cx == cx && cx < t.nx) t.nx = saturate_i32(cx);
  if (cy == cy && cy < t.ny) t.ny = saturate_i32(cy);
  if (t.nx > 0 && t.ny > 0 && double(t.nx) * t.ny > kMaxRepetitions) {
    const double f = std::sqrt(kMaxRepetitions / (double(t.nx) * t.ny));
    t.nx = std::max(1, saturate_i32(t.nx * f));
    t.ny = std::max(1, saturate_i32(t.ny * f));
  }
  t.cell = {{sx, 0, 0, sy, -bbox.x0 * sx, -bbox.y0 * sy}};
  if (t.step_x < 0) t.cell = support::Affine{{-1, 0, 0, 1, double(bw) * sx, 0}} * t.cell;
  if (t.step_y < 0) t.cell = support::Affine{{1, 0, 0, -1, 0, double(bh) * sy}} * t.cell;
  return t;
}

void set_tiling_paint(Renderer& r, const pdf_interpret::pattern::TilingPattern& pattern,
                      bool is_stroke) {
  raster::RenderContext& ctx = r.ctx();
  const TilePlan plan = plan_tile(pattern.bbox, pattern.matrix, pattern.x_step, pattern.y_step,
                                  double(ctx.width()) * ctx.height(),
                                  {0, 0, double(ctx.width()), double(ctx.height())});
  Renderer cell(plan.width, plan.height, true);
  cell.set_mask_depth(r.mask_depth());
  const CellReplay replay(pattern, is_stroke);
  const support::Rect cell_box{0, 0, double(plan.width), double(plan.height)};
  const double ax = std::abs(plan.step_x), ay = std::abs(plan.step_y);
  for (std::int32_t j = plan.ny - 1; j >= 0; --j) {
    for (std::int32_t k = plan.nx - 1; k >= 0; --k) {
      const support::Affine placement{{plan.sx, 0, 0, plan.sy, -pattern.bbox.x0 * plan.sx - k * ax,
                                       -pattern.bbox.y0 * plan.sy - j * ay}};
      replay.run(cell, placement, cell_box);
    }
  }
  auto tile = std::make_shared<raster::Pixmap>(cell.ctx().finish());
  const support::Affine paint_transform = ctx.transform().inverse() * pattern.matrix *
                                          plan.cell.inverse() *
                                          support::Affine::scale(ax / plan.width, ay / plan.height);
  ctx.set_paint(raster::ImagePaint{std::move(tile), pattern.colored ? pattern.opacity : 1.0f,
                                   raster::Extend::Repeat, raster::Extend::Repeat,
                                   raster::Quality::Medium, nullptr});
  ctx.set_paint_transform(paint_transform);
}

}  // namespace pdf_render::renderer
