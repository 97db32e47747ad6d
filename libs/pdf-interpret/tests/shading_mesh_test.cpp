// Mesh readers, patch tessellation and triangle interpolation.
#include "pdf-interpret/shading_mesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pdf_interpret::shading {
namespace {

using support::Point;

// Packs values most significant bit first.
class Bits {
 public:
  Bits& put(std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (pos_ % 8 == 0) bytes_.push_back(0);
      if ((v >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (pos_ % 8));
      ++pos_;
    }
    return *this;
  }
  Bits& align() {
    pos_ = (pos_ + 7) / 8 * 8;
    return *this;
  }
  // A free-form vertex of 8-bit flag, coordinates and one component.
  Bits& vertex(std::uint32_t flag, std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    return put(flag, 8).put(x, 8).put(y, 8).put(c, 8);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Decode making raw 8-bit coordinates their own value and one component 0..255.
const std::vector<float> kDecode8{0, 255, 0, 255, 0, 255};

TEST(ShadingMesh, CoordinatesFollowTheFlagBits) {
  // Flag of 2 bits, then x in bits 2..9: 0b10 then x = 0xAB, y = 0x01, c = 0x80.
  Bits b;
  b.put(0, 2).put(0xAB, 8).put(0x01, 8).put(0x80, 8).align();
  b.put(0, 2).put(0x10, 8).put(0x20, 8).put(0x00, 8).align();
  b.put(0, 2).put(0x30, 8).put(0x40, 8).put(0xFF, 8).align();
  auto t = read_free_form_triangles(b.bytes(), kDecode8, 2, 8, 8, false);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 1u);
  EXPECT_EQ((*t)[0].first.point, (Point{171, 1}));
  EXPECT_EQ((*t)[0].first.color[0], 128.0f);
  EXPECT_EQ((*t)[0].third.point, (Point{48, 64}));
}

TEST(ShadingMesh, FreeFormStreams) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::optional<std::size_t> triangles;  // nothing: the mesh fails
  };
  Bits two;
  two.vertex(0, 0, 0, 0).vertex(0, 10, 0, 0).vertex(0, 0, 10, 0);
  two.vertex(0, 5, 5, 0).vertex(0, 20, 5, 0).vertex(0, 5, 20, 0);
  Bits two_and_tail = two;
  two_and_tail.put(0, 8).put(1, 8).put(2, 8);
  Bits cut = two;
  cut.vertex(0, 1, 1, 0);
  Bits starts_with_1;
  starts_with_1.vertex(1, 0, 0, 0).vertex(0, 10, 0, 0).vertex(0, 0, 10, 0);
  Bits strip = two;
  strip.vertex(1, 30, 30, 0).vertex(2, 40, 0, 0);
  Bits flag3 = two;
  flag3.vertex(3, 99, 99, 0);
  Bits first_flag3;
  first_flag3.vertex(3, 0, 0, 0);
  const std::vector<Case> cases{
      {"two triangles", two.bytes(), 2},
      {"three bytes after the last triangle", two_and_tail.bytes(), 2},
      {"last triangle cut after its first vertex", cut.bytes(), std::nullopt},
      {"first vertex flag 1", starts_with_1.bytes(), std::nullopt},
      {"strip continues with flags 1 and 2", strip.bytes(), 4},
      {"flag 3 repeats the held triangle", flag3.bytes(), 3},
      {"first vertex flag 3", first_flag3.bytes(), std::nullopt},
      {"no data", {}, 0},
  };
  for (const auto& c : cases) {
    auto t = read_free_form_triangles(c.data, kDecode8, 8, 8, 8, false);
    ASSERT_EQ(t.has_value(), c.triangles.has_value()) << c.name;
    if (t) {
      EXPECT_EQ(t->size(), *c.triangles) << c.name;
    }
  }
}

TEST(ShadingMesh, FreeFormSkipsTrianglesWithCoincidingNeighbours) {
  // Coordinates scaled so one raw unit is 0.001.
  const std::vector<float> decode{0, 255 * 0.001f, 0, 255 * 0.001f, 0, 1};
  Bits degenerate;  // a = (0, 0), b = (0.002, 0.003), c = (0.2, 0.2)
  degenerate.vertex(0, 0, 0, 0).vertex(0, 2, 3, 0).vertex(0, 200, 200, 0);
  Bits kept;  // a = (0, 0), b = (0.2, 0.2), c = (0.001, 0): a and c are not compared
  kept.vertex(0, 0, 0, 0).vertex(0, 200, 200, 0).vertex(0, 1, 0, 0);
  EXPECT_EQ(read_free_form_triangles(degenerate.bytes(), decode, 8, 8, 8, false)->size(), 0u);
  EXPECT_EQ(read_free_form_triangles(kept.bytes(), decode, 8, 8, 8, false)->size(), 1u);
}

