// Triangle interpolation and the tessellation of patches into triangles.
#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pdf-interpret/shading_mesh.hpp"
#include "support/target_clones.hpp"

namespace pdf_interpret::shading {

namespace {

using support::Point;

double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

// The four weights sum to 1 for any t, so a curve point is an affine mix of its control points. At
// t = 0 they are 1, 0, 0, 0 and at t = 1 they are 0, 0, 0, 1, which puts the curve's ends on its
// end points; t = 0.5 gives 0.125, 0.375, 0.375, 0.125.
std::array<double, 4> bernstein(double t) {
  const double s = 1.0 - t;
  return {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
}

Point cubic(double t, Point q0, Point q1, Point q2, Point q3) {
  const auto b = bernstein(t);
  return {b[0] * q0.x + b[1] * q1.x + b[2] * q2.x + b[3] * q3.x,
          b[0] * q0.y + b[1] * q1.y + b[2] * q2.y + b[3] * q3.y};
}

// The corners move before create runs, because create derives its products from them. Each colour
// stays with its corner, so the blend stretches with the triangle.
Triangle enlarged(TriangleVertex a, TriangleVertex b, TriangleVertex c) {
  const auto p = enlarged_corners(a.point, b.point, c.point);
  a.point = p[0];
  b.point = p[1];
  c.point = p[2];
  return Triangle::create(std::move(a), std::move(b), std::move(c));
}

// A tensor patch's control net P(i, j) in Bernstein order: i follows u, j
// follows v.
constexpr int kNet[4][4] = {{0, 1, 2, 3}, {11, 12, 13, 4}, {10, 15, 14, 5}, {9, 8, 7, 6}};

// Fills g.weights for grids of n points a side.
void tensor_weights(PatchGrid& g, int n) {
  // The weights depend on n alone, not on the patch, so a grid reused at the same size keeps its
  // table. n must be at least 2 for the step below; fill_grid clamps it.
  if (g.weights_n == n) return;
  const double step = 1.0 / (n - 1);
  g.weights.resize(std::size_t(n) * 16 * std::size_t(n));
  for (int i = 0; i < n; ++i) {
    const auto bu = bernstein(i * step);
    for (int j = 0; j < n; ++j) {
      const auto bv = bernstein(j * step);
      // j varies fastest in the layout, so one control point's weights for neighbouring grid
      // points lie side by side and load as a vector. With n = 20, i = 1, k = 2 and j = 3 the
      // index is (16 + 2) * 20 + 3 = 363.
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
          g.weights[(std::size_t(i) * 16 + std::size_t(a * 4 + b)) * std::size_t(n) +
                    std::size_t(j)] = bu[a] * bv[b];
    }
  }
  g.weights_n = n;
}

#if defined(TW_AVX2_PATHS)
// tensor_row's points four at a step while four are left, as the steps
// below take them (no product fused into a sum); returns the first point
// left.
__attribute__((target("avx2"))) int tensor_points_avx2(const double* w, int n,
                                                       const std::array<Point, 16>& net,
                                                       Point* out) {
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    __m256d sx = _mm256_setzero_pd(), sy = _mm256_setzero_pd();
    for (int k = 0; k < 16; ++k) {
      // Unaligned load: the weights' vector promises no 32-byte alignment, and j moves the address
      // as well.
      const __m256d wk = _mm256_loadu_pd(w + std::size_t(k) * std::size_t(n) + std::size_t(j));
      sx = _mm256_add_pd(sx, _mm256_mul_pd(wk, _mm256_set1_pd(net[k].x)));
      sy = _mm256_add_pd(sy, _mm256_mul_pd(wk, _mm256_set1_pd(net[k].y)));
    }
    alignas(32) double x[4], y[4];
    _mm256_store_pd(x, sx);
    _mm256_store_pd(y, sy);
    for (int q = 0; q < 4; ++q) out[j + q] = {x[q], y[q]};
  }
  return j;
}
#endif

// Row i of a tensor patch's grid: each point the sum of its weighted control
// points in map_coordinate's order, so the same values; points side by side
// in vector lanes.
void tensor_row(const TensorProductPatch& patch, const PatchGrid& g, int i, Point* out) {
  const int n = g.n;
  const double* w = g.weights.data() + std::size_t(i) * 16 * std::size_t(n);
  std::array<Point, 16> net;
  // Reorders the points from the patch's order to that of the weights: a = 1, b = 0 puts
  // points[11] at net[4], which pairs with k = 4 in tensor_weights.
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) net[a * 4 + b] = patch.points[kNet[a][b]];
  // The loops share j, each going on where the one before stopped. For n = 7 with AVX2, points 0
  // to 3 are made four at a time, 4 and 5 as a pair, and 6 alone.
  int j = 0;
#if defined(TW_AVX2_PATHS)
  if (support::has_avx2()) j = tensor_points_avx2(w, n, net, out);
#endif
#if defined(__SSE2__)
  __m128d qx[16], qy[16];
  for (int k = 0; k < 16; ++k) {
    qx[k] = _mm_set1_pd(net[k].x);
    qy[k] = _mm_set1_pd(net[k].y);
  }
  // Two points a step, their x and y sums in two lanes each.
  for (; j + 2 <= n; j += 2) {
    __m128d sx = _mm_setzero_pd(), sy = _mm_setzero_pd();
    for (int k = 0; k < 16; ++k) {
      const __m128d wk = _mm_loadu_pd(w + std::size_t(k) * std::size_t(n) + std::size_t(j));
      sx = _mm_add_pd(sx, _mm_mul_pd(wk, qx[k]));
      sy = _mm_add_pd(sy, _mm_mul_pd(wk, qy[k]));
    }
    alignas(16) double x[2], y[2];
    _mm_store_pd(x, sx);
    _mm_store_pd(y, sy);
    out[j] = {x[0], y[0]};
    out[j + 1] = {x[1], y[1]};
  }
#endif
  for (; j < n; ++j) {
    double sx = 0, sy = 0;
    for (int k = 0; k < 16; ++k) {
      const double wk = w[std::size_t(k) * std::size_t(n) + std::size_t(j)];
      sx += wk * net[k].x;
      sy += wk * net[k].y;
    }
    out[j] = {sx, sy};
  }
}

template <typename Patch>
void fill_grid(const Patch& patch, PatchGrid& g, int points) {
  // At least 2 keeps the step's divisor above zero; at most kPatchGrid keeps every index inside
  // the fixed arrays.
  const int n = std::clamp(points, 2, kPatchGrid);
  const double step = 1.0 / (n - 1);
  g.n = n;
  const std::array<Components, 4>& c = patch.colors;
  const std::size_t m = c[0].size();
  g.components = m;
  // Rows keep a stride of kPatchGrid points even when n is smaller, since PatchGrid::color indexes
  // that way. With n = 10, the slots from j = 10 on are not written here and may hold values of an
  // earlier patch.
  g.color_values.resize(std::size_t{kPatchGrid} * kPatchGrid * m);
  // Colours: the bilinear blend of the corners, c0 at (0,0), c1 at (0,1), c2
  // at (1,1), c3 at (1,0), as many values as c0 has (others' missing ones
  // are 0), each term the corner's value times its u factor, then its v
  // factor; the products with u made once a row.
  support::SmallVec<double, 32> corners(4 * m, 0.0), row(4 * m, 0.0);
  for (std::size_t k = 0; k < m; ++k)
    for (int i = 0; i < 4; ++i) corners[4 * k + i] = k < c[i].size() ? c[i][k] : 0.0;
  std::array<double, kPatchGrid> vs{}, one_less_v{};
  for (int j = 0; j < n; ++j) {
    vs[j] = j * step;
    one_less_v[j] = 1 - vs[j];
  }
  // Must come before the rows, as tensor_row reads g.weights as well as g.n.
  if constexpr (std::is_same_v<Patch, TensorProductPatch>) tensor_weights(g, n);
  for (int i = 0; i < n; ++i) {
    const double u = i * step;
    if constexpr (std::is_same_v<Patch, TensorProductPatch>) {
      tensor_row(patch, g, i, g.points[i].data());
    } else {
      for (int j = 0; j < n; ++j) g.points[i][j] = patch.map_coordinate(u, j * step);
    }
    // The corners go in as c0, c3, c2, c1, so that the first two products take the factor 1 - v
    // and the last two take v. At u = 0.25, v = 0.5 the total weights are 0.375 for c0, 0.125 for
    // c3, 0.125 for c2 and 0.375 for c1.
    for (std::size_t k = 0; k < m; ++k) {
      row[4 * k] = corners[4 * k] * (1 - u);
      row[4 * k + 1] = corners[4 * k + 3] * u;
      row[4 * k + 2] = corners[4 * k + 2] * u;
      row[4 * k + 3] = corners[4 * k + 1] * (1 - u);
    }
    // Each grid point's colour once; it is shared by up to six triangles.
    float* out = g.color_values.data() + std::size_t(i) * kPatchGrid * m;
    for (std::size_t k = 0; k < m; ++k) {
      const double* r = &row[4 * k];
      for (int j = 0; j < n; ++j)
        out[std::size_t(j) * m + k] = static_cast<float>(
            r[0] * one_less_v[j] + r[1] * one_less_v[j] + r[2] * vs[j] + r[3] * vs[j]);
    }
  }
}

// Appends to out without clearing it, so the triangles of many patches can gather in one vector.
template <typename Patch>
void tessellate(const Patch& patch, std::vector<Triangle>& out, int points) {
  PatchGrid g;
  fill_grid(patch, g, points);
  const int n = g.n;
  const auto& grid = g.points;
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = 0; j + 1 < n; ++j) {
      TriangleVertex g00{Components(g.color(i, j)), grid[i][j], 0};
      TriangleVertex g10{Components(g.color(i + 1, j)), grid[i + 1][j], 0};
      TriangleVertex g01{Components(g.color(i, j + 1)), grid[i][j + 1], 0};
      TriangleVertex g11{Components(g.color(i + 1, j + 1)), grid[i + 1][j + 1], 0};
      // The two triangles split the cell along the g10 to g01 diagonal. The vertices are passed as
      // copies, since the second triangle needs g10 and g01 again with their points not yet
      // enlarged.
      out.push_back(enlarged(g00, g10, g01));
      out.push_back(enlarged(g10, g11, g01));
    }
  }
}

}  // namespace

