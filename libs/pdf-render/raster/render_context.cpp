#include "pdf-render/raster/render_context.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pdf-render/raster/direct_access.hpp"
#include "support/log.hpp"

namespace pdf_render::raster {

using support::Affine;
using support::BezPath;
using support::PathVerb;
using support::Point;

namespace {

constexpr const char* kTarget = "pdf_render::raster";
// Device coordinates are kept well inside the rasteriser's fixed-point range
// (24.8 bits), which wraps silently beyond it.
constexpr double kCoordLimit = 4194304.0;
// Dashes that would cut one drawing into more pieces than this are drawn solid.
constexpr double kMaxDashSegments = 1e6;
// The band replay keeps its scratch surface below this many bytes.
constexpr std::size_t kBandBytes = std::size_t{64} << 20;
constexpr std::uint32_t kMaxSide = 65535;
// Coverage masks larger than this a side are not made.
constexpr double kMaxMaskSide = 4096;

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

double clamp_coord(double v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

// Points a path element carries.
int point_count(PathVerb v) {
  return v == PathVerb::CurveTo ? 3 : v == PathVerb::QuadTo ? 2 : v == PathVerb::ClosePath ? 0 : 1;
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

// Our RGBA bytes and the rasteriser's native-endian ARGB words differ by a
// red/blue swap on little-endian machines; the swap is its own inverse.
inline std::uint32_t swap_rb(std::uint32_t p) {
  return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

void copy_swapped(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t p;
    std::memcpy(&p, src + i * 4, 4);
    p = swap_rb(p);
    std::memcpy(dst + i * 4, &p, 4);
  }
}

// copy_swapped that also puts the premultiplied `under` (RGBA order) beneath
// every pixel: per channel c + (t + (t >> 8)) >> 8 with t = u × (255 − a) + 128.
// It runs over every pixel of every page, so four pixels go at a time where
// the machine has 128-bit integer vectors.
void copy_swapped_over(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels,
                       const std::array<std::uint8_t, 4>& under) {
  std::uint32_t u;
  std::memcpy(&u, under.data(), 4);
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128),
                ag = _mm_set1_epi32(int(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
  const __m128i u16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(u)), zero);
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u)), u4 = _mm_set1_epi32(int(u));
  for (; i + 4 <= pixels; i += 4) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    // Empty runs, most of a page, are the background alone.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, alpha), zero)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), u4);
      continue;
    }
    // Red and blue trade places within each 32-bit word.
    p = _mm_or_si128(_mm_and_si128(p, ag), _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low),
                                                        _mm_slli_epi32(_mm_and_si128(p, low), 16)));
    auto blend = [&](__m128i px16) {
      __m128i a = _mm_shufflelo_epi16(px16, 0xFF);
      a = _mm_shufflehi_epi16(a, 0xFF);
      __m128i t = _mm_add_epi16(_mm_mullo_epi16(u16, _mm_sub_epi16(c255, a)), c128);
      t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
      return _mm_add_epi16(px16, t);
    };
    const __m128i lo = blend(_mm_unpacklo_epi8(p, zero)), hi = blend(_mm_unpackhi_epi8(p, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_packus_epi16(lo, hi));
  }
