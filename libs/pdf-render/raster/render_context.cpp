#include "pdf-render/raster/render_context.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "pdf-render/internal/raster/composite.hpp"
#include "pdf-render/internal/raster/device_path.hpp"
#include "pdf-render/internal/raster/direct_access.hpp"
#include "support/log.hpp"

namespace pdf_render::raster {

using support::Affine;
using support::BezPath;
using support::PathVerb;
using support::Point;

namespace {

constexpr const char* kTarget = "pdf_render::raster";
// Dashes that would cut one drawing into more pieces than this are drawn solid.
constexpr double kMaxDashSegments = 1e6;
// The band replay keeps its scratch surface below this many bytes.
constexpr std::size_t kBandBytes = std::size_t{64} << 20;
constexpr std::uint32_t kMaxSide = 65535;
// Non-isolated layers in a blend mode other than Normal open at once that
// replay their drawing; each draws everything inside it once more.
constexpr std::size_t kMaxReplayedLayers = 4;
// Whole pixels that antialiasing and the layers' own margins (a pixel each)
// can add around what a drawing touches.
constexpr double kTouchMargin = 3;
// Drawings taller than this (pixels) are noted by their box alone.
constexpr double kRowBoxRows = 256;

bool is_finite(const Affine& t) {
  return std::all_of(t.m.begin(), t.m.end(), [](double v) { return std::isfinite(v); });
}

// Invertible with a finite inverse: what the rasteriser demands of a matrix.
bool usable(const Affine& t) {
  if (!is_finite(t)) return false;
  const double det = t.determinant();
  if (det == 0 || !std::isfinite(det)) return false;
  return is_finite(t.inverse());
}

cairo_operator_t blend_operator(Blend b) {
  if (b == 0 || b > 15) return CAIRO_OPERATOR_OVER;
  // Multiply … Luminosity follow one another in both numberings.
  return static_cast<cairo_operator_t>(CAIRO_OPERATOR_MULTIPLY + (b - 1));
}

cairo_fill_rule_t to_cairo(FillRule r) {
  return r == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

cairo_line_cap_t to_cairo(Cap c) {
  switch (c) {
    case Cap::Square:
      return CAIRO_LINE_CAP_SQUARE;
    case Cap::Round:
      return CAIRO_LINE_CAP_ROUND;
    default:
      return CAIRO_LINE_CAP_BUTT;
  }
}

cairo_line_join_t to_cairo(Join j) {
  switch (j) {
    case Join::Bevel:
      return CAIRO_LINE_JOIN_BEVEL;
    case Join::Round:
      return CAIRO_LINE_JOIN_ROUND;
    default:
      return CAIRO_LINE_JOIN_MITER;
  }
}

cairo_matrix_t to_cairo(const Affine& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.m[0], t.m[1], t.m[2], t.m[3], t.m[4], t.m[5]);
  return m;
}

// The rasteriser samples images in 16-bit coordinates, so a repeated image
// whose phase lies far from the surface (bands far right, a distant pattern
// origin) draws nothing. Whole periods are taken off the phase: the image
// coordinates at the surface's centre fall within half a period of 0.
void wrap_repeat_phase(cairo_matrix_t& m, cairo_t* cr, double w, double h) {
  cairo_surface_t* target = cairo_get_target(cr);
  const double cx = cairo_image_surface_get_width(target) / 2.0,
               cy = cairo_image_surface_get_height(target) / 2.0;
  const double ix = m.xx * cx + m.xy * cy + m.x0, iy = m.yx * cx + m.yy * cy + m.y0;
  if (std::isfinite(ix) && w > 0) m.x0 -= w * std::floor(ix / w + 0.5);
  if (std::isfinite(iy) && h > 0) m.y0 -= h * std::floor(iy / h + 0.5);
}

// A w x h image surface of `format` whose rows `fill_row(y, row)` writes; null
// when the size is out of range or the surface cannot be made.
template <class FillRow>
cairo_surface_t* surface_with_rows(cairo_format_t format, std::uint32_t w, std::uint32_t h,
                                   FillRow fill_row) {
  if (w == 0 || h == 0 || w > kMaxSurfaceSide || h > kMaxSurfaceSide) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(format, int(w), int(h));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  std::uint8_t* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (std::uint32_t y = 0; y < h; ++y) fill_row(y, dst + std::size_t(y) * std::size_t(stride));
  cairo_surface_mark_dirty(s);
  return s;
}

// `opacity` as a factor over 256.
std::uint32_t opacity_scale(float opacity) {
  return static_cast<std::uint32_t>(clamp_opacity(opacity) * 256.0f + 0.5f);
}

// An ARGB surface holding `pixmap` with `opacity` folded in; null when the
// pixmap is empty or too large for one surface.
cairo_surface_t* surface_from_pixmap(const Pixmap& pixmap, float opacity) {
  const std::uint32_t w = pixmap.width(), scale = opacity_scale(opacity);
  return surface_with_rows(CAIRO_FORMAT_ARGB32, w, pixmap.height(),
                           [&](std::uint32_t y, std::uint8_t* row) {
                             copy_swapped(pixmap.data().data() + std::size_t{y} * w * 4, row, w);
                             if (scale < 256) {
                               for (std::uint32_t i = 0; i < w * 4; ++i)
                                 row[i] = std::uint8_t((row[i] * scale + 128) >> 8);
                             }
                           });
}

std::uint8_t scaled(std::uint8_t v, std::uint32_t scale) {
  return std::uint8_t((v * scale + 128) >> 8);
}

// The device box of `path` under `t` when it is one axis-aligned rectangle.
std::optional<support::Rect> axis_rect(const BezPath& path, const Affine& t) {
  const auto& els = path.elements();
  Point p[5];
  std::size_t n = 0;
  for (std::size_t i = 0; i < els.size(); ++i) {
    const PathVerb v = els[i].verb;
    if (v == PathVerb::ClosePath && i + 1 == els.size()) break;
    if (v != (i == 0 ? PathVerb::MoveTo : PathVerb::LineTo) || n == 5) return std::nullopt;
    p[n++] = t.apply(els[i].pts[0]);
  }
  if (n == 5 && p[4] == p[0]) n = 4;
  if (n != 4) return std::nullopt;
  const bool across = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
  const bool down = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
  if (!across && !down) return std::nullopt;
  const support::Rect r{std::min(p[0].x, p[2].x), std::min(p[0].y, p[2].y),
                        std::max(p[0].x, p[2].x), std::max(p[0].y, p[2].y)};
  if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1))
    return std::nullopt;
  return r;
}

// The box of a path's control points under `t`, without a transformed copy;
// empty (x0 > x1) for a path without points.
support::Rect device_box(const BezPath& path, const Affine& t) {
  support::Rect r{1, 1, 0, 0};
  bool any = false;
  for (const auto& el : path.elements()) {
    const int n = point_count(el.verb);
    for (int i = 0; i < n; ++i) {
      const Point p = t.apply(el.pts[static_cast<std::size_t>(i)]);
      r = any ? r.union_pt(p) : support::Rect{p.x, p.y, p.x, p.y};
      any = true;
    }
  }
  return r;
}

// BezPath::control_box of `path` under `t`, without a transformed copy.
support::Rect control_box(const BezPath& path, const Affine& t) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  support::Rect r{kInf, kInf, -kInf, -kInf};
  for (const auto& el : path.elements())
    for (int i = 0; i < point_count(el.verb); ++i)
      r = r.union_pt(t.apply(el.pts[static_cast<std::size_t>(i)]));
  return r.x0 > r.x1 ? support::Rect{} : r;
}

// Rough device length of a path's control polygon.
double device_length(const BezPath& path, const Affine& t) {
  double len = 0;
  Point cur{};
  for (const auto& el : path.elements()) {
    const int n = point_count(el.verb);
    for (int i = 0; i < n; ++i) {
      Point p = t.apply(el.pts[static_cast<std::size_t>(i)]);
      if (el.verb != PathVerb::MoveTo) len += std::hypot(p.x - cur.x, p.y - cur.y);
      cur = p;
    }
  }
  return len;
}

}  // namespace

