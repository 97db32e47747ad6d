// The rasterising device: stroke widths, colour quantisation, blend layers,
// clips, glyph roads, and the tiling plan.
#include "pdf-render/internal/renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "paints.hpp"
#include "pdf-interpret/encode.hpp"
#include "pdf-interpret/function/function_type.hpp"
#include "pdf-render/internal/shading_fill.hpp"
#include "pdf-render/internal/tiling.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_render::renderer {
namespace {

using pdf_interpret::color::Color;
using pdf_interpret::color::ColorSpace;

using testing::rgb;

std::array<int, 4> px(const raster::Pixmap& p, std::uint32_t x, std::uint32_t y) {
  auto v = p.pixel(x, y);
  return {v[0], v[1], v[2], v[3]};
}

// The image fill_shading_rows hands on, row by row, gathered: each row once,
// in order.
std::vector<std::uint32_t> in_rows(const pdf_interpret::encode::EncodedShadingPattern& e,
                                   std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint32_t> got;
  fill_shading_rows(e, nullptr, 0, 0, w, h,
                    [&](std::uint32_t first, std::uint32_t count, const std::uint32_t* px) {
                      EXPECT_EQ(first, got.size() / w);
                      got.insert(got.end(), px, px + std::size_t{count} * w);
                    });
  return got;
}

// t → t on [0, 1].
std::optional<pdf_interpret::function::Function> grey_ramp() {
  const std::string ramp = "<</FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1>>";
  pdf_syntax::Reader reader(pdf_syntax::as_bytes(ramp));
  const auto object = pdf_syntax::Object::read(reader, pdf_syntax::ReaderContext::detached(false));
  if (!object) return std::nullopt;
  return pdf_interpret::function::Function::create(*object);
}

// The channels of a filled word: red, green, blue, alpha.
std::array<int, 4> channels(std::uint32_t word) {
  return {int(word >> 16 & 0xFF), int(word >> 8 & 0xFF), int(word & 0xFF), int(word >> 24)};
}

// A w × h fill in which pixel (x, y) samples the device point (x, y), over
// words that show any pixel left unwritten.
std::vector<std::uint32_t> fill_on_points(const pdf_interpret::encode::EncodedShadingPattern& e,
                                          std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint32_t> pixels(std::size_t{w} * h, 0xDEADBEEFu);
  fill_shading(e, nullptr, -0.5, -0.5, 1, 1, w, h, pixels.data());
  return pixels;
}

TEST(ShadingFill, AxialAndRadialFillsAgreeWithThePerPixelSolve) {
  namespace sh = pdf_interpret::shading;
  const auto f = grey_ramp();
  ASSERT_TRUE(f);
  struct Row {
    const char* name;
    std::array<float, 6> coords;
    std::array<bool, 2> extend;
    bool axial = false;
    support::Affine matrix{};
  } rows[] = {
      {"nested circles", {30, 24, 0, 30, 24, 20}, {false, false}},
      {"circles apart, both extended", {10, 24, 5, 50, 24, 12}, {true, true}},
      {"shrinking, start extended", {32, 24, 25, 40, 20, 3}, {true, false}},
      {"focus outside, end extended", {5, 5, 2, 40, 30, 15}, {false, true}},
      {"axial, both extended", {3, 40, 60, 5, 0, 0}, {true, true}, true},
      // Rows that repeat the one above, and columns that repeat the first.
      {"axial across", {3, 0, 60, 0, 0, 0}, {false, true}, true},
      {"axial down", {0, 3, 0, 60, 0, 0}, {true, false}, true},
      // Points that move in both coordinates along a row.
      {"circles apart, turned",
       {10, 24, 5, 50, 24, 12},
       {true, true},
       false,
       {{0.8, 0.6, -0.6, 0.8, 20, -10}}},
      {"axial, sheared", {3, 40, 60, 5, 0, 0}, {false, false}, true, {{1, 0.3, 0, 1, 0, -5}}},
  };
  // 67 × 64 takes the table of t; an odd width: the last group of four
  // pixels runs past the row. 41 × 37 is evaluated pixel by pixel, each t
  // once: a pixel taken for another t's would stray by levels.
  for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{67, 64}, {41, 37}})
    for (const auto& r : rows) {
      SCOPED_TRACE(::testing::Message() << r.name << " " << w << "x" << h);
      sh::RadialAxial ra{sh::ShadingFunction{sh::ShadingFunction::Single{*f}},
                         r.coords,
                         {0, 1},
                         r.extend,
                         r.axial};
      const sh::Shading shading{sh::Components{0.5f},
                                {},
                                std::make_shared<const sh::ShadingType>(sh::ShadingType{ra}),
                                ColorSpace::device_gray(),
                                std::nullopt};
      const auto e =
          pdf_interpret::encode::encode_shading(shading, r.matrix, 1.0f, {0, 0, int(w), int(h)});
      std::vector<std::uint32_t> pixels(std::size_t{w} * h);
      fill_shading(e, nullptr, 0, 0, 1, 1, w, h, pixels.data());
      EXPECT_EQ(in_rows(e, w, h), pixels) << "rows handed on";
      int far = 0;
      for (std::uint32_t j = 0; j < h; ++j)
        for (std::uint32_t i = 0; i < w; ++i) {
          const auto c = e.eval_device({i + 0.5, j + 0.5});
          ASSERT_TRUE(c);
          const int want = int(std::min((*c)[0] * 255.0f + 0.5f, 255.0f));
          const int got = int((pixels[std::size_t{j} * w + i] >> 16) & 0xFF);
          // The table steps by less than a level; a solve an ulp apart may
          // still put a pixel on a circle's rim to the other side.
          if (std::abs(got - want) > 1 && ++far <= 3)
            ADD_FAILURE() << i << "," << j << ": " << got << " not " << want;
        }
      EXPECT_LE(far, 3);
    }
}

