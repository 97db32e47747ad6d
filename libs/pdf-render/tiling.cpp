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
// Copies of a cell drawn one by one at device resolution over what a drawing
// shows, instead of a tile drawn at reduced scale.
constexpr std::int64_t kMaxPlacedCells = 64;
// Pattern-space offsets beyond this are not worth an exact answer.
constexpr double kFarIndex = 1e15;

bool finite(const support::Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// The inverse of `m`, or nothing when it has a non-finite entry.
std::optional<support::Affine> finite_inverse(const support::Affine& m) {
  const support::Affine inv = m.inverse();
  if (!std::all_of(inv.m.begin(), inv.m.end(), [](double v) { return std::isfinite(v); }))
    return std::nullopt;
  return inv;
}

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
                               pdf_interpret::device::BlendMode, bool) override {}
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

namespace {

// Plane pixels (the tile repeated without end) of a window onto the tiling.
struct TileWindow {
  std::int64_t x0 = 0, y0 = 0;
  std::uint32_t width = 1, height = 1;
};

// When a step is large against what a drawing shows, as with cells spaced
// wider than the page, the tile is mostly out of sight: only a window over
// the visible pixels (plus the filter's reach) is drawn. Nothing when the
// whole tile is as cheap or the window spans too many periods.
std::optional<TileWindow> tile_window(const TilePlan& plan, const support::Affine& tile_to_device,
                                      const support::Rect& visible) {
  if (!finite(visible)) return std::nullopt;
  if (visible.is_empty()) return TileWindow{};
  const std::optional<support::Affine> inv = finite_inverse(tile_to_device);
  if (!inv) return std::nullopt;
  const support::Rect r = inv->transform_rect_bbox(visible);
  // Two pixels a side for the paint's filter and the cell's edge coverage.
  const double x0 = std::floor(r.x0) - 2, y0 = std::floor(r.y0) - 2;
  const double x1 = std::ceil(r.x1) + 2, y1 = std::ceil(r.y1) + 2;
  constexpr double kFar = 1e15;
  if (!(std::abs(x0) < kFar && std::abs(y0) < kFar && std::abs(x1) < kFar && std::abs(y1) < kFar))
    return std::nullopt;
  const double w = x1 - x0, h = y1 - y0, tw = plan.width, th = plan.height;
  if (w > raster::kMaxSurfaceSide || h > raster::kMaxSurfaceSide || 2 * w * h > tw * th)
    return std::nullopt;
  const double periods = (std::floor((x1 - 1) / tw) - std::floor(x0 / tw) + 1) *
                         (std::floor((y1 - 1) / th) - std::floor(y0 / th) + 1);
  // Each period replays the cell's repetitions again: together they stay
  // within the tile's own bound.
  if (periods > 4 || periods * plan.nx * plan.ny > kMaxRepetitions) return std::nullopt;
  return TileWindow{std::int64_t(x0), std::int64_t(y0), std::uint32_t(w), std::uint32_t(h)};
}

}  // namespace

std::optional<CellRange> visible_cells(const support::Rect& b, const support::Affine& matrix,
                                       float x_step, float y_step, const support::Rect& visible) {
  if (!finite(visible)) return std::nullopt;
  if (visible.is_empty()) return CellRange{};
  const std::optional<support::Affine> inv = finite_inverse(matrix);
  if (!inv) return std::nullopt;
  // A pixel of margin keeps rounding from losing a copy that shows.
  const support::Rect v =
      inv->transform_rect_bbox({visible.x0 - 1, visible.y0 - 1, visible.x1 + 1, visible.y1 + 1});
  auto axis = [](double v0, double v1, double b0, double b1, double step, std::int64_t& first,
                 std::int64_t& last) {
    if (!(std::abs(step) > 0) || !std::isfinite(step)) return false;
    double lo = (v0 - std::max(b0, b1)) / step, hi = (v1 - std::min(b0, b1)) / step;
    if (step < 0) std::swap(lo, hi);
    lo = std::ceil(lo);
    hi = std::floor(hi);
    if (!(std::abs(lo) < kFarIndex && std::abs(hi) < kFarIndex)) return false;
    first = static_cast<std::int64_t>(lo);
    last = static_cast<std::int64_t>(hi);
    return true;
  };
  CellRange r;
  if (!axis(v.x0, v.x1, b.x0, b.x1, x_step, r.i0, r.i1) ||
      !axis(v.y0, v.y1, b.y0, b.y1, y_step, r.j0, r.j1))
    return std::nullopt;
  return r;
}