float clamp_opacity(float v) {
  if (!(v > 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

// Emits `path` mapped by `t` as device coordinates (the rasteriser's own
// transform stays the identity). Quadratic segments are raised to cubics.
// False, with nothing emitted, when a point is not finite.
bool emit_path(cairo_t* cr, const BezPath& path, const Affine& t) {
  for (const auto& el : path.elements()) {
    const int n = point_count(el.verb);
    for (int i = 0; i < n; ++i) {
      Point p = t.apply(el.pts[static_cast<std::size_t>(i)]);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
  }
  cairo_new_path(cr);
  Point start{}, cur{};
  bool open = false;
  auto dev = [&](Point p) {
    Point d = t.apply(p);
    return Point{clamp_coord(d.x), clamp_coord(d.y)};
  };
  for (const auto& el : path.elements()) {
    switch (el.verb) {
      case PathVerb::MoveTo:
        cur = start = dev(el.pts[0]);
        cairo_move_to(cr, cur.x, cur.y);
        open = true;
        break;
      case PathVerb::LineTo:
        cur = dev(el.pts[0]);
        if (!open) {
          start = cur;
          cairo_move_to(cr, cur.x, cur.y);
          open = true;
        } else {
          cairo_line_to(cr, cur.x, cur.y);
        }
        break;
      case PathVerb::QuadTo: {
        Point c = dev(el.pts[0]), p = dev(el.pts[1]);
        if (!open) {
          cairo_move_to(cr, cur.x, cur.y);
          start = cur;
          open = true;
        }
        Point c1{cur.x + 2.0 / 3.0 * (c.x - cur.x), cur.y + 2.0 / 3.0 * (c.y - cur.y)};
        Point c2{p.x + 2.0 / 3.0 * (c.x - p.x), p.y + 2.0 / 3.0 * (c.y - p.y)};
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p.x, p.y);
        cur = p;
        break;
      }
      case PathVerb::CurveTo: {
        Point c1 = dev(el.pts[0]), c2 = dev(el.pts[1]), p = dev(el.pts[2]);
        if (!open) {
          cairo_move_to(cr, cur.x, cur.y);
          start = cur;
          open = true;
        }
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p.x, p.y);
        cur = p;
        break;
      }
      case PathVerb::ClosePath:
        if (open) cairo_close_path(cr);
        cur = start;
        break;
    }
  }
  return true;
}

namespace {

// A cairo surface shared by the commands that draw with it; a mask's has
// its top-left corner at canvas pixel (x, y).
struct SharedSurface {
  explicit SharedSurface(cairo_surface_t* s, std::int64_t x = 0, std::int64_t y = 0)
      : surface(s), x(x), y(y) {}
  ~SharedSurface() {
    if (surface) cairo_surface_destroy(surface);
  }
  SharedSurface(const SharedSurface&) = delete;
  SharedSurface& operator=(const SharedSurface&) = delete;
  cairo_surface_t* surface;
  std::int64_t x, y;
  // Nothing shows outside the surface: a layer under it can stop there.
  bool bounded = false;
  // Its edge pixels extend without end (a mask that is not 0 beyond its box).
  bool padded = false;
};

// An A8 surface of `mask` scaled by `opacity`; no surface when it cannot be
// made. A mask that is 0 outside its box needs a surface of the box only,
// beyond which the rasteriser reads 0.
std::shared_ptr<SharedSurface> surface_from_mask(const Mask& mask, float opacity) {
  const std::uint32_t scale = opacity_scale(opacity);
  const std::uint8_t outside = scaled(mask.outside(), scale);
  if (outside == 0) {
    const std::uint32_t w = mask.box_width(), h = mask.box_height();
    std::shared_ptr<SharedSurface> out;
    if (w == 0 || h == 0) {
      out = std::make_shared<SharedSurface>(surface_with_rows(
          CAIRO_FORMAT_A8, 1, 1, [](std::uint32_t, std::uint8_t* row) { row[0] = 0; }));
    } else {
      out = std::make_shared<SharedSurface>(
          surface_with_rows(CAIRO_FORMAT_A8, w, h,
                            [&](std::uint32_t y, std::uint8_t* row) {
                              const std::uint8_t* src = mask.values().data() + std::size_t{y} * w;
                              if (scale == 256)
                                std::memcpy(row, src, w);
                              else
                                for (std::uint32_t x = 0; x < w; ++x)
                                  row[x] = scaled(src[x], scale);
                            }),
          mask.box_x(), mask.box_y());
    }
    out->bounded = true;
    return out;
  }
  // The box with a border of the outside value, which the rasteriser
  // repeats beyond the edges.
  const std::uint32_t w = mask.box_width() + 2, h = mask.box_height() + 2;
  if (w > kMaxSurfaceSide || h > kMaxSurfaceSide)
    return std::make_shared<SharedSurface>(surface_with_rows(
        CAIRO_FORMAT_A8, mask.width(), mask.height(), [&](std::uint32_t y, std::uint8_t* row) {
          for (std::uint32_t x = 0; x < mask.width(); ++x) row[x] = scaled(mask.value(x, y), scale);
        }));
  auto out = std::make_shared<SharedSurface>(
      surface_with_rows(CAIRO_FORMAT_A8, w, h,
                        [&](std::uint32_t y, std::uint8_t* row) {
                          std::memset(row, outside, w);
                          if (y == 0 || y == h - 1) return;
                          const std::uint8_t* src =
                              mask.values().data() + std::size_t{y - 1} * mask.box_width();
                          for (std::uint32_t x = 0; x + 2 < w; ++x)
                            row[x + 1] = scaled(src[x], scale);
                        }),
      std::int64_t{mask.box_x()} - 1, std::int64_t{mask.box_y()} - 1);
  out->padded = true;
  return out;
}

// One drawing surface: the whole canvas, or one band of it whose top-left
// corner lies at (ox, oy) of the canvas.
// A clip's outline in canvas coordinates: its path under `t`, and the box
// the path's curves stay within.
struct ClipShape {
  BezPath path;
  Affine t;
  cairo_fill_rule_t rule;
  support::Rect box;
  bool rect = false;
  // A path of many subpaths (`path` then in canvas coordinates, `t` the
  // identity): the rasteriser is clipped to its box in whole pixels only,
  // and each drawing under it to the subpaths near what it draws. The
  // rasteriser would otherwise go through the whole outline at every
  // drawing, however small.
  struct Subpath {
    std::size_t begin, end;
    support::Rect box;
  };
  std::vector<Subpath> subpaths;
  bool soft() const { return !subpaths.empty(); }
};

// Clips of more elements than this in more subpaths than that are soft.
constexpr std::size_t kSoftClipElements = 256;
constexpr std::size_t kSoftClipSubpaths = 8;
// A drawing under more soft-clip subpaths than this goes in tiles of at
// least kSoftTile pixels a side, at most kSoftTiles a row.
constexpr std::size_t kSoftTileSubpaths = 64;
constexpr double kSoftTile = 64;
constexpr double kSoftTiles = 16;

ClipShape make_clip_shape(const BezPath& path, const Affine& t, cairo_fill_rule_t rule) {
  // Clips arrive in device pixels: mostly no copy to transform.
  const bool identity = t.m == Affine::identity().m;
  ClipShape c{path,
              t,
              rule,
              identity ? path.bounding_box() : path.transformed(t).bounding_box(),
              axis_rect(path, t).has_value(),
              {}};
  const auto& els = path.elements();
  if (els.size() <= kSoftClipElements || els.front().verb != PathVerb::MoveTo) return c;
  if (!identity) {
    c.path.apply_affine(t);
    c.t = Affine::identity();
  }
  std::vector<ClipShape::Subpath> subs;
  const auto& d = c.path.elements();
  for (std::size_t i = 0; i < d.size();) {
    std::size_t j = i + 1;
    while (j < d.size() && d[j].verb != PathVerb::MoveTo) ++j;
    support::Rect box{d[i].pts[0].x, d[i].pts[0].y, d[i].pts[0].x, d[i].pts[0].y};
    for (std::size_t k = i; k < j; ++k)
      for (int n = 0; n < point_count(d[k].verb); ++n) {
        const Point q = d[k].pts[static_cast<std::size_t>(n)];
        box = {std::min(box.x0, q.x), std::min(box.y0, q.y), std::max(box.x1, q.x),
               std::max(box.y1, q.y)};
      }
    // A point that is not a number leaves the whole outline to the rasteriser.
    if (!std::isfinite(box.x0 + box.y0 + box.x1 + box.y1))
      return ClipShape{path, t, rule, c.box, c.rect, {}};
    subs.push_back({i, j, box});
    i = j;
  }
  if (subs.size() > kSoftClipSubpaths) c.subpaths = std::move(subs);
  return c;
}

struct Target;
using Command = std::function<void(Target&)>;
// The drawing done inside a layer, kept to be drawn again.
using Replay = std::vector<std::shared_ptr<const Command>>;

struct Target {
  // Pixels (surface coordinates) where the clip lets everything through,
  // valid while every clip is a rectangle and no layer is open: drawings
  // inside them may write the pixels directly.
  struct Open {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool direct = false;
  };
  struct Entry {
    bool layer = false;
    bool clip_saved = false;  // a layer that saved state for its own clip
    bool isolated = true;     // a layer's: false when it began as its backdrop
    // A non-isolated layer's in another blend mode than Normal: its drawing,
    // drawn again on nothing to learn the group's own alpha.
    std::shared_ptr<const Replay> replay;
    Blend blend = 0;
    float opacity = 1.0f;
    std::shared_ptr<SharedSurface> mask;
    Open open;
    std::shared_ptr<const ClipShape> shape;  // a clip's
    // A layer's: the surface pixels drawn on so far (none yet when empty).
    support::Rect drawn{1, 1, 0, 0};
  };

  // Notes that a drawing may touch `box` (surface pixels) of the innermost
  // layer: beyond what was drawn a layer is clear, and compositing it there
  // changes nothing.
  void mark(const support::Rect& box) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if (!it->layer) continue;
      support::Rect& d = it->drawn;
      if (!(box.x0 <= box.x1 && box.y0 <= box.y1)) {
        // Not a number: anywhere.
        d = {-kCoordLimit, -kCoordLimit, kCoordLimit, kCoordLimit};
      } else if (!(d.x0 <= d.x1)) {
        d = box;
      } else {
        d = {std::min(d.x0, box.x0), std::min(d.y0, box.y0), std::max(d.x1, box.x1),
             std::max(d.y1, box.y1)};
      }
      return;
    }
  }

  cairo_t* cr = nullptr;
  double ox = 0, oy = 0;
  std::vector<Entry> stack;
  bool reported = false;
  // Inside a replay only the alpha counts: layers within it do not replay.
  bool alpha_only = false;
  // The surface's pixels when they may be written directly.
  std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  Open base;

  const Open& open() const { return stack.empty() ? base : stack.back().open; }

  // What is open after a clip to `path` (device pixels) inside the current state.
  Open clipped(const BezPath& path, const Affine& t) const {
    Open o = open();
    if (!o.direct) return o;
    auto r = axis_rect(path, t);
    if (!r) return Open{};
    o.x0 = std::max(o.x0, std::int64_t(std::ceil(clamp_coord(r->x0))));
    o.y0 = std::max(o.y0, std::int64_t(std::ceil(clamp_coord(r->y0))));
    o.x1 = std::min(o.x1, std::int64_t(std::floor(clamp_coord(r->x1))));
    o.y1 = std::min(o.y1, std::int64_t(std::floor(clamp_coord(r->y1))));
    return o;
  }

  // Solid `src` through `mask` at (x, y) straight into the pixels, with the
  // rasteriser's own arithmetic; false (nothing drawn) when the state or the
  // place does not allow it.
  bool composite(const CoverageMask& mask, std::int64_t x, std::int64_t y, std::uint32_t src) {
    const Open& o = open();
    if (!pixels || !o.direct || x < o.x0 || y < o.y0 || x + mask.width() > o.x1 ||
        y + mask.height() > o.y1 || cairo_status(cr) != CAIRO_STATUS_SUCCESS)
      return false;
    const bool opaque = (src >> 24) == 0xFF;
    const DirectAccess access(cairo_get_target(cr), x, y, mask.width(), mask.height());
    for (std::uint32_t r = 0; r < mask.height(); ++r) {
      const std::uint8_t* m = mask.row(r);
      auto* d = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y + r) * stride) + x;
      std::uint32_t i = 0;
#if defined(__SSE2__)
      for (; i + 4 <= mask.width(); i += 4) {
        std::uint32_t m4;
        std::memcpy(&m4, m + i, 4);
        if (m4 == 0) continue;
        if (m4 == 0xFFFFFFFFu && opaque) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_set1_epi32(int(src)));
          continue;
        }
        over_4(src, m4, d + i);
      }
