// The one adapter over the 2-D rasteriser. Everything that reaches it is
// validated here first: matrices, dash arrays, widths and opacities that the
// rasteriser would reject put it into an error state that blanks every later
// drawing, so such a drawing is dropped (or made safe) instead.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "pdf-render/raster/coverage_mask.hpp"
#include "pdf-render/raster/image.hpp"
#include "pdf-render/raster/pixmap.hpp"
#include "support/geometry.hpp"

namespace pdf_render::raster {

enum class FillRule : std::uint8_t { NonZero = 0, EvenOdd = 1 };
enum class Cap : std::uint8_t { Butt = 0, Square = 1, Round = 2 };
enum class Join : std::uint8_t { Bevel = 0, Miter = 1, Round = 2 };

struct Stroke {
  double width = 1.0;
  Join join = Join::Miter;
  double miter_limit = 10.0;
  Cap start_cap = Cap::Butt;
  Cap end_cap = Cap::Butt;
  std::vector<double> dash;
  double dash_offset = 0.0;
};

enum class Extend : std::uint8_t { Pad, Repeat };
enum class Quality : std::uint8_t { Low, Medium, High };

// Straight-alpha RGBA in 0..1.
struct SolidPaint {
  std::array<float, 4> rgba{0, 0, 0, 1};
};

// An image made only when it is drawn. `fill` writes every pixel, as the
// rasteriser's premultiplied words: into `whole` (rows packed) when that is
// set, else to `rows`, a few finished rows at a time, top to bottom.
struct DeferredImage {
  std::uint32_t width = 0, height = 0;
  std::function<void(std::uint32_t* whole, const ImageRows* rows)> fill;
};

// Over `pixmap`, or over `image` (already in the rasteriser's format, drawn
// as it is: `opacity` applies to pixmaps only) when that is set, or over
// `deferred` made then. A deferred image placed one pixel on one device
// pixel and filling a path under rectangle clips alone is written straight
// onto the canvas where the path covers whole pixels; only its edge pixels
// go through the rasteriser.
struct ImagePaint {
  std::shared_ptr<const Pixmap> pixmap;
  float opacity = 1.0f;
  Extend extend_x = Extend::Repeat;
  Extend extend_y = Extend::Repeat;
  Quality quality = Quality::Medium;
  std::shared_ptr<const DeviceImage> image;
  std::shared_ptr<const DeferredImage> deferred = nullptr;
};

using Paint = std::variant<SolidPaint, ImagePaint>;

// Blend modes numbered 0 Normal … 15 Luminosity; larger values act as Normal.
using Blend = std::uint8_t;

// The largest side one rasteriser surface is given; larger contexts record
// their drawing and replay it in bands. The rasteriser accepts 32767, but its
// layers come out empty on a surface of exactly that side.
inline constexpr std::uint32_t kMaxSurfaceSide = 32766;

// Clamps to 0..1, not-a-number to 0.
float clamp_opacity(float v);

// A rectangle of whole pixels.
struct PixelBox {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

class RenderContext {
 public:
  // 1 to 65535 pixels a side. Sides above `max_surface_side` are drawn in bands.
  RenderContext(std::uint32_t width, std::uint32_t height,
                std::uint32_t max_surface_side = kMaxSurfaceSide);
  // Draws on the canvas of width × height but keeps only the pixels of
  // `window` (clamped to the canvas, at least one pixel): finish() returns
  // just those.
  RenderContext(std::uint32_t width, std::uint32_t height, const PixelBox& window,
                std::uint32_t max_surface_side = kMaxSurfaceSide);
  ~RenderContext();
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const PixelBox& window() const { return window_; }
  bool banded() const;

  void set_transform(const support::Affine& t) { transform_ = t; }
  const support::Affine& transform() const { return transform_; }
  void set_fill_rule(FillRule r) { fill_rule_ = r; }
  FillRule fill_rule() const { return fill_rule_; }
  void set_stroke(Stroke s) { stroke_ = std::move(s); }
  const Stroke& stroke() const { return stroke_; }
  // The paint transform maps image pixels to user space; the current
  // transform applies after it at draw time.
  void set_paint(Paint p);
  void set_paint_transform(const support::Affine& t) { paint_transform_ = t; }
  // Off: each pixel is covered fully or not at all (image edges).
  void set_antialias(bool on) { antialias_ = on; }
  bool antialias() const { return antialias_; }
  // Everything drawn from now on is multiplied by `mask` (null: no mask). A
  // mask of another canvas size than the context's is ignored.
  void set_mask(std::shared_ptr<const Mask> mask);
  // Straight RGBA composited beneath everything drawn when the picture is
  // rendered: the same as filling it first and drawing in a layer above,
  // without the layer's page-sized surface.
  void set_background(const std::array<float, 4>& rgba);

  void fill_path(const support::BezPath& path);
  void stroke_path(const support::BezPath& path);
  void fill_rect(const support::Rect& rect);
  // Draws the current paint through `mask` placed with its origin at device
  // pixel (x, y); the current transform places the paint only.
  void fill_coverage(std::shared_ptr<const CoverageMask> mask, std::int32_t x, std::int32_t y);

  // Under the current transform and fill rule.
  void push_clip_path(const support::BezPath& path);
  void pop_clip_path();
  // Canvas pixels the open clips may let through (a box around them; the
  // whole canvas when drawing in bands).
  support::Rect clip_box() const;
  // A layer composited when popped with `blend`, `opacity` and, when it has
  // the context's size, `mask`; `clip` (current transform and fill rule)
  // limits it. A non-isolated layer starts as a copy of what lies below it,
  // and is composited with that backdrop taken out: what it draws blends
  // with the backdrop, which it does not darken twice. In another blend mode
  // than Normal its drawing is drawn a second time, on nothing, for the
  // group's own alpha.
  void push_layer(const support::BezPath* clip, Blend blend, float opacity,
                  std::shared_ptr<const Mask> mask, bool isolated = true);
  void push_blend_layer(Blend blend) { push_layer(nullptr, blend, 1.0f, nullptr); }
  // Pops the innermost layer together with any clip left open inside it.
  void pop_layer();
  std::size_t stack_depth() const;

  // Closes whatever is still open and renders the picture (the window's
  // pixels).
  Pixmap finish();
  // The same picture as held for a copy-out (see PageImage): the canvas
  // itself, not yet converted, or the band rows with repeats kept once.
  PageImage finish_page();
  // The same picture kept in the rasteriser's format, without a background
  // (null when there is one or the canvas is drawn in bands: use finish()).
  std::shared_ptr<const DeviceImage> finish_image();

 private:
  // The surface of a deferred image paint, made whole now that it is needed.
  void make_deferred_paint();
  // fill_path of a deferred image straight onto the canvas; false (nothing
  // drawn) when it cannot go that way.
  bool fill_deferred_directly(const support::BezPath& path);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint32_t width_, height_;
  PixelBox window_;
  support::Affine transform_;
  support::Affine paint_transform_;
  FillRule fill_rule_ = FillRule::NonZero;
  Stroke stroke_;
  bool antialias_ = true;
};

}  // namespace pdf_render::raster