// Smooth cells are blended from their corners, the rest evaluated: either
// way each pixel keeps its channels in place and near the function's value.
TEST(ShadingFill, FunctionBasedFillKeepsChannelsNearTheFunction) {
  namespace sh = pdf_interpret::shading;
  namespace fn = pdf_interpret::function;
  namespace t0n = pdf_interpret::function::type0;
  t0n::Type0Params p;
  p.bits_per_sample = 8;
  p.domain = fn::Pairs{{0, 1}, {0, 1}};
  p.range = fn::Pairs{{0, 1}, {0, 1}, {0, 1}};
  p.size = t0n::Sizes{2, 2};
  // RGB at (0,0), (1,0), (0,1), (1,1): red and blue apart everywhere.
  const std::vector<std::uint8_t> data{255, 40, 0, 200, 250, 30, 230, 0, 170, 180, 120, 60};
  auto t0 = t0n::Type0::from_params(p, data);
  ASSERT_TRUE(t0);
  const fn::Function f{fn::FunctionType{{std::move(*t0)}}};
  constexpr std::uint32_t w = 70, h = 61;
  sh::FunctionBased fb{sh::ShadingFunction{sh::ShadingFunction::Single{f}},
                       {0, 1, 0, 1},
                       support::Affine::scale(w, h)};
  const sh::Shading shading{sh::Components{0.5f, 0.5f, 0.5f},
                            {},
                            std::make_shared<const sh::ShadingType>(sh::ShadingType{fb}),
                            ColorSpace::device_rgb(),
                            std::nullopt};
  const auto e = pdf_interpret::encode::encode_shading(shading, support::Affine::identity(), 1.0f,
                                                       {0, 0, int(w), int(h)});
  std::vector<std::uint32_t> pixels(std::size_t{w} * h);
  fill_shading(e, nullptr, 0, 0, 1, 1, w, h, pixels.data());
  EXPECT_EQ(in_rows(e, w, h), pixels) << "rows handed on";
  for (std::uint32_t j = 0; j < h; ++j)
    for (std::uint32_t i = 0; i < w; ++i) {
      const auto c = e.eval_device({i + 0.5, j + 0.5});
      ASSERT_TRUE(c);
      const std::uint32_t word = pixels[std::size_t{j} * w + i];
      const std::array<int, 4> got = channels(word);
      for (int k = 0; k < 4; ++k)
        ASSERT_LE(std::abs(got[k] - int((*c)[std::size_t(k)] * 255.0f + 0.5f)), 3)
            << i << "," << j << " channel " << k;
    }
}