#endif
      for (; i < mask.width(); ++i) {
        const std::uint32_t c = m[i];
        if (c == 0) continue;
        if (c == 0xFF)
          d[i] = opaque ? src : over(src, d[i]);
        else
          d[i] = over(mul_bytes(src, c), d[i]);
      }
    }
    return true;
  }

  // Fills `path` (under `t`, with `rule`) with `image`, its pixel (i, j) on
  // surface pixel (x + i, y + j). Where the path and the clips cover whole
  // pixels the image goes over them straight, with the rasteriser's own
  // arithmetic (an opaque pixel is a copy); the edge pixels around them,
  // which take the rasteriser's coverage, are drawn by it from strips of
  // the image. No page-sized image is made. False (nothing drawn) when the
  // state, the path or the place does not allow it.
  bool fill_rows(const BezPath& path, const Affine& t, cairo_fill_rule_t rule,
                 const DeferredImage& image, std::int64_t x, std::int64_t y) {
    const Open& o = open();
    if (!pixels || !o.direct || !image.fill || cairo_status(cr) != CAIRO_STATUS_SUCCESS)
      return false;
    const Affine dt = shift(t);
    const auto r = axis_rect(path, dt);
    if (!r) return false;
    cairo_identity_matrix(cr);
    const support::Rect ext = clip_extents();
    auto lo = [](double v) { return std::int64_t(std::floor(clamp_coord(v))); };
    auto hi = [](double v) { return std::int64_t(std::ceil(clamp_coord(v))); };
    // What the rasteriser may touch, and within it the pixels covered whole.
    const std::int64_t x0 = std::max(lo(r->x0), lo(ext.x0)), y0 = std::max(lo(r->y0), lo(ext.y0));
    const std::int64_t x1 = std::min(hi(r->x1), hi(ext.x1)), y1 = std::min(hi(r->y1), hi(ext.y1));
    const std::int64_t ix0 = std::max({hi(r->x0), o.x0, x0}), iy0 = std::max({hi(r->y0), o.y0, y0});
    const std::int64_t ix1 = std::min({lo(r->x1), o.x1, x1}), iy1 = std::min({lo(r->y1), o.y1, y1});
    // The image must hold every pixel drawn (it would repeat beyond), and
    // some pixels must be whole for this to pay.
    if (x0 < x || y0 < y || x1 > x + std::int64_t{image.width} ||
        y1 > y + std::int64_t{image.height} || ix0 >= ix1 || iy0 >= iy1)
      return false;
    // The edge pixels: rows above and below the whole ones, columns left and right.
    struct Strip {
      std::int64_t x0, y0, x1, y1;
      cairo_surface_t* surface = nullptr;
      std::uint8_t* data = nullptr;
      std::size_t stride = 0;
      ~Strip() {
        if (surface) cairo_surface_destroy(surface);
      }
    };
    Strip strips[] = {
        {x0, y0, x1, iy0}, {x0, iy1, x1, y1}, {x0, iy0, ix0, iy1}, {ix1, iy0, x1, iy1}};
    for (Strip& s : strips) {
      if (s.x0 >= s.x1 || s.y0 >= s.y1) continue;
      s.surface =
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(s.x1 - s.x0), int(s.y1 - s.y0));
      // Without a strip its edge pixels would be lost: the image is made whole instead.
      if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS) return false;
      cairo_surface_flush(s.surface);
      s.data = cairo_image_surface_get_data(s.surface);
      s.stride = std::size_t(cairo_image_surface_get_stride(s.surface));
    }
    {
      const DirectAccess access(cairo_get_target(cr), ix0, iy0, std::uint32_t(ix1 - ix0),
                                std::uint32_t(iy1 - iy0));
      const ImageRows rows = [&](std::uint32_t first, std::uint32_t count,
                                 const std::uint32_t* px) {
        for (std::uint32_t k = 0; k < count; ++k, px += image.width) {
          const std::int64_t sy = y + first + k;
          for (const Strip& s : strips)
            if (s.data && sy >= s.y0 && sy < s.y1)
              std::memcpy(s.data + std::size_t(sy - s.y0) * s.stride, px + (s.x0 - x),
                          std::size_t(s.x1 - s.x0) * 4);
          if (sy >= iy0 && sy < iy1)
            over_row(px + (ix0 - x),
                     reinterpret_cast<std::uint32_t*>(pixels + std::size_t(sy) * stride) + ix0,
                     std::size_t(ix1 - ix0));
        }
      };
      image.fill(nullptr, &rows);
    }
    for (Strip& s : strips) {
      if (!s.surface) continue;
      cairo_surface_mark_dirty(s.surface);
      cairo_save(cr);
      cairo_new_path(cr);
      cairo_rectangle(cr, double(s.x0), double(s.y0), double(s.x1 - s.x0), double(s.y1 - s.y0));
      cairo_clip(cr);
      cairo_pattern_t* p = cairo_pattern_create_for_surface(s.surface);
      cairo_matrix_t m;
      cairo_matrix_init_translate(&m, -double(s.x0), -double(s.y0));
      cairo_pattern_set_matrix(p, &m);
      cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
      cairo_set_source(cr, p);
      cairo_pattern_destroy(p);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      if (emit_path(cr, path, dt)) {
        cairo_set_fill_rule(cr, rule);
        cairo_fill(cr);
      }
      cairo_restore(cr);
    }
    return true;
  }

  // Canvas space to this surface.
  Affine shift(const Affine& t) const { return Affine::translate(-ox, -oy) * t; }

  // Saves the state and clips to `shape` (a clip entry's part on the rasteriser).
  void apply_clip(const ClipShape& shape) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    if (shape.soft()) {
      // Whole pixels: the box adds no edge coverage of its own.
      const support::Rect& b = shape.box;
      const double x0 = std::floor(clamp_coord(b.x0 - ox)), y0 = std::floor(clamp_coord(b.y0 - oy));
      const double x1 = std::ceil(clamp_coord(b.x1 - ox)), y1 = std::ceil(clamp_coord(b.y1 - oy));
      cairo_new_path(cr);
      cairo_rectangle(cr, x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0));
      cairo_clip(cr);
      return;
    }
    if (emit_path(cr, shape.path, shift(shape.t))) {
      cairo_set_fill_rule(cr, shape.rule);
      cairo_clip(cr);
    } else {
      cairo_new_path(cr);
    }
  }

  // Appends subpath `sp` of `c` to `out`.
  static void append(const ClipShape& c, const ClipShape::Subpath& sp, BezPath& out) {
    for (std::size_t k = sp.begin; k < sp.end; ++k) {
      const support::PathEl& el = c.path.elements()[k];
      switch (el.verb) {
        case PathVerb::MoveTo:
          out.move_to(el.pts[0]);
          break;
        case PathVerb::LineTo:
          out.line_to(el.pts[0]);
          break;
        case PathVerb::QuadTo:
          out.quad_to(el.pts[0], el.pts[1]);
          break;
        case PathVerb::CurveTo:
          out.curve_to(el.pts[0], el.pts[1], el.pts[2]);
          break;
        case PathVerb::ClosePath:
          out.close_path();
          break;
      }
    }
  }

  static bool meets(const support::Rect& a, const support::Rect& b) {
    return !(a.x1 < b.x0 || a.x0 > b.x1 || a.y1 < b.y0 || a.y0 > b.y1);
  }

  // Clips to `p`, subpaths of `c`.
  void clip_to(const ClipShape& c, const BezPath& p) {
    cairo_new_path(cr);
    if (!p.empty()) emit_path(cr, p, shift(c.t));
    cairo_set_fill_rule(cr, c.rule);
    cairo_clip(cr);
  }

  // Runs `draw`, which paints within `box` (surface pixels), clipped to the
  // soft clips open: to each one's subpaths that come near the box (a pixel
  // wider for edge coverage), since a subpath whose box misses it winds
  // around none of its points. Under one soft clip of many subpaths, a large
  // box is drawn tile by tile, each clipped to its whole pixels and the
  // subpaths near it: every pixel is drawn once, its coverage made of the
  // same outlines.
  bool in_layer() const {
    return std::any_of(stack.begin(), stack.end(), [](const Entry& e) { return e.layer; });
  }

  bool any_soft() const {
    return std::any_of(stack.begin(), stack.end(),
                       [](const Entry& e) { return e.shape && e.shape->soft(); });
  }

  template <class Draw>
  void soft_clipped(const support::Rect& box, Draw&& draw) {
    const ClipShape* only = nullptr;
    std::size_t softs = 0;
    for (const Entry& e : stack)
      if (e.shape && e.shape->soft()) {
        only = e.shape.get();
        ++softs;
      }
    if (softs == 0) {
      draw();
      return;
    }
    cairo_identity_matrix(cr);
    // Within the clip's extents, in whole surface pixels.
    const support::Rect ext = clip_extents();
    const bool finite = std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) &&
                        std::isfinite(box.y1);
    const double x0 = finite ? std::max(std::floor(clamp_coord(box.x0)), ext.x0) : ext.x0,
                 y0 = finite ? std::max(std::floor(clamp_coord(box.y0)), ext.y0) : ext.y0;
    const double x1 = finite ? std::min(std::ceil(clamp_coord(box.x1)), ext.x1) : ext.x1,
                 y1 = finite ? std::min(std::ceil(clamp_coord(box.y1)), ext.y1) : ext.y1;
    if (!(x0 < x1 && y0 < y1)) return;  // nothing of it shows
    const support::Rect near{x0 + ox - 1, y0 + oy - 1, x1 + ox + 1, y1 + oy + 1};
    // Tiles of kSoftTile pixels or more, at most kSoftTiles a side.
    const double side = std::max(kSoftTile, std::ceil(std::max(x1 - x0, y1 - y0) / kSoftTiles));
    const std::size_t nx = static_cast<std::size_t>(std::ceil((x1 - x0) / side)),
                      ny = static_cast<std::size_t>(std::ceil((y1 - y0) / side));
    std::vector<std::vector<std::uint32_t>> tiles;
    if (softs == 1 && nx * ny > 1) {
      // Each subpath goes to the tiles it comes near; tiling stops paying
      // when subpaths go to many tiles each.
      tiles.resize(nx * ny);
      std::size_t count = 0, refs = 0;
      auto cell = [&](double v, double lo, std::size_t n) {
        return static_cast<std::size_t>(
            std::clamp(std::floor((v - lo) / side), 0.0, double(n - 1)));
      };
      for (std::size_t i = 0; i < only->subpaths.size(); ++i) {
        const support::Rect& b = only->subpaths[i].box;
        if (!meets(b, near)) continue;
        ++count;
        const std::size_t cx0 = cell(b.x0 - 1 - ox, x0, nx), cx1 = cell(b.x1 + 1 - ox, x0, nx);
        const std::size_t cy0 = cell(b.y0 - 1 - oy, y0, ny), cy1 = cell(b.y1 + 1 - oy, y0, ny);
        refs += (cx1 - cx0 + 1) * (cy1 - cy0 + 1);
        if (refs > 4 * only->subpaths.size()) break;
        for (std::size_t cy = cy0; cy <= cy1; ++cy)
          for (std::size_t cx = cx0; cx <= cx1; ++cx)
            tiles[cy * nx + cx].push_back(static_cast<std::uint32_t>(i));
      }
      if (count <= kSoftTileSubpaths || refs > 4 * only->subpaths.size()) tiles.clear();
    }
    if (tiles.empty()) {
      cairo_save(cr);
      cairo_identity_matrix(cr);
      for (const Entry& e : stack) {
        if (!e.shape || !e.shape->soft()) continue;
        BezPath p;
        for (const ClipShape::Subpath& sp : e.shape->subpaths)
          if (meets(sp.box, near)) append(*e.shape, sp, p);
        clip_to(*e.shape, p);
      }
      draw();
      cairo_restore(cr);
      return;
    }
    for (std::size_t cy = 0; cy < ny; ++cy)
      for (std::size_t cx = 0; cx < nx; ++cx) {
        const double tx = x0 + double(cx) * side, ty = y0 + double(cy) * side;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, tx, ty, std::min(tx + side, x1) - tx, std::min(ty + side, y1) - ty);
        cairo_clip(cr);
        BezPath p;
        for (std::uint32_t i : tiles[cy * nx + cx]) append(*only, only->subpaths[i], p);
        clip_to(*only, p);
        draw();
        cairo_restore(cr);
      }
  }

  // Canvas pixels to this surface's.
  support::Rect surface_box(const support::Rect& r) const {
    return {r.x0 - ox, r.y0 - oy, r.x1 - ox, r.y1 - oy};
  }

  // The clip extents of the rasteriser (surface pixels).
  support::Rect clip_extents() {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    return {x0, y0, x1, y1};
  }

  // The innermost clip that is not a rectangle when it lies within `r`
  // (canvas pixels), no layer opened after it and only rectangles clipped
  // since; null otherwise. Drawing `r` clipped to it draws its outline.
  const Entry* clip_within(const support::Rect& r) const {
    // Below the rasteriser's fixed-point step: the same geometry to it.
    constexpr double kSlack = 1.0 / 1024;
    for (std::size_t i = stack.size(); i-- > 0;) {
      const Entry& e = stack[i];
      if (e.layer || !e.shape || e.shape->soft()) return nullptr;
      if (e.shape->rect) continue;
      const support::Rect& b = e.shape->box;
      return b.x0 >= r.x0 - kSlack && b.y0 >= r.y0 - kSlack && b.x1 <= r.x1 + kSlack &&
                     b.y1 <= r.y1 + kSlack
                 ? &e
                 : nullptr;
    }
    return nullptr;
  }

  // Runs `draw(shape)` with `inner`, a clip entry, taken off the rasteriser's
  // clip (the clips opened after it stay), then puts it back.
  template <class Draw>
  void without_clip(const Entry& inner, Draw&& draw) {
    const std::size_t at = static_cast<std::size_t>(&inner - stack.data());
    for (std::size_t k = stack.size(); k > at; --k) cairo_restore(cr);
    for (std::size_t k = at + 1; k < stack.size(); ++k) apply_clip(*stack[k].shape);
    draw(*inner.shape);
    for (std::size_t k = at + 1; k < stack.size(); ++k) cairo_restore(cr);
    for (std::size_t k = at; k < stack.size(); ++k) apply_clip(*stack[k].shape);
  }

  void check() {
    if (!reported && cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      reported = true;
      TW_WARN(kTarget, "rasteriser entered an error state: {}",
              cairo_status_to_string(cairo_status(cr)));
    }
  }

  // Sets the paint as the source under the identity transform; false when
  // nothing can be drawn with it.
  bool apply_source(const Paint& paint, const SharedSurface* image_surface, const Affine& transform,
                    const Affine& paint_transform) {
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (const auto* solid = std::get_if<SolidPaint>(&paint)) {
      const auto& c = solid->rgba;
      cairo_set_source_rgba(cr, clamp_opacity(c[0]), clamp_opacity(c[1]), clamp_opacity(c[2]),
                            clamp_opacity(c[3]));
      return true;
    }
    const auto& image = std::get<ImagePaint>(paint);
    if (!image_surface || !image_surface->surface) return false;
    const Affine image_to_device = shift(transform * paint_transform);
    if (!usable(image_to_device)) return false;
    cairo_pattern_t* p = cairo_pattern_create_for_surface(image_surface->surface);
    cairo_matrix_t m = to_cairo(image_to_device.inverse());
    if (image.extend_x == Extend::Repeat || image.extend_y == Extend::Repeat)
      wrap_repeat_phase(m, cr, cairo_image_surface_get_width(image_surface->surface),
                        cairo_image_surface_get_height(image_surface->surface));
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_extend(p, image.extend_x == Extend::Repeat || image.extend_y == Extend::Repeat
                                    ? CAIRO_EXTEND_REPEAT
                                    : CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, image.quality == Quality::Low    ? CAIRO_FILTER_NEAREST
                                : image.quality == Quality::High ? CAIRO_FILTER_GOOD
                                                                 : CAIRO_FILTER_BILINEAR);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    return true;
  }

  // Runs `draw` so that what it paints is multiplied by `mask`; `box` (canvas
  // pixels) bounds what it can touch.
  template <class Draw>
  void through_mask(const SharedSurface* mask, const support::Rect& box, Draw&& draw) {
    if (!mask || !mask->surface) {
      draw();
      return;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    const double x0 = std::floor(clamp_coord(box.x0 - ox)),
                 y0 = std::floor(clamp_coord(box.y0 - oy));
    const double x1 = std::ceil(clamp_coord(box.x1 - ox)), y1 = std::ceil(clamp_coord(box.y1 - oy));
    if (x1 > x0 && y1 > y0) {
      cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
      cairo_clip(cr);
      cairo_push_group(cr);
      draw();
      cairo_pop_group_to_source(cr);
      cairo_identity_matrix(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      mask_by(*mask);
    }
    cairo_restore(cr);
  }

  // Composites the source through `mask` (placed on the canvas).
  void mask_by(const SharedSurface& mask) {
    if (!mask.padded) {
      cairo_mask_surface(cr, mask.surface, double(mask.x) - ox, double(mask.y) - oy);
      return;
    }
    cairo_pattern_t* p = cairo_pattern_create_for_surface(mask.surface);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, ox - double(mask.x), oy - double(mask.y));
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_mask(cr, p);
    cairo_pattern_destroy(p);
  }

  // Pops the innermost layer's group, draws its replay again on nothing
  // under the same clips and gives the two groups: the layer's and its alpha.
  std::pair<cairo_pattern_t*, cairo_pattern_t*> pop_replayed() {
    const std::size_t depth = stack.size();
    const std::shared_ptr<const Replay> replay = stack.back().replay;
    cairo_pattern_t* layer = cairo_pop_group(cr);
    cairo_push_group(cr);
    alpha_only = true;
    for (const auto& c : *replay) (*c)(*this);
    // Clips the drawing left open close before the layer.
    while (stack.size() > depth) pop_top();
    alpha_only = false;
    return {layer, cairo_pop_group(cr)};
  }

  void pop_top() {
    const Entry& top = stack.back();
    const bool replayed = top.layer && top.replay && !alpha_only && top.drawn.x0 <= top.drawn.x1 &&
                          top.drawn.y0 <= top.drawn.y1;
    cairo_pattern_t* alpha = nullptr;
    cairo_pattern_t* layer = nullptr;
    if (replayed) std::tie(layer, alpha) = pop_replayed();
    Entry e = std::move(stack.back());
    stack.pop_back();
    if (!e.layer) {
      cairo_restore(cr);
      return;
    }
    const support::Rect& d = e.drawn;
    if (!(d.x0 <= d.x1 && d.y0 <= d.y1)) {
      // Nothing drawn: the layer leaves the backdrop as it was.
      cairo_pattern_destroy(layer ? layer : cairo_pop_group(cr));
    } else {
      if (layer) {
        cairo_set_source(cr, layer);
        cairo_pattern_destroy(layer);
      } else {
        cairo_pop_group_to_source(cr);
      }
      cairo_identity_matrix(cr);
      // Whole pixels around what was drawn, a pixel wider for edge coverage.
      const support::Rect ext = clip_extents();
      const support::Rect box{std::max(ext.x0, std::floor(clamp_coord(d.x0)) - 1),
                              std::max(ext.y0, std::floor(clamp_coord(d.y0)) - 1),
                              std::min(ext.x1, std::ceil(clamp_coord(d.x1)) + 1),
                              std::min(ext.y1, std::ceil(clamp_coord(d.y1)) + 1)};
      if (box.x0 < box.x1 && box.y0 < box.y1) {
        mark(box);
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
        cairo_clip(cr);
        // With its own alpha known, a layer begun as its backdrop gives the
        // group alone, blended onto the backdrop like an isolated one.
        const bool alone =
            e.isolated || (alpha && without_backdrop(cairo_get_source(cr), alpha, box));
        soft_clipped(box, [&] {
          // A layer begun as its backdrop otherwise replaces it in proportion
          // to the opacity and mask: the backdrop comes out of the group's
          // colour and goes back beneath it in one step, counted once.
          cairo_set_operator(cr, alone ? blend_operator(e.blend) : CAIRO_OPERATOR_SOURCE);
          if (e.mask && e.mask->surface) {
            mask_by(*e.mask);
          } else {
            cairo_paint_with_alpha(cr, e.opacity);
          }
          cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        });
        cairo_restore(cr);
      }
    }
    if (alpha) cairo_pattern_destroy(alpha);
    if (e.clip_saved) cairo_restore(cr);
    check();
  }

  // Takes the backdrop (the current group target) out of `layer`, drawn over
  // a copy of it, within `box` (surface pixels): with the group's own alpha
  // a from `alpha`, its colour is layer - backdrop × (1 - a), premultiplied.
  // False, the layer unchanged, when the surfaces are not plain pixels.
  bool without_backdrop(cairo_pattern_t* layer, cairo_pattern_t* alpha, const support::Rect& box) {
    cairo_surface_t* s[3] = {nullptr, nullptr, cairo_get_group_target(cr)};
    if (cairo_pattern_get_surface(layer, &s[0]) != CAIRO_STATUS_SUCCESS ||
        cairo_pattern_get_surface(alpha, &s[1]) != CAIRO_STATUS_SUCCESS)
      return false;
    struct Plane {
      std::uint8_t* data;
      std::size_t stride;
      std::int64_t dx, dy, w, h;
    } p[3];
    for (int i = 0; i < 3; ++i) {
      if (cairo_surface_get_type(s[i]) != CAIRO_SURFACE_TYPE_IMAGE ||
          cairo_image_surface_get_format(s[i]) != CAIRO_FORMAT_ARGB32)
        return false;
      cairo_surface_flush(s[i]);
      double dx = 0, dy = 0;
      cairo_surface_get_device_offset(s[i], &dx, &dy);
      p[i] = {
          cairo_image_surface_get_data(s[i]),  std::size_t(cairo_image_surface_get_stride(s[i])),
          std::int64_t(std::lround(dx)),       std::int64_t(std::lround(dy)),
          cairo_image_surface_get_width(s[i]), cairo_image_surface_get_height(s[i])};
      if (!p[i].data) return false;
    }
    // Surface pixels (x, y) are pixel (x + dx, y + dy) of each plane; the
    // box is whole pixels within the clip.
    std::int64_t x0 = std::int64_t(box.x0), y0 = std::int64_t(box.y0);
    std::int64_t x1 = std::int64_t(box.x1), y1 = std::int64_t(box.y1);
    for (const Plane& q : p) {
      x0 = std::max(x0, -q.dx), y0 = std::max(y0, -q.dy);
      x1 = std::min(x1, q.w - q.dx), y1 = std::min(y1, q.h - q.dy);
    }
    auto row = [&](const Plane& q, std::int64_t y) {
      return reinterpret_cast<std::uint32_t*>(q.data + std::size_t(y + q.dy) * q.stride) + q.dx;
    };
    for (std::int64_t y = y0; y < y1; ++y) {
      std::uint32_t* g = row(p[0], y);
      const std::uint32_t* a = row(p[1], y);
      const std::uint32_t* b = row(p[2], y);
      for (std::int64_t x = x0; x < x1; ++x) {
        const std::uint32_t own = a[x] >> 24, under = mul_bytes(b[x], 255 - own);
        std::uint32_t out = own << 24;
        for (int sh = 0; sh < 24; sh += 8) {
          const int v = int((g[x] >> sh) & 255) - int((under >> sh) & 255);
          out |= std::uint32_t(std::clamp(v, 0, int(own))) << sh;
        }
        g[x] = out;
      }
    }
    cairo_surface_mark_dirty(s[0]);
    return true;
  }
};

}  // namespace