#endif
  const std::uint32_t u_even = u & 0x00FF00FFu, u_odd = (u >> 8) & 0x00FF00FFu;
  for (; i < pixels; ++i) {
    std::uint32_t p;
    std::memcpy(&p, src + i * 4, 4);
    const std::uint32_t rest = 255 - (p >> 24);
    // Two channels a word; no carry between them, a premultiplied channel
    // being at most its alpha.
    std::uint32_t e = u_even * rest + 0x00800080u, o = u_odd * rest + 0x00800080u;
    e = ((e + ((e >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    o = ((o + ((o >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    const std::uint32_t out = swap_rb(p) + (e | (o << 8));
    std::memcpy(dst + i * 4, &out, 4);
  }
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

// Coverage of glyph outlines, filled by the non-zero rule. A pixel row that
// no edge starts, ends or crosses in gets the exact areas between the edges
// where the winding turns; any other row is sampled on kSubRows lines, each
// adding its spans of non-zero winding with their exact horizontal extent.
// Either way overlapping contours of one direction (common in glyphs) count
// once, as the path filler counts them.
class SpanRasteriser {
 public:
  static constexpr int kSubRows = 16;
  // Curves are cut into lines that stray at most this far (pixels).
  static constexpr double kTolerance = 0.05;
  // Outlines cut into more lines than this take the path filler.
  static constexpr std::size_t kMaxEdges = 1 << 14;
  // Out-of-order places that an insertion sort handles.
  static constexpr std::size_t kMaxDescents = 16;

  // Fills `path` (pixels relative to the box's top-left corner) into the
  // w × h bytes at `out`. False, with `out` untouched, when the outline has
  // too many edges.
  static bool fill(const BezPath& path, double ox, double oy, std::uint32_t w, std::uint32_t h,
                   std::uint32_t stride, std::uint8_t* out) {
    SpanRasteriser r;
    if (!r.flatten(path, ox, oy)) return false;
    r.render(w, h, stride, out);
    return true;
  }

 private:
  struct Edge {
    double x0, y0, y1;  // y0 < y1
    // Pixels across per pixel down; 0 for an edge too short to cross more
    // than one sample line, so that it stays finite.
    double dxdy;
    int dir;
    double x_at(double y) const { return x0 + (y - y0) * dxdy; }
  };
  std::vector<Edge> edges_;

  bool line(Point a, Point b) {
    if (a.y == b.y) return true;
    if (edges_.size() >= kMaxEdges) return false;
    const int dir = a.y < b.y ? 1 : -1;
    if (dir < 0) std::swap(a, b);
    const double dy = b.y - a.y;
    edges_.push_back({a.x, a.y, b.y, dy > 1e-9 ? (b.x - a.x) / dy : 0.0, dir});
    return true;
  }

  static int pieces(double deviation) {
    return std::clamp(int(std::ceil(std::sqrt(deviation / kTolerance))), 1, 100);
  }

  bool flatten(const BezPath& path, double ox, double oy) {
    Point start{}, cur{};
    bool open = false, any = false;
    auto at = [ox, oy](Point p) { return Point{p.x - ox, p.y - oy}; };
    auto close = [&] {
      if (open && !line(cur, start)) return false;
      open = false;
      cur = start;
      return true;
    };
    auto begin = [&] {
      if (!open) {
        start = cur;
        open = any = true;
      }
    };
    for (const auto& el : path.elements()) {
      switch (el.verb) {
        case PathVerb::MoveTo:
          if (!close()) return false;
          cur = at(el.pts[0]);
          begin();
          break;
        case PathVerb::LineTo: {
          const Point p = at(el.pts[0]);
          // A line with nothing before it starts where it ends.
          if (!any) cur = p;
          begin();
          if (!line(cur, p)) return false;
          cur = p;
          break;
        }
        case PathVerb::QuadTo: {
          begin();
          const Point c = at(el.pts[0]), p = at(el.pts[1]);
          const double dev = std::hypot(cur.x - 2 * c.x + p.x, cur.y - 2 * c.y + p.y) / 4.0;
          const int n = pieces(dev);
          Point prev = cur;
          for (int i = 1; i <= n; ++i) {
            const double t = double(i) / n, u = 1 - t;
            const Point q = i == n ? p
                                   : Point{u * u * cur.x + 2 * u * t * c.x + t * t * p.x,
                                           u * u * cur.y + 2 * u * t * c.y + t * t * p.y};
            if (!line(prev, q)) return false;
            prev = q;
          }
          cur = p;
          break;
        }
        case PathVerb::CurveTo: {
          begin();
          const Point c1 = at(el.pts[0]), c2 = at(el.pts[1]), p = at(el.pts[2]);
          const double dev =
              0.75 * std::max(std::hypot(cur.x - 2 * c1.x + c2.x, cur.y - 2 * c1.y + c2.y),
                              std::hypot(c1.x - 2 * c2.x + p.x, c1.y - 2 * c2.y + p.y));
          const int n = pieces(dev);
          Point prev = cur;
          for (int i = 1; i <= n; ++i) {
            const double t = double(i) / n, u = 1 - t;
            const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
            const Point q = i == n ? p
                                   : Point{a * cur.x + b * c1.x + cc * c2.x + d * p.x,
                                           a * cur.y + b * c1.y + cc * c2.y + d * p.y};
            if (!line(prev, q)) return false;
            prev = q;
          }
          cur = p;
          break;
        }
        case PathVerb::ClosePath:
          if (!close()) return false;
          break;
      }
    }
    return close();
  }

  struct Active {
    double x;
    const Edge* e;
  };

  void render(std::uint32_t w, std::uint32_t h, std::uint32_t stride, std::uint8_t* out) {
    std::sort(edges_.begin(), edges_.end(),
              [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    std::vector<const Edge*> in_row;
    std::vector<Active> order;
    std::vector<double> area(w + 2, 0.0);
    // Sampled rows: partly covered pixels in 1/256 pixel per sample line
    // directly, runs of full ones as differences.
    std::vector<std::int32_t> part(w + 1, 0), runs(w + 1, 0);
    const std::int32_t full = 256 * kSubRows;
    std::size_t next = 0;
    for (std::uint32_t r = 0; r < h; ++r) {
      const double top = r, bottom = r + 1.0;
      std::size_t n = 0;
      for (const Edge* e : in_row)
        if (e->y1 > top) in_row[n++] = e;
      in_row.resize(n);
      while (next < edges_.size() && edges_[next].y0 < bottom) {
        const Edge* e = &edges_[next++];
        if (e->y1 > top) in_row.push_back(e);
      }
      if (in_row.empty()) continue;
      std::uint8_t* row = out + std::size_t{r} * stride;
      if (exact_row(in_row, order, area, top, bottom)) {
        double acc = 0;
        for (std::uint32_t x = 0; x < w; ++x) {
          acc += area[x];
          row[x] = static_cast<std::uint8_t>(std::clamp(acc, 0.0, 1.0) * 255.0 + 0.5);
        }
        std::fill(area.begin(), area.end(), 0.0);
        continue;
      }
      for (int k = 0; k < kSubRows; ++k) {
        const double y = top + (k + 0.5) / kSubRows;
        order.clear();
        for (const Edge* e : in_row)
          if (e->y0 <= y && e->y1 > y) order.push_back({e->x_at(y), e});
        sort_by_x(order);
        int winding = 0;
        double from = 0;
        for (const Active& a : order) {
          const int before = winding;
          winding += a.e->dir;
          if (before == 0 && winding != 0) from = a.x;
          if (before != 0 && winding == 0) span(part, runs, w, from, a.x);
        }
      }
      std::int32_t run = 0;
      for (std::uint32_t x = 0; x < w; ++x) {
        run += runs[x];
        const std::int32_t c = std::clamp(part[x] + run, 0, full);
        row[x] = static_cast<std::uint8_t>((c * 255 + full / 2) / full);
      }
      std::fill(part.begin(), part.end(), 0);
      std::fill(runs.begin(), runs.end(), 0);
    }
  }

  // Mostly in order already: an insertion sort, which moves each edge past
  // at most the edges it crossed; edges that cross a lot (a file's doing,
  // rarely a glyph's) get a full sort instead.
  static void sort_by_x(std::vector<Active>& v) {
    std::size_t descents = 0;
    for (std::size_t a = 1; a < v.size(); ++a) descents += v[a - 1].x > v[a].x;
    if (descents > kMaxDescents) {
      std::sort(v.begin(), v.end(), [](const Active& l, const Active& r) { return l.x < r.x; });
      return;
    }
    for (std::size_t a = 1; a < v.size(); ++a) {
      const Active t = v[a];
      std::size_t b = a;
      for (; b > 0 && v[b - 1].x > t.x; --b) v[b] = v[b - 1];
      v[b] = t;
    }
  }

  // A row where every edge runs from its top to its bottom without crossing
  // another: the outline's boundary there is the edges where the winding
  // turns zero or non-zero, and their exact areas give the coverage. False
  // for any other row, which is sampled.
  static bool exact_row(const std::vector<const Edge*>& edges, std::vector<Active>& order,
                        std::vector<double>& area, double top, double bottom) {
    order.clear();
    for (const Edge* e : edges) {
      if (e->y0 > top || e->y1 < bottom) return false;
      order.push_back({e->x_at(top + 0.5), e});
    }
    sort_by_x(order);
    for (std::size_t i = 1; i < order.size(); ++i) {
      const Edge& a = *order[i - 1].e;
      const Edge& b = *order[i].e;
      if (a.x_at(top) > b.x_at(top) || a.x_at(bottom) > b.x_at(bottom)) return false;
    }
    int winding = 0;
    for (const Active& a : order) {
      const int before = winding;
      winding += a.e->dir;
      if (before == 0 && winding != 0) add_area(area, a.e->x_at(top), a.e->x_at(bottom), 1.0);
      if (before != 0 && winding == 0) add_area(area, a.e->x_at(top), a.e->x_at(bottom), -1.0);
    }
    return true;
  }

  // Adds `d` times the area right of the line from (xt, top) to (xb, bottom)
  // to each pixel of the row, as differences from the pixel to its left.
  static void add_area(std::vector<double>& a, double xt, double xb, double d) {
    const double w = double(a.size() - 2);
    xt = std::clamp(xt, 0.0, w);
    xb = std::clamp(xb, 0.0, w);
    const double x0 = std::min(xt, xb), x1 = std::max(xt, xb);
    const double f0 = std::floor(x0), c1 = std::ceil(x1);
    const std::size_t i0 = std::size_t(f0), i1 = std::size_t(c1);
    if (i1 <= i0 + 1) {
      const double mid = 0.5 * (xt + xb) - f0;
      a[i0] += d * (1.0 - mid);
      a[i0 + 1] += d * mid;
      return;
    }
    const double s = 1.0 / (x1 - x0), x0f = x0 - f0, x1f = x1 - c1 + 1.0;
    const double a0 = 0.5 * s * (1.0 - x0f) * (1.0 - x0f), am = 0.5 * s * x1f * x1f;
    a[i0] += d * a0;
    if (i1 == i0 + 2) {
      a[i0 + 1] += d * (1.0 - a0 - am);
    } else {
      const double a1 = s * (1.5 - x0f);
      a[i0 + 1] += d * (a1 - a0);
      for (std::size_t x = i0 + 2; x + 1 < i1; ++x) a[x] += d * s;
      const double a2 = a1 + double(i1 - i0 - 3) * s;
      a[i1 - 1] += d * (1.0 - a2 - am);
    }
    a[i1] += d * am;
  }

  // Adds the span a..b of one sample line to the row.
  static void span(std::vector<std::int32_t>& part, std::vector<std::int32_t>& runs,
                   std::uint32_t w, double a, double b) {
    a = std::clamp(a, 0.0, double(w));
    b = std::clamp(b, 0.0, double(w));
    if (!(b > a)) return;
    const std::size_t ia = std::size_t(a), ib = std::size_t(b);
    auto cover = [](double v) { return std::int32_t(v * 256.0 + 0.5); };
    if (ia == ib) {
      part[ia] += cover(b - a);
      return;
    }
    part[ia] += cover(double(ia + 1) - a);
    runs[ia + 1] += 256;
    runs[ib] -= 256;
    part[ib] += cover(b - double(ib));
  }
};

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

// The rasteriser's 8-bit premultiplied native-endian ARGB word for a solid
// colour, rounded as it rounds it: through 16 bits a channel.
std::uint32_t solid_word(const std::array<float, 4>& rgba) {
  const double a = clamp_opacity(rgba[3]);
  auto channel = [a](double v) {
    return std::uint32_t(static_cast<std::uint16_t>(v * a * 65535.0 + 0.5) >> 8);
  };
  return channel(1.0) << 24 | channel(clamp_opacity(rgba[0])) << 16 |
         channel(clamp_opacity(rgba[1])) << 8 | channel(clamp_opacity(rgba[2]));
}

// Each byte of `x` times `a` / 255, rounded.
inline std::uint32_t mul_bytes(std::uint32_t x, std::uint32_t a) {
  std::uint32_t rb = (x & 0x00FF00FFu) * a + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  std::uint32_t ag = ((x >> 8) & 0x00FF00FFu) * a + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

// Premultiplied `s` over `d`, each byte saturating.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d) {
  const std::uint32_t t = mul_bytes(d, 255 - (s >> 24));
  std::uint32_t rb = (t & 0x00FF00FFu) + (s & 0x00FF00FFu);
  rb |= 0x01000100u - ((rb >> 8) & 0x00FF00FFu);
  std::uint32_t ag = ((t >> 8) & 0x00FF00FFu) + ((s >> 8) & 0x00FF00FFu);
  ag |= 0x01000100u - ((ag >> 8) & 0x00FF00FFu);
  return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}

#if defined(__SSE2__)
// over() of `src` times four coverage bytes onto four pixels, with the same
// rounding: each product (a × b + 128) × 257 >> 16.
inline void over_4(std::uint32_t src, std::uint32_t coverage, std::uint32_t* dst) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80),
                k257 = _mm_set1_epi16(0x101), c255 = _mm_set1_epi16(0xFF);
  auto mul = [&](__m128i a, __m128i b) {
    return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a, b), half), k257);
  };
  const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(src)), zero);
  // Each coverage byte across its pixel's four channels.
  __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(coverage)), zero);
  c = _mm_unpacklo_epi16(c, c);
  const __m128i c_lo = _mm_unpacklo_epi32(c, c), c_hi = _mm_unpackhi_epi32(c, c);
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  auto blend = [&](__m128i d16, __m128i c16) {
    const __m128i s = mul(s16, c16);
    __m128i a = _mm_shufflelo_epi16(s, 0xFF);
    a = _mm_shufflehi_epi16(a, 0xFF);
    return _mm_adds_epu16(s, mul(d16, _mm_sub_epi16(c255, a)));
  };
  const __m128i lo = blend(_mm_unpacklo_epi8(d, zero), c_lo);
  const __m128i hi = blend(_mm_unpackhi_epi8(d, zero), c_hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
}
#endif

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

// ---------------------------------------------------------------------------

std::shared_ptr<CoverageMask> CoverageMask::for_box(const BezPath& path) {
  support::Rect box = path.control_box();
  if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) ||
      !std::isfinite(box.y1))
    return nullptr;
  const double x0 = std::floor(box.x0), y0 = std::floor(box.y0);
  const double x1 = std::ceil(box.x1), y1 = std::ceil(box.y1);
  if (!(x1 > x0 && y1 > y0) || x1 - x0 > kMaxMaskSide || y1 - y0 > kMaxMaskSide ||
      std::abs(x0) > kCoordLimit || std::abs(y0) > kCoordLimit)
    return nullptr;
  std::shared_ptr<CoverageMask> m(new CoverageMask());
  m->x0_ = static_cast<std::int32_t>(x0);
  m->y0_ = static_cast<std::int32_t>(y0);
  m->width_ = static_cast<std::uint32_t>(x1 - x0);
  m->height_ = static_cast<std::uint32_t>(y1 - y0);
  m->stride_ = (m->width_ + 3) & ~3u;
  m->data_.reset(new std::uint8_t[m->byte_size()]());
  return m;
}

