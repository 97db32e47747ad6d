#include "pdf-render/internal/renderer.hpp"

#include <algorithm>
#include <cmath>

#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/interpret/type3_glyph.hpp"
#include "support/log.hpp"

namespace pdf_render::renderer {

namespace {

raster::FillRule to_raster(FillRule r) {
  return r == FillRule::EvenOdd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero;
}

}  // namespace

double column_scale(const Affine& t) {
  const double a = std::hypot(t.m[0], t.m[1]), b = std::hypot(t.m[2], t.m[3]);
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

Renderer::Renderer(std::uint32_t width, std::uint32_t height, bool inside_pattern,
                   std::uint32_t max_surface_side)
    : ctx_(width, height, max_surface_side), inside_pattern_(inside_pattern) {}

Renderer::Renderer(std::uint32_t width, std::uint32_t height, const raster::PixelBox& window)
    : ctx_(width, height, window) {}

void Renderer::use_document_data(std::shared_ptr<DocumentRenderData> data) {
  // The glyph masks live as long as the data they belong to.
  glyph_cache_.share(data ? std::shared_ptr<glyphs::DocumentGlyphs>(data, &data->glyphs())
                          : nullptr);
  document_ = std::move(data);
  image_turn_ = document_ ? document_->images().begin_render() : 0;
}

void Renderer::set_soft_mask(SoftMaskRef mask) {
  pending_mask_ = std::move(mask);
  mask_pending_ = true;
}

void Renderer::apply_soft_mask() {
  if (!mask_pending_) return;
  mask_pending_ = false;
  soft_mask_ = pending_mask_ ? rendered_mask(*pending_mask_) : nullptr;
  pending_mask_.reset();
  ctx_.set_mask(soft_mask_);
}

void Renderer::clip_context(const ClipPath& clip) {
  const Affine saved = ctx_.transform();
  ctx_.set_transform(Affine::identity());
  ctx_.set_fill_rule(to_raster(clip.fill_rule));
  ctx_.push_clip_path(clip.path);
  ctx_.set_transform(saved);
}

void Renderer::push_clip_path(const ClipPath& clip) {
  const bool keep =
      std::any_of(groups_.begin(), groups_.end(), [](auto& g) { return !settled(g.state); });
  clips_.push_back(keep ? std::optional<ClipPath>(clip) : std::nullopt);
  Rect box = clip.path.control_box();
  if (!clip_boxes_.empty()) {
    const Rect& o = clip_boxes_.back();
    // A side that is not a number keeps the outer one.
    box = {box.x0 > o.x0 ? box.x0 : o.x0, box.y0 > o.y0 ? box.y0 : o.y0,
           box.x1 < o.x1 ? box.x1 : o.x1, box.y1 < o.y1 ? box.y1 : o.y1};
  }
  clip_boxes_.push_back(box);
  clip_context(clip);
}

void Renderer::pop_clip_path() {
  // A clip opened outside the innermost group stays until that group ends.
  if (clips_.empty() || (!groups_.empty() && clips_.size() <= groups_.back().clips)) {
    TW_DEBUG("pdf_render::renderer", "clip pop without a matching clip");
    return;
  }
  clips_.pop_back();
  clip_boxes_.pop_back();
  ctx_.pop_clip_path();
}

void Renderer::push_transparency_group(float opacity, SoftMaskRef mask, BlendMode mode,
                                       bool isolated) {
  const bool plain = !mask && mode == 0 && raster::clamp_opacity(opacity) >= 1.0f;
  // Without a layer of its own a non-isolated group composites exactly as
  // its content drawn on the backdrop, blend modes and all.
  if (plain && !isolated) {
    groups_.push_back({Group::Backdrop, clips_.size(), 1.0f, nullptr, 0});
    return;
  }
  // A group without mask at full opacity in Normal mode costs a page-sized
  // layer only once it holds more than one image: a single image in it (the
  // group the interpreter puts around every image) composites exactly as
  // drawn directly.
  if (plain) {
    groups_.push_back({Group::Pending, clips_.size(), 1.0f, nullptr, 0});
    return;
  }
  // Any other group gets its layer (and its mask is rendered) at its first
  // drawing: a group that draws nothing leaves the backdrop as it was.
  groups_.push_back({Group::Deferred, clips_.size(), opacity, std::move(mask), mode, isolated});
}

void Renderer::pop_transparency_group() {
  if (groups_.empty()) return;
  const OpenGroup g = groups_.back();
  groups_.pop_back();
  // Clips the group left open end with it: inside its layer, or on the page.
  if (g.state == Group::Layer) {
    clips_.resize(std::min(clips_.size(), g.clips));
    clip_boxes_.resize(clips_.size());
    ctx_.pop_layer();
    return;
  }
  while (clips_.size() > g.clips) {
    clips_.pop_back();
    clip_boxes_.pop_back();
    ctx_.pop_clip_path();
  }
}

void Renderer::open_groups(bool image) {
  apply_soft_mask();
  // A deferred layer opens every group around it as a layer, an image or not.
  const auto outer_end = std::find_if(groups_.rbegin(), groups_.rend(), [](const OpenGroup& g) {
                           return g.state == Group::Deferred;
                         }).base();
  auto first = std::find_if(groups_.begin(), groups_.end(), [&](const OpenGroup& g) {
    return g.state == Group::Direct || g.state == Group::Deferred ||
           (g.state == Group::Pending && !image);
  });
  const auto outer = std::find_if(groups_.begin(), outer_end,
                                  [](const OpenGroup& g) { return !settled(g.state); });
  if (outer != outer_end) first = std::min(first, outer);
  if (first == groups_.end()) {
    // Only groups that take this image directly.
    for (OpenGroup& g : groups_)
      if (g.state == Group::Pending) g.state = Group::Direct;
    return;
  }
  // The clips pushed since the first group to open come off and go back on
  // around the new layers, each where its group began.
  std::size_t depth = first->clips;
  for (std::size_t i = clips_.size(); i > depth; --i) ctx_.pop_clip_path();
  auto reclip = [&](std::size_t to) {
    for (; depth < to; ++depth)
      if (clips_[depth]) clip_context(*clips_[depth]);
  };
  for (auto g = first; g != groups_.end(); ++g) {
    reclip(g->clips);
    if (g->state == Group::Deferred) {
      g->state = Group::Layer;
      // The layer shows within the clips it goes beneath only: its mask
      // need be rendered there.
      const Rect* within = g->clips ? &clip_boxes_[g->clips - 1] : nullptr;
      ctx_.push_layer(nullptr, g->mode, g->opacity,
                      g->mask ? rendered_mask(*g->mask, within) : nullptr, g->isolated);
      g->mask.reset();
    } else if (g->state == Group::Pending && image && g >= outer_end) {
      g->state = Group::Direct;
    } else if (!settled(g->state)) {
      g->state = Group::Layer;
      ctx_.push_layer(nullptr, 0, 1.0f, nullptr);
    }
  }
  reclip(clips_.size());
}

template <class Draw>
void Renderer::with_paint(const Paint& paint, const BezPath& path, bool is_stroke,
                          FillRule clip_rule, Draw&& draw) {
  apply_soft_mask();
  std::optional<BezPath> clip = set_paint(paint, path, is_stroke);
  if (clip) {
    const Affine saved = ctx_.transform();
    const raster::FillRule rule = ctx_.fill_rule();
    ctx_.set_transform(Affine::identity());
    ctx_.set_fill_rule(to_raster(clip_rule));
    ctx_.push_clip_path(*clip);
    ctx_.set_transform(saved);
    ctx_.set_fill_rule(rule);
  }
  if (blend_mode_ != 0) {
    // The layer covers only what the drawing can touch, not the whole page.
    support::Rect box = path.transformed(ctx_.transform()).control_box();
    double grow = 2;
    if (is_stroke) {
      const raster::Stroke& st = ctx_.stroke();
      grow += column_scale(ctx_.transform()) * st.width * std::max(st.miter_limit, 2.0);
    }
    const BezPath bounds = pdf_interpret::device::rect_path(
        {box.x0 - grow, box.y0 - grow, box.x1 + grow, box.y1 + grow});
    const Affine saved = ctx_.transform();
    const raster::FillRule rule = ctx_.fill_rule();
    ctx_.set_transform(Affine::identity());
    ctx_.set_fill_rule(raster::FillRule::NonZero);
    if (std::isfinite(grow) && std::isfinite(box.x0) && std::isfinite(box.y0) &&
        std::isfinite(box.x1) && std::isfinite(box.y1))
      ctx_.push_layer(&bounds, blend_mode_, 1.0f, nullptr);
    else
      ctx_.push_blend_layer(blend_mode_);
    ctx_.set_transform(saved);
    ctx_.set_fill_rule(rule);
    draw();
    ctx_.pop_layer();
  } else {
    draw();
  }
  if (clip) ctx_.pop_clip_path();
}

void Renderer::fill_path(const BezPath& path, const Affine& transform, const Paint& paint,
                         FillRule rule) {
  ctx_.set_fill_rule(to_raster(rule));
  ctx_.set_transform(transform);
  if (fill_single_cell(path, paint, rule)) return;
  with_paint(paint, path, false, rule, [&] { ctx_.fill_path(path); });
}

raster::Stroke Renderer::stroke_properties(const StrokeProps& props, bool glyph) const {
  const double s = column_scale(ctx_.transform());
  const float sf = static_cast<float>(s);
  float w = props.line_width;
  if (sf > 0.0f && !inside_pattern_) {
    const float min_width = glyph ? 0.25f : 1.0f;
    if (w == 0.0f || w * sf < min_width) w = min_width / sf;
  } else {
    w = std::isnan(w) ? 0.01f : std::max(w, 0.01f);
  }
  raster::Stroke st;
  st.width = w;
  st.join = static_cast<raster::Join>(props.line_join);
  st.miter_limit = props.miter_limit;
  st.start_cap = st.end_cap = static_cast<raster::Cap>(props.line_cap);
  st.dash.assign(props.dash_array.begin(), props.dash_array.end());
  st.dash_offset = props.dash_phase;
  return st;
}

void Renderer::stroke_path(const BezPath& path, const Affine& transform, const Paint& paint,
                           const StrokeProps& props, bool glyph) {
  ctx_.set_transform(transform);
  ctx_.set_stroke(stroke_properties(props, glyph));
  with_paint(paint, path, true, FillRule::NonZero, [&] { ctx_.stroke_path(path); });
}

void Renderer::draw_path(const BezPath& path, const Affine& transform, const Paint& paint,
                         const DrawMode& mode) {
  open_groups(false);
  if (const FillRule* rule = mode.as_fill()) {
    fill_path(path, transform, paint, *rule);
  } else if (const StrokeProps* props = mode.as_stroke()) {
    stroke_path(path, transform, paint, *props, false);
  }
}

void Renderer::draw_rect(const Rect& rect, const Affine& transform, const Paint& paint,
                         const DrawMode& mode) {
  open_groups(false);
  const BezPath path = pdf_interpret::device::rect_path(rect);
  if (const FillRule* rule = mode.as_fill()) {
    ctx_.set_fill_rule(to_raster(*rule));
    ctx_.set_transform(transform);
    if (fill_single_cell(path, paint, *rule)) return;
    with_paint(paint, path, false, *rule, [&] { ctx_.fill_rect(rect); });
  } else if (const StrokeProps* props = mode.as_stroke()) {
    stroke_path(path, transform, paint, *props, false);
  }
}

void Renderer::draw_outline_glyph(const glyphs::GlyphKey& key,
                                  const std::function<BezPath()>& outline, const Affine& transform,
                                  const Affine& glyph_transform, const Paint& paint,
                                  const GlyphDrawMode& mode, std::shared_ptr<const void> owner) {
  if (std::holds_alternative<GlyphDrawMode::Invisible>(mode.v)) return;
  if (const auto* props = std::get_if<StrokeProps>(&mode.v)) {
    // Strokes keep the line width in user space: the outline goes there first.
    const glyphs::Outline& o = glyph_cache_.outline(key, outline);
    stroke_path(o.path.transformed(glyph_transform), transform, paint, *props, true);
    return;
  }
  const Affine device = transform * glyph_transform;
  auto placement = glyphs::place_glyph(key, device);
  glyphs::MaskPtr mask;
  // A mask made before, in this render or an earlier one of the document,
  // needs no outline: it was small enough when made.
  if (auto hit = placement ? glyph_cache_.find_mask(placement->key, owner.get()) : std::nullopt) {
    mask = std::move(*hit);
  } else {
    const glyphs::Outline& o = glyph_cache_.outline(key, outline);
    // A glyph wholly outside the clips shows nothing: no mask is made for it
    // (a pixel apart, as coverage is taken per pixel).
    const Rect seen = device.transform_rect_bbox(o.box);
    const Rect clip = ctx_.clip_box();
    if (seen.x1 + 1 < clip.x0 || seen.x0 - 1 > clip.x1 || seen.y1 + 1 < clip.y0 ||
        seen.y0 - 1 > clip.y1)
      return;
    if (!placement || !glyphs::fits_mask(o, device)) {
      fill_path(o.path, device, paint, FillRule::NonZero);
      return;
    }
    mask = glyph_cache_.mask(*placement, o, std::move(owner));
  }
  if (!mask) return;
  // The paint is placed by the glyph's own transform, as on the path road;
  // a solid colour outside a blend layer needs no outline.
  ctx_.set_fill_rule(raster::FillRule::NonZero);
  ctx_.set_transform(device);
  if (paint.as_color() && blend_mode_ == 0) {
    with_paint(paint, BezPath{}, false, FillRule::NonZero,
               [&] { ctx_.fill_coverage(mask, placement->x, placement->y); });
    return;
  }
  const glyphs::Outline& o = glyph_cache_.outline(key, outline);
  with_paint(paint, o.path, false, FillRule::NonZero,
             [&] { ctx_.fill_coverage(mask, placement->x, placement->y); });
}

bool Renderer::draw_type3_mask(const pdf_interpret::font::Type3Glyph& glyph,
                               const Affine& transform, const Affine& glyph_transform,
                               const Paint& paint) {
  namespace font = pdf_interpret::font;
  if (!glyph.font || !glyph.xref) return false;
  const glyphs::GlyphKey key{reinterpret_cast<std::uintptr_t>(glyph.font.get()),
                             (std::uint64_t{glyph.glyph_id} << 32) | glyph.code};
  if (type3_unmasked_.contains(key)) return false;
  const Affine device = transform * glyph_transform * font::type3_glyph_matrix(glyph);
  const auto placement = glyphs::place_glyph(key, device);
  if (!placement) return false;
  glyphs::MaskPtr mask;
  if (auto hit = glyph_cache_.find_mask(placement->key, glyph.font.get())) {
    mask = std::move(*hit);
  } else {
    const auto proc = font::type3_procedure(glyph);
    if (!proc || !proc->mask_box) {
      glyph_cache_.hold(glyph.font);
      type3_unmasked_.insert(key);
      return false;
    }
    // Drawing may stray a little outside the d1 box: the canvas has room
    // around it, and a glyph that reaches the canvas's edge is drawn as usual.
    const Rect& b = *proc->mask_box;
    const double gx = b.width() / 2, gy = b.height() / 2;
    const Rect drawn =
        placement->local.transform_rect_bbox({b.x0 - gx, b.y0 - gy, b.x1 + gx, b.y1 + gy});
    if (!(drawn.width() <= 2 * glyphs::kMaxMaskSide && drawn.height() <= 2 * glyphs::kMaxMaskSide))
      return false;
    const double x0 = std::floor(drawn.x0) - 1, y0 = std::floor(drawn.y0) - 1;
    const auto w = static_cast<std::uint32_t>(std::ceil(drawn.x1) + 1 - x0);
    const auto h = static_cast<std::uint32_t>(std::ceil(drawn.y1) + 1 - y0);
    Renderer canvas(w, h);
    canvas.inside_type3_fill_ = true;
    canvas.nearest_images_ = nearest_images_;
    // A glyph's stencil is resampled once for all its sub-pixel offsets: the
    // canvas paints through this render's kept images.
    canvas.document_ = document_;
    canvas.image_turn_ = image_turn_;
    canvas.image_memo_ = std::move(image_memo_);
    const Paint opaque{
        pdf_interpret::color::Color{{0}, pdf_interpret::color::ColorSpace::device_gray(), 1.0f}};
    const Rect box{0, 0, double(w), double(h)};
    font::run_type3_procedure(glyph, *proc, Affine::translate(-x0, -y0) * placement->local, opaque,
                              canvas, &box);
    const auto ix = static_cast<std::int32_t>(x0), iy = static_cast<std::int32_t>(y0);
    image_memo_ = std::move(canvas.image_memo_);
    mask = raster::CoverageMask::from_alpha(canvas.ctx().finish(), ix, iy);
    glyph_cache_.hold(glyph.font);
    // Nothing on the canvas may mean everything was drawn beyond it.
    if (!mask || mask->x0() == ix || mask->y0() == iy ||
        mask->x0() + std::int64_t{mask->width()} == ix + std::int64_t{w} ||
        mask->y0() + std::int64_t{mask->height()} == iy + std::int64_t{h}) {
      type3_unmasked_.insert(key);
      return false;
    }
    glyph_cache_.keep_mask(placement->key, mask, glyph.font);
  }
  if (!mask) return true;
  ctx_.set_fill_rule(raster::FillRule::NonZero);
  ctx_.set_transform(device);
  with_paint(paint, BezPath{}, false, FillRule::NonZero,
             [&] { ctx_.fill_coverage(mask, placement->x, placement->y); });
  return true;
}

void Renderer::draw_glyph(const pdf_interpret::font::Glyph& glyph, const Affine& transform,
                          const Affine& glyph_transform, const Paint& paint,
                          const GlyphDrawMode& mode) {
  open_groups(false);
  if (const auto* t3 = glyph.as_type3()) {
    if (std::holds_alternative<GlyphDrawMode::Invisible>(mode.v)) return;
    const bool fill = std::holds_alternative<GlyphDrawMode::Fill>(mode.v);
    if (fill && blend_mode_ == 0 && paint.as_color() &&
        draw_type3_mask(*t3, transform, glyph_transform, paint))
      return;
    const bool was_inside = inside_type3_fill_;
    if (fill) inside_type3_fill_ = true;
    const bool layer = blend_mode_ != 0;
    if (layer) ctx_.push_blend_layer(blend_mode_);
    pdf_interpret::font::render_type3_glyph(*t3, transform, glyph_transform, paint, *this);
    if (layer) ctx_.pop_layer();
    inside_type3_fill_ = was_inside;
    return;
  }
  const auto* outline = glyph.as_outline();
  if (!outline) return;
  // The font object names the program; glyph id and code name the glyph in it.
  glyph_cache_.hold(outline->font);
  const glyphs::GlyphKey key{reinterpret_cast<std::uintptr_t>(outline->font.get()),
                             (std::uint64_t{outline->glyph_id} << 32) | outline->code};
  draw_outline_glyph(
      key,
      [&] {
        auto path = pdf_interpret::font::glyph_outline(*outline);
        return path ? std::move(*path) : BezPath{};
      },
      transform, glyph_transform, paint, mode, outline->font);
}

}  // namespace pdf_render::renderer