struct RenderContext::Impl {
  std::uint32_t max_side = kMaxSurfaceSide;
  bool banded = false;
  // The whole canvas when it fits one surface, drawn straight into the
  // pixels that finish() hands out.
  support::ByteBuffer pixels;
  cairo_surface_t* surface = nullptr;
  Target target;
  // Everything drawn, for the band replay.
  std::vector<Command> commands;
  // Layer (true) or clip (false) entries open at this point of the drawing.
  std::vector<bool> open;
  // Per open layer, the replay it keeps (null for most), and how many keep one.
  std::vector<std::shared_ptr<Replay>> replays;
  std::size_t replaying = 0;
  Paint paint;
  std::shared_ptr<SharedSurface> paint_surface;
  std::optional<std::array<std::uint8_t, 4>> background;
  std::shared_ptr<SharedSurface> mask_surface;
  // Canvas pixels (not the window's) the drawings so far may have touched;
  // the rest of the canvas is still 0. Empty while x0 > x1.
  support::Rect touched{1, 1, 0, 0};
  // The same finer, for a canvas drawn whole: per window row, the columns
  // touched, with kTouchMargin (empty while x0 >= x1). Boxes taller than
  // kRowBoxRows go to `tall` instead, so that each drawing marks few rows.
  // Unused after a box that is not a number.
  std::vector<PageImage::Span> row_spans;
  support::Rect tall{1, 1, 0, 0};
  bool rows_lost = false;
  std::uint32_t window_width = 0;
  double wx = 0, wy = 0;
  // The surfaces last made of masks: a soft mask is set again before every
  // drawing it applies to.
  struct MadeMask {
    std::shared_ptr<const Mask> mask;
    float opacity;
    std::shared_ptr<SharedSurface> surface;
  };
  static constexpr std::size_t kMadeMasks = 4;
  std::vector<MadeMask> made_masks;