TEST(ShadingMesh, LatticeRows) {
  Bits b;
  for (int i = 0; i < 7; ++i) b.put(i * 10, 8).put(i, 8).put(i, 8);
  auto t = read_lattice_triangles(b.bytes(), kDecode8, 8, 8, false, 3);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 4u);  // two rows of three; the seventh vertex dropped
  // (v[0][0], v[1][0], v[0][1]) then (v[1][1], v[1][0], v[0][1]).
  EXPECT_EQ((*t)[0].first.point.x, 0);
  EXPECT_EQ((*t)[0].second.point.x, 30);
  EXPECT_EQ((*t)[0].third.point.x, 10);
  EXPECT_EQ((*t)[1].first.point.x, 40);
  EXPECT_EQ(read_lattice_triangles(b.bytes(), kDecode8, 8, 8, false, 1)->size(), 0u);
}

TEST(ShadingMesh, ZeroSizesFailInsteadOfLooping) {
  Bits b;
  b.vertex(0, 0, 0, 0).vertex(0, 10, 0, 0).vertex(0, 0, 10, 0);
  EXPECT_FALSE(read_free_form_triangles(b.bytes(), kDecode8, 0, 8, 8, false));
  EXPECT_FALSE(read_free_form_triangles(b.bytes(), kDecode8, 8, 0, 8, false));
  EXPECT_FALSE(read_free_form_triangles(b.bytes(), kDecode8, 8, 8, 0, false));
  EXPECT_FALSE(read_lattice_triangles(b.bytes(), kDecode8, 8, 8, false, 0));
  EXPECT_FALSE(read_lattice_triangles(b.bytes(), kDecode8, 0, 8, false, 3));
  EXPECT_FALSE(read_coons_patch_mesh(b.bytes(), kDecode8, 0, 8, 8, false));
  EXPECT_FALSE(read_tensor_product_patch_mesh(b.bytes(), kDecode8, 8, 8, 0, false));
}

TEST(ShadingMesh, DecodeArrays) {
  Bits b;
  b.vertex(0, 0, 0, 7).vertex(0, 10, 0, 7).vertex(0, 0, 10, 7);
  const std::vector<float> four{0, 255, 0, 255};
  // Fewer than four values fail every reader.
  EXPECT_FALSE(read_free_form_triangles(b.bytes(), std::vector<float>{0, 1, 0}, 8, 8, 8, false));
  // Four values without a function: empty colour lists (nothing read for them).
  Bits no_color;
  no_color.put(0, 8).put(0, 8).put(0, 8).put(0, 8).put(10, 8).put(0, 8).put(0, 8).put(0, 8).put(10,
                                                                                                8);
  auto t = read_free_form_triangles(no_color.bytes(), four, 8, 8, 8, false);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 1u);
  EXPECT_TRUE((*t)[0].first.color.empty());
  // Four values with a function: every colour read fails, so the mesh is empty.
  EXPECT_EQ(read_free_form_triangles(b.bytes(), four, 8, 8, 8, true)->size(), 0u);
  // With a function one value t is read with the first range.
  t = read_free_form_triangles(b.bytes(), std::vector<float>{0, 255, 0, 255, 0, 2.55f}, 8, 8, 8,
                               true);
  ASSERT_TRUE(t);
  EXPECT_NEAR((*t)[0].first.color[0], 0.07f, 1e-6);
}

// A flag-0 Coons patch with points 0..11 at (i, 100 + i) and colours 10, 20, 30, 40.
Bits coons_first(int bits_per_flag = 8) {
  Bits b;
  b.put(0, bits_per_flag);
  for (int i = 0; i < 12; ++i) b.put(i, 8).put(100 + i, 8);
  for (int c = 1; c <= 4; ++c) b.put(c * 10, 8);
  return b;
}