// Mesh samples are converted a row at a time: each covered pixel is its
// sample's colour at the paint's opacity, channels in place; the others show
// the background.
TEST(ShadingFill, MeshSamplesKeepTheirColours) {
  namespace enc = pdf_interpret::encode;
  constexpr std::uint32_t w = 9, h = 5;
  for (const float opacity : {1.0f, 0.5f}) {
    SCOPED_TRACE(opacity);
    enc::Samples samples({0, 0, int(w), int(h)}, 3);
    auto covered = [](std::uint32_t x, std::uint32_t y) { return (x + 2 * y) % 5 != 0; };
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (covered(x, y)) {
          float* s = samples.slot(int(x), int(y));
          s[0] = float(x) / 8.0f;
          s[1] = float(y) / 4.0f;
          s[2] = 0.3f;
        }
    const enc::EncodedShadingPattern e{
        enc::EncodedShadingType{enc::EncodedSampled{std::nullopt, std::move(samples)}},
        ColorSpace::device_rgb(),
        support::Affine::identity(),
        {0, 0, 0, 0},
        opacity};
    // Pixel (x, y) shows sample (x, y) itself.
    const std::vector<std::uint32_t> pixels = fill_on_points(e, w, h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t word = pixels[std::size_t{y} * w + x];
        if (!covered(x, y)) {
          EXPECT_EQ(word, 0u) << x << "," << y;
          continue;
        }
        const float want[4] = {float(x) / 8.0f * opacity, float(y) / 4.0f * opacity, 0.3f * opacity,
                               opacity};
        const std::array<int, 4> got = channels(word);
        for (int k = 0; k < 4; ++k)
          EXPECT_LE(std::abs(got[k] - int(want[k] * 255.0f + 0.5f)), 1)
              << x << "," << y << " channel " << k;
      }
  }
}

// With a function the stored parameters are looked up in a table over
// their range: covered stretches of every length, starting and ending on
// either side of sixteen-pixel groups, keep their values; the gaps between
// them show the background. The least parameter a zero of either sign, or
// not.
TEST(ShadingFill, MeshParametersThroughTheirRangeTable) {
  namespace enc = pdf_interpret::encode;
  namespace sh = pdf_interpret::shading;
  const auto f = grey_ramp();
  ASSERT_TRUE(f);
  constexpr std::uint32_t w = 101, h = 48;
  for (const float least : {0.2f, 0.0f, -0.0f}) {
    SCOPED_TRACE(least);
    enc::Samples samples({0, 0, int(w), int(h)}, 1);
    // Row y: stretches of y % 23 + 1 covered pixels, gaps of y % 19 + 1.
    auto covered = [](std::uint32_t x, std::uint32_t y) {
      const std::uint32_t on = y % 23 + 1, off = y % 19 + 1;
      return (x + y) % (on + off) < on;
    };
    // An infinite parameter is left out of the range (and evaluated alone,
    // clamped to the domain: 1).
    auto value = [&](std::uint32_t x, std::uint32_t y) {
      if (x == 50 && y == 20) return INFINITY;
      return x == 7 && y == 3 ? least : 0.3f + 0.6f * float((x * 7 + y * 3) % 97) / 96.0f;
    };
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (covered(x, y)) *samples.slot(int(x), int(y)) = value(x, y);
    ASSERT_TRUE(covered(7, 3) && covered(50, 20));
    const enc::EncodedShadingPattern e{
        enc::EncodedShadingType{enc::EncodedSampled{
            sh::ShadingFunction{sh::ShadingFunction::Single{*f}}, std::move(samples)}},
        ColorSpace::device_gray(),
        support::Affine::identity(),
        {0, 0, 0, 0},
        1.0f};
    const std::vector<std::uint32_t> pixels = fill_on_points(e, w, h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t word = pixels[std::size_t{y} * w + x];
        if (!covered(x, y)) {
          ASSERT_EQ(word, 0u) << x << "," << y;
          continue;
        }
        ASSERT_EQ(word >> 24, 255u) << x << "," << y;
        const int want = int(std::min(std::abs(value(x, y)), 1.0f) * 255.0f + 0.5f);
        ASSERT_LE(std::abs(int(word & 0xFF) - want), 1) << x << "," << y;
      }
  }
}