  std::shared_ptr<SharedSurface> mask_surface_of(const std::shared_ptr<const Mask>& mask,
                                                 float opacity) {
    for (const MadeMask& m : made_masks)
      if (m.mask == mask && m.opacity == opacity) return m.surface;
    auto s = surface_from_mask(*mask, opacity);
    if (made_masks.size() == kMadeMasks) made_masks.erase(made_masks.begin());
    made_masks.push_back({mask, opacity, s});
    return s;
  }

  ~Impl() {
    if (target.cr) cairo_destroy(target.cr);
    if (surface) cairo_surface_destroy(surface);
  }

  // Notes that a drawing may touch `box` (canvas pixels, before antialiasing).
  void touch(const support::Rect& box) {
    if (!(box.x0 <= box.x1 && box.y0 <= box.y1)) {
      if (box.x0 > box.x1 || box.y0 > box.y1) return;                    // nothing drawn
      touched = {-kCoordLimit, -kCoordLimit, kCoordLimit, kCoordLimit};  // not a number
      rows_lost = true;
      return;
    }
    if (!(touched.x0 <= touched.x1)) {
      touched = box;
    } else {
      touched = {std::min(touched.x0, box.x0), std::min(touched.y0, box.y0),
                 std::max(touched.x1, box.x1), std::max(touched.y1, box.y1)};
    }
    if (row_spans.empty() || rows_lost) return;
    const double h = double(row_spans.size());
    const double ya = std::clamp(std::floor(box.y0) - kTouchMargin - wy, 0.0, h);
    const double yb = std::clamp(std::ceil(box.y1) + kTouchMargin - wy, 0.0, h);
    if (yb - ya > kRowBoxRows) {
      tall = !(tall.x0 <= tall.x1)
                 ? box
                 : support::Rect{std::min(tall.x0, box.x0), std::min(tall.y0, box.y0),
                                 std::max(tall.x1, box.x1), std::max(tall.y1, box.y1)};
      return;
    }
    mark_rows(box, std::size_t(ya), std::size_t(yb));
  }