std::shared_ptr<const CoverageMask> CoverageMask::rasterise_as_path(const BezPath& path) {
  auto m = for_box(path);
  if (!m) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      m->data_.get(), CAIRO_FORMAT_A8, int(m->width_), int(m->height_), int(m->stride_));
  cairo_t* cr = cairo_create(s);
  if (emit_path(cr, path, Affine::translate(-m->x0_, -m->y0_))) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  return m;
}

std::shared_ptr<const CoverageMask> CoverageMask::rasterise(const BezPath& path) {
  auto m = for_box(path);
  if (!m) return nullptr;
  if (!SpanRasteriser::fill(path, m->x0_, m->y0_, m->width_, m->height_, m->stride_,
                            m->data_.get()))
    return rasterise_as_path(path);
  return m;
}

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------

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
    Blend blend = 0;
    float opacity = 1.0f;
    std::shared_ptr<SharedSurface> mask;
    Open open;
  };

  cairo_t* cr = nullptr;
  double ox = 0, oy = 0;
  std::vector<Entry> stack;
  bool reported = false;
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

  // Canvas space to this surface.
  Affine shift(const Affine& t) const { return Affine::translate(-ox, -oy) * t; }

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

  void pop_top() {
    Entry e = std::move(stack.back());
    stack.pop_back();
    if (!e.layer) {
      cairo_restore(cr);
      return;
    }
    cairo_pop_group_to_source(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, blend_operator(e.blend));
    if (e.mask && e.mask->surface) {
      mask_by(*e.mask);
    } else {
      cairo_paint_with_alpha(cr, e.opacity);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (e.clip_saved) cairo_restore(cr);
    check();
  }
};

