/*
 * Does the arithmetic for rectangles, affine maps and Bézier paths. Boxes are built from
 * coordinate minima and maxima, grown point by point. A path's box comes either from its stored
 * points as they are, or from a walk that carries a current point and solves the curves for their
 * turning points, x and y separately. No state is shared between calls.
 */
#include "support/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace support {

Rect Rect::from_points(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Rect Rect::normalized() const { return from_points({x0, y0}, {x1, y1}); }

Rect Rect::union_with(const Rect& o) const {
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

Rect Rect::intersect(const Rect& o) const {
  Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  // Disjoint inputs would give an inverted box, so it collapses to zero size: x spans 0..1 and
  // 3..5 give x0 = 3, x1 = 1, then x1 = 3.
  if (r.x1 < r.x0) r.x1 = r.x0;
  if (r.y1 < r.y0) r.y1 = r.y0;
  return r;
}

Rect Rect::union_pt(Point p) const {
  return {std::min(x0, p.x), std::min(y0, p.y), std::max(x1, p.x), std::max(y1, p.y)};
}

Affine Affine::rotate(double radians) {
  const double s = std::sin(radians), c = std::cos(radians);
  return {{c, s, -s, c, 0, 0}};
}

Affine Affine::then(const Affine& n) const {
  const auto& a = m;
  const auto& b = n.m;
  // This map's translation passes through the linear part of `n` before n's own is added:
  // translating by (1, 0), then scaling by 2, moves by 2.
  return {{a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
           a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4],
           a[4] * b[1] + a[5] * b[3] + b[5]}};
}

Affine Affine::inverse() const {
  const double det = determinant();
  // A zero, infinite or NaN determinant has no usable reciprocal.
  if (det == 0 || !std::isfinite(det)) return {{0, 0, 0, 0, 0, 0}};
  const double inv = 1.0 / det;
  const auto& a = m;
  return {{a[3] * inv, -a[1] * inv, -a[2] * inv, a[0] * inv, (a[2] * a[5] - a[3] * a[4]) * inv,
           (a[1] * a[4] - a[0] * a[5]) * inv}};
}

bool Affine::is_finite() const {
  return std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); });
}

Rect Affine::transform_rect_bbox(const Rect& r) const {
  // Rotation or skew can make any corner the outermost, so all four are mapped.
  const Point p0 = apply({r.x0, r.y0}), p1 = apply({r.x1, r.y0}), p2 = apply({r.x0, r.y1}),
              p3 = apply({r.x1, r.y1});
  return Rect::from_points(p0, p1).union_pt(p2).union_pt(p3);
}

void BezPath::apply_affine(const Affine& t) {
  for (auto& el : els_) {
    // Only the slots the verb uses are mapped; a translation would otherwise alter the spare ones,
    // which PathEl equality also compares.
    const int n = el.verb == PathVerb::ClosePath ? 0
                  : el.verb == PathVerb::QuadTo  ? 2
                  : el.verb == PathVerb::CurveTo ? 3
                                                 : 1;
    for (int i = 0; i < n; ++i) el.pts[i] = t.apply(el.pts[i]);
  }
}

BezPath rect_path(const Rect& r) {
  BezPath p;
  p.move_to({r.x0, r.y0});
  p.line_to({r.x1, r.y0});
  p.line_to({r.x1, r.y1});
  p.line_to({r.x0, r.y1});
  p.close_path();
  return p;
}

BezPath BezPath::transformed(const Affine& t) const {
  BezPath out = *this;
  out.apply_affine(t);
  return out;
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

int point_count(PathVerb v) {
  switch (v) {
    case PathVerb::MoveTo:
    case PathVerb::LineTo:
      return 1;
    case PathVerb::QuadTo:
      return 2;
    case PathVerb::CurveTo:
      return 3;
    case PathVerb::ClosePath:
      return 0;
  }
  return 0;
}

double cubic_at(double p0, double p1, double p2, double p3, double t) {
  const double mt = 1 - t;
  return mt * mt * mt * p0 + 3 * mt * mt * t * p1 + 3 * mt * t * t * p2 + t * t * t * p3;
}

// Extends [lo, hi] by the interior extrema of one cubic coordinate.
void cubic_extrema(double p0, double p1, double p2, double p3, double& lo, double& hi) {
  // Derivative / 3: a t² + b t + c.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  double roots[2];
  int n = 0;
  // Without the square term the derivative is linear, and dividing by 2a would blow up.
  // Coordinates 0, 1, 1, 0 give a = 0, b = -2, c = 1, so t = 0.5 and the extreme is 0.75.
  if (std::abs(a) < 1e-12) {
    if (std::abs(b) > 1e-12) roots[n++] = -c / b;
  } else {
    const double disc = b * b - 4 * a * c;
    if (disc >= 0) {
      const double sq = std::sqrt(disc);
      roots[n++] = (-b + sq) / (2 * a);
      roots[n++] = (-b - sq) / (2 * a);
    }
  }
  for (int i = 0; i < n; ++i) {
    // Roots outside the segment don't count; its end point is added by bounding_box.
    if (roots[i] > 0 && roots[i] < 1) {
      const double v = cubic_at(p0, p1, p2, p3, roots[i]);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
}

void quad_extrema(double p0, double p1, double p2, double& lo, double& hi) {
  const double den = p0 - 2 * p1 + p2;
  // The coordinate is then linear in t and has no interior turning point. For 0, 2, 0 the divisor
  // is -4, so t = 0.5 and the extreme is 1.
  if (den == 0) return;
  const double t = (p0 - p1) / den;
  if (t > 0 && t < 1) {
    const double mt = 1 - t;
    const double v = mt * mt * p0 + 2 * mt * t * p1 + t * t * p2;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

}  // namespace

Rect BezPath::control_box() const {
  // Starts inverted so that the first point sets every side; a path without points stays inverted
  // and yields the zero Rect below.
  Rect r{kInf, kInf, -kInf, -kInf};
  for (const auto& el : els_)
    for (int i = 0; i < point_count(el.verb); ++i) r = r.union_pt(el.pts[i]);
  return r.x0 > r.x1 ? Rect{} : r;
}

Rect BezPath::bounding_box() const {
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  Point cur{}, start{};
  auto add = [&](Point p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  };
  for (const auto& el : els_) {
    switch (el.verb) {
      case PathVerb::MoveTo:
        cur = start = el.pts[0];
        add(cur);
        break;
      case PathVerb::LineTo:
        cur = el.pts[0];
        add(cur);
        break;
      case PathVerb::QuadTo:
        // The extrema need the segment's start, so `cur` moves on only afterwards.
        quad_extrema(cur.x, el.pts[0].x, el.pts[1].x, x0, x1);
        quad_extrema(cur.y, el.pts[0].y, el.pts[1].y, y0, y1);
        cur = el.pts[1];
        add(cur);
        break;
      case PathVerb::CurveTo:
        cubic_extrema(cur.x, el.pts[0].x, el.pts[1].x, el.pts[2].x, x0, x1);
        cubic_extrema(cur.y, el.pts[0].y, el.pts[1].y, el.pts[2].y, y0, y1);
        cur = el.pts[2];
        add(cur);
        break;
      case PathVerb::ClosePath:
        // A segment that follows a close without a move starts at the subpath's first point.
        cur = start;
        break;
    }
  }
  return x0 > x1 ? Rect{} : Rect{x0, y0, x1, y1};
}

}  // namespace support