  // Adds the columns of `box` (with the margin) to rows [ya, yb).
  void mark_rows(const support::Rect& box, std::size_t ya, std::size_t yb) {
    const double w = double(window_width);
    const auto xa = std::uint32_t(std::clamp(std::floor(box.x0) - kTouchMargin - wx, 0.0, w));
    const auto xb = std::uint32_t(std::clamp(std::ceil(box.x1) + kTouchMargin - wx, 0.0, w));
    if (xa >= xb) return;
    for (std::size_t r = ya; r < yb; ++r) {
      PageImage::Span& s = row_spans[r];
      s.x0 = std::min(s.x0, xa);
      s.x1 = std::max(s.x1, xb);
    }
  }

  void run(Command c) {
    if (replaying) {
      // Shared by every replay that holds it, not copied.
      auto kept = std::make_shared<const Command>(std::move(c));
      for (const auto& r : replays)
        if (r) r->push_back(kept);
      c = [kept](Target& g) { (*kept)(g); };
    }
    if (banded) {
      commands.push_back(std::move(c));
    } else if (target.cr) {  // nothing draws after finish()
      c(target);
    }
  }

  // As run, for `draw(target, path)`: the path is copied only when kept for
  // the band replay. Pages of many thousand small strokes paid for the copy
  // and the wrapping of every one.
  template <class Draw>
  void run_path(const BezPath& path, Draw&& draw) {
    if (banded || replaying) {
      run([p = path, d = std::forward<Draw>(draw)](Target& g) mutable { d(g, p); });
    } else if (target.cr) {
      draw(target, path);
    }
  }
};

RenderContext::RenderContext(std::uint32_t width, std::uint32_t height,
                             std::uint32_t max_surface_side)
    : RenderContext(width, height, PixelBox{0, 0, width, height}, max_surface_side) {}

RenderContext::RenderContext(std::uint32_t width, std::uint32_t height, const PixelBox& window,
                             std::uint32_t max_surface_side)
    : impl_(std::make_unique<Impl>()),
      width_(std::clamp<std::uint32_t>(width, 1, kMaxSide)),
      height_(std::clamp<std::uint32_t>(height, 1, kMaxSide)) {
  window_.x = std::min(window.x, width_ - 1);
  window_.y = std::min(window.y, height_ - 1);
  window_.width = std::clamp<std::uint32_t>(window.width, 1, width_ - window_.x);
  window_.height = std::clamp<std::uint32_t>(window.height, 1, height_ - window_.y);
  Impl& I = *impl_;
  I.max_side = std::clamp<std::uint32_t>(max_surface_side, 1, kMaxSurfaceSide);
  const std::uint32_t w = window_.width, h = window_.height;
  I.banded = w > I.max_side || h > I.max_side;
  if (!I.banded) {
    I.pixels = support::zeroed_bytes(std::size_t{w} * h * 4);
    I.surface = cairo_image_surface_create_for_data(I.pixels.data(), CAIRO_FORMAT_ARGB32, int(w),
                                                    int(h), int(w * 4));
    I.target.cr = cairo_create(I.surface);
    I.target.ox = window_.x;
    I.target.oy = window_.y;
    I.target.pixels = I.pixels.data();
    I.target.stride = std::size_t{w} * 4;
    I.target.base = {0, 0, w, h, true};
    I.target.check();
    I.row_spans.assign(h, PageImage::Span{std::numeric_limits<std::uint32_t>::max(), 0});
    I.window_width = w;
    I.wx = window_.x;
    I.wy = window_.y;
  }
}

RenderContext::~RenderContext() = default;

bool RenderContext::banded() const { return impl_->banded; }

std::size_t RenderContext::stack_depth() const { return impl_->open.size(); }

void RenderContext::set_paint(Paint p) {
  Impl& I = *impl_;
  I.paint_surface.reset();
  // The rasteriser lets the last drawing's source go too, so that an image
  // paint no longer used is freed now: the next one of its size then takes
  // its block resident instead of a fresh mapping.
  if (!I.banded && I.target.cr) cairo_set_source_rgb(I.target.cr, 0, 0, 0);
  if (const auto* image = std::get_if<ImagePaint>(&p)) {
    if (image->image && image->image->surface_)
      I.paint_surface = std::make_shared<SharedSurface>(
          cairo_surface_reference(static_cast<cairo_surface_t*>(image->image->surface_)));
    else if (image->pixmap)
      I.paint_surface =
          std::make_shared<SharedSurface>(surface_from_pixmap(*image->pixmap, image->opacity));
  }
  I.paint = std::move(p);
  // The band replay draws from a surface made once.
  if (I.banded) make_deferred_paint();
}

void RenderContext::set_background(const std::array<float, 4>& rgba) {
  // Quantised as the rasteriser quantises a solid fill (to 16 bits, then
  // the high byte), so that the result equals filling first.
  const double a = clamp_opacity(rgba[3]);
  auto byte = [](double v) { return std::uint8_t(std::uint16_t(v * 65535.0 + 0.5) >> 8); };
  std::array<std::uint8_t, 4> b{};
  for (int c = 0; c < 3; ++c) b[std::size_t(c)] = byte(clamp_opacity(rgba[std::size_t(c)]) * a);
  b[3] = byte(a);
  impl_->background = b;
}

void RenderContext::set_mask(std::shared_ptr<const Mask> mask) {
  Impl& I = *impl_;
  I.mask_surface.reset();
  if (mask && mask->width() == width_ && mask->height() == height_)
    I.mask_surface = I.mask_surface_of(mask, 1.0f);
}

void RenderContext::make_deferred_paint() {
  Impl& I = *impl_;
  const auto* image = std::get_if<ImagePaint>(&I.paint);
  if (!image || !image->deferred || I.paint_surface) return;
  const DeferredImage& d = *image->deferred;
  if (!d.fill) return;
  const auto made =
      DeviceImage::filled(d.width, d.height, [&](std::uint32_t* px) { d.fill(px, nullptr); });
  if (made && made->surface_)
    I.paint_surface = std::make_shared<SharedSurface>(
        cairo_surface_reference(static_cast<cairo_surface_t*>(made->surface_)));
}

bool RenderContext::fill_deferred_directly(const BezPath& path) {
  Impl& I = *impl_;
  const auto* image = std::get_if<ImagePaint>(&I.paint);
  if (I.banded || !I.target.cr || I.mask_surface || !antialias_ || !image || !image->deferred ||
      I.paint_surface)
    return false;
  // One image pixel on one device pixel: the rasteriser then copies each
  // image pixel to its device pixel unfiltered, and so does the direct road.
  // It takes a place within a 512th of whole pixels as whole (its fixed-point
  // positions round the rest away), so a place off by page coordinates'
  // rounding (a mesh image at 74.999997) counts as whole too, with a margin.
  const Affine m = I.target.shift(transform_ * paint_transform_);
  const double x = std::round(m.m[4]), y = std::round(m.m[5]);
  constexpr double kExact = 1e-9, kWhole = 1.0 / 1024;
  if (!(std::abs(m.m[0] - 1) <= kExact && std::abs(m.m[1]) <= kExact &&
        std::abs(m.m[2]) <= kExact && std::abs(m.m[3] - 1) <= kExact &&
        std::abs(m.m[4] - x) <= kWhole && std::abs(m.m[5] - y) <= kWhole &&
        std::abs(x) < kCoordLimit && std::abs(y) < kCoordLimit))
    return false;
  const bool drawn = I.target.fill_rows(path, transform_, to_cairo(fill_rule_), *image->deferred,
                                        std::int64_t(x), std::int64_t(y));
  if (drawn) I.target.check();
  return drawn;
}