TEST(ShadingMesh, CoonsEdgeSharing) {
  Bits b = coons_first();
  b.put(2, 8);
  for (int i = 0; i < 8; ++i) b.put(200 + i, 8).put(i, 8);
  b.put(50, 8).put(60, 8);
  auto p = read_coons_patch_mesh(b.bytes(), kDecode8, 8, 8, 8, false);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 2u);
  const CoonsPatch& second = (*p)[1];
  for (int i = 0; i < 4; ++i) EXPECT_EQ(second.points[i], (*p)[0].points[6 + i]) << i;
  EXPECT_EQ(second.points[4], (Point{200, 0}));
  EXPECT_EQ(second.colors[0][0], 30.0f);
  EXPECT_EQ(second.colors[1][0], 40.0f);
  EXPECT_EQ(second.colors[2][0], 50.0f);
  EXPECT_EQ(second.colors[3][0], 60.0f);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::optional<std::size_t> patches;
  };
  Bits first_flag_1;
  first_flag_1.put(1, 8);
  for (int i = 0; i < 8; ++i) first_flag_1.put(i, 8).put(i, 8);
  first_flag_1.put(1, 8).put(2, 8);
  Bits cut = coons_first();
  cut.put(1, 8).put(5, 8).put(5, 8);
  Bits flag4 = coons_first();
  flag4.put(4, 8).put(0, 8);
  const std::vector<Case> cases{
      {"first patch with flag 1", first_flag_1.bytes(), std::nullopt},
      {"second patch cut short", cut.bytes(), std::nullopt},
      {"flag 4 ends the mesh", flag4.bytes(), 1},
  };
  for (const auto& c : cases) {
    auto r = read_coons_patch_mesh(c.data, kDecode8, 8, 8, 8, false);
    ASSERT_EQ(r.has_value(), c.patches.has_value()) << c.name;
    if (r) {
      EXPECT_EQ(r->size(), *c.patches) << c.name;
    }
  }
}

TEST(ShadingMesh, PatchDataIsNotAligned) {
  // A 4-bit flag: the second patch's flag follows the first one's last colour
  // bit, and the two patches end exactly on a byte boundary.
  Bits b = coons_first(4);
  b.put(3, 4);
  for (int i = 0; i < 8; ++i) b.put(i, 8).put(i, 8);
  b.put(1, 8).put(2, 8);
  auto p = read_coons_patch_mesh(b.bytes(), kDecode8, 4, 8, 8, false);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 2u);
  // Flag 3: p0..p3 from the previous p9, p10, p11, p0; c0 = previous c3, c1 = previous c0.
  EXPECT_EQ((*p)[1].points[0], (Point{9, 109}));
  EXPECT_EQ((*p)[1].points[3], (Point{0, 100}));
  EXPECT_EQ((*p)[1].colors[0][0], 40.0f);
  EXPECT_EQ((*p)[1].colors[1][0], 10.0f);
}

CoonsPatch unit_coons() {
  CoonsPatch p;
  const double t = 1.0 / 3, s = 2.0 / 3;
  p.points = {Point{0, 0}, {0, t}, {0, s}, {0, 1}, {t, 1}, {s, 1},
              {1, 1},      {1, s}, {1, t}, {1, 0}, {s, 0}, {t, 0}};
  p.colors = {Components{0.0f}, Components{1.0f}, Components{2.0f}, Components{3.0f}};
  return p;
}

TEST(ShadingPatch, CoonsUnitSquareMapsParametersToPoints) {
  const CoonsPatch p = unit_coons();
  for (double u : {0.0, 0.25, 0.5, 0.9, 1.0})
    for (double v : {0.0, 0.3, 0.75, 1.0}) {
      const Point q = p.map_coordinate(u, v);
      EXPECT_NEAR(q.x, u, 1e-12) << u << "," << v;
      EXPECT_NEAR(q.y, v, 1e-12) << u << "," << v;
    }
  // The same net as a tensor-product patch with interior points on the grid.
  TensorProductPatch tp;
  std::copy(p.points.begin(), p.points.end(), tp.points.begin());
  const double t = 1.0 / 3, s = 2.0 / 3;
  tp.points[12] = {t, t};
  tp.points[13] = {t, s};
  tp.points[14] = {s, s};
  tp.points[15] = {s, t};
  const Point q = tp.map_coordinate(0.2, 0.7);
  EXPECT_NEAR(q.x, 0.2, 1e-12);
  EXPECT_NEAR(q.y, 0.7, 1e-12);
}