// Caches the dot products of the two edges from the first point, which interpolate reuses for each
// p. They hold only for these points: a triangle whose points change must be made again.
Triangle Triangle::create(TriangleVertex a, TriangleVertex b, TriangleVertex c) {
  Triangle t{std::move(a), std::move(b), std::move(c)};
  const Point e1 = sub(t.second.point, t.first.point);
  const Point e2 = sub(t.third.point, t.first.point);
  t.d00 = dot(e1, e1);
  t.d01 = dot(e1, e2);
  t.d11 = dot(e2, e2);
  return t;
}

// Solves p - p0 = beta * (p1 - p0) + gamma * (p2 - p0) through dot products. For points (0,0),
// (2,0), (0,2) and p = (1, 0.5), d00 = d11 = 4, d01 = 0, d20 = 2 and d21 = 1, so denom = 16, beta
// = 0.5, gamma = 0.25 and alpha = 0.25.
Components Triangle::interpolate(Point p) const {
  const Point p0 = first.point;
  const Point rel = sub(p, p0);
  const double d20 = dot(rel, sub(second.point, p0));
  const double d21 = dot(rel, sub(third.point, p0));
  const double denom = d00 * d11 - d01 * d01;
  const double beta = (d11 * d20 - d01 * d21) / denom;
  const double gamma = (d00 * d21 - d01 * d20) / denom;
  const double alpha = 1.0 - beta - gamma;
  const float a = static_cast<float>(alpha), b = static_cast<float>(beta),
              g = static_cast<float>(gamma);
  Components out;
  // The shortest of the three colours sets the length, so no vertex is read past its end.
  const std::size_t n = std::min({first.color.size(), second.color.size(), third.color.size()});
  for (std::size_t k = 0; k < n; ++k)
    out.push_back((first.color[k] * a + second.color[k] * b) + third.color[k] * g);
  return out;
}