using Command = std::function<void(Target&)>;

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
  Paint paint;
  std::shared_ptr<SharedSurface> paint_surface;
  std::optional<std::array<std::uint8_t, 4>> background;
  std::shared_ptr<SharedSurface> mask_surface;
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

  void run(Command c) {
    if (banded) {
      commands.push_back(std::move(c));
    } else if (target.cr) {  // nothing draws after finish()
      c(target);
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
    I.pixels.assign(std::size_t{w} * h * 4, 0);
    I.surface = cairo_image_surface_create_for_data(I.pixels.data(), CAIRO_FORMAT_ARGB32, int(w),
                                                    int(h), int(w * 4));
    I.target.cr = cairo_create(I.surface);
    I.target.ox = window_.x;
    I.target.oy = window_.y;
    I.target.pixels = I.pixels.data();
    I.target.stride = std::size_t{w} * 4;
    I.target.base = {0, 0, w, h, true};
    I.target.check();
  }
}

RenderContext::~RenderContext() = default;

bool RenderContext::banded() const { return impl_->banded; }

std::size_t RenderContext::stack_depth() const { return impl_->open.size(); }

void RenderContext::set_paint(Paint p) {
  Impl& I = *impl_;
  I.paint_surface.reset();
  if (const auto* image = std::get_if<ImagePaint>(&p)) {
    if (image->image && image->image->surface_)
      I.paint_surface = std::make_shared<SharedSurface>(
          cairo_surface_reference(static_cast<cairo_surface_t*>(image->image->surface_)));
    else if (image->pixmap)
      I.paint_surface =
          std::make_shared<SharedSurface>(surface_from_pixmap(*image->pixmap, image->opacity));
  }
  I.paint = std::move(p);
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

void RenderContext::fill_path(const BezPath& path) {
  Impl& I = *impl_;
  I.run([path = path, paint = I.paint, surface = I.paint_surface, t = transform_,
         pt = paint_transform_, rule = fill_rule_, aa = antialias_,
         mask = I.mask_surface](Target& g) {
    if (!g.apply_source(paint, surface.get(), t, pt)) return;
    if (!emit_path(g.cr, path, g.shift(t))) return;
    cairo_set_fill_rule(g.cr, to_cairo(rule));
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
    g.check();
  });
}

void RenderContext::fill_rect(const support::Rect& r) {
  BezPath p;
  p.move_to({r.x0, r.y0});
  p.line_to({r.x1, r.y0});
  p.line_to({r.x1, r.y1});
  p.line_to({r.x0, r.y1});
  p.close_path();
  fill_path(p);
}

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

  support::Rect box = path.transformed(t).control_box();
  const double grow = width * scale * std::max(miter, 2.0) + 2;
  box = {box.x0 - grow, box.y0 - grow, box.x1 + grow, box.y1 + grow};
  I.run([path = path, paint = I.paint, surface = I.paint_surface, t, pt = paint_transform_, width,
         miter, dash = std::move(dash), offset, cap = s.start_cap, join = s.join,
         mask = I.mask_surface, box](Target& g) {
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
    g.check();
  });
}