void RenderContext::fill_path(const BezPath& path) {
  Impl& I = *impl_;
  I.touch(device_box(path, transform_));
  if (fill_deferred_directly(path)) return;
  make_deferred_paint();
  I.run([path = path, paint = I.paint, surface = I.paint_surface, t = transform_,
         pt = paint_transform_, rule = fill_rule_, aa = antialias_,
         mask = I.mask_surface](Target& g) {
    auto draw = [&](const BezPath& p, const Affine& pt_t, cairo_fill_rule_t r) {
      if (!g.apply_source(paint, surface.get(), t, pt)) return;
      if (!emit_path(g.cr, p, g.shift(pt_t))) return;
      cairo_set_fill_rule(g.cr, r);
      if (!aa) cairo_set_antialias(g.cr, CAIRO_ANTIALIAS_NONE);
      if (mask && mask->surface) {
        // The path clips the paint, which then goes through the mask.
        cairo_save(g.cr);
        cairo_clip(g.cr);
        g.mask_by(*mask);
        cairo_restore(g.cr);
      } else {
        cairo_fill(g.cr);
      }
      if (!aa) cairo_set_antialias(g.cr, CAIRO_ANTIALIAS_DEFAULT);
    };
    // A rectangle over a clip's whole outline (a shading filling its clip)
    // is drawn as that outline: the rasteriser intersects every drawing with
    // a path clip anew, a cost that thousands of small clipped fills add up.
    const Target::Entry* inner = nullptr;
    if (aa && !g.stack.empty())
      if (auto r = axis_rect(path, t)) inner = g.clip_within(*r);
    if (inner) {
      g.mark(g.surface_box(inner->shape->box));
      g.without_clip(*inner, [&](const ClipShape& c) {
        g.soft_clipped(g.surface_box(c.box), [&] { draw(c.path, c.t, c.rule); });
      });
    } else if (g.any_soft() || g.in_layer()) {
      const support::Rect box = path.transformed(g.shift(t)).control_box();
      g.mark(box);
      g.soft_clipped(box, [&] { draw(path, t, to_cairo(rule)); });
    } else {
      draw(path, t, to_cairo(rule));
    }
    g.check();
  });
}

void RenderContext::fill_rect(const support::Rect& r) { fill_path(support::rect_path(r)); }

void RenderContext::stroke_path(const BezPath& path) {
  Impl& I = *impl_;
  const Affine& t = transform_;
  if (!usable(t)) return;
  const Stroke& s = stroke_;
  const double scale = std::max(std::hypot(t.m[0], t.m[1]), std::hypot(t.m[2], t.m[3]));
  if (!(s.width > 0) || !std::isfinite(s.width)) return;
  // A pen wider than the fixed-point range would overflow the stroker.
  const double width = std::min(s.width, kCoordLimit / scale);
  // Dashes: every entry finite and non-negative, a positive period, and not
  // so fine that the drawing splits into an unbounded number of pieces.
  bool dashed = !s.dash.empty();
  double period = 0;
  for (double d : s.dash) {
    if (!std::isfinite(d) || d < 0) dashed = false;
    period += d;
  }
  if (dashed && (!(period > 0) || !std::isfinite(period))) dashed = false;
  if (dashed) {
    const double smin = std::min(std::hypot(t.m[0], t.m[1]), std::hypot(t.m[2], t.m[3]));
    const double odd = s.dash.size() % 2 ? 2.0 : 1.0;
    const double len = device_length(path, t);
    if (!(smin > 0) || !(len / (period * odd * smin) * s.dash.size() < kMaxDashSegments))
      dashed = false;
  }
  double miter = s.miter_limit;
  if (!std::isfinite(miter)) miter = 10.0;
  miter = std::max(miter, 1.0);
  std::vector<double> dash = dashed ? s.dash : std::vector<double>{};
  const double offset =
      dashed && std::isfinite(s.dash_offset) ? std::fmod(s.dash_offset, period * 2) : 0;

  support::Rect box = control_box(path, t);
  const double grow = width * scale * std::max(miter, 2.0) + 2;
  box = {box.x0 - grow, box.y0 - grow, box.x1 + grow, box.y1 + grow};
  if (!path.elements().empty()) I.touch(box);
  make_deferred_paint();
  I.run_path(path, [paint = I.paint, surface = I.paint_surface, t, pt = paint_transform_, width,
                    miter, dash = std::move(dash), offset, cap = s.start_cap, join = s.join,
                    mask = I.mask_surface, box](Target& g, const BezPath& path) {
    g.mark(g.surface_box(box));
    g.soft_clipped(g.surface_box(box), [&] {
      g.through_mask(mask.get(), box, [&] {
        const Affine dt = g.shift(t);
        if (!g.apply_source(paint, surface.get(), t, pt)) return;
        if (!emit_path(g.cr, path, dt)) return;
        cairo_matrix_t m = to_cairo(dt);
        cairo_set_matrix(g.cr, &m);
        cairo_set_line_width(g.cr, width);
        cairo_set_line_cap(g.cr, to_cairo(cap));
        cairo_set_line_join(g.cr, to_cairo(join));
        cairo_set_miter_limit(g.cr, miter);
        cairo_set_dash(g.cr, dash.empty() ? nullptr : dash.data(), int(dash.size()), offset);
        cairo_stroke(g.cr);
        cairo_identity_matrix(g.cr);
      });
    });
    g.check();
  });
}

void RenderContext::fill_coverage(std::shared_ptr<const CoverageMask> mask, std::int32_t x,
                                  std::int32_t y) {
  Impl& I = *impl_;
  if (!mask) return;
  const double px = double(x) + mask->x0_, py = double(y) + mask->y0_;
  if (std::abs(px) > kCoordLimit || std::abs(py) > kCoordLimit) return;
  I.touch({px, py, px + mask->width_, py + mask->height_});
  // Opaque-or-not solid colour, Normal compositing, no soft mask, inside a
  // rectangular clip: the common text case skips the rasteriser's set-up.
  if (!I.banded && I.target.cr && !I.mask_surface) {
    if (const auto* solid = std::get_if<SolidPaint>(&I.paint)) {
      if (I.target.composite(*mask, std::int64_t(px) - window_.x, std::int64_t(py) - window_.y,
                             solid_word(solid->rgba)))
        return;
    }
  }
  const support::Rect box{px, py, px + mask->width_, py + mask->height_};
  make_deferred_paint();
  I.run([mask = std::move(mask), paint = I.paint, surface = I.paint_surface, t = transform_,
         pt = paint_transform_, px, py, soft = I.mask_surface, box](Target& g) {
    // The mask's bytes are lent to the rasteriser, not copied.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        const_cast<std::uint8_t*>(mask->data_.get()), CAIRO_FORMAT_A8, int(mask->width_),
        int(mask->height_), int(mask->stride_));
    g.mark(g.surface_box(box));
    g.soft_clipped(g.surface_box(box), [&] {
      g.through_mask(soft.get(), box, [&] {
        if (!g.apply_source(paint, surface.get(), t, pt)) return;
        cairo_mask_surface(g.cr, s, px - g.ox, py - g.oy);
      });
    });
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    g.check();
  });
}

void RenderContext::push_clip_path(const BezPath& path) {
  Impl& I = *impl_;
  I.open.push_back(false);
  auto shape =
      std::make_shared<const ClipShape>(make_clip_shape(path, transform_, to_cairo(fill_rule_)));
  I.run([shape = std::move(shape)](Target& g) {
    Target::Entry e;
    e.open = g.clipped(shape->path, g.shift(shape->t));
    e.shape = shape;
    g.apply_clip(*shape);
    g.stack.push_back(std::move(e));
    g.check();
  });
}

support::Rect RenderContext::clip_box() const {
  const Impl& I = *impl_;
  const support::Rect canvas{0, 0, double(width_), double(height_)};
  cairo_t* cr = I.target.cr;
  if (I.banded || !cr) return canvas;
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  cairo_identity_matrix(cr);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  cairo_set_matrix(cr, &saved);
  return {x0 + I.target.ox, y0 + I.target.oy, x1 + I.target.ox, y1 + I.target.oy};
}

void RenderContext::pop_clip_path() {
  Impl& I = *impl_;
  if (I.open.empty() || I.open.back()) {
    TW_DEBUG(kTarget, "clip pop without a matching clip");
    return;
  }
  I.open.pop_back();
  I.run([](Target& g) { g.pop_top(); });
}