// A grid's points are map_coordinate's at (i, j) / (n - 1) to the bit and
// its colours the corners' bilinear blend (missing components 0), for
// either kind of patch, whatever grid a reused PatchGrid held before.
TEST(ShadingPatch, GridsHoldTheMappedPointsAndBlendedColours) {
  TensorProductPatch tp;
  for (int k = 0; k < 16; ++k)
    tp.points[k] = {std::sin(k * 1.7) * 91.3 + k * 0.37, std::cos(k * 0.9) * 57.1 - k * 1.13};
  tp.colors = {Components{0.1f, 0.7f, 0.33f}, Components{0.9f}, Components{0.25f, 0.5f, 1.0f},
               Components{0.6f, 0.05f}};
  CoonsPatch cp;
  for (int k = 0; k < 12; ++k) cp.points[k] = tp.points[k];
  cp.colors = tp.colors;
  auto check = [](const auto& patch, PatchGrid& g, int asked) {
    SCOPED_TRACE(asked);
    patch.make_grid(g, asked);
    const int n = std::clamp(asked, 2, kPatchGrid);
    ASSERT_EQ(g.n, n);
    ASSERT_EQ(g.components, 3u);
    const double step = 1.0 / (n - 1);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double u = i * step, v = j * step;
        const Point q = patch.map_coordinate(u, v);
        ASSERT_EQ(g.points[i][j].x, q.x) << i << "," << j;
        ASSERT_EQ(g.points[i][j].y, q.y) << i << "," << j;
        for (std::size_t k = 0; k < 3; ++k) {
          auto at = [&](int c) {
            return k < patch.colors[c].size() ? double(patch.colors[c][k]) : 0.0;
          };
          const float want = static_cast<float>(at(0) * (1 - u) * (1 - v) + at(3) * u * (1 - v) +
                                                at(2) * u * v + at(1) * (1 - u) * v);
          ASSERT_EQ(g.color(i, j)[k], want) << i << "," << j << "," << k;
        }
      }
  };
  PatchGrid g;
  for (int asked : {7, 20, 2, 7, 30, 3}) {
    check(tp, g, asked);
    check(cp, g, asked);
  }
}

TEST(ShadingPatch, TessellationGives722TrianglesPerPatch) {
  const CoonsPatch p = unit_coons();
  std::vector<Triangle> out;
  for (int i = 0; i < 3; ++i) p.to_triangles(out);
  ASSERT_EQ(out.size(), 3 * kTrianglesPerPatch);
  EXPECT_EQ(kTrianglesPerPatch, 722u);
  // First triangle: g[0][0], g[1][0], g[0][1], enlarged by 2.5 % about its centroid.
  const Triangle& t = out[0];
  EXPECT_EQ(t.first.color[0], 0.0f);
  EXPECT_FLOAT_EQ(t.second.color[0], 3.0f / 19);  // c3 weighted by u = 1/19
  EXPECT_FLOAT_EQ(t.third.color[0], 1.0f / 19);   // c1 weighted by v = 1/19
  const double h = 1.0 / 19, cx = h / 3, cy = h / 3;
  EXPECT_NEAR(t.first.point.x, cx + 1.025 * (0 - cx), 1e-12);
  EXPECT_NEAR(t.second.point.x, cx + 1.025 * (h - cx), 1e-12);
  EXPECT_NEAR(t.third.point.y, cy + 1.025 * (h - cy), 1e-12);
  // The second patch's triangles follow all of the first's.
  EXPECT_EQ(out[722].first.point, out[0].first.point);
}

TEST(ShadingPatch, TriangleInterpolation) {
  const Triangle t =
      Triangle::create({Components{0.0f, 1.0f}, {0, 0}, 0}, {Components{3.0f, 1.0f}, {3, 0}, 0},
                       {Components{6.0f, 1.0f, 9.0f}, {0, 3}, 0});
  struct Case {
    Point p;
    float c0;
  };
  for (const Case& c : {Case{{0, 0}, 0.0f}, Case{{1, 1}, 3.0f}, Case{{3, 0}, 3.0f},
                        Case{{-3, 0}, -3.0f}}) {  // outside: extrapolates
    const Components r = t.interpolate(c.p);
    ASSERT_EQ(r.size(), 2u);  // lists of lengths 2, 2, 3
    EXPECT_NEAR(r[0], c.c0, 1e-5) << c.p.x << "," << c.p.y;
    EXPECT_NEAR(r[1], 1.0f, 1e-6);
  }
}

}  // namespace
}  // namespace pdf_interpret::shading