TEST(Renderer, StrokeWidthsInDevicePixels) {
  struct Row {
    const char* name;
    double scale;
    float width;
    bool glyph, inside_pattern;
    double want;  // user units
  };
  const Row rows[] = {
      {"hairline at 2 px a unit", 2, 0, false, false, 0.5},
      {"thin line raised to 1 px", 2, 0.1f, false, false, 0.5},
      {"wide enough line kept", 2, 1, false, false, 1},
      {"glyph stroke minimum 0.25 px", 2, 0.01f, true, false, 0.125},
      {"inside a pattern cell", 2, 0, false, true, 0.01},
      {"degenerate transform", 0, 0.001f, false, false, 0.01},
      {"nan width", 0, NAN, false, false, 0.01},
  };
  for (const auto& r : rows) {
    Renderer d(10, 10, r.inside_pattern);
    d.ctx().set_transform(Affine::scale(r.scale, r.scale));
    StrokeProps props;
    props.line_width = r.width;
    EXPECT_NEAR(d.stroke_properties(props, r.glyph).width, r.want, 1e-6) << r.name;
  }
}

TEST(Renderer, ColourPaintIsQuantisedToBytes) {
  Renderer d(1, 1);
  d.ctx().set_transform({});
  d.fill_path(pdf_interpret::device::rect_path({0, 0, 1, 1}), {}, rgb(1.2f, 0, 0, 0.5f),
              FillRule::NonZero);
  auto v = px(d.ctx().finish(), 0, 0);
  EXPECT_EQ(v[3], 128);  // 0.5 × 255 + 0.5 = 128
  EXPECT_EQ(v[0], 128);  // red clamped to 1, premultiplied
}

TEST(Renderer, MultiplyDrawsThroughABlendLayer) {
  for (auto [mode, want] : {std::pair<BlendMode, int>{1, 0}, std::pair<BlendMode, int>{0, 255}}) {
    Renderer d(2, 1);
    d.fill_path(pdf_interpret::device::rect_path({0, 0, 2, 1}), {}, rgb(1, 1, 0),
                FillRule::NonZero);
    d.set_blend_mode(mode);
    d.draw_rect({0, 0, 1, 1}, {}, rgb(0, 1, 1), DrawMode::fill(FillRule::NonZero));
    EXPECT_EQ(d.ctx().stack_depth(), 0u);
    auto v = px(d.ctx().finish(), 0, 0);
    EXPECT_EQ(v[0], 0) << int(mode);
    EXPECT_EQ(v[1], 255);
    EXPECT_EQ(v[2], want) << "Multiply keeps yellow's zero blue; Normal paints cyan";
  }
}

TEST(Renderer, ClipsArriveInDevicePixels) {
  Renderer d(4, 4);
  d.push_clip_path({pdf_interpret::device::rect_path({0, 0, 2, 4}), FillRule::NonZero});
  // A user transform that would move a user-space clip must not move this one.
  d.draw_rect({0, 0, 2, 2}, Affine::scale(2, 2), rgb(0, 0, 0), DrawMode::fill(FillRule::NonZero));
  d.pop_clip_path();
  auto p = d.ctx().finish();
  EXPECT_EQ(px(p, 1, 1)[3], 255);
  EXPECT_EQ(px(p, 3, 1)[3], 0);
}