void RenderContext::push_layer(const BezPath* clip, Blend blend, float opacity,
                               std::shared_ptr<const Mask> mask, bool isolated) {
  Impl& I = *impl_;
  const float alpha = clamp_opacity(opacity);
  std::shared_ptr<SharedSurface> mask_surface;
  if (mask && mask->width() == width_ && mask->height() == height_)
    mask_surface = I.mask_surface_of(mask, alpha);
  std::optional<BezPath> clip_path;
  if (clip) clip_path = *clip;
  // In another blend mode than Normal a non-isolated layer needs its own
  // alpha apart from the backdrop's: its drawing is kept and drawn again.
  // Past a few nested ones, layers are drawn isolated.
  std::shared_ptr<Replay> replay;
  if (!isolated && blend != 0) {
    if (I.replaying < kMaxReplayedLayers)
      replay = std::make_shared<Replay>();
    else
      isolated = true;
  }
  I.run([clip_path = std::move(clip_path), t = transform_, rule = fill_rule_, blend, alpha,
         mask_surface, isolated, replay](Target& g) {
    Target::Entry e;
    e.layer = true;  // its open state stays closed: drawings go to its group
    e.isolated = isolated;
    e.replay = replay;
    e.blend = blend;
    e.opacity = alpha;
    e.mask = mask_surface;
    cairo_identity_matrix(g.cr);
    const bool bounded = mask_surface && mask_surface->surface && mask_surface->bounded;
    if (clip_path || bounded) {
      cairo_save(g.cr);
      e.clip_saved = true;
    }
    if (clip_path) {
      if (emit_path(g.cr, *clip_path, g.shift(t))) {
        cairo_set_fill_rule(g.cr, to_cairo(rule));
        cairo_clip(g.cr);
      } else {
        cairo_new_path(g.cr);
      }
    }
    if (bounded) {
      // Nothing of the layer shows beyond its mask: the layer stops there too.
      cairo_new_path(g.cr);
      cairo_rectangle(g.cr, double(mask_surface->x) - g.ox, double(mask_surface->y) - g.oy,
                      cairo_image_surface_get_width(mask_surface->surface),
                      cairo_image_surface_get_height(mask_surface->surface));
      cairo_clip(g.cr);
    }
    cairo_surface_t* below = isolated ? nullptr : cairo_get_group_target(g.cr);
    if (below) cairo_surface_reference(below);
    cairo_push_group(g.cr);
    if (below) {
      // Copied whole, not through the clip: at the clip's anti-aliased edge
      // a partial copy would come back as a darker seam. The source takes
      // the device offset of a group below into account.
      cairo_save(g.cr);
      cairo_reset_clip(g.cr);
      cairo_set_source_surface(g.cr, below, 0, 0);
      cairo_set_operator(g.cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(g.cr);
      cairo_restore(g.cr);
      cairo_surface_destroy(below);
    }
    g.stack.push_back(std::move(e));
    g.check();
  });
  I.open.push_back(true);
  I.replaying += replay != nullptr;
  I.replays.push_back(std::move(replay));
}

void RenderContext::pop_layer() {
  Impl& I = *impl_;
  auto it = std::find(I.open.rbegin(), I.open.rend(), true);
  if (it == I.open.rend()) {
    TW_DEBUG(kTarget, "layer pop without a matching layer");
    return;
  }
  // Clips left open inside the layer close with it.
  while (!I.open.back()) I.open.pop_back();
  I.open.pop_back();
  if (!I.replays.empty()) {
    I.replaying -= I.replays.back() != nullptr;
    I.replays.pop_back();
  }
  I.run([](Target& g) {
    while (!g.stack.empty() && !g.stack.back().layer) g.pop_top();
    if (!g.stack.empty()) g.pop_top();
  });
}

namespace {
void close_all(Target& g) {
  while (!g.stack.empty()) g.pop_top();
  g.check();
}
}  // namespace

std::shared_ptr<const DeviceImage> RenderContext::finish_image() {
  Impl& I = *impl_;
  if (I.banded || !I.surface || I.background) return nullptr;
  I.open.clear();
  I.replays.clear();
  I.replaying = 0;
  close_all(I.target);
  cairo_destroy(I.target.cr);
  I.target.cr = nullptr;
  I.target.pixels = nullptr;
  cairo_surface_flush(I.surface);
  // The surface keeps the pixels it draws on until it goes.
  auto* owned = new support::ByteBuffer(std::move(I.pixels));
  static cairo_user_data_key_t key;
  if (cairo_surface_set_user_data(I.surface, &key, owned, [](void* p) {
        delete static_cast<support::ByteBuffer*>(p);
      }) != CAIRO_STATUS_SUCCESS) {
    delete owned;
    return nullptr;
  }
  std::shared_ptr<DeviceImage> image(new DeviceImage());
  image->width_ = window_.width;
  image->height_ = window_.height;
  image->surface_ = I.surface;
  I.surface = nullptr;
  return image;
}

namespace {
// Replays `commands` over the band column [bx, bx + bw) of the window at
// (ox, oy), handing each of its rows top to bottom, in the rasteriser's words,
// to `row(y, pixels)`.
template <typename Row>
void replay_column(const std::vector<Command>& commands, std::uint32_t max_side, double ox,
                   double oy, std::uint32_t bx, std::uint32_t bw, std::uint32_t height, Row&& row) {
  const std::uint32_t rows = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(kBandBytes / (std::size_t{bw} * 4), 1, max_side));
  std::vector<std::uint8_t> blank;
  for (std::uint32_t by = 0; by < height; by += rows) {
    const std::uint32_t bh = std::min(rows, height - by);
    cairo_surface_t* band = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(bw), int(bh));
    Target g;
    g.cr = cairo_create(band);
    g.ox = ox + bx;
    g.oy = oy + by;
    for (const Command& c : commands) c(g);
    close_all(g);
    cairo_destroy(g.cr);
    cairo_surface_flush(band);
    const std::uint8_t* src = cairo_image_surface_get_data(band);
    const int stride = cairo_image_surface_get_stride(band);
    if (!src) blank.resize(std::size_t{bw} * 4);
    for (std::uint32_t y = 0; y < bh; ++y)
      row(by + y, src ? src + std::size_t(y) * std::size_t(stride) : blank.data());
    cairo_surface_destroy(band);
  }
}
}  // namespace

PageImage RenderContext::finish_page() {
  Impl& I = *impl_;
  I.open.clear();
  I.replays.clear();
  I.replaying = 0;
  const std::uint32_t width = window_.width, height = window_.height;
  if (I.banded) {
    if (width > I.max_side) return PageImage(finish());
    // One band across: whole rows come out in order, and equal ones are kept once.
    PageImage image = PageImage::rows(width, height);
    replay_column(I.commands, I.max_side, window_.x, window_.y, 0, width, height,
                  [&](std::uint32_t, const std::uint8_t* px) { image.add_row(px, I.background); });
    I.commands.clear();
    return image;
  }
  if (!I.surface) return PageImage(Pixmap(width, height));
  close_all(I.target);
  cairo_destroy(I.target.cr);
  I.target.cr = nullptr;
  I.target.pixels = nullptr;
  cairo_surface_finish(I.surface);
  cairo_surface_destroy(I.surface);
  I.surface = nullptr;
  // Whole window pixels around what was touched, wider by what antialiasing
  // and the layers' own margins (a pixel each) can add.
  PageImage::Area drawn;
  const support::Rect& t = I.touched;
  if (t.x0 <= t.x1 && t.y0 <= t.y1) {
    auto side = [](double v, double origin, std::uint32_t limit) {
      return std::uint32_t(std::clamp(v - origin, 0.0, double(limit)));
    };
    drawn = {side(std::floor(t.x0) - kTouchMargin, window_.x, width),
             side(std::floor(t.y0) - kTouchMargin, window_.y, height),
             side(std::ceil(t.x1) + kTouchMargin, window_.x, width),
             side(std::ceil(t.y1) + kTouchMargin, window_.y, height)};
  }
  std::vector<PageImage::Span> rows;
  if (!I.rows_lost && I.row_spans.size() == height) {
    const support::Rect& b = I.tall;
    if (b.x0 <= b.x1 && b.y0 <= b.y1) {
      const double ya = std::clamp(std::floor(b.y0) - kTouchMargin - I.wy, 0.0, double(height));
      const double yb = std::clamp(std::ceil(b.y1) + kTouchMargin - I.wy, 0.0, double(height));
      I.mark_rows(b, std::size_t(ya), std::size_t(yb));
    }
    rows = std::move(I.row_spans);
  }
  return PageImage::canvas(width, height, std::move(I.pixels), I.background, drawn,
                           std::move(rows));
}

Pixmap RenderContext::finish() {
  Impl& I = *impl_;
  const std::uint32_t width = window_.width, height = window_.height;
  if (!I.banded || width <= I.max_side) return finish_page().to_pixmap();
  I.open.clear();
  I.replays.clear();
  I.replaying = 0;
  Pixmap out(width, height);
  std::uint8_t* dst = out.data_mut().data();
  // Replay everything band by band.
  for (std::uint32_t bx = 0; bx < width; bx += I.max_side) {
    const std::uint32_t bw = std::min(I.max_side, width - bx);
    replay_column(I.commands, I.max_side, window_.x, window_.y, bx, bw, height,
                  [&](std::uint32_t y, const std::uint8_t* px) {
                    std::uint8_t* d = dst + (std::size_t{y} * width + bx) * 4;
                    if (I.background)
                      copy_swapped_over(px, d, bw, *I.background);
                    else
                      copy_swapped(px, d, bw);
                  });
  }
  I.commands.clear();
  return out;
}

}  // namespace pdf_render::raster
