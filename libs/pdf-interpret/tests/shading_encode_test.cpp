// Per-pixel evaluation of encoded shadings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "pdf-interpret/encode.hpp"
#include "pdf_fixture.hpp"
#include "support/log.hpp"
#include "support/tests/cpu_clock.hpp"

namespace pdf_interpret::encode {
namespace {

using shading::Components;
using support::Affine;
using support::Point;

// t → t on [0, 1]: a DeviceGray shading shows its parameter as the grey level.
ShadingFunction identity_fn() {
  testing::Objects objects;
  auto f =
      function::Function::create(objects.parse("<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>"));
  EXPECT_TRUE(f);
  return ShadingFunction{ShadingFunction::Single{*f}};
}

// (x, y) → x, for function-based shadings.
ShadingFunction first_input_fn() {
  testing::Objects objects;
  auto f = function::Function::create(
      objects.stream("<</FunctionType 4/Domain[0 1 0 1]/Range[0 1]>>", "{pop}"));
  EXPECT_TRUE(f);
  return ShadingFunction{ShadingFunction::Single{*f}};
}

float grey(float t) { return std::floor(t * 255 + 0.5f) / 255; }

const Rgba kBackground{0.2f, 0.4f, 0.6f, 1.0f};

shading::Shading make_shading(shading::ShadingType type,
                              color::ColorSpace cs = color::ColorSpace::device_gray()) {
  return shading::Shading{Components{0.2f},
                          {},
                          std::make_shared<const shading::ShadingType>(std::move(type)),
                          std::move(cs),
                          std::nullopt};
}

std::optional<Rgba> eval_at(const EncodedShadingPattern& e, Point device) {
  return e.eval_device(device);
}

// The grey of `t` at `device` through an identity ramp; with no `t`, the background.
void expect_grey(const EncodedShadingPattern& e, Point device, std::optional<float> t,
                 const char* name) {
  auto rgba = eval_at(e, device);
  ASSERT_TRUE(rgba) << name;
  if (t)
    EXPECT_EQ(*rgba, (Rgba{grey(*t), grey(*t), grey(*t), 1})) << name;
  else
    EXPECT_EQ(*rgba, e.background) << name;
}

const DeviceArea kPage{0, 0, 200, 200};

TEST(ShadingEncode, AxialExtend) {
  struct Case {
    const char* name;
    std::array<float, 4> coords;
    std::array<bool, 2> extend;
    Point at;
    std::optional<float> t;  // nothing: the background
  };
  const Case cases[]{
      {"middle", {0, 0, 100, 0}, {false, false}, {50, 7}, 0.5f},
      {"before the start", {0, 0, 100, 0}, {false, false}, {-1, 0}, std::nullopt},
      {"before the start, extended", {0, 0, 100, 0}, {true, false}, {-1, 0}, 0.0f},
      {"after the end", {0, 0, 100, 0}, {true, false}, {150, 0}, std::nullopt},
      {"after the end, extended", {0, 0, 100, 0}, {false, true}, {150, 0}, 1.0f},
      {"vertical axis", {0, 0, 0, 100}, {false, false}, {30, 25}, 0.25f},
  };
  for (const Case& c : cases) {
    shading::RadialAxial ra{identity_fn(),
                            {c.coords[0], c.coords[1], c.coords[2], c.coords[3], 0, 0},
                            {0, 1},
                            c.extend,
                            true};
    const auto s = make_shading({ra});
    expect_grey(encode_shading(s, Affine::identity(), 1.0f, kPage), c.at, c.t, c.name);
  }
  // The axis frame maps (0, 50) of a vertical axis to (0.5, 0).
  shading::RadialAxial vertical{identity_fn(), {0, 0, 0, 100, 0, 0}, {0, 1}, {false, false}, true};
  const Point q = encode_axial_shading(vertical).second.apply({0, 50});
  EXPECT_DOUBLE_EQ(q.x, 0.5);
  EXPECT_DOUBLE_EQ(q.y, 0.0);
}

TEST(ShadingEncode, AxialDomainAndPatternMatrix) {
  // Domain [0.2 0.6]: t = 0.5 evaluates the function at 0.4. The pattern
  // matrix scales by 2, so device x = 100 is shading x = 50.
  shading::RadialAxial ra{identity_fn(), {0, 0, 100, 0, 0, 0}, {0.2f, 0.6f}, {false, false}, true};
  const auto e = encode_shading(make_shading({ra}), Affine::scale(2, 2), 1.0f, kPage);
  EXPECT_EQ(eval_at(e, {100, 0}), (Rgba{grey(0.4f), grey(0.4f), grey(0.4f), 1}));
}

TEST(ShadingEncode, RadialRoots) {
  struct Case {
    const char* name;
    std::array<float, 6> coords;
    std::array<bool, 2> extend;
    Point at;
    std::optional<float> t;
  };
  const Case cases[]{
      {"concentric, inside", {0, 0, 0, 0, 0, 10}, {false, false}, {3, 4}, 0.5f},
      {"concentric, outside", {0, 0, 0, 0, 0, 10}, {false, false}, {20, 0}, std::nullopt},
      {"concentric, outside, extended", {0, 0, 0, 0, 0, 10}, {false, true}, {0, 20}, 1.0f},
      {"linear case (A = 0)", {0, 0, 0, 10, 0, 10}, {false, false}, {5, 0}, 0.25f},
      // Roots 3 (radius -10, refused) and -1 (radius 10).
      {"shrinking, negative root, extended", {0, 0, 5, 0, 0, 0}, {true, false}, {10, 0}, 0.0f},
      {"shrinking, negative root", {0, 0, 5, 0, 0, 0}, {false, false}, {10, 0}, std::nullopt},
      {"no real root", {0, 0, 1, 100, 0, 1}, {false, false}, {50, 30}, std::nullopt},
      {"moved centre", {10, 10, 0, 10, 10, 10}, {false, false}, {10, 15}, 0.5f},
  };
  for (const Case& c : cases) {
    shading::RadialAxial ra{identity_fn(), c.coords, {0, 1}, c.extend, false};
    expect_grey(encode_shading(make_shading({ra}), Affine::identity(), 1.0f, kPage), c.at, c.t,
                c.name);
  }
}

TEST(ShadingEncode, FunctionBasedInverse) {
  struct Case {
    const char* name;
    Affine shading_matrix;
    Affine pattern;
    Point at;
    std::optional<float> value;
  };
  const Case cases[]{
      {"inside", Affine::identity(), Affine::identity(), {0.25, 0.5}, 0.25f},
      {"upper x bound is exclusive",
       Affine::identity(),
       Affine::identity(),
       {1, 0.5},
       std::nullopt},
      {"upper y bound is exclusive",
       Affine::identity(),
       Affine::identity(),
       {0.5, 1},
       std::nullopt},
      {"lower bound is inclusive", Affine::identity(), Affine::identity(), {0, 0}, 0.0f},
      // Matrix first, then the pattern: device (60, 50) is domain (0.5, 0.5).
      {"matrix then pattern", Affine::scale(100, 100), Affine::translate(10, 0), {60, 50}, 0.5f},
      {"outside after mapping",
       Affine::scale(100, 100),
       Affine::translate(10, 0),
       {5, 50},
       std::nullopt},
  };
  for (const Case& c : cases) {
    shading::FunctionBased fb{first_input_fn(), {0, 1, 0, 1}, c.shading_matrix};
    expect_grey(encode_shading(make_shading({fb}), c.pattern, 1.0f, kPage), c.at, c.value, c.name);
  }
  // A matrix that cannot be inverted paints nothing.
  shading::FunctionBased flat{first_input_fn(), {0, 1, 0, 1}, Affine::scale(0, 1)};
  const auto e = encode_shading(make_shading({flat}), Affine::identity(), 1.0f, kPage);
  EXPECT_EQ(eval_at(e, {0.5, 0.5}), (Rgba{0, 0, 0, 0}));
}

shading::Triangle triangle(Point a, Point b, Point c, float value) {
  return shading::Triangle::create({Components{value}, a, 0}, {Components{value}, b, 0},
                                   {Components{value}, c, 0});
}

TEST(ShadingEncode, SampledTriangleCoverage) {
  const std::vector<shading::Triangle> one{triangle({0, 0}, {10, 0}, {0, 10}, 0.5f)};
  const Samples s = sample_triangles(one, Affine::identity(), kPage);
  struct Case {
    std::int32_t x, y;
    bool covered;
  };
  for (const Case& c : {Case{0, 0, true}, Case{9, 0, true}, Case{10, 0, false}, Case{5, 5, true},
                        Case{6, 5, false}, Case{0, 9, true}, Case{-1, 0, false}})
    EXPECT_EQ(s.get(c.x, c.y).has_value(), c.covered) << c.x << "," << c.y;
  // The reverse winding covers the interior too; its edges, where an edge
  // function is +0 against negative ones, are left out.
  const std::vector<shading::Triangle> reversed{triangle({0, 0}, {0, 10}, {10, 0}, 0.5f)};
  const Samples r = sample_triangles(reversed, Affine::identity(), kPage);
  EXPECT_TRUE(r.get(2, 3));
  EXPECT_FALSE(r.get(5, 5));
  // In an overlap the later triangle wins.
  const std::vector<shading::Triangle> two{triangle({0, 0}, {10, 0}, {0, 10}, 0.25f),
                                           triangle({0, 0}, {20, 0}, {0, 20}, 0.75f)};
  const Samples overlap = sample_triangles(two, Affine::identity(), kPage);
  EXPECT_EQ((*overlap.get(1, 1))[0], 0.75f);
  // A triangle of no area has no colour to give the pixels on its line.
  const std::vector<shading::Triangle> flat{triangle({0, 0}, {10, 0}, {0, 10}, 0.25f),
                                            triangle({0, 0}, {8, 8}, {4, 4}, 0.75f)};
  const Samples line = sample_triangles(flat, Affine::identity(), kPage);
  EXPECT_EQ((*line.get(2, 2))[0], 0.25f);
  // The colour varies across a triangle as its vertices' do.
  const std::vector<shading::Triangle> ramp{
      shading::Triangle::create({Components{0.0f}, {0, 0}, 0}, {Components{1.0f}, {10, 0}, 0},
                                {Components{0.0f}, {0, 10}, 0})};
  EXPECT_FLOAT_EQ((*sample_triangles(ramp, Affine::identity(), kPage).get(5, 2))[0], 0.5f);
}

// Whatever rows and columns the sampler skips, it covers exactly the pixels
// of the triangle's box, [floor, ceil) each way, whose edge test passes, with
// the same weights and values, whatever the count of components: tiny
// cells, vertices on whole rows and columns, level edges, slivers, wide
// triangles, edges through pixel positions and triangles far off the origin.
TEST(ShadingEncode, SampledTrianglesMatchEveryPixelTested) {
  std::vector<std::array<Point, 3>> cases{
      {Point{2.5, 2.25}, Point{3.1, 2.9}, Point{2.2, 2.95}},     // no whole row inside
      {Point{4, 4}, Point{5, 4}, Point{4, 5}},                   // vertices on pixels
      {Point{1, 1.5}, Point{9, 1.5}, Point{5, 3}},               // level top edge
      {Point{0.5, 0.5}, Point{30.5, 1.5}, Point{15.25, 20.75}},  // wide, crossings used
      {Point{3, 0}, Point{3.2, 25}, Point{3.1, 12}},             // sliver
      {Point{-3.5, -2}, Point{40, 1}, Point{-1, 30}},            // clipped by the area
      {Point{2e9, 1}, Point{-2e9, 2}, Point{0, 40}},             // far off the origin
      {Point{2, 2}, Point{20, 20}, Point{2, 20}},                // edges through pixels
      {Point{27, 3}, Point{5, 3}, Point{16, 29}},                // wide rows, zeros at ends
  };
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / double(1 << 24);
  };
  for (int i = 0; i < 400; ++i) {
    const double x = next() * 30, y = next() * 30, size = i % 2 ? 3.0 : 0.4 + 2 * next();
    cases.push_back({Point{x, y}, Point{x + size * next(), y + size * next()},
                     Point{x - size * next(), y + size * next()}});
  }
  // Large ones on whole and half pixels: rows tested at their ends only,
  // with edges through pixel positions (exact zeros) there.
  for (int i = 0; i < 200; ++i) {
    auto at = [&] { return std::floor(next() * 64) / 2; };
    cases.push_back({Point{at(), at()}, Point{at(), at()}, Point{at(), at()}});
  }
  // Vertex colours; a first triangle outside the area with `lead`
  // components sets how many each sample holds, the missing ones 0.
  struct Colours {
    std::size_t lead;
    Components c0, c1, c2;
  };
  const std::vector<Colours> colours{
      {0, {0.0f}, {1.0f}, {0.25f}},
      {0, {0.0f, 0.5f}, {1.0f, 0.25f}, {0.25f, 0.75f}},
      {0, {0.1f, 0.2f, 0.3f}, {0.9f, 0.6f, 0.0f}, {0.5f, 1.0f, 0.7f}},
      {0, {0.1f, 0.2f, 0.3f, 0.4f}, {0.9f, 0.6f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.7f, 0.3f}},
      {0, {0, 0.2f, 0.4f, 0.6f, 0.8f}, {1, 0.8f, 0.6f, 0.4f, 0.2f}, {0.5f, 0.5f, 0, 1, 0.3f}},
      {3, {0.0f, 0.5f}, {1.0f, 0.25f}, {0.25f, 0.75f}},
      {4, {0.1f, 0.2f, 0.3f}, {0.9f, 0.6f, 0.0f}, {0.5f, 1.0f, 0.7f}},
  };
  const DeviceArea area{0, 0, 32, 32};
  for (const Colours& c : colours)
    for (const auto& [p0, p1, p2] : cases) {
      std::vector<shading::Triangle> one;
      if (c.lead) {
        const Components lead(c.lead, 0.5f);
        one.push_back(shading::Triangle::create({lead, {-9, -9}, 0}, {lead, {-8, -9}, 0},
                                                {lead, {-9, -8}, 0}));
      }
      one.push_back(shading::Triangle::create({c.c0, p0, 0}, {c.c1, p1, 0}, {c.c2, p2, 0}));
      const Samples s = sample_triangles(one, Affine::identity(), area);
      const std::size_t n = c.lead ? c.lead : c.c0.size();
      ASSERT_EQ(s.components(), n);
      const double x1 = p1.x - p0.x, y1 = p1.y - p0.y, x2 = p2.x - p0.x, y2 = p2.y - p0.y;
      const double det = x1 * y2 - x2 * y1;
      const double left = std::floor(std::min({p0.x, p1.x, p2.x})),
                   right = std::ceil(std::max({p0.x, p1.x, p2.x})),
                   top = std::floor(std::min({p0.y, p1.y, p2.y})),
                   bottom = std::ceil(std::max({p0.y, p1.y, p2.y}));
      for (std::int32_t y = area.y0; y < area.y1; ++y)
        for (std::int32_t x = area.x0; x < area.x1; ++x) {
          const double fx = x, fy = y;
          const double e0 = (fy - p1.y) * (p2.x - p1.x) - (fx - p1.x) * (p2.y - p1.y);
          const double e1 = (fy - p0.y) * (p1.x - p0.x) - (fx - p0.x) * (p1.y - p0.y);
          const double e2 = (fy - p2.y) * (p0.x - p2.x) - (fx - p2.x) * (p0.y - p2.y);
          const bool inside = fx >= left && fx < right && fy >= top && fy < bottom &&
                              std::signbit(e1) == std::signbit(e0) &&
                              std::signbit(e2) == std::signbit(e0);
          const auto got = s.get(x, y);
          ASSERT_EQ(got.has_value(), inside) << p0.x << "," << p0.y << " at " << x << "," << y;
          if (!inside) continue;
          const double rx = fx - p0.x, ry = fy - p0.y;
          const double beta = (rx * y2 - ry * x2) / det, gamma = (ry * x1 - rx * y1) / det;
          const float a = static_cast<float>(1.0 - beta - gamma), b = static_cast<float>(beta),
                      g = static_cast<float>(gamma);
          for (std::size_t k = 0; k < n; ++k) {
            const float want = k < c.c0.size() ? (c.c0[k] * a + c.c1[k] * b) + c.c2[k] * g : 0.0f;
            ASSERT_EQ((*got)[k], want) << x << "," << y << " component " << k << " of " << n;
          }
        }
    }
}

TEST(ShadingEncode, SampledLookupRoundsHalvesAwayFromZero) {
  const std::vector<shading::Triangle> one{triangle({-10, -10}, {10, -10}, {-10, 10}, 0.5f),
                                           triangle({10, 10}, {10, -10}, {-10, 10}, 0.5f)};
  auto s = sample_triangles(one, Affine::identity(), DeviceArea{-10, -10, 10, 10});
  // Mark two pixels so the lookup is visible.
  s.set(3, 3, Components{1.0f});
  s.set(-3, 0, Components{0.0f});
  const EncodedShadingType t{EncodedSampled{std::nullopt, std::move(s)}};
  const auto gray = color::ColorSpace::device_gray();
  EXPECT_EQ(t.eval(kBackground, gray, {2.5, 3.49}), (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(t.eval(kBackground, gray, {-2.5, 0}), (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(t.eval(kBackground, gray, {50, 50}), kBackground);
  EXPECT_EQ(t.eval(kBackground, gray, {std::nan(""), 0}),
            (Rgba{grey(0.5f), grey(0.5f), grey(0.5f), 1}));
}

TEST(ShadingEncode, MeshFarBeyondThePageCostsNoMoreThanThePage) {
  // Triangles of a billion units and a patch scaled a million times: sampling
  // is limited to the 200 × 200 device area, and the buffer is that size.
  const std::vector<shading::Triangle> huge{
      triangle({-1e9, -1e9}, {1e9, -1e9}, {-1e9, 1e9}, 0.5f),
      triangle({1e9, 1e9}, {1e9, -1e9}, {-1e9, 1e9}, 0.5f),
      triangle({0, 0}, {std::numeric_limits<double>::infinity(), 0}, {0, 1}, 0.5f),
      triangle({std::nan(""), 0}, {1, 0}, {0, 1}, 0.5f)};
  const auto start = support::testing::ThreadCpuClock::now();
  const auto s = make_shading({shading::TriangleMesh{huge, std::nullopt}});
  const auto e = encode_shading(s, Affine::identity(), 1.0f, kPage);
  const auto& sampled = std::get<EncodedSampled>(e.shading_type.v);
  EXPECT_EQ(sampled.samples.covered_count(), 200u * 200u);

  shading::CoonsPatch patch;
  for (int i = 0; i < 12; ++i)
    patch.points[i] = {static_cast<double>(i % 4), static_cast<double>(i / 4)};
  patch.colors = {Components{0.0f}, Components{1.0f}, Components{0.0f}, Components{1.0f}};
  const auto patches = make_shading({shading::CoonsPatchMesh{{patch, patch}, std::nullopt}});
  const auto pe = encode_shading(patches, Affine::scale(1e6, 1e6), 1.0f, kPage);
  EXPECT_EQ(std::get<EncodedSampled>(pe.shading_type.v).samples.area().width(), 200);
  EXPECT_LT(support::testing::ThreadCpuClock::now() - start, std::chrono::seconds(5));

  // A device area whose dense buffer would pass the bound is not sampled.
  support::log::CaptureSink sink;
  const auto too_big = encode_shading(s, Affine::identity(), 1.0f, DeviceArea{0, 0, 32767, 32767});
  EXPECT_EQ(std::get<EncodedSampled>(too_big.shading_type.v).samples.covered_count(), 0u);
  EXPECT_TRUE(sink.contains(support::log::Level::Warn, "too large to sample"));
  // A band of it neither: the bound is the whole area's.
  const DeviceArea band{0, 0, 32767, 16};
  const auto too_big_band =
      encode_shading(s, Affine::identity(), 1.0f, DeviceArea{0, 0, 32767, 32767}, &band);
  EXPECT_EQ(std::get<EncodedSampled>(too_big_band.shading_type.v).samples.covered_count(), 0u);
}

// Patch meshes pass over the cells that reach no pixel before making their
// triangles: what they sample is what their triangles sample, for patches
// far below a pixel, about one, and larger, on and off whole pixels.
TEST(ShadingEncode, PatchMeshesSampleAsTheirTriangles) {
  std::uint32_t seed = 777;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / double(1 << 24);
  };
  shading::TensorProductPatch big;
  for (int i = 0; i < 16; ++i) big.points[i] = {10.0 + 25 * (i % 4), 12.0 + 24 * (i / 4)};
  big.colors = {Components{0.0f, 1.0f}, Components{1.0f, 0.5f}, Components{0.3f, 0.0f},
                Components{0.7f, 0.2f}};
  // Cells half a pixel wide and three tall whose edges pass just right of
  // whole columns and just below whole rows: only enlarged do they reach them.
  shading::TensorProductPatch grazing;
  static constexpr int kNet[4][4] = {{0, 1, 2, 3}, {11, 12, 13, 4}, {10, 15, 14, 5}, {9, 8, 7, 6}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      grazing.points[kNet[i][j]] = {10.004 + 9.5 * i / 3, 20.004 + 57.0 * j / 3};
  grazing.colors = big.colors;
  std::vector<shading::TensorProductPatch> tensors{big, grazing};
  std::vector<shading::CoonsPatch> coons;
  coons.push_back(shading::CoonsPatch{big.colors, {}});
  for (int i = 0; i < 12; ++i) coons.back().points[i] = grazing.points[i];
  for (int k = 0; k < 60; ++k) {
    const double size = k % 3 == 0 ? 0.3 : k % 3 == 1 ? 1.2 : 6.0;
    const double x = 5 + next() * 100, y = 5 + next() * 100;
    shading::TensorProductPatch t;
    for (int i = 0; i < 16; ++i)
      t.points[i] = {x + size * ((i % 4) / 3.0 + 0.2 * next()),
                     y + size * ((i / 4) / 3.0 + 0.2 * next())};
    t.colors = big.colors;
    tensors.push_back(t);
    shading::CoonsPatch c;
    for (int i = 0; i < 12; ++i) c.points[i] = t.points[i];
    c.colors = big.colors;
    coons.push_back(c);
  }
  coons.push_back(shading::CoonsPatch{big.colors, {}});
  for (int i = 0; i < 12; ++i) coons.back().points[i] = big.points[i];
  const DeviceArea area{0, 0, 128, 128};
  for (const Affine& m : {Affine::identity(), Affine{{1, 0, 0, 1, 0.5, 0.25}},
                          Affine{{0.9, 0.2, -0.1, 1.05, 2.3, -1.7}}}) {
    auto check = [&](const shading::Shading& s, const std::vector<shading::Triangle>& triangles) {
      const auto e = encode_shading(s, m, 1.0f, area);
      const Samples& got = std::get<EncodedSampled>(e.shading_type.v).samples;
      const Samples want = sample_triangles(triangles, m, area);
      ASSERT_GT(want.covered_count(), 1000u);
      ASSERT_EQ(got.covered_count(), want.covered_count());
      for (std::int32_t y = area.y0; y < area.y1; ++y)
        for (std::int32_t x = area.x0; x < area.x1; ++x) {
          const auto a = got.get(x, y), b = want.get(x, y);
          ASSERT_EQ(a.has_value(), b.has_value()) << x << "," << y;
          if (a) {
            ASSERT_TRUE(std::equal(a->begin(), a->end(), b->begin(), b->end())) << x << "," << y;
          }
        }
    };
    std::vector<shading::Triangle> triangles;
    for (const auto& t : tensors) t.to_triangles(triangles);
    check(make_shading({shading::TensorProductPatchMesh{tensors, std::nullopt}}), triangles);
    triangles.clear();
    for (const auto& c : coons) c.to_triangles(triangles);
    check(make_shading({shading::CoonsPatchMesh{coons, std::nullopt}}), triangles);
  }
}

TEST(ShadingEncode, MeshBandsSampleAsTheWhole) {
  // Curved, overlapping Coons patches, a tensor patch and triangles under a
  // skewing matrix: each band of rows sampled alone holds what the whole
  // area holds in those rows.
  shading::CoonsPatch coons;
  const Point ring[12] = {{20, 20},   {-20, 60},  {-20, 100}, {20, 140}, {60, 190},  {100, 190},
                          {140, 140}, {180, 100}, {180, 60},  {140, 20}, {100, -30}, {60, -30}};
  for (int i = 0; i < 12; ++i) coons.points[i] = ring[i];
  coons.colors = {Components{0.0f}, Components{1.0f}, Components{0.3f}, Components{0.7f}};
  shading::CoonsPatch shifted = coons;
  for (Point& q : shifted.points) q = {q.x * 0.5 + 40, q.y * 0.7 + 30};
  shifted.colors = {Components{0.9f}, Components{0.1f}, Components{0.5f}, Components{0.2f}};
  shading::TensorProductPatch tensor;
  for (int i = 0; i < 16; ++i)
    tensor.points[i] = {30.0 + 40 * (i % 4) + (i % 3) * 25, 20.0 + 45 * (i / 4) - (i % 5) * 20};
  tensor.colors = coons.colors;
  const std::vector<shading::Triangle> triangles{triangle({5, 5}, {150, 40}, {40, 160}, 0.25f),
                                                 triangle({190, 10}, {100, 195}, {10, 100}, 0.75f)};
  const shading::Shading shadings[] = {
      make_shading({shading::CoonsPatchMesh{{coons, shifted}, std::nullopt}}),
      make_shading({shading::TensorProductPatchMesh{{tensor}, std::nullopt}}),
      make_shading({shading::TriangleMesh{triangles, std::nullopt}})};
  const Affine m{{0.8, 0.3, -0.2, 0.9, 30, 5}};
  for (const auto& s : shadings) {
    // Nothing is sampled outside the mesh's reach, which paints then cut to.
    const DeviceArea wide{-300, -300, 500, 500};
    const auto unbounded = encode_shading(s, m, 1.0f, wide);
    const Samples& everywhere = std::get<EncodedSampled>(unbounded.shading_type.v).samples;
    const auto reach = mesh_reach(s, m);
    ASSERT_TRUE(reach);
    EXPECT_LT(reach->width() * reach->height(), wide.width() * wide.height());
    std::size_t inside = 0;
    for (std::int32_t y = wide.y0; y < wide.y1; ++y)
      for (std::int32_t x = wide.x0; x < wide.x1; ++x) {
        if (!everywhere.get(x, y)) continue;
        ++inside;
        ASSERT_TRUE(x >= reach->x0 && x < reach->x1 && y >= reach->y0 && y < reach->y1)
            << x << "," << y;
      }
    EXPECT_EQ(inside, everywhere.covered_count());
    const auto whole = encode_shading(s, m, 1.0f, kPage);
    const Samples& all = std::get<EncodedSampled>(whole.shading_type.v).samples;
    ASSERT_GT(all.covered_count(), 2000u);
    for (std::int32_t y0 = 0; y0 < 200; y0 += 7) {
      const DeviceArea band{0, y0, 200, std::min(200, y0 + 7)};
      const auto part = encode_shading(s, m, 1.0f, kPage, &band);
      const Samples& rows = std::get<EncodedSampled>(part.shading_type.v).samples;
      for (std::int32_t y = band.y0; y < band.y1; ++y) {
        for (std::int32_t x = 0; x < 200; ++x) {
          const auto a = all.get(x, y), b = rows.get(x, y);
          ASSERT_EQ(a.has_value(), b.has_value()) << x << "," << y;
          if (a) {
            ASSERT_TRUE(std::equal(a->begin(), a->end(), b->begin(), b->end())) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(ShadingEncode, BackgroundsAndEmpty) {
  // A DeviceN space whose colourants are all None: its background is transparent.
  testing::Objects objects;
  auto none = color::ColorSpace::create(
      objects.parse("[/DeviceN [/None /None] /DeviceRGB "
                    "<</FunctionType 2/Domain[0 1]/C0[0 0 0]/C1[1 1 1]/N 1>>]"),
      cache::Cache(), nullptr);
  ASSERT_TRUE(none);
  shading::RadialAxial two{identity_fn(), {0, 0, 100, 0, 0, 0}, {0, 1}, {false, false}, true};
  auto on_none = make_shading({two}, *none);
  on_none.background = Components{1.0f, 1.0f};
  EXPECT_EQ(encode_shading(on_none, Affine::identity(), 1.0f, kPage).background[3], 0.0f);

  shading::RadialAxial ra{identity_fn(), {0, 0, 100, 0, 0, 0}, {0, 1}, {false, false}, true};
  auto s = make_shading({ra}, color::ColorSpace::device_rgb());
  s.background = Components{1.0f, 0.0f, 0.0f};
  EXPECT_EQ(encode_shading(s, Affine::identity(), 1.0f, kPage).background, (Rgba{1, 0, 0, 1}));
  s.background.reset();
  EXPECT_EQ(encode_shading(s, Affine::identity(), 1.0f, kPage).background, (Rgba{0, 0, 0, 0}));

  auto empty = make_shading({shading::EmptyShading{}});
  const auto e = encode_shading(empty, Affine::identity(), 1.0f, kPage);
  EXPECT_NE(e.background, (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(eval_at(e, {5, 5}), (Rgba{0, 0, 0, 0}));
}

}  // namespace
}  // namespace pdf_interpret::encode