// A group with opacity, mask or blend mode opens its layer at its first
// drawing, beneath the clips it pushed before that; one that draws nothing
// opens none.
TEST(Renderer, GroupLayersOpenAtTheirFirstDrawing) {
  Renderer d(4, 1);
  d.fill_path(pdf_interpret::device::rect_path({0, 0, 4, 1}), {}, rgb(1, 1, 1), FillRule::NonZero);
  d.push_transparency_group(0.5f, nullptr, 0, true);
  d.pop_transparency_group();
  d.push_transparency_group(0.5f, nullptr, 0, true);
  d.push_clip_path({pdf_interpret::device::rect_path({0, 0, 2, 1}), FillRule::NonZero});
  EXPECT_EQ(d.ctx().stack_depth(), 1u) << "the clip only";
  d.draw_rect({0, 0, 4, 1}, {}, rgb(0, 0, 0), DrawMode::fill(FillRule::NonZero));
  EXPECT_EQ(d.ctx().stack_depth(), 2u) << "the layer, the clip inside it";
  d.pop_clip_path();
  d.draw_rect({3, 0, 4, 1}, {}, rgb(0, 0, 0), DrawMode::fill(FillRule::NonZero));
  d.pop_transparency_group();
  EXPECT_EQ(d.ctx().stack_depth(), 0u);
  d.draw_rect({2, 0, 3, 1}, {}, rgb(0, 0, 0), DrawMode::fill(FillRule::NonZero));
  auto p = d.ctx().finish();
  EXPECT_NEAR(px(p, 0, 0)[0], 128, 1);
  EXPECT_NEAR(px(p, 1, 0)[0], 128, 1);
  EXPECT_EQ(px(p, 2, 0)[0], 0);
  EXPECT_NEAR(px(p, 3, 0)[0], 128, 1);
}