namespace {

support::Affine cell_placement(const pdf_interpret::pattern::TilingPattern& pattern, std::int64_t i,
                               std::int64_t j) {
  return pattern.matrix *
         support::Affine::translate(double(i) * pattern.x_step, double(j) * pattern.y_step);
}

// Draws the copies of `cells` at device resolution into an image over the
// whole pixels of `visible` and sets it as the paint: it goes onto the page
// unscaled. False when the image would pass the canvas's bounds.
bool set_placed_cells_paint(Renderer& r, const pdf_interpret::pattern::TilingPattern& pattern,
                            bool is_stroke, const support::Rect& visible, const CellRange& cells) {
  raster::RenderContext& ctx = r.ctx();
  // Only where the copies reach, a pixel beyond: the image's edge is then
  // clear, and its padding adds nothing around it.
  support::Rect reach =
      cell_placement(pattern, cells.i0, cells.j0).transform_rect_bbox(pattern.bbox);
  for (std::int64_t j = cells.j0; j <= cells.j1; ++j)
    for (std::int64_t i = cells.i0; i <= cells.i1; ++i)
      reach = reach.union_with(cell_placement(pattern, i, j).transform_rect_bbox(pattern.bbox));
  const support::Rect area =
      finite(reach) ? visible.intersect({reach.x0 - 1, reach.y0 - 1, reach.x1 + 1, reach.y1 + 1})
                    : visible;
  if (!(area.x1 > area.x0 && area.y1 > area.y0)) {
    ctx.set_paint(raster::SolidPaint{{0, 0, 0, 0}});
    ctx.set_paint_transform(support::Affine::identity());
    return true;
  }
  const double x0 = std::floor(area.x0), y0 = std::floor(area.y0);
  const double w = std::max(1.0, std::ceil(area.x1) - x0),
               h = std::max(1.0, std::ceil(area.y1) - y0);
  if (!(w <= raster::kMaxSurfaceSide && h <= raster::kMaxSurfaceSide &&
        w * h <= std::max(1.0, double(ctx.width()) * ctx.height())))
    return false;
  Renderer canvas(std::uint32_t(w), std::uint32_t(h), true);
  canvas.set_mask_depth(r.mask_depth());
  const CellReplay replay(pattern, is_stroke);
  const support::Rect box{0, 0, w, h};
  const support::Affine to_canvas = support::Affine::translate(-x0, -y0);
  for (std::int64_t j = cells.j0; j <= cells.j1; ++j)
    for (std::int64_t i = cells.i0; i <= cells.i1; ++i)
      replay.run(canvas, to_canvas * cell_placement(pattern, i, j), box);
  const float opacity = pattern.colored ? pattern.opacity : 1.0f;
  std::shared_ptr<const raster::DeviceImage> image =
      raster::clamp_opacity(opacity) >= 1.0f ? canvas.ctx().finish_image() : nullptr;
  auto pixmap = image ? nullptr : std::make_shared<raster::Pixmap>(canvas.ctx().finish());
  ctx.set_paint(raster::ImagePaint{std::move(pixmap), opacity, raster::Extend::Pad,
                                   raster::Extend::Pad, raster::Quality::Medium, std::move(image)});
  ctx.set_paint_transform(ctx.transform().inverse() * support::Affine::translate(x0, y0));
  return true;
}

// Whether a tile at device resolution passes the tile bounds, so that the
// plan would draw the cell at a reduced scale.
bool tile_reduced(const pdf_interpret::pattern::TilingPattern& pattern, double max_area) {
  const support::Affine& p = pattern.matrix;
  const double w = std::abs(pattern.x_step) * std::hypot(p.m[0], p.m[1]),
               h = std::abs(pattern.y_step) * std::hypot(p.m[2], p.m[3]);
  return !(w * h <= max_area && std::max(w, h) <= raster::kMaxSurfaceSide);
}

}  // namespace

bool Renderer::fill_single_cell(const BezPath& path, const Paint& paint, FillRule rule) {
  const auto* pattern = paint.as_pattern();
  const auto* tiling = pattern ? pattern->as_tiling() : nullptr;
  if (!tiling) return false;
  apply_soft_mask();
  // The copy stands for the whole tile only where nothing composites the
  // tile as one: no soft mask, no blend mode, no group opacity.
  if (soft_mask_ || blend_mode_ != 0) return false;
  if (tiling->colored && raster::clamp_opacity(tiling->opacity) < 1.0f) return false;
  const Affine t = ctx_.transform();
  const BezPath device_path = path.transformed(t);
  const Rect visible = device_path.control_box()
                           .intersect({0, 0, double(ctx_.width()), double(ctx_.height())})
                           .intersect(ctx_.clip_box());
  const std::optional<CellRange> cells =
      visible_cells(tiling->bbox, tiling->matrix, tiling->x_step, tiling->y_step, visible);
  if (!cells || cells->count() > 1) return false;
  if (cells->count() == 0) return true;
  push_clip_path(ClipPath{device_path, rule});
  const bool was_inside = inside_pattern_;
  inside_pattern_ = true;
  CellReplay(*tiling, false).run(*this, cell_placement(*tiling, cells->i0, cells->j0), visible);
  inside_pattern_ = was_inside;
  // The cell's own state ends with it.
  blend_mode_ = 0;
  set_soft_mask(nullptr);
  apply_soft_mask();
  pop_clip_path();
  return true;
}