void RenderContext::fill_coverage(std::shared_ptr<const CoverageMask> mask, std::int32_t x,
                                  std::int32_t y) {
  Impl& I = *impl_;
  if (!mask) return;
  const double px = double(x) + mask->x0_, py = double(y) + mask->y0_;
  if (std::abs(px) > kCoordLimit || std::abs(py) > kCoordLimit) return;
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
  I.run([mask = std::move(mask), paint = I.paint, surface = I.paint_surface, t = transform_,
         pt = paint_transform_, px, py, soft = I.mask_surface, box](Target& g) {
    // The mask's bytes are lent to the rasteriser, not copied.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        const_cast<std::uint8_t*>(mask->data_.get()), CAIRO_FORMAT_A8, int(mask->width_),
        int(mask->height_), int(mask->stride_));
    g.through_mask(soft.get(), box, [&] {
      if (!g.apply_source(paint, surface.get(), t, pt)) return;
      cairo_mask_surface(g.cr, s, px - g.ox, py - g.oy);
    });
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    g.check();
  });
}

void RenderContext::push_clip_path(const BezPath& path) {
  Impl& I = *impl_;
  I.open.push_back(false);
  I.run([path = path, t = transform_, rule = fill_rule_](Target& g) {
    cairo_save(g.cr);
    Target::Entry e;
    e.open = g.clipped(path, g.shift(t));
    g.stack.push_back(std::move(e));
    cairo_identity_matrix(g.cr);
    if (emit_path(g.cr, path, g.shift(t))) {
      cairo_set_fill_rule(g.cr, to_cairo(rule));
      cairo_clip(g.cr);
    } else {
      cairo_new_path(g.cr);
    }
    g.check();
  });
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
                               std::shared_ptr<const Mask> mask) {
  Impl& I = *impl_;
  const float alpha = clamp_opacity(opacity);
  std::shared_ptr<SharedSurface> mask_surface;
  if (mask && mask->width() == width_ && mask->height() == height_)
    mask_surface = I.mask_surface_of(mask, alpha);
  std::optional<BezPath> clip_path;
  if (clip) clip_path = *clip;
  I.open.push_back(true);
  I.run([clip_path = std::move(clip_path), t = transform_, rule = fill_rule_, blend, alpha,
         mask_surface](Target& g) {
    Target::Entry e;
    e.layer = true;  // its open state stays closed: drawings go to its group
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
    cairo_push_group(g.cr);
    g.stack.push_back(std::move(e));
    g.check();
  });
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

Pixmap RenderContext::finish() {
  Impl& I = *impl_;
  I.open.clear();
  if (!I.banded) {
    if (!I.surface) return Pixmap(window_.width, window_.height);
    close_all(I.target);
    cairo_destroy(I.target.cr);
    I.target.cr = nullptr;
    I.target.pixels = nullptr;
    cairo_surface_finish(I.surface);
    cairo_surface_destroy(I.surface);
    I.surface = nullptr;
    support::ByteBuffer px = std::move(I.pixels);
    if (I.background)
      copy_swapped_over(px.data(), px.data(), px.size() / 4, *I.background);
    else
      copy_swapped(px.data(), px.data(), px.size() / 4);
    return Pixmap(window_.width, window_.height, std::move(px));
  }
  const std::uint32_t width = window_.width, height = window_.height;
  Pixmap out(width, height);
  std::uint8_t* dst = out.data_mut().data();
  // Replay everything band by band.
  for (std::uint32_t bx = 0; bx < width; bx += I.max_side) {
    const std::uint32_t bw = std::min(I.max_side, width - bx);
    const std::uint32_t rows = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kBandBytes / (std::size_t{bw} * 4), 1, I.max_side));
    for (std::uint32_t by = 0; by < height; by += rows) {
      const std::uint32_t bh = std::min(rows, height - by);
      cairo_surface_t* band = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(bw), int(bh));
      Target g;
      g.cr = cairo_create(band);
      g.ox = double(window_.x) + bx;
      g.oy = double(window_.y) + by;
      for (const Command& c : I.commands) c(g);
      close_all(g);
      cairo_destroy(g.cr);
      cairo_surface_flush(band);
      const std::uint8_t* src = cairo_image_surface_get_data(band);
      const int stride = cairo_image_surface_get_stride(band);
      if (src) {
        for (std::uint32_t y = 0; y < bh; ++y)
          if (I.background)
            copy_swapped_over(src + std::size_t(y) * std::size_t(stride),
                              dst + (std::size_t{by + y} * width + bx) * 4, bw, *I.background);
          else
            copy_swapped(src + std::size_t(y) * std::size_t(stride),
                         dst + (std::size_t{by + y} * width + bx) * 4, bw);
      }
      cairo_surface_destroy(band);
    }
  }
  I.commands.clear();
  return out;
}

}  // namespace pdf_render::raster