// A dark square drawn in Screen inside a group over a light backdrop. A
// non-isolated group blends it with the backdrop, at opacity or through a
// mask taking the backdrop out again; an isolated one blends it with nothing.
// A non-isolated group painted in a blend mode is that blend of the backdrop
// and the group alone: its colour with the backdrop taken out by its own
// alpha, so a half-transparent square counts once, not blended with the
// backdrop it covers.
TEST(Renderer, NonIsolatedGroupsBlendWithTheirBackdrop) {
  // Screen of (0.8, 0.8, 0.4) and (0.2, 0.2, 0.6): (0.84, 0.84, 0.76). That
  // group painted in Multiply over the backdrop: (0.672, 0.672, 0.304); in
  // Screen: (0.968, 0.968, 0.856).
  constexpr std::array<int, 3> light{204, 204, 102}, dark{51, 51, 153}, screen{214, 214, 194},
      multiplied{171, 171, 78}, screened{247, 247, 218};
  const auto mix = [](const std::array<int, 3>& a, const std::array<int, 3>& b, double t) {
    return std::array<int, 3>{int(std::lround(a[0] + (b[0] - a[0]) * t)),
                              int(std::lround(a[1] + (b[1] - a[1]) * t)),
                              int(std::lround(a[2] + (b[2] - a[2]) * t))};
  };
  struct Row {
    const char* name;
    bool isolated;
    float opacity;
    bool mask;           // left half shows, right half keeps the backdrop
    std::size_t layers;  // open while the group draws
    std::array<int, 3> left, right;
    std::uint8_t mode = 0;  // the group's blend mode
    float ink = 1.0f;       // the square's alpha
  };
  constexpr std::uint8_t kMultiply = 1, kScreen = 2;
  const Row rows[] = {
      {"non-isolated, plain: no layer", false, 1.0f, false, 0, screen, screen},
      {"non-isolated at 0.5", false, 0.5f, false, 1, mix(light, screen, 0.5),
       mix(light, screen, 0.5)},
      {"non-isolated under a mask", false, 1.0f, true, 1, screen, light},
      {"isolated, plain", true, 1.0f, false, 1, dark, dark},
      {"isolated at 0.5", true, 0.5f, false, 1, mix(light, dark, 0.5), mix(light, dark, 0.5)},
      {"non-isolated in Multiply", false, 1.0f, false, 1, multiplied, multiplied, kMultiply},
      {"non-isolated in Multiply at 0.5", false, 0.5f, false, 1, mix(light, multiplied, 0.5),
       mix(light, multiplied, 0.5), kMultiply},
      {"non-isolated in Multiply under a mask", false, 1.0f, true, 1, multiplied, light, kMultiply},
      {"non-isolated in Multiply, square at alpha 0.5", false, 1.0f, false, 1,
       mix(light, multiplied, 0.5), mix(light, multiplied, 0.5), kMultiply, 0.5f},
      {"non-isolated in Screen", false, 1.0f, false, 1, screened, screened, kScreen},
      {"non-isolated in Screen at 0.5", false, 0.5f, false, 1, mix(light, screened, 0.5),
       mix(light, screened, 0.5), kScreen},
      {"non-isolated in Screen under a mask", false, 1.0f, true, 1, screened, light, kScreen},
      {"non-isolated in Screen, square at alpha 0.5, under a mask", false, 1.0f, true, 1,
       mix(light, screened, 0.5), light, kScreen, 0.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Renderer d(4, 1);
    d.fill_path(pdf_interpret::device::rect_path({0, 0, 4, 1}), {}, rgb(0.8f, 0.8f, 0.4f),
                FillRule::NonZero);
    if (row.mask) {
      std::vector<std::uint8_t> left{255, 255, 0, 0};
      d.ctx().push_layer(nullptr, row.mode, row.opacity, std::make_shared<raster::Mask>(4, 1, left),
                         row.isolated);
    } else {
      d.push_transparency_group(row.opacity, nullptr, row.mode, row.isolated);
    }
    d.set_blend_mode(kScreen);
    d.draw_rect({0, 0, 4, 1}, {}, rgb(0.2f, 0.2f, 0.6f, row.ink),
                DrawMode::fill(FillRule::NonZero));
    d.set_blend_mode(0);
    EXPECT_EQ(d.ctx().stack_depth(), row.layers);
    if (row.mask)
      d.ctx().pop_layer();
    else
      d.pop_transparency_group();
    const raster::Pixmap p = d.ctx().finish();
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(px(p, 0, 0)[std::size_t(c)], row.left[std::size_t(c)], 2) << c;
      EXPECT_NEAR(px(p, 3, 0)[std::size_t(c)], row.right[std::size_t(c)], 2) << c;
    }
    EXPECT_EQ(px(p, 0, 0)[3], 255);
  }
  // Under a clip with an anti-aliased edge, the backdrop a translucent
  // non-isolated group leaves alone stays as it was there.
  Renderer d(4, 1);
  d.fill_path(pdf_interpret::device::rect_path({0, 0, 4, 1}), {}, rgb(0.8f, 0.8f, 0.4f),
              FillRule::NonZero);
  d.push_clip_path({pdf_interpret::device::rect_path({0, 0, 2.5, 1}), FillRule::NonZero});
  d.push_transparency_group(0.5f, nullptr, 0, false);
  d.draw_rect({0, 0, 1.8, 1}, {}, rgb(0.2f, 0.2f, 0.6f), DrawMode::fill(FillRule::NonZero));
  d.pop_transparency_group();
  d.pop_clip_path();
  EXPECT_EQ(px(d.ctx().finish(), 2, 0), (std::array<int, 4>{204, 204, 102, 255}));
}

TEST(Renderer, GlyphOutlinesBuiltOncePerKeyAndInvisibleTextLeavesNoPixels) {
  Renderer d(64, 32);
  int builds = 0;
  auto square = [&builds] {
    ++builds;
    BezPath p = pdf_interpret::device::rect_path({0, 0, 500, 500});
    return p;
  };
  const glyphs::GlyphKey key{5, 6};
  const Affine g = Affine::scale(0.02, 0.02);
  d.draw_outline_glyph(key, square, Affine::translate(2, 2), g, rgb(0, 0, 0),
                       GlyphDrawMode::fill());
  d.draw_outline_glyph(key, square, Affine::translate(20.3, 2), g, rgb(0, 0, 0),
                       GlyphDrawMode::fill());
  d.draw_outline_glyph(key, square, Affine::translate(40, 2), g, rgb(0, 0, 0),
                       GlyphDrawMode::invisible());
  StrokeProps thin;
  thin.line_width = 0;
  d.draw_outline_glyph(key, square, Affine::translate(2, 20), g, rgb(0, 0, 0),
                       GlyphDrawMode::stroke(thin));
  EXPECT_EQ(builds, 1);
  auto p = d.ctx().finish();
  EXPECT_EQ(px(p, 5, 5)[3], 255);
  EXPECT_EQ(px(p, 24, 5)[3], 255);
  EXPECT_EQ(px(p, 45, 5)[3], 0) << "rendering mode 3";
  EXPECT_GT(px(p, 2, 25)[3], 0) << "stroked outline edge, at least 0.25 px";
  EXPECT_EQ(px(p, 7, 25)[3], 0) << "stroked outline is hollow";
}