void set_tiling_paint(Renderer& r, const pdf_interpret::pattern::TilingPattern& pattern,
                      bool is_stroke, const support::Rect& visible) {
  raster::RenderContext& ctx = r.ctx();
  const double max_area = double(ctx.width()) * ctx.height();
  // One copy in sight, or a few where the tile would be drawn below device
  // resolution: the copies themselves, sharp and unscaled.
  if (const std::optional<CellRange> cells =
          visible_cells(pattern.bbox, pattern.matrix, pattern.x_step, pattern.y_step, visible)) {
    if (cells->count() == 0) {
      ctx.set_paint(raster::SolidPaint{{0, 0, 0, 0}});
      ctx.set_paint_transform(support::Affine::identity());
      return;
    }
    if ((cells->count() == 1 ||
         (cells->count() <= kMaxPlacedCells && tile_reduced(pattern, max_area))) &&
        set_placed_cells_paint(r, pattern, is_stroke, visible, *cells))
      return;
  }
  const TilePlan plan = plan_tile(pattern.bbox, pattern.matrix, pattern.x_step, pattern.y_step,
                                  max_area, {0, 0, double(ctx.width()), double(ctx.height())});
  const double ax = std::abs(plan.step_x), ay = std::abs(plan.step_y);
  const support::Affine tile_to_device = pattern.matrix * plan.cell.inverse() *
                                         support::Affine::scale(ax / plan.width, ay / plan.height);
  const std::optional<TileWindow> window = tile_window(plan, tile_to_device, visible);
  const std::int64_t tw = plan.width, th = plan.height;
  const TileWindow area = window.value_or(TileWindow{0, 0, plan.width, plan.height});
  Renderer cell(area.width, area.height, true);
  cell.set_mask_depth(r.mask_depth());
  const CellReplay replay(pattern, is_stroke);
  const support::Rect cell_box{0, 0, double(area.width), double(area.height)};
  // The periods the window meets, each the tile drawn again at its place.
  auto period = [](std::int64_t v, std::int64_t side) {
    return v >= 0 ? v / side : -((-v + side - 1) / side);
  };
  const std::int64_t p0 = period(area.x0, tw), p1 = period(area.x0 + area.width - 1, tw);
  const std::int64_t q0 = period(area.y0, th), q1 = period(area.y0 + area.height - 1, th);
  const bool several = p0 != p1 || q0 != q1;
  for (std::int64_t q = q0; q <= q1; ++q) {
    for (std::int64_t p = p0; p <= p1; ++p) {
      const double ox = double(p * tw - area.x0), oy = double(q * th - area.y0);
      const support::Rect tile = support::Rect{ox, oy, ox + double(tw), oy + double(th)};
      if (several) {
        cell.ctx().set_transform(support::Affine::identity());
        cell.ctx().set_fill_rule(raster::FillRule::NonZero);
        cell.ctx().push_clip_path(pdf_interpret::device::rect_path(tile));
      }
      const support::Rect box = tile.intersect(cell_box);
      for (std::int32_t j = plan.ny - 1; j >= 0; --j) {
        for (std::int32_t k = plan.nx - 1; k >= 0; --k) {
          const support::Affine placement{{plan.sx, 0, 0, plan.sy,
                                           -pattern.bbox.x0 * plan.sx - k * ax + ox,
                                           -pattern.bbox.y0 * plan.sy - j * ay + oy}};
          if (window) {
            const support::Rect at = placement.transform_rect_bbox(pattern.bbox);
            if (at.x1 < box.x0 - 1 || at.x0 > box.x1 + 1 || at.y1 < box.y0 - 1 ||
                at.y0 > box.y1 + 1)
              continue;
          }
          replay.run(cell, placement, box);
        }
      }
      if (several) cell.ctx().pop_clip_path();
    }
  }
  const support::Affine paint_transform =
      ctx.transform().inverse() * tile_to_device *
      support::Affine::translate(double(area.x0), double(area.y0));
  const float opacity = pattern.colored ? pattern.opacity : 1.0f;
  // An opaque paint takes the cell's pixels as drawn, in the rasteriser's format.
  std::shared_ptr<const raster::DeviceImage> image =
      raster::clamp_opacity(opacity) >= 1.0f ? cell.ctx().finish_image() : nullptr;
  auto tile = image ? nullptr : std::make_shared<raster::Pixmap>(cell.ctx().finish());
  // A window holds everything the drawing shows: nothing repeats.
  const raster::Extend extend = window ? raster::Extend::Pad : raster::Extend::Repeat;
  ctx.set_paint(raster::ImagePaint{std::move(tile), opacity, extend, extend,
                                   raster::Quality::Medium, std::move(image)});
  ctx.set_paint_transform(paint_transform);
}

}  // namespace pdf_render::renderer
