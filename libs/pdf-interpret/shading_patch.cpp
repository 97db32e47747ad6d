// Triangle interpolation and the tessellation of patches into triangles.
#include <algorithm>
#include <array>
#include <cstddef>

#include "pdf-interpret/shading_mesh.hpp"

namespace pdf_interpret::shading {

namespace {

using support::Point;

double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

std::array<double, 4> bernstein(double t) {
  const double s = 1.0 - t;
  return {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
}

Point cubic(double t, Point q0, Point q1, Point q2, Point q3) {
  const auto b = bernstein(t);
  return {b[0] * q0.x + b[1] * q1.x + b[2] * q2.x + b[3] * q3.x,
          b[0] * q0.y + b[1] * q1.y + b[2] * q2.y + b[3] * q3.y};
}

// Bilinear blend of the corner colours: c0 at (0,0), c1 at (0,1), c2 at (1,1), c3 at (1,0).
Components corner_color(const std::array<Components, 4>& c, double u, double v) {
  Components out;
  const std::size_t n = c[0].size();
  for (std::size_t k = 0; k < n; ++k) {
    auto at = [&](int i) { return k < c[i].size() ? static_cast<double>(c[i][k]) : 0.0; };
    out.push_back(static_cast<float>(at(0) * (1 - u) * (1 - v) + at(3) * u * (1 - v) +
                                     at(2) * u * v + at(1) * (1 - u) * v));
  }
  return out;
}

Triangle enlarged(TriangleVertex a, TriangleVertex b, TriangleVertex c) {
  const auto p = enlarged_corners(a.point, b.point, c.point);
  a.point = p[0];
  b.point = p[1];
  c.point = p[2];
  return Triangle::create(std::move(a), std::move(b), std::move(c));
}

template <typename Patch>
void fill_grid(const Patch& patch, PatchGrid& g, int points) {
  const int n = std::clamp(points, 2, kPatchGrid);
  const double step = 1.0 / (n - 1);
  g.n = n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      g.points[i][j] = patch.map_coordinate(i * step, j * step);
      // Each grid point's colour once; it is shared by up to six triangles.
      g.colors[i][j] = corner_color(patch.colors, i * step, j * step);
    }
}

template <typename Patch>
void tessellate(const Patch& patch, std::vector<Triangle>& out, int points) {
  PatchGrid g;
  fill_grid(patch, g, points);
  const int n = g.n;
  const auto& grid = g.points;
  const auto& colors = g.colors;
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = 0; j + 1 < n; ++j) {
      TriangleVertex g00{colors[i][j], grid[i][j], 0};
      TriangleVertex g10{colors[i + 1][j], grid[i + 1][j], 0};
      TriangleVertex g01{colors[i][j + 1], grid[i][j + 1], 0};
      TriangleVertex g11{colors[i + 1][j + 1], grid[i + 1][j + 1], 0};
      out.push_back(enlarged(g00, g10, g01));
      out.push_back(enlarged(g10, g11, g01));
    }
  }
}

}  // namespace

Triangle Triangle::create(TriangleVertex a, TriangleVertex b, TriangleVertex c) {
  Triangle t{std::move(a), std::move(b), std::move(c)};
  const Point e1 = sub(t.second.point, t.first.point);
  const Point e2 = sub(t.third.point, t.first.point);
  t.d00 = dot(e1, e1);
  t.d01 = dot(e1, e2);
  t.d11 = dot(e2, e2);
  return t;
}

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
  const std::size_t n = std::min({first.color.size(), second.color.size(), third.color.size()});
  for (std::size_t k = 0; k < n; ++k)
    out.push_back((first.color[k] * a + second.color[k] * b) + third.color[k] * g);
  return out;
}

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
  // Control net P(i, j): i follows u, j follows v.
  static constexpr int kNet[4][4] = {{0, 1, 2, 3}, {11, 12, 13, 4}, {10, 15, 14, 5}, {9, 8, 7, 6}};
  const auto bu = bernstein(u);
  const auto bv = bernstein(v);
  Point s{0, 0};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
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
void CoonsPatch::make_grid(PatchGrid& out, int grid) const { fill_grid(*this, out, grid); }
void TensorProductPatch::make_grid(PatchGrid& out, int grid) const { fill_grid(*this, out, grid); }

}  // namespace pdf_interpret::shading