// A glyph outside the clips gets no mask; one reaching within a pixel of the
// clip's edge still shows there, as it did before the clip was consulted.
TEST(Renderer, GlyphsOutsideTheClipMakeNoMask) {
  auto square = [] { return pdf_interpret::device::rect_path({0, 0, 500, 500}); };
  const Affine g = Affine::scale(0.02, 0.02);  // a 10 × 10 px glyph
  Renderer d(64, 32);
  d.push_clip_path({pdf_interpret::device::rect_path({20.6, 0, 64, 32}), FillRule::NonZero});
  d.draw_outline_glyph({5, 6}, square, Affine::translate(2, 2), g, rgb(0, 0, 0),
                       GlyphDrawMode::fill());
  EXPECT_EQ(d.glyph_cache().mask_builds(), 0u);
  d.draw_outline_glyph({5, 6}, square, Affine::translate(10.3, 2), g, rgb(0, 0, 0),
                       GlyphDrawMode::fill());
  EXPECT_EQ(d.glyph_cache().mask_builds(), 1u);
  d.pop_clip_path();
  auto p = d.ctx().finish();
  EXPECT_EQ(px(p, 5, 5)[3], 0);
  EXPECT_GT(px(p, 20, 5)[3], 0) << "the glyph's last, partly covered column";
}

// Converted colours are remembered: a run that comes back to an earlier
// colour, in one space or another, with another opacity, after more colours
// than are remembered, still draws each in its own colour.
TEST(Renderer, RepeatedColoursKeepTheirOwnValues) {
  struct Row {
    Paint paint;
    std::array<int, 4> want;  // premultiplied
  };
  const Paint gray2{Color{{0.2f}, ColorSpace::device_gray(), 1}};
  const Row rows[] = {
      {gray2, {51, 51, 51, 255}},
      {Paint{Color{{0.8f}, ColorSpace::device_gray(), 1}}, {204, 204, 204, 255}},
      {rgb(1, 0, 0), {255, 0, 0, 255}},
      {rgb(1, 0, 0, 0.5f), {128, 0, 0, 128}},
      {Paint{Color{{0.2f}, ColorSpace::device_gray(), 0.5f}}, {26, 26, 26, 128}},
      {rgb(0, 0, 1), {0, 0, 255, 255}},
      {rgb(0, 1, 0), {0, 255, 0, 255}},
      {gray2, {51, 51, 51, 255}},
      {rgb(1, 0, 0, 0.5f), {128, 0, 0, 128}},
      {rgb(1, 0, 0), {255, 0, 0, 255}},
  };
  Renderer d(4 * std::size(rows), 4);
  for (std::size_t i = 0; i < std::size(rows); ++i)
    d.draw_rect({double(4 * i), 0, double(4 * i + 4), 4}, Affine::identity(), rows[i].paint,
                DrawMode::fill(FillRule::NonZero));
  auto p = d.ctx().finish();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto got = px(p, std::uint32_t(4 * i + 2), 2);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], rows[i].want[c], 1) << "row " << i;
  }
}

