#include "pdf-render/internal/raster/span_rasteriser.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pdf_render::raster {

using support::BezPath;
using support::PathVerb;
using support::Point;

namespace {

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
  static bool fill(const BezPath& path, const support::Affine* t, double ox, double oy,
                   std::uint32_t w, std::uint32_t h, std::uint32_t stride, std::uint8_t* out) {
    SpanRasteriser& r = scratch();
    r.edges_.clear();
    const bool ok = r.flatten(path, t, ox, oy);
    if (ok) r.render(w, h, stride, out);
    r.trim();
    return ok;
  }

 private:
  // Most glyphs of a page are rasterised one after another: the buffers are
  // kept per thread rather than allocated for each. Not inlined, so that the
  // loops see a plain pointer rather than looking the thread's copy up again.
  [[gnu::noinline]] static SpanRasteriser& scratch() {
    thread_local SpanRasteriser r;
    return r;
  }

  struct Edge {
    double x0, y0, y1;  // y0 < y1
    // Pixels across per pixel down; 0 for an edge too short to cross more
    // than one sample line, so that it stays finite.
    double dxdy;
    int dir;
    double x_at(double y) const { return x0 + (y - y0) * dxdy; }
  };
  std::vector<Edge> edges_, sorted_;
  std::vector<std::uint32_t> rows_;
  struct Active {
    double x;
    const Edge* e;
  };
  std::vector<const Edge*> in_row_;
  std::vector<Active> order_, exact_;
  std::vector<double> area_;
  std::vector<std::int32_t> part_, runs_;

  // What a thread keeps after an outsized glyph stays small.
  void trim() {
    constexpr std::size_t kKeepEdges = 4096, kKeepWidth = 1024;
    if (edges_.capacity() > kKeepEdges) {
      edges_ = {};
      sorted_ = {};
      in_row_ = {};
      order_ = {};
      exact_ = {};
    }
    if (area_.capacity() > kKeepWidth + 2) {
      rows_ = {};
      area_ = {};
      part_ = {};
      runs_ = {};
    }
  }

  bool line(Point a, Point b) {
    // A point that is not a number passes the box test (it never widens the
    // box) but would index rows and pixels: its lines are left out.
    if (std::isnan(a.x) || std::isnan(a.y) || std::isnan(b.x) || std::isnan(b.y)) return true;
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

  bool flatten(const BezPath& path, const support::Affine* t, double ox, double oy) {
    Point start{}, cur{};
    bool open = false, any = false;
    auto at = [t, ox, oy](Point p) {
      if (t) p = t->apply(p);
      return Point{p.x - ox, p.y - oy};
    };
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

  void render(std::uint32_t w, std::uint32_t h, std::uint32_t stride, std::uint8_t* out) {
    sort_by_y0(h);
    auto& in_row = in_row_;
    auto& order = order_;
    auto& area = area_;
    auto& part = part_;
    auto& runs = runs_;
    in_row.clear();
    // The edges on the last sample line, in order of x, and the next edge to
    // come onto one (edges_ runs in order of y0).
    order.clear();
    std::size_t take = 0;
    area.assign(w + 2, 0.0);
    // Sampled rows: partly covered pixels in 1/256 pixel per sample line
    // directly, runs of full ones as differences.
    part.assign(w + 1, 0);
    runs.assign(w + 1, 0);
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
      if (exact_row(in_row, exact_, area, top, bottom)) {
        double acc = 0;
        for (std::uint32_t x = 0; x < w; ++x) {
          acc += area[x];
          row[x] = static_cast<std::uint8_t>(std::clamp(acc, 0.0, 1.0) * 255.0 + 0.5);
        }
        std::fill(area.begin(), area.end(), 0.0);
        continue;
      }
      // Each sample line drops the edges that ended above it and takes on
      // those that start by it; the others stay in order of x from the line
      // before (rows between, exact or empty, start or end no edge), which
      // the insertion sort then only touches up.
      for (int k = 0; k < kSubRows; ++k) {
        const double y = top + (k + 0.5) / kSubRows;
        // One pass drops the ended edges and places the others on the line.
        std::size_t m = 0;
        for (const Active& a : order) {
          const Edge* e = a.e;
          if (e->y1 > y) order[m++] = {e->x_at(y), e};
        }
        order.resize(m);
        for (; take < edges_.size() && edges_[take].y0 <= y; ++take)
          if (edges_[take].y1 > y) order.push_back({edges_[take].x_at(y), &edges_[take]});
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

  // Edges in order of y0: counted into pixel rows (those above and below the
  // box in one row each), then sorted within each row, where there are few.
  void sort_by_y0(std::uint32_t h) {
    const double rows = h;
    auto row_of = [rows](double y0) -> std::size_t {
      return !(y0 >= 0) ? 0 : y0 >= rows ? std::size_t(rows) + 1 : std::size_t(y0) + 1;
    };
    rows_.assign(std::size_t{h} + 3, 0);
    for (const Edge& e : edges_) ++rows_[row_of(e.y0) + 1];
    for (std::size_t r = 1; r < rows_.size(); ++r) rows_[r] += rows_[r - 1];
    sorted_.resize(edges_.size());
    for (const Edge& e : edges_) sorted_[rows_[row_of(e.y0)]++] = e;
    edges_.swap(sorted_);
    auto by_y0 = [](const Edge& a, const Edge& b) { return a.y0 < b.y0; };
    std::size_t from = 0;
    for (std::size_t r = 0; r + 1 < rows_.size(); ++r) {
      const std::size_t to = rows_[r];
      if (to - from > 32) {
        std::sort(edges_.begin() + from, edges_.begin() + to, by_y0);
      } else {
        for (std::size_t a = from + 1; a < to; ++a) {
          const Edge t = edges_[a];
          std::size_t b = a;
          for (; b > from && edges_[b - 1].y0 > t.y0; --b) edges_[b] = edges_[b - 1];
          edges_[b] = t;
        }
      }
      from = to;
    }
  }

  // Mostly in order already: an insertion sort, which moves each edge past
  // at most the edges it crossed; edges that cross a lot (a file's doing,
  // rarely a glyph's) get a full sort instead.
  [[gnu::always_inline]] static void sort_by_x(std::vector<Active>& v) {
    // Fewer edges than that cannot hold too many descents: no count needed.
    if (v.size() > kMaxDescents + 1) {
      std::size_t descents = 0;
      for (std::size_t a = 1; a < v.size(); ++a) descents += v[a - 1].x > v[a].x;
      if (descents > kMaxDescents) {
        std::sort(v.begin(), v.end(), [](const Active& l, const Active& r) { return l.x < r.x; });
        return;
      }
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

}  // namespace

bool fill_spans(const BezPath& path, const support::Affine* t, double ox, double oy,
                std::uint32_t w, std::uint32_t h, std::uint32_t stride, std::uint8_t* out) {
  return SpanRasteriser::fill(path, t, ox, oy, w, h, stride, out);
}

}  // namespace pdf_render::raster