// Adds the surface ruled between the v = 0 and v = 1 edges (c1, c2) to the one ruled between the u
// = 0 and u = 1 edges (d1, d2), then takes away the bilinear blend of the corners, which the sum
// counts twice. At u = v = 0 both surfaces give p0, and 2 * p0 - p0 = p0.
Point CoonsPatch::map_coordinate(double u, double v) const {
  const auto& p = points;
  const Point c1 = cubic(u, p[0], p[11], p[10], p[9]);
  const Point c2 = cubic(u, p[3], p[4], p[5], p[6]);
  const Point d1 = cubic(v, p[0], p[1], p[2], p[3]);
  const Point d2 = cubic(v, p[9], p[8], p[7], p[6]);
  auto mix = [&](double Point::*f) {
    return (1 - v) * (c1.*f) + v * (c2.*f) + (1 - u) * (d1.*f) + u * (d2.*f) -
           ((1 - u) * (1 - v) * (p[0].*f) + (1 - u) * v * (p[3].*f) + u * v * (p[6].*f) +
            u * (1 - v) * (p[9].*f));
  };
  return {mix(&Point::x), mix(&Point::y)};
}

Point TensorProductPatch::map_coordinate(double u, double v) const {
  const auto bu = bernstein(u);
  const auto bv = bernstein(v);
  Point s{0, 0};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // The two factors are multiplied first, as tensor_weights stores them. Grouping them
      // otherwise could change the rounding, and points from here would no longer equal those of
      // tensor_row.
      const double w = bu[i] * bv[j];
      s.x += w * points[kNet[i][j]].x;
      s.y += w * points[kNet[i][j]].y;
    }
  return s;
}

void CoonsPatch::to_triangles(std::vector<Triangle>& out, int grid) const {
  tessellate(*this, out, grid);
}
void TensorProductPatch::to_triangles(std::vector<Triangle>& out, int grid) const {
  tessellate(*this, out, grid);
}
// A caller that passes the same PatchGrid for patch after patch keeps its buffers and weight
// table, whereas to_triangles starts from a new grid on each call.
void CoonsPatch::make_grid(PatchGrid& out, int grid) const { fill_grid(*this, out, grid); }
void TensorProductPatch::make_grid(PatchGrid& out, int grid) const { fill_grid(*this, out, grid); }

}  // namespace pdf_interpret::shading