TEST(TilePlan, SizesRepetitionsAndMirroring) {
  const support::Rect page{0, 0, 1000, 1000};
  // XStep 10, BBox 0 0 10 10 at scale 2: a 20 × 20 tile drawn once.
  auto a = plan_tile({0, 0, 10, 10}, Affine::scale(2, 2), 10, 10, 1e6, page);
  EXPECT_EQ(a.width, 20u);
  EXPECT_EQ(a.height, 20u);
  EXPECT_EQ(a.nx, 1);
  EXPECT_EQ(a.ny, 1);
  // BBox 25 wide: three shifted copies.
  auto b = plan_tile({0, 0, 25, 10}, Affine::scale(2, 2), 10, 10, 1e6, page);
  EXPECT_EQ(b.nx, 3);
  EXPECT_EQ(b.ny, 1);
  // Negative XStep mirrors the tile horizontally.
  auto c = plan_tile({0, 0, 10, 10}, Affine::scale(2, 2), -10, 10, 1e6, page);
  EXPECT_EQ(c.width, 20u);
  EXPECT_EQ(c.cell.apply({0, 0}).x, 20);
  EXPECT_EQ(c.cell.apply({10, 0}).x, 0);
  // A scale of 10000 against a 1-unit BBox draws the cell at 3000 pixels.
  auto d = plan_tile({0, 0, 1, 1}, Affine::scale(10000, 10000), 1, 1, 1e8, page);
  EXPECT_EQ(d.width, 3000u);
  // The tile never exceeds the page pixmap's area: the cell scale drops.
  auto e = plan_tile({0, 0, 1, 1}, Affine::scale(10000, 10000), 1, 1, 100 * 100, page);
  EXPECT_LE(double(e.width) * e.height, 100.0 * 101.0);
  EXPECT_NEAR(e.sx, 100, 1);
  // A BBox thousands of steps wide is repeated only as far as the clip box reaches.
  auto f = plan_tile({0, 0, 1e6, 10}, Affine::scale(1, 1), 10, 10, 1e6, {0, 0, 100, 100});
  EXPECT_LE(f.nx, 11);
  // Steps too small to draw: repetitions stay bounded.
  auto g = plan_tile({0, 0, 1000, 1000}, Affine::scale(1, 1), 0.004f, 0.004f, 1e6, page);
  EXPECT_LE(double(g.nx) * g.ny, 65536.0);
}

TEST(TilePlan, VisibleCellCopies) {
  // A 10 × 10 BBox under a matrix of scale 2 moved by (100, 0).
  struct Row {
    const char* name;
    float x_step, y_step;
    support::Rect visible;
    std::optional<CellRange> want;  // nothing: no finite answer
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {"the first copy only", 1000, 1000, {105, 5, 115, 15}, CellRange{0, 0, 0, 0}},
      {"between copies", 100, 100, {130, 5, 190, 15}, CellRange{1, 0, 0, 0}},
      {"two copies across", 50, 1000, {110, 0, 230, 10}, CellRange{0, 1, 0, 0}},
      {"negative step", -50, 1000, {0, 0, 90, 10}, CellRange{1, 1, 0, 0}},
      {"left of the origin", 50, 50, {-100, -100, -90, -90}, CellRange{-2, -2, -1, -1}},
      {"no step", 0, 10, {0, 0, 10, 10}, std::nullopt},
      {"unbounded drawing", 10, 10, {0, 0, inf, 10}, std::nullopt},
      {"copies beyond counting", 1e-12f, 1e-12f, {0, 0, 1e6, 1e6}, std::nullopt},
  };
  for (const Row& r : rows) {
    const auto got =
        visible_cells({0, 0, 10, 10}, Affine{{2, 0, 0, 2, 100, 0}}, r.x_step, r.y_step, r.visible);
    ASSERT_EQ(got.has_value(), r.want.has_value()) << r.name;
    if (!got) continue;
    EXPECT_EQ(got->count(), r.want->count()) << r.name;
    if (r.want->count() == 0) continue;
    EXPECT_EQ(got->i0, r.want->i0) << r.name;
    EXPECT_EQ(got->i1, r.want->i1) << r.name;
    EXPECT_EQ(got->j0, r.want->j0) << r.name;
    EXPECT_EQ(got->j1, r.want->j1) << r.name;
  }
  // Far-apart bounds count without overflow.
  EXPECT_EQ((CellRange{-1000000000000, 1000000000000, -1000000000000, 1000000000000}.count()),
            std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace pdf_render::renderer
