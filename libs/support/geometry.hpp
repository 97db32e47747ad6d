// 2-D geometry: points, rectangles, affine transforms and Bézier paths.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace support {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;

  static Rect from_points(Point a, Point b);
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  bool is_empty() const { return !(x1 > x0 && y1 > y0); }
  Rect normalized() const;
  Rect union_with(const Rect& o) const;
  Rect intersect(const Rect& o) const;
  // Grows the rectangle to contain `p`.
  Rect union_pt(Point p) const;
};

// [a b c d e f] maps (x, y) to (a·x + c·y + e, b·x + d·y + f).
//
// Matrix order, one convention for the whole engine: transforms are
// pre-concatenated. `ctm.pre_concat(m)` (written m × CTM in PDF's row-vector
// notation, CTM × m in the column-vector `operator*` below) applies m first
// and the old CTM after it: the rule of `cm`, form and pattern matrices and
// the text matrix.
struct Affine {
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};
  friend bool operator==(const Affine&, const Affine&) = default;

  static constexpr Affine identity() { return {}; }
  static Affine translate(double tx, double ty) { return {{1, 0, 0, 1, tx, ty}}; }
  static Affine scale(double sx, double sy) { return {{sx, 0, 0, sy, 0, 0}}; }
  static Affine rotate(double radians);

  Point apply(Point p) const {
    return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
  }
  // `then` acts after this one: (this.then(n))(p) == n(this(p)).
  Affine then(const Affine& n) const;
  // Pre-concatenation: `m` acts first, then this (the content-stream `cm` rule).
  Affine pre_concat(const Affine& first) const { return first.then(*this); }
  // Post-concatenation: this acts first, then `after`.
  Affine post_concat(const Affine& after) const { return then(after); }
  double determinant() const { return m[0] * m[3] - m[1] * m[2]; }
  // Identity-free inverse; a singular matrix gives all zeros.
  Affine inverse() const;
  bool is_finite() const;
  // Bounding box of the transformed rectangle.
  Rect transform_rect_bbox(const Rect& r) const;
};

// Composition in column-vector order: (a * b)(p) == a(b(p)).
inline Affine operator*(const Affine& a, const Affine& b) { return b.then(a); }

enum class PathVerb : std::uint8_t { MoveTo, LineTo, QuadTo, CurveTo, ClosePath };

struct PathEl {
  PathVerb verb;
  std::array<Point, 3> pts{};  // 1 point for move/line, 2 for quad, 3 for cubic.
  friend bool operator==(const PathEl&, const PathEl&) = default;
};

class BezPath {
 public:
  void move_to(Point p) { els_.push_back({PathVerb::MoveTo, {p}}); }
  void line_to(Point p) { els_.push_back({PathVerb::LineTo, {p}}); }
  void quad_to(Point c, Point p) { els_.push_back({PathVerb::QuadTo, {c, p}}); }
  void curve_to(Point c1, Point c2, Point p) { els_.push_back({PathVerb::CurveTo, {c1, c2, p}}); }
  void close_path() { els_.push_back({PathVerb::ClosePath, {}}); }

  const std::vector<PathEl>& elements() const { return els_; }
  bool empty() const { return els_.empty(); }
  std::size_t size() const { return els_.size(); }
  void clear() { els_.clear(); }

  void apply_affine(const Affine& t);
  BezPath transformed(const Affine& t) const;
  // Box over every point, control points included (fast, may be larger).
  Rect control_box() const;
  // Box over the curves themselves, using the extrema of each segment.
  Rect bounding_box() const;

 private:
  std::vector<PathEl> els_;
};

// The rectangle path: move (x0, y0), line (x1, y0), line (x1, y1),
// line (x0, y1), close.
BezPath rect_path(const Rect& r);

}  // namespace support
