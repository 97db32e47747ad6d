// Coverage masks against filled paths: a line of constructed glyphs drawn
// both ways at fractional positions agrees within anti-aliasing; placement
// keys and the road choice; masks kept by the document.
#include "pdf-render/glyph_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace pdf_render::glyphs {
namespace {

using support::Affine;
using support::BezPath;

// A ring-shaped "o" and a slanted bar, in 1000-unit glyph space.
BezPath glyph_o() {
  BezPath p;
  auto ellipse = [&p](double cx, double cy, double rx, double ry, bool cw) {
    const double k = 0.5523;
    double s = cw ? -1 : 1;
    p.move_to({cx + rx, cy});
    p.curve_to({cx + rx, cy + s * k * ry}, {cx + k * rx, cy + s * ry}, {cx, cy + s * ry});
    p.curve_to({cx - k * rx, cy + s * ry}, {cx - rx, cy + s * k * ry}, {cx - rx, cy});
    p.curve_to({cx - rx, cy - s * k * ry}, {cx - k * rx, cy - s * ry}, {cx, cy - s * ry});
    p.curve_to({cx + k * rx, cy - s * ry}, {cx + rx, cy - s * k * ry}, {cx + rx, cy});
    p.close_path();
  };
  ellipse(300, 250, 260, 260, false);
  ellipse(300, 250, 170, 190, true);
  return p;
}

BezPath glyph_slash() {
  BezPath p;
  p.move_to({50, 0});
  p.line_to({170, 0});
  p.quad_to({400, 300}, {520, 700});
  p.line_to({400, 700});
  p.close_path();
  return p;
}

struct RoadDiff {
  int worst = 0;
  double mean = 0;  // per inked pixel
  long long inked = 0;
};

// A line of 24 glyphs (12-point text at 2 px a point, slanted, baseline
// creeping) drawn through masks and as paths.
RoadDiff compare_roads(double x, double step, double y, double rise) {
  GlyphCache cache;
  raster::RenderContext by_mask(400, 60), by_path(400, 60);
  for (auto* c : {&by_mask, &by_path}) c->set_paint(raster::SolidPaint{{0, 0, 0, 1}});
  const BezPath shapes[2] = {glyph_o(), glyph_slash()};
  for (int i = 0; i < 24; ++i) {
    const int g = i % 2;
    const GlyphKey key{std::uint64_t(g + 1), 7};
    const Outline& o = cache.outline(key, [&] { return shapes[g]; });
    const Affine device{{0.024, 0, 0.003, -0.024, x + step * i, y + rise * i}};
    auto placement = place_mask(key, o, device);
    EXPECT_TRUE(placement);
    if (!placement) continue;
    if (auto m = cache.mask(*placement, o)) by_mask.fill_coverage(m, placement->x, placement->y);
    by_path.set_transform(device);
    by_path.fill_path(o.path);
  }
  EXPECT_EQ(cache.outline_builds(), 2u);
  raster::Pixmap a = by_mask.finish(), b = by_path.finish();
  RoadDiff r;
  long long sum = 0;
  for (std::size_t i = 3; i < a.data().size(); i += 4) {
    const int d = std::abs(int(a.data()[i]) - int(b.data()[i]));
    r.worst = std::max(r.worst, d);
    sum += d;
    r.inked += b.data()[i] > 0;
  }
  r.mean = r.inked ? double(sum) / double(r.inked) : 0;
  return r;
}

TEST(GlyphMasks, AgreeWithFilledPathsWithinAntiAliasing) {
  // On the quarter-pixel grid both roads rasterise the same geometry, the
  // path filler sampling rows that hold a vertex more coarsely.
  RoadDiff aligned = compare_roads(3.25, 15.75, 40.5, 0.25);
  ASSERT_GT(aligned.inked, 1000);
  EXPECT_LE(aligned.worst, 20);
  EXPECT_LT(aligned.mean, 2.0);
  // Anywhere else a glyph moves by at most 1/8 pixel on each axis.
  RoadDiff any = compare_roads(3.3, 15.71, 40.37, 0.13);
  ASSERT_GT(any.inked, 1000);
  EXPECT_LE(any.worst, 80);
  EXPECT_LT(any.mean, 12.0);
}

TEST(GlyphMasks, KeysQuantiseTheSubpixelOffset) {
  const Outline o{glyph_slash(), glyph_slash().control_box()};
  const GlyphKey k{1, 2};
  struct Row {
    double e;
    std::int32_t x;
    std::uint8_t fx;
  };
  const Row rows[] = {{10.0, 10, 0}, {10.1, 10, 0}, {10.13, 10, 1}, {10.5, 10, 2},
                      {10.9, 11, 0}, {-0.3, -1, 3}, {-0.05, 0, 0}};
  for (const auto& r : rows) {
    auto p = place_mask(k, o, Affine{{0.02, 0, 0, -0.02, r.e, 5}});
    ASSERT_TRUE(p) << r.e;
    EXPECT_EQ(p->x, r.x) << r.e;
    EXPECT_EQ(p->key.fx, r.fx) << r.e;
  }
  GlyphCache cache;
  auto p1 = place_mask(k, o, Affine{{0.02, 0, 0, -0.02, 10.0, 5}});
  auto p2 = place_mask(k, o, Affine{{0.02, 0, 0, -0.02, 30.05, 9}});
  cache.mask(*p1, o);
  cache.mask(*p2, o);
  EXPECT_EQ(cache.mask_builds(), 1u) << "same scale and quarter: one mask";
}

TEST(GlyphMasks, LargeOrUnplaceableGlyphsTakeThePathRoad) {
  const Outline o{glyph_o(), glyph_o().control_box()};
  const GlyphKey k{1, 2};
  EXPECT_TRUE(place_mask(k, o, Affine{{0.4, 0, 0, -0.4, 0, 0}}));   // 224 px
  EXPECT_FALSE(place_mask(k, o, Affine{{0.5, 0, 0, -0.5, 0, 0}}));  // 280 px
  EXPECT_FALSE(place_mask(k, o, Affine{{NAN, 0, 0, 1, 0, 0}}));
  EXPECT_FALSE(place_mask(k, o, Affine{{0.01, 0, 0, 0.01, 1e9, 0}}));
}

TEST(GlyphMasks, DocumentMasksOutliveARenderWithinTheirBudget) {
  const Outline o{glyph_o(), glyph_o().control_box()};
  auto font = std::make_shared<int>(7);
  const std::weak_ptr<int> alive = font;
  const GlyphKey key{reinterpret_cast<std::uintptr_t>(font.get()), 3};
  // About 15 × 15 pixels a mask, a few hundred bytes: a budget of a few dozen.
  auto shared = std::make_shared<DocumentGlyphs>(24 * 1024);
  auto placed = [&](double scale, double x) {
    return *place_mask(key, o, Affine{{scale, 0, 0, -scale, x, 20}});
  };
  {
    GlyphCache first;
    first.share(shared);
    EXPECT_TRUE(first.mask(placed(0.025, 10), o, font));
    EXPECT_EQ(first.mask_builds(), 1u);
  }
  GlyphCache second;
  second.share(shared);
  EXPECT_TRUE(second.find_mask(placed(0.025, 30).key, font.get())) << "kept across renders";
  EXPECT_FALSE(second.find_mask(placed(0.025, 30.5).key, font.get())) << "another quarter";
  EXPECT_FALSE(second.find_mask(placed(0.025, 30).key, nullptr)) << "unowned keys stay local";
  font.reset();
  EXPECT_FALSE(alive.expired()) << "a kept mask keeps its font's address taken";
  // Many sizes later the first masks are gone, and the font with them.
  for (int i = 0; i < 200; ++i) {
    auto other = std::make_shared<int>(i);
    const GlyphKey k{reinterpret_cast<std::uintptr_t>(other.get()), 1};
    second.mask(*place_mask(k, o, Affine{{0.025, 0, 0, -0.025, 5, 20}}), o, other);
    EXPECT_LE(shared->bytes(), 24u * 1024);
  }
  EXPECT_TRUE(alive.expired());
  // Two renders on two threads share one set of masks.
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      GlyphCache c;
      c.share(shared);
      auto owner = std::make_shared<int>(0);
      for (int i = 0; i < 300; ++i) {
        const GlyphKey k{std::uint64_t(i % 40), 9};
        c.mask(*place_mask(k, o, Affine{{0.02, 0, 0, -0.02, 0.25 * (i % 4), 20}}), o, owner);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(shared->bytes(), 24u * 1024);
}

}  // namespace
}  // namespace pdf_render::glyphs
