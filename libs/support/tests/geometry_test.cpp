/*
 * Pins down affine composition and inversion, and the two boxes of a path: one around its control
 * points, one around the curve itself. Comparisons are exact where small integers suffice and use
 * a tolerance where division or curve extrema come in.
 */
#include "support/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

using support::Affine;
using support::BezPath;
using support::Point;
using support::Rect;

TEST(Affine, ConcatenationOrder) {
  const Affine t = Affine::translate(10, 0);
  const Affine s = Affine::scale(2, 3);
  // pre_concat: the argument acts first (content-stream cm semantics).
  EXPECT_EQ(t.pre_concat(s).apply({1, 1}), (Point{12, 3}));
  // Here the argument acts last: (1, 1) moves to (11, 1), then scales to (22, 3).
  EXPECT_EQ(t.post_concat(s).apply({1, 1}), (Point{22, 3}));
  EXPECT_EQ((t * s).apply({1, 1}), t.apply(s.apply({1, 1})));
}

TEST(Affine, InverseAndSingular) {
  const Affine m{{2, 1, -1, 3, 5, -7}};
  const Point p = m.inverse().apply(m.apply({3, 4}));
  EXPECT_NEAR(p.x, 3, 1e-12);
  EXPECT_NEAR(p.y, 4, 1e-12);
  // The determinant is 1 * 4 - 2 * 2 = 0; such a matrix inverts to all zeros.
  EXPECT_EQ(Affine({{1, 2, 2, 4, 0, 0}}).inverse(), (Affine{{0, 0, 0, 0, 0, 0}}));
}

TEST(BezPath, BoundingBoxes) {
  struct Row {
    const char* name;
    BezPath path;
    Rect control, exact;
  };
  // At t = 1/2 the cubic's height is 300 * 1/4 = 75 and the quad's is 200 * 1/4 = 50, while their
  // control points reach 100.
  BezPath cubic;
  cubic.move_to({0, 0});
  cubic.curve_to({0, 100}, {100, 100}, {100, 0});  // apex at y = 75
  BezPath quad;
  quad.move_to({0, 0});
  quad.quad_to({50, 100}, {100, 0});  // apex at y = 50
  BezPath lines;
  lines.move_to({-1, 2});
  lines.line_to({3, -4});
  lines.close_path();
  const Row rows[] = {
      {"cubic", cubic, {0, 0, 100, 100}, {0, 0, 100, 75}},
      {"quad", quad, {0, 0, 100, 100}, {0, 0, 100, 50}},
      {"lines", lines, {-1, -4, 3, 2}, {-1, -4, 3, 2}},
      {"empty", BezPath{}, {}, {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.path.control_box(), row.control) << row.name;
    const Rect b = row.path.bounding_box();
    EXPECT_NEAR(b.x0, row.exact.x0, 1e-9) << row.name;
    EXPECT_NEAR(b.y0, row.exact.y0, 1e-9) << row.name;
    EXPECT_NEAR(b.x1, row.exact.x1, 1e-9) << row.name;
    EXPECT_NEAR(b.y1, row.exact.y1, 1e-9) << row.name;
  }
}

TEST(BezPath, TransformMovesEveryPoint) {
  BezPath p;
  p.move_to({0, 0});
  p.curve_to({1, 0}, {1, 1}, {0, 1});
  p.close_path();
  const BezPath t = p.transformed(Affine::translate(5, 6));
  // Element 0 is the move, so this is the curve's end point (0, 1) after the shift.
  EXPECT_EQ(t.elements()[1].pts[2], (Point{5, 7}));
  EXPECT_EQ(t.control_box(), (Rect{5, 6, 6, 7}));
}
