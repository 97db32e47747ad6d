// The rasteriser adapter: pixel order, fill rules, strokes, validation of
// what would poison the rasteriser, layers and blend modes, masks, banding,
// glyph coverage masks.
#include "pdf-render/raster/render_context.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pdf-render/internal/raster/composite.hpp"
#include "pdf-render/internal/raster/direct_access.hpp"
#include "pdf-render/raster/image.hpp"

namespace pdf_render::raster {
namespace {

using support::Affine;
using support::BezPath;
using support::Rect;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

BezPath rect_path(double x0, double y0, double x1, double y1) {
  BezPath p;
  p.move_to({x0, y0});
  p.line_to({x1, y0});
  p.line_to({x1, y1});
  p.line_to({x0, y1});
  p.close_path();
  return p;
}

std::array<int, 4> px(const Pixmap& p, std::uint32_t x, std::uint32_t y) {
  auto v = p.pixel(x, y);
  return {v[0], v[1], v[2], v[3]};
}

void solid(RenderContext& c, float r, float g, float b, float a = 1) {
  c.set_paint(SolidPaint{{r, g, b, a}});
}

TEST(RenderContext, PixelsComeOutAsPremultipliedRgba) {
  RenderContext c(4, 4);
  solid(c, 1, 0.5f, 0, 0.5f);
  c.fill_rect({0, 0, 2, 4});
  Pixmap p = c.finish();
  ASSERT_EQ(p.width(), 4u);
  auto v = px(p, 0, 0);
  EXPECT_NEAR(v[0], 128, 1);
  EXPECT_NEAR(v[1], 64, 1);
  EXPECT_EQ(v[2], 0);
  EXPECT_NEAR(v[3], 128, 1);
  EXPECT_EQ(px(p, 3, 3), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(RenderContext, BackgroundGoesBeneathEveryPixel) {
  // Empty, opaque and partly covered pixels (anti-aliased edges, alpha
  // fills), each against the same drawing rendered without a background.
  auto drawing = [](RenderContext& c) {
    solid(c, 1, 0.5f, 0, 0.5f);
    c.fill_rect({0, 0, 6.5, 8});
    solid(c, 0, 0, 1);
    c.fill_rect({2.25, 2, 4, 6});
    solid(c, 0.3f, 0.9f, 0.1f, 0.2f);
    c.fill_rect({3, 0, 8, 3.5});
  };
  const std::array<float, 4> backgrounds[] = {
      {1, 1, 1, 1}, {0.2f, 0.6f, 1, 1}, {1, 0, 0.5f, 0.5f}, {0.999f, 0.002f, 0.5f, 1}};
  for (const auto& bg : backgrounds) {
    RenderContext plain(8, 8), under(8, 8), filled(8, 8);
    drawing(plain);
    under.set_background(bg);
    drawing(under);
    // The same as filling the background first and drawing in a layer above.
    filled.set_paint(SolidPaint{bg});
    filled.fill_rect({0, 0, 8, 8});
    filled.push_layer(nullptr, 0, 1.0f, nullptr);
    drawing(filled);
    filled.pop_layer();
    RenderContext held(8, 8);
    held.set_background(bg);
    drawing(held);
    const PageImage image = held.finish_page();
    const Pixmap p = plain.finish(), q = under.finish(), f = filled.finish();
    EXPECT_TRUE(std::equal(q.data().begin(), q.data().end(), f.data().begin())) << bg[1];
    // The held canvas writes the same bytes, at any alignment.
    std::vector<std::uint8_t> out(image.byte_size() + 16);
    for (std::size_t skip = 0; skip < 16; skip += 5) {
      image.write_rgba(out.data() + skip);
      EXPECT_TRUE(std::equal(q.data().begin(), q.data().end(), out.begin() + skip)) << skip;
    }
    // Quantised as a solid fill is: to 16 bits, then the high byte.
    auto byte = [](double v) { return int(std::uint16_t(v * 65535.0 + 0.5) >> 8); };
    std::array<int, 4> b{};
    for (int c = 0; c < 3; ++c) b[c] = byte(double(bg[c]) * bg[3]);
    b[3] = byte(bg[3]);
    for (std::uint32_t y = 0; y < 8; ++y)
      for (std::uint32_t x = 0; x < 8; ++x) {
        const auto top = px(p, x, y);
        std::array<int, 4> want;
        for (int c = 0; c < 4; ++c) {
          const int t = b[c] * (255 - top[3]) + 128;
          want[c] = top[c] + ((t + (t >> 8)) >> 8);
        }
        EXPECT_EQ(px(q, x, y), want) << bg[0] << " at " << x << "," << y;
      }
  }
}

// A canvas too large to be kept for reuse holds each run of equal rows once
// and still writes every row: blank runs, a run of one drawn row, single rows
// and the last row. One whose rows mostly differ is left whole.
TEST(PageImage, LargeCanvasKeepsEqualRowsOnce) {
  constexpr std::uint32_t w = 2048, h = PageImage::kCompactFrom / (w * 4) + 3;
  support::ByteBuffer words = support::zeroed_bytes(std::size_t{w} * h * 4);
  auto put = [&](std::uint32_t y, std::uint32_t x, std::uint32_t word) {
    std::memcpy(words.data() + (std::size_t{y} * w + x) * 4, &word, 4);
  };
  for (std::uint32_t y = 100; y < 900; ++y) put(y, 5, 0x80402010u);  // half-covered run
  put(1000, 0, 0xFF0000FFu);
  put(1001, 1, 0xFF00FF00u);
  put(h - 1, w - 1, 0xFFFF0000u);
  const std::array<std::uint8_t, 4> under{255, 255, 255, 255};
  const Pixmap want = PageImage::canvas(w, h, support::ByteBuffer(words), under).to_pixmap();
  PageImage held = PageImage::canvas(w, h, std::move(words), under);
  held.compact_if_large();
  EXPECT_EQ(held.held_bytes(),
            std::size_t{w} * 4 * 7);  // blank, run, blank, 1000, 1001, blank, last
  std::vector<std::uint8_t> out(held.byte_size());
  held.write_rgba(out.data());
  EXPECT_TRUE(std::ranges::equal(out, want.data()));
  const Pixmap again = std::move(held).to_pixmap();
  EXPECT_TRUE(std::ranges::equal(again.data(), want.data()));

  // With a tenth of the rows repeating the one above, rows are not moved for them.
  support::ByteBuffer busy = support::zeroed_bytes(std::size_t{w} * h * 4);
  for (std::uint32_t y = 1; y < h; ++y) {
    const std::uint32_t v = y % 10 == 0 ? y - 1 : y;
    std::memcpy(busy.data() + std::size_t{y} * w * 4, &v, 4);
  }
  PageImage most = PageImage::canvas(w, h, std::move(busy), under);
  most.compact_if_large();
  EXPECT_EQ(most.held_bytes(), std::size_t{w} * h * 4);
}

// A canvas written out for the last time gives its memory back slice by slice
// and still writes every row as write_rgba does: drawn rows across slice
// edges, a drawn box narrower than the canvas, the background beneath. Its
// block comes back as zeros for the next canvas of its size.
TEST(PageImage, ReleasingWriteMatchesAndLeavesZeros) {
  constexpr std::uint32_t w = 1500, h = PageImage::kReleaseFrom / (w * 4) + 7;
  const std::size_t n = std::size_t{w} * h * 4;
  for (const bool narrow : {false, true}) {
    support::ByteBuffer words = support::zeroed_bytes(n);
    const PageImage::Area drawn =
        narrow ? PageImage::Area{3, 2, w - 9, h - 1} : PageImage::Area{0, 0, w, h};
    for (std::uint32_t y = drawn.y0; y < drawn.y1; y += 97)
      for (std::uint32_t x = drawn.x0; x < drawn.x1; x += 13) {
        const std::uint32_t word = 0x80000000u | (y * 7919u + x) % 0x7F7F7Fu;
        std::memcpy(words.data() + (std::size_t{y} * w + x) * 4, &word, 4);
      }
    const std::array<std::uint8_t, 4> under{250, 240, 230, 255};
    const PageImage copy = PageImage::canvas(w, h, support::ByteBuffer(words), under, drawn);
    std::vector<std::uint8_t> want(n), got(n);
    copy.write_rgba(want.data());
    PageImage held = PageImage::canvas(w, h, std::move(words), under, drawn);
    ASSERT_EQ(held.releasable(), support::big_buffer::kMaps);
    std::size_t prepared = 0;
    static std::size_t* seen;
    seen = &prepared;
    held.write_rgba_releasing(
        got.data(), [](std::uint8_t* a, std::uint8_t* b) { *seen += std::size_t(b - a); });
    EXPECT_EQ(prepared, n) << narrow;
    EXPECT_TRUE(got == want) << narrow;
    if (!support::big_buffer::kMaps) continue;
    EXPECT_TRUE(held.released());
    support::ByteBuffer next = support::zeroed_bytes(n);
    EXPECT_TRUE(std::ranges::all_of(next, [](std::uint8_t b) { return b == 0; })) << narrow;
  }
}

// A canvas kept for the next page is cleared where it was drawn on: glyphs
// on rows of their own, a drawing taller than a row span takes, one past the
// edge, one whose box is not a number (everything then counts as drawn).
TEST(RenderContext, KeptCanvasComesBackAsZeros) {
  constexpr std::uint32_t w = 700, h = 500;
  const std::size_t n = std::size_t{w} * h * 4;
  static_assert(std::size_t{w} * h * 4 >= support::big_buffer::kMappedFrom);
  static_assert(std::size_t{w} * h * 4 < PageImage::kReleaseFrom);
  for (const bool lost : {false, true}) {
    {
      RenderContext c(w, h);
      c.set_background({1, 1, 1, 1});
      solid(c, 0.1f, 0.2f, 0.3f, 0.9f);
      for (int k = 0; k < 12; ++k)
        c.fill_coverage(CoverageMask::rasterise(rect_path(0.3, 0.6, 5.7, 9.2)), 37 * k + 11,
                        41 * k + 3);
      c.fill_path(rect_path(650.5, 10.25, 655.5, 480.5));
      c.fill_path(rect_path(690, -20, 720, 8));
      if (lost) c.fill_path(rect_path(kNaN, 0, 4, 4));
      const PageImage page = c.finish_page();
      std::vector<std::uint8_t> out(page.byte_size());
      page.write_rgba(out.data());
      EXPECT_NE(out[(std::size_t{3 + 4} * w + 11 + 3) * 4], 255) << lost;  // inside the first glyph
    }
    if (!support::big_buffer::kMaps) continue;
    const support::ByteBuffer next = support::zeroed_bytes(n);
    EXPECT_TRUE(std::ranges::all_of(next, [](std::uint8_t b) { return b == 0; })) << lost;
  }
}

// A canvas too large to be kept hands its pages over to a picture that lies
// within its pages unlike the canvas: rows come out as write_rgba writes them,
// with equal rows held once or not, and a drawn box narrower than the canvas.
TEST(PageImage, MovedPictureMatchesTheCopy) {
  constexpr std::uint32_t w = 2048, h = PageImage::kCompactFrom / (w * 4) + 3;
  const std::size_t n = std::size_t{w} * h * 4;
  for (const bool compact : {false, true}) {
    support::ByteBuffer words = support::zeroed_bytes(n);
    const PageImage::Area drawn{3, 2, w - 9, h - 1};
    for (std::uint32_t y = drawn.y0; y < drawn.y1; y += (y % 500 < 250 ? 1 : 37))
      for (std::uint32_t x = drawn.x0 + y % 5; x < drawn.x1; x += 211) {
        const std::uint32_t word = 0x80000000u | ((y / 3) * 7919u + x) % 0x7F7F7Fu;
        std::memcpy(words.data() + (std::size_t{y} * w + x) * 4, &word, 4);
      }
    const std::array<std::uint8_t, 4> under{250, 240, 230, 255};
    std::vector<std::uint8_t> want(n);
    PageImage::canvas(w, h, support::ByteBuffer(words), under, drawn).write_rgba(want.data());
    PageImage held = PageImage::canvas(w, h, std::move(words), under, drawn);
    if (compact) held.compact_if_large();
    std::vector<std::uint8_t> to(n + 4096);
    std::uint8_t* out = to.data() + 48;  // where a bytes object's data starts
    const bool moved = held.move_rgba_to(out);
    ASSERT_EQ(moved, support::big_buffer::kMaps) << compact;
    if (!moved) continue;
    EXPECT_TRUE(held.released());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out)) << compact;
  }
}

// The copy-out's vector paths (empty, opaque and mixed groups of four) give
// what the per-pixel rule gives, the tail past the last group included.
TEST(PageImage, CopySwappedOverMatchesThePixelRule) {
  const std::vector<std::uint32_t> words = {0,           0,           0,
                                            0,  // empty
                                            0xFF102030u, 0xFFFFFFFFu, 0xFF000000u,
                                            0xFF7F00FFu,  // opaque
                                            0xFF102030u, 0x80402010u, 0,
                                            0xFF000000u,  // mixed
                                            0x01010101u, 0x7F7F7F7Fu, 0xFE00FE00u,
                                            0x40000040u,                   // partial
                                            0xFF00FF00u, 0x80808080u, 0};  // tail
  for (const std::array<std::uint8_t, 4> under : {std::array<std::uint8_t, 4>{255, 255, 255, 255},
                                                  std::array<std::uint8_t, 4>{40, 80, 120, 128}}) {
    std::vector<std::uint8_t> src(words.size() * 4), got(src.size());
    std::memcpy(src.data(), words.data(), src.size());
    copy_swapped_over(src.data(), got.data(), words.size(), under);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::uint32_t w = words[i];
      const int a = int(w >> 24);
      const int rgba[4] = {int(w >> 16 & 0xFF), int(w >> 8 & 0xFF), int(w & 0xFF), a};
      for (int c = 0; c < 4; ++c) {
        const int t = under[std::size_t(c)] * (255 - a) + 128;
        EXPECT_EQ(got[i * 4 + std::size_t(c)], rgba[c] + ((t + (t >> 8)) >> 8))
            << i << " " << c << " " << int(under[3]);
      }
    }
  }
}

TEST(RenderContext, FillRules) {
  // Two squares wound the same way: the inner one is a hole only under even-odd.
  BezPath p = rect_path(0, 0, 10, 10);
  const BezPath inner = rect_path(3, 3, 7, 7);
  for (const auto& el : inner.elements()) {
    if (el.verb == support::PathVerb::MoveTo) p.move_to(el.pts[0]);
    if (el.verb == support::PathVerb::LineTo) p.line_to(el.pts[0]);
    if (el.verb == support::PathVerb::ClosePath) p.close_path();
  }
  for (auto [rule, hole] :
       {std::pair{FillRule::NonZero, false}, std::pair{FillRule::EvenOdd, true}}) {
    RenderContext c(10, 10);
    solid(c, 0, 0, 0);
    c.set_fill_rule(rule);
    c.fill_path(p);
    Pixmap out = c.finish();
    EXPECT_EQ(px(out, 5, 5)[3], hole ? 0 : 255) << int(rule);
    EXPECT_EQ(px(out, 1, 1)[3], 255);
  }
}

TEST(RenderContext, QuadraticEqualsItsCubic) {
  BezPath q, c3;
  q.move_to({2, 2});
  q.quad_to({30, 2}, {30, 30});
  q.close_path();
  c3.move_to({2, 2});
  c3.curve_to({2 + 2.0 / 3 * 28, 2}, {30, 30 - 2.0 / 3 * 28}, {30, 30});
  c3.close_path();
  RenderContext a(32, 32), b(32, 32);
  solid(a, 0, 0, 1);
  solid(b, 0, 0, 1);
  a.fill_path(q);
  b.fill_path(c3);
  Pixmap pa = a.finish(), pb = b.finish();
  EXPECT_TRUE(std::equal(pa.data().begin(), pa.data().end(), pb.data().begin()));
  EXPECT_EQ(px(pa, 18, 8)[3], 255);
}

TEST(RenderContext, StrokeWidthCapsAndDash) {
  RenderContext c(40, 20);
  solid(c, 0, 0, 0);
  Stroke s;
  s.width = 4;
  s.start_cap = s.end_cap = Cap::Square;
  c.set_stroke(s);
  BezPath line;
  line.move_to({10, 5});
  line.line_to({30, 5});
  c.stroke_path(line);
  s.start_cap = s.end_cap = Cap::Butt;
  s.dash = {4, 4};
  c.set_stroke(s);
  BezPath line2;
  line2.move_to({0, 15});
  line2.line_to({40, 15});
  c.stroke_path(line2);
  Pixmap p = c.finish();
  EXPECT_EQ(px(p, 9, 5)[3], 255);  // square cap reaches 2 px past the end
  EXPECT_EQ(px(p, 31, 5)[3], 255);
  EXPECT_EQ(px(p, 20, 2)[3], 0);    // half width 2 around y = 5
  EXPECT_EQ(px(p, 2, 15)[3], 255);  // dash on
  EXPECT_EQ(px(p, 6, 15)[3], 0);    // dash off
}

// Every row puts the rasteriser in harm's way; the fill drawn afterwards must
// still appear.
TEST(RenderContext, InvalidInputsLeaveLaterDrawingIntact) {
  struct Row {
    const char* name;
    std::function<void(RenderContext&)> poison;
  };
  BezPath line;
  line.move_to({1, 1});
  line.line_to({9, 9});
  auto stroke_with = [line](std::function<void(Stroke&)> f, Affine t = {}) {
    return [line, f, t](RenderContext& c) {
      Stroke s;
      f(s);
      c.set_stroke(s);
      c.set_transform(t);
      c.stroke_path(line);
      c.set_transform({});
    };
  };
  const std::vector<Row> rows = {
      {"nan matrix fill",
       [](RenderContext& c) {
         c.set_transform({{kNaN, 0, 0, 1, 0, 0}});
         c.fill_rect({0, 0, 5, 5});
         c.set_transform({});
       }},
      {"singular matrix stroke", stroke_with([](Stroke&) {}, Affine{{1, 0, 2, 0, 0, 0}})},
      {"infinite matrix clip",
       [](RenderContext& c) {
         c.set_transform({{kInf, 0, 0, 1, 0, 0}});
         c.push_clip_path(rect_path(0, 0, 5, 5));
         c.pop_clip_path();
         c.set_transform({});
       }},
      {"negative dash", stroke_with([](Stroke& s) {
         s.dash = {-1, 2};
       })},
      {"all-zero dash", stroke_with([](Stroke& s) {
         s.dash = {0, 0};
       })},
      {"nan dash", stroke_with([](Stroke& s) { s.dash = {kNaN}; })},
      {"nan dash offset", stroke_with([](Stroke& s) {
         s.dash = {1, 1};
         s.dash_offset = kNaN;
       })},
      {"dash finer than a billion pieces", stroke_with([](Stroke& s) {
         s.dash = {1e-9, 1e-9};
       })},
      {"nan width", stroke_with([](Stroke& s) { s.width = kNaN; })},
      {"huge width", stroke_with([](Stroke& s) { s.width = 1e300; })},
      {"negative width", stroke_with([](Stroke& s) { s.width = -3; })},
      {"nan miter limit", stroke_with([](Stroke& s) { s.miter_limit = kNaN; })},
      {"nan point",
       [](RenderContext& c) {
         BezPath p;
         p.move_to({kNaN, 0});
         p.line_to({5, 5});
         p.line_to({0, 5});
         c.fill_path(p);
       }},
      {"far-away points",
       [](RenderContext& c) { c.fill_path(rect_path(-1e200, -1e200, 1e200, -1e199)); }},
      {"nan opacity layer",
       [](RenderContext& c) {
         c.push_layer(nullptr, 1, std::numeric_limits<float>::quiet_NaN(), nullptr);
         c.fill_rect({0, 0, 1, 1});
         c.pop_layer();
       }},
      {"unbalanced pops",
       [](RenderContext& c) {
         c.pop_clip_path();
         c.pop_layer();
       }},
  };
  for (const auto& row : rows) {
    RenderContext c(20, 20);
    solid(c, 0, 0, 0);
    row.poison(c);
    solid(c, 0, 1, 0);
    c.fill_rect({10, 10, 20, 20});
    Pixmap p = c.finish();
    EXPECT_EQ(px(p, 15, 15), (std::array<int, 4>{0, 255, 0, 255})) << row.name;
  }
}

TEST(RenderContext, OpacityClamp) {
  const std::pair<float, float> rows[] = {{0.5f, 0.5f},
                                          {-1.0f, 0.0f},
                                          {2.0f, 1.0f},
                                          {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                          {std::numeric_limits<float>::infinity(), 1.0f}};
  for (auto [in, want] : rows) EXPECT_EQ(clamp_opacity(in), want) << in;
}

TEST(RenderContext, MultiplyThroughABlendLayer) {
  RenderContext c(4, 4);
  solid(c, 1, 1, 0);  // yellow
  c.fill_rect({0, 0, 4, 4});
  c.push_blend_layer(1);  // Multiply
  solid(c, 0, 1, 1);      // cyan
  c.fill_rect({0, 0, 2, 4});
  c.pop_layer();
  Pixmap p = c.finish();
  EXPECT_EQ(px(p, 0, 0), (std::array<int, 4>{0, 255, 0, 255}));  // yellow × cyan = green
  EXPECT_EQ(px(p, 3, 0), (std::array<int, 4>{255, 255, 0, 255}));
}

TEST(RenderContext, LayersWithOpacityMaskAndClip) {
  RenderContext c(4, 1);
  std::vector<std::uint8_t> m = {255, 0, 128, 255};
  auto mask = std::make_shared<Mask>(4, 1, m);
  c.push_layer(nullptr, 0, 1.0f, mask);
  solid(c, 0, 0, 0);
  c.fill_rect({0, 0, 4, 1});
  c.pop_layer();
  Pixmap p = c.finish();
  EXPECT_EQ(px(p, 0, 0)[3], 255);
  EXPECT_EQ(px(p, 1, 0)[3], 0);
  EXPECT_NEAR(px(p, 2, 0)[3], 128, 1);

  // A mask of another size is ignored; the opacity still applies.
  RenderContext d(4, 1);
  d.push_layer(nullptr, 0, 0.5f, std::make_shared<Mask>(2, 1, std::vector<std::uint8_t>{0, 0}));
  solid(d, 0, 0, 0);
  d.fill_rect({0, 0, 4, 1});
  d.pop_layer();
  EXPECT_NEAR(px(d.finish(), 1, 0)[3], 128, 1);

  // A layer's own clip, and a clip left open inside the layer, close with it.
  RenderContext e(4, 1);
  BezPath clip = rect_path(0, 0, 2, 1);
  e.push_layer(&clip, 0, 1.0f, nullptr);
  e.push_clip_path(rect_path(1, 0, 4, 1));
  solid(e, 0, 0, 0);
  e.fill_rect({0, 0, 4, 1});
  e.pop_layer();
  EXPECT_EQ(e.stack_depth(), 0u);
  e.fill_rect({3, 0, 4, 1});
  Pixmap q = e.finish();
  EXPECT_EQ(px(q, 0, 0)[3], 0);
  EXPECT_EQ(px(q, 1, 0)[3], 255);
  EXPECT_EQ(px(q, 2, 0)[3], 0);
  EXPECT_EQ(px(q, 3, 0)[3], 255);
}

// A clip of hundreds of subpaths: a frame and, inside it, a grid of small
// squares (holes under even-odd). Every drawing, small or the whole canvas,
// through a layer or not, on one surface or in bands, covers exactly the
// pixels inside the clip.
TEST(RenderContext, ClipsOfManySubpaths) {
  BezPath clip = rect_path(4, 4, 196, 196);
  auto hole = [](std::uint32_t x, std::uint32_t y) {
    return x >= 10 && x < 190 && y >= 10 && y < 190 && (x - 10) % 9 < 4 && (y - 10) % 9 < 4;
  };
  for (double y = 10; y < 190; y += 9)
    for (double x = 10; x < 190; x += 9) {
      const BezPath sq = rect_path(x, y, x + 4, y + 4);
      for (const auto& el : sq.elements()) {
        if (el.verb == support::PathVerb::MoveTo) clip.move_to(el.pts[0]);
        if (el.verb == support::PathVerb::LineTo) clip.line_to(el.pts[0]);
        if (el.verb == support::PathVerb::ClosePath) clip.close_path();
      }
    }
  ASSERT_GT(clip.size(), 1000u);
  struct Case {
    const char* name;
    FillRule rule;
    std::function<void(RenderContext&)> draw;
    int alpha;  // inside the clip
  };
  const Case cases[] = {
      {"small fill", FillRule::EvenOdd,
       [](RenderContext& c) {
         c.fill_rect({100, 100, 120, 110});
       },
       255},
      {"whole canvas", FillRule::EvenOdd,
       [](RenderContext& c) {
         c.fill_rect({0, 0, 200, 200});
       },
       255},
      {"whole canvas, non-zero", FillRule::NonZero,
       [](RenderContext& c) {
         c.fill_rect({0, 0, 200, 200});
       },
       255},
      {"layer at half opacity", FillRule::EvenOdd,
       [](RenderContext& c) {
         c.push_layer(nullptr, 0, 0.5f, nullptr);
         c.fill_rect({0, 0, 200, 200});
         c.pop_layer();
       },
       128},
      {"stroke", FillRule::EvenOdd,
       [](RenderContext& c) {
         Stroke s;
         s.width = 30;
         c.set_stroke(s);
         BezPath line;
         line.move_to({0, 50});
         line.line_to({200, 50});
         c.stroke_path(line);
       },
       255},
  };
  for (const Case& k : cases)
    for (std::uint32_t side : {kMaxSurfaceSide, 64u}) {
      RenderContext c(200, 200, side);
      c.set_fill_rule(k.rule);
      c.push_clip_path(clip);
      solid(c, 0, 0, 0);
      k.draw(c);
      c.pop_clip_path();
      const Pixmap p = c.finish();
      // The area the drawing itself covers.
      auto drawn = [&](std::uint32_t x, std::uint32_t y) {
        if (std::string(k.name) == "small fill") return x >= 100 && x < 120 && y >= 100 && y < 110;
        if (std::string(k.name) == "stroke") return y >= 35 && y < 65;
        return true;
      };
      int wrong = 0;
      for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) {
          const bool in = x >= 4 && x < 196 && y >= 4 && y < 196 &&
                          (k.rule == FillRule::NonZero || !hole(x, y));
          const int want = in && drawn(x, y) ? k.alpha : 0;
          wrong += std::abs(px(p, x, y)[3] - want) > 1;
        }
      EXPECT_EQ(wrong, 0) << k.name << ", surface side " << side;
    }
}

// A rectangle drawn over the whole of a curved clip is the clip's outline
// filled; one that covers part of it still stops at its own edges.
TEST(RenderContext, RectangleOverACurvedClip) {
  BezPath disc;
  const double k = 0.5523 * 20;
  disc.move_to({50, 30});
  disc.curve_to({50 + k, 30}, {70, 50 - k}, {70, 50});
  disc.curve_to({70, 50 + k}, {50 + k, 70}, {50, 70});
  disc.curve_to({50 - k, 70}, {30, 50 + k}, {30, 50});
  disc.curve_to({30, 50 - k}, {50 - k, 30}, {50, 30});
  disc.close_path();
  RenderContext direct(100, 100);
  solid(direct, 0, 0, 1);
  direct.fill_path(disc);
  const Pixmap want = direct.finish();
  for (const Rect& r : {Rect{30, 30, 70, 70}, Rect{0, 0, 100, 100}, Rect{30, 30, 50, 100}}) {
    RenderContext c(100, 100);
    c.push_clip_path(disc);
    c.push_clip_path(rect_path(0, 0, 100, 100));
    solid(c, 0, 0, 1);
    c.fill_rect(r);
    c.pop_clip_path();
    c.pop_clip_path();
    const Pixmap p = c.finish();
    int worst = 0;
    for (std::uint32_t y = 0; y < 100; ++y)
      for (std::uint32_t x = 0; x < 100; ++x) {
        const bool in = x >= r.x0 && x + 1 <= r.x1 && y >= r.y0 && y + 1 <= r.y1;
        const bool out = x + 1 <= r.x0 || x >= r.x1 || y + 1 <= r.y0 || y >= r.y1;
        if (in) worst = std::max(worst, std::abs(px(p, x, y)[3] - px(want, x, y)[3]));
        if (out) worst = std::max(worst, px(p, x, y)[3]);
      }
    EXPECT_LE(worst, 1) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
  }
}

// A layer is composited only around what was drawn in it: under every
// blend mode, an opacity and a mask that is 255 beyond its box, the rest of
// the canvas keeps its backdrop, and a layer drawing nothing changes nothing.
TEST(RenderContext, LayersCompositeWhatWasDrawn) {
  auto padded = std::make_shared<Mask>(16, 4, 0, 0, 1, 1, std::vector<std::uint8_t>{0}, 255);
  for (Blend blend = 0; blend <= 15; ++blend)
    for (bool masked : {false, true}) {
      RenderContext c(16, 4);
      solid(c, 0.2f, 0.6f, 0.9f);
      c.fill_rect({0, 0, 16, 4});
      c.push_layer(nullptr, blend, 0.5f, masked ? padded : nullptr);
      c.pop_layer();
      c.push_layer(nullptr, blend, 0.5f, masked ? padded : nullptr);
      solid(c, 0.9f, 0.1f, 0.3f);
      c.fill_rect({8, 1, 12, 3});
      c.pop_layer();
      const Pixmap p = c.finish();
      const auto back = px(p, 0, 3);
      EXPECT_EQ(back, px(p, 15, 0)) << int(blend);
      EXPECT_EQ(back, px(p, 7, 2)) << int(blend);
      EXPECT_NEAR(back[0], 51, 1);
      EXPECT_NE(px(p, 9, 2), back) << int(blend) << " " << masked;
    }
}

TEST(Mask, LuminanceAndAlpha) {
  struct Row {
    std::array<std::uint8_t, 4> rgba;
    int luma;
  };
  const Row rows[] = {{{255, 255, 255, 255}, 255}, {{0, 0, 0, 255}, 0},
                      {{255, 0, 0, 255}, 54},      {{0, 255, 0, 255}, 182},
                      {{0, 0, 255, 255}, 18},      {{128, 128, 128, 128}, 128}};
  for (const auto& r : rows) {
    Pixmap p(1, 1, std::vector<std::uint8_t>(r.rgba.begin(), r.rgba.end()));
    EXPECT_EQ(Mask::from_luminance(p).values()[0], r.luma);
    EXPECT_EQ(Mask::from_alpha(p).values()[0], r.rgba[3]);
  }
}

TEST(RenderContext, ImagePaintPlacedByPaintTransform) {
  // A 2×1 image (red, blue) scaled by 4 and repeated.
  auto img =
      std::make_shared<Pixmap>(2, 1, std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255});
  RenderContext c(16, 4);
  c.set_transform(Affine::scale(2, 2));
  c.set_paint(ImagePaint{img, 1.0f, Extend::Repeat, Extend::Repeat, Quality::Low, nullptr});
  c.set_paint_transform(Affine::scale(2, 2));  // image pixel = 2 user units = 4 device px
  c.fill_rect({0, 0, 8, 2});
  Pixmap p = c.finish();
  EXPECT_EQ(px(p, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(p, 5, 1), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(p, 9, 1), (std::array<int, 4>{255, 0, 0, 255}));
}

// The same scene through one surface and through a recording replayed in bands.
void draw_scene(RenderContext& c) {
  solid(c, 1, 1, 1);
  c.fill_rect({0, 0, 300, 200});
  c.push_clip_path(rect_path(10, 10, 290, 190));
  solid(c, 0.2f, 0.4f, 0.8f);
  BezPath circle;
  circle.move_to({150, 20});
  circle.curve_to({250, 20}, {250, 180}, {150, 180});
  circle.curve_to({50, 180}, {50, 20}, {150, 20});
  c.fill_path(circle);
  c.push_blend_layer(1);
  solid(c, 1, 0.5f, 0);
  c.fill_rect({60, 60, 240, 140});
  c.pop_layer();
  // A non-isolated group painted in Screen, its half-transparent drawing
  // multiplied onto the backdrop within a clip.
  c.push_layer(nullptr, 2, 0.8f, nullptr, false);
  c.push_clip_path(circle);
  c.push_blend_layer(1);
  solid(c, 0.9f, 0.1f, 0.3f, 0.6f);
  c.fill_rect({100, 30, 280, 120});
  c.pop_layer();
  c.pop_clip_path();
  c.pop_layer();
  Stroke s;
  s.width = 3;
  s.dash = {7, 3};
  c.set_stroke(s);
  solid(c, 0, 0, 0, 0.7f);
  BezPath diag;
  diag.move_to({0, 0});
  diag.line_to({300, 200});
  c.stroke_path(diag);
  c.pop_clip_path();
}

TEST(RenderContext, WindowAndImageKeepThePixelsOfTheWhole) {
  // A window onto the canvas, banded or not, holds the whole canvas's pixels
  // there; finish_image holds those of finish.
  RenderContext whole(300, 200);
  draw_scene(whole);
  const Pixmap all = whole.finish();
  const PixelBox box{37, 21, 150, 120};
  for (std::uint32_t side : {kMaxSurfaceSide, 64u}) {
    RenderContext part(300, 200, box, side);
    draw_scene(part);
    const Pixmap p = part.finish();
    ASSERT_EQ(p.width(), box.width);
    ASSERT_EQ(p.height(), box.height);
    int worst = 0;
    for (std::uint32_t y = 0; y < box.height; ++y)
      for (std::uint32_t x = 0; x < box.width; ++x)
        for (int c = 0; c < 4; ++c)
          worst = std::max(worst, std::abs(px(p, x, y)[c] - px(all, x + box.x, y + box.y)[c]));
    // Geometry shifted by the window's origin may round an anti-aliased
    // edge pixel differently; band edges move more, as in BandedEqualsUnbanded.
    EXPECT_LE(worst, side == 64u ? 24 : 2) << side;
  }
  RenderContext as_image(300, 200);
  draw_scene(as_image);
  auto image = as_image.finish_image();
  ASSERT_TRUE(image);
  const Pixmap q = image->to_pixmap();
  EXPECT_TRUE(std::equal(q.data().begin(), q.data().end(), all.data().begin()));
  RenderContext with_background(4, 4);
  with_background.set_background({1, 1, 1, 1});
  EXPECT_FALSE(with_background.finish_image());
}

// Pixels outside every drawing's box are written as the background without
// reading the canvas: small drawings of each kind, near a window's edges too,
// come out as the whole canvas converted would give them.
TEST(RenderContext, UntouchedPixelsAreTheBackground) {
  auto draw = [](RenderContext& c, int scene) {
    if (scene == 0) return;  // nothing drawn
    solid(c, 0.2f, 0.6f, 0.9f, 0.8f);
    c.fill_path(rect_path(40.3, 30.6, 52.2, 41.5));
    Stroke s;  // a sharp miter reaches far past the points
    s.width = 4;
    s.join = Join::Miter;
    s.miter_limit = 10;
    s.start_cap = s.end_cap = Cap::Round;
    c.set_stroke(s);
    BezPath v;
    v.move_to({100, 60});
    v.line_to({110, 20});
    v.line_to({120, 60});
    c.stroke_path(v);
    c.set_transform(Affine{{2, 0.5, -0.3, 1.5, 130, 70}});
    c.push_blend_layer(1);
    solid(c, 1, 0.5f, 0);
    c.fill_path(rect_path(0, 0, 10, 6));
    c.pop_layer();
    c.set_transform(Affine::identity());
    if (scene >= 2) {
      solid(c, 0, 0, 0);
      c.fill_coverage(CoverageMask::rasterise(rect_path(0.5, 0.5, 6.5, 8.5)), 150, 5);
      c.fill_path(rect_path(-5, 95, 3, 120));  // past the canvas's corner
    }
    if (scene == 3) {
      // Rows apart: a drawing taller than a row span takes, glyphs below
      // and beside it, a fill that leaves a row between them blank.
      c.fill_path(rect_path(170.5, 2, 175.2, 295.5));
      c.fill_coverage(CoverageMask::rasterise(rect_path(0.25, 0.5, 4.5, 3.5)), 20, 280);
      c.fill_coverage(CoverageMask::rasterise(rect_path(0.5, 0.5, 2.5, 2.5)), 190, 250);
      c.fill_path(rect_path(60, 200, 90, 210.5));
      c.fill_path(rect_path(30, 217, 40, 230));
    }
  };
  const std::array<float, 4> backgrounds[] = {{1, 1, 1, 1}, {0.2f, 0.4f, 0.6f, 0.5f}};
  for (const PixelBox& box : {PixelBox{0, 0, 200, 300}, PixelBox{95, 15, 60, 250}})
    for (int scene : {0, 1, 2, 3})
      for (int bg = -1; bg < 2; ++bg) {
        // finish_image hands out the canvas itself, converted whole.
        RenderContext plain(200, 300, box);
        draw(plain, scene);
        auto image = plain.finish_image();
        ASSERT_TRUE(image);
        const Pixmap top = image->to_pixmap();
        RenderContext c(200, 300, box);
        if (bg >= 0) c.set_background(backgrounds[bg]);
        draw(c, scene);
        const PageImage page = c.finish_page();
        std::vector<std::uint8_t> got(page.byte_size());
        page.write_rgba(got.data());
        RenderContext again(200, 300, box);
        if (bg >= 0) again.set_background(backgrounds[bg]);
        draw(again, scene);
        const Pixmap converted = again.finish();
        ASSERT_EQ(got.size(), top.data().size());
        std::array<int, 4> under{};
        if (bg >= 0) {
          auto byte = [](double v) { return int(std::uint16_t(v * 65535.0 + 0.5) >> 8); };
          const auto& b = backgrounds[bg];
          for (int k = 0; k < 3; ++k)
            under[std::size_t(k)] = byte(double(b[std::size_t(k)]) * b[3]);
          under[3] = byte(b[3]);
        }
        int differing = 0, drawn = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
          const std::size_t p = i / 4 * 4;
          const int t = under[i % 4] * (255 - top.data()[p + 3]) + 128;
          const int want = top.data()[i] + ((t + (t >> 8)) >> 8);
          differing += got[i] != want || converted.data()[i] != want;
          drawn += top.data()[p + 3] != 0;
        }
        EXPECT_EQ(differing, 0) << box.x << " " << scene << " " << bg;
        EXPECT_EQ(drawn > 0, scene > 0);
      }
}

// A canvas is kept for the next page of its size and cleared only where it
// was drawn on: the next page starts from nothing wherever the last drew.
TEST(RenderContext, AKeptCanvasComesBackClear) {
  constexpr std::uint32_t w = 700, h = 600;  // a mapped block, kept when freed
  for (int scene = 0; scene < 3; ++scene) {
    {
      RenderContext c(w, h);
      solid(c, 0.3f, 0.2f, 0.1f);
      if (scene == 0) c.fill_path(rect_path(-10, 100.5, w + 10, 300));  // whole rows
      if (scene == 1) c.fill_path(rect_path(200.5, 50, 220, 500));      // a column
      if (scene == 2) {
        c.fill_path(rect_path(0, 0, 3, 3));
        c.fill_path(rect_path(w - 3.5, h - 2, w, h));
      }
      const PageImage page = c.finish_page();
    }
    RenderContext next(w, h);
    const auto image = next.finish_image();  // the canvas as it is, read whole
    ASSERT_TRUE(image);
    const Pixmap p = image->to_pixmap();
    EXPECT_TRUE(std::ranges::all_of(p.data(), [](std::uint8_t b) { return b == 0; })) << scene;
  }
}

TEST(RenderContext, AnImagePaintReplacedIsFreedAtOnce) {
  // Its block is then the one the next image of its size takes, resident.
  if (!support::big_buffer::kMaps) GTEST_SKIP() << "blocks come from the heap";
  constexpr std::uint32_t side = 600;  // a mapped block, kept when freed
  RenderContext c(64, 64);
  c.set_paint(ImagePaint{nullptr, 1.0f, Extend::Pad, Extend::Pad, Quality::Low,
                         DeviceImage::filled(side, side, [](std::uint32_t* px) {
                           std::fill(px, px + std::size_t{side} * side, 0xFF204060u);
                         })});
  c.fill_rect({0, 0, 64, 64});
  solid(c, 0, 0, 0);
  const std::size_t bytes = std::size_t{side} * side * 4;
  void* again = support::big_buffer::allocate(bytes);
  EXPECT_FALSE(support::big_buffer::fresh(again)) << "the image's block was still held";
  support::big_buffer::deallocate(again, bytes);
  EXPECT_EQ(px(c.finish(), 3, 3), (std::array<int, 4>{0x20, 0x40, 0x60, 0xFF}));
}

// A deferred image filling a path under rectangle clips is written straight
// where they cover whole pixels, its edge pixels left to the rasteriser: the
// same bytes as compositing the image made whole. Other clips, a layer, or
// an image the drawing would repeat take the rasteriser's road for it all.
TEST(RenderContext, DeferredImageDirectMatchesTheRasteriser) {
  constexpr std::uint32_t w = 40, h = 30;
  // Opaque, clear and partly transparent pixels (premultiplied), mixed.
  std::vector<std::uint32_t> image(std::size_t{w} * h);
  for (std::uint32_t j = 0; j < h; ++j)
    for (std::uint32_t i = 0; i < w; ++i) {
      const std::uint32_t k = (i * 7 + j * 13) % 11, c = (i * 5 + j * 3) % 97;
      image[std::size_t{j} * w + i] = k == 0 ? 0u
                                      : k == 1
                                          ? 0x80000000u | c << 16 | (c / 2) << 8 | 0x40
                                          : 0xFF000000u | (c + 100) << 16 | (i * 6) << 8 | j * 8;
    }
  BezPath turned;  // a square turned by 30 degrees
  turned.move_to({20, 2});
  turned.line_to({36.5, 11.5});
  turned.line_to({27, 28});
  turned.line_to({10.5, 18.5});
  turned.close_path();
  struct Row {
    const char* name;
    std::function<void(RenderContext&)> clip;
    Rect fill;  // user space, under a scale of 2
    bool direct;
    double off = 0;  // the image's place off whole pixels, both ways
  } rows[] = {
      {"fractional rectangle",
       [](RenderContext& c) { c.push_clip_path(rect_path(5.3, 4.7, 38.6, 27.2)); },
       {1, 0.75, 30, 20},
       true},
      {"two rectangles, one on whole pixels",
       [](RenderContext& c) {
         c.push_clip_path(rect_path(2.5, 2.25, 30.75, 40));
         c.push_clip_path(rect_path(10, 0, 60, 22));
       },
       {0, 0, 32, 24},
       true},
      {"fill inside the clip",
       [](RenderContext& c) { c.push_clip_path(rect_path(0, 0, 64, 48)); },
       {3.1, 2.6, 19.9, 15.2},
       true},
      {"turned clip", [&](RenderContext& c) { c.push_clip_path(turned); }, {0, 0, 32, 24}, false},
      {"blend layer",
       [](RenderContext& c) {
         c.push_clip_path(rect_path(5.3, 4.7, 38.6, 27.2));
         c.push_blend_layer(1);
       },
       {0, 0, 32, 24},
       false},
      {"clip beyond the image",
       [](RenderContext& c) { c.push_clip_path(rect_path(0.5, 0.5, 60, 40)); },
       {0, 0, 32, 24},
       false},
      // Placed a hair off whole pixels (rounded page coordinates), the image
      // is still drawn as on them; further off it is filtered.
      {"image a hair right and below",
       [](RenderContext& c) { c.push_clip_path(rect_path(5.3, 4.7, 38.6, 27.2)); },
       {1, 0.75, 30, 20},
       true,
       0.9 / 1024},
      {"image a hair left and above",
       [](RenderContext& c) { c.push_clip_path(rect_path(5.3, 4.7, 38.6, 27.2)); },
       {1, 0.75, 30, 20},
       true,
       -0.9 / 1024},
      {"image a hundredth off",
       [](RenderContext& c) { c.push_clip_path(rect_path(5.3, 4.7, 38.6, 27.2)); },
       {1, 0.75, 30, 20},
       false,
       0.01},
  };
  const auto whole = DeviceImage::filled(
      w, h, [&](std::uint32_t* px) { std::copy(image.begin(), image.end(), px); });
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    bool handed_rows = false;
    auto deferred = std::make_shared<DeferredImage>();
    deferred->width = w;
    deferred->height = h;
    deferred->fill = [&](std::uint32_t* px, const ImageRows* rows) {
      if (px) return void(std::copy(image.begin(), image.end(), px));
      handed_rows = true;
      for (std::uint32_t j = 0; j < h; j += 4)
        (*rows)(j, std::min(4u, h - j), image.data() + std::size_t{j} * w);
    };
    auto draw = [&](RenderContext& c, ImagePaint paint) {
      solid(c, 0.9f, 0.3f, 0.1f, 0.6f);  // a backdrop the clear pixels show
      c.fill_rect({0, 0, 64, 20});
      r.clip(c);
      c.set_transform(Affine::scale(2, 2));
      c.set_paint(std::move(paint));
      // The image's pixel (0, 0) on device pixel (3, 2).
      c.set_paint_transform(Affine::scale(0.5, 0.5) * Affine::translate(3 + r.off, 2 + r.off));
      c.fill_rect(r.fill);
    };
    RenderContext direct(64, 48), composited(64, 48);
    draw(direct, ImagePaint{nullptr, 1.0f, Extend::Repeat, Extend::Repeat, Quality::Medium, nullptr,
                            deferred});
    draw(composited,
         ImagePaint{nullptr, 1.0f, Extend::Repeat, Extend::Repeat, Quality::Medium, whole});
    EXPECT_EQ(handed_rows, r.direct);
    const Pixmap a = direct.finish(), b = composited.finish();
    int differing = 0;
    for (std::size_t i = 0; i < a.data().size(); ++i) differing += a.data()[i] != b.data()[i];
    EXPECT_EQ(differing, 0);
  }
}

TEST(RenderContext, BandedEqualsUnbanded) {
  RenderContext whole(300, 200), banded(300, 200, 64);
  EXPECT_FALSE(whole.banded());
  EXPECT_TRUE(banded.banded());
  draw_scene(whole);
  draw_scene(banded);
  Pixmap a = whole.finish(), b = banded.finish();
  // Strokes cut at band edges may differ by anti-aliasing at a few pixels.
  int worst = 0, off = 0;
  for (std::size_t i = 0; i < a.data().size(); ++i) {
    const int d = std::abs(int(a.data()[i]) - int(b.data()[i]));
    worst = std::max(worst, d);
    off += d > 1;
  }
  EXPECT_LE(worst, 24);
  EXPECT_LE(off, 8);
}

TEST(RenderContext, WiderThanOneSurface) {
  for (std::uint32_t w : {32767u, 32766u}) {
    RenderContext c(w, 2);
    EXPECT_EQ(c.banded(), w == 32767u);
    solid(c, 1, 1, 1);
    c.fill_rect({0, 0, double(w), 2});
    c.push_layer(nullptr, 0, 1.0f, nullptr);
    solid(c, 0, 1, 0);
    c.fill_rect({0, 0, double(w), 2});
    c.pop_layer();
    EXPECT_EQ(px(c.finish(), 100, 1), (std::array<int, 4>{0, 255, 0, 255})) << w;
  }
  RenderContext c(70000, 2);
  EXPECT_EQ(c.width(), 65535u);
  EXPECT_TRUE(c.banded());
  solid(c, 1, 1, 1);
  c.fill_rect({0, 0, 65535, 2});
  c.push_clip_path(rect_path(0, 0, 65535, 2));
  c.push_layer(nullptr, 0, 1.0f, nullptr);
  solid(c, 1, 0, 0);
  c.fill_rect({40000, 0, 65535, 2});
  c.pop_layer();
  c.pop_clip_path();
  Pixmap p = c.finish();
  EXPECT_EQ(px(p, 65534, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(p, 50000, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(p, 39999, 1), (std::array<int, 4>{255, 255, 255, 255}));
}

// Glyph shapes in device pixels: rings, curves, a quadratic, overlapping
// contours of one direction (non-zero: no hole where they overlap), a
// self-crossing star, a contour left open and a line after a close.
std::vector<std::pair<const char*, BezPath>> glyph_shapes() {
  std::vector<std::pair<const char*, BezPath>> out;
  auto ring = [](double cx, double cy, double r, double inner) {
    BezPath p;
    for (double rr : {r, -inner}) {
      const double k = 0.5523 * rr, a = std::abs(rr);
      p.move_to({cx + a, cy});
      p.curve_to({cx + a, cy + k}, {cx + k, cy + a}, {cx, cy + a});
      p.curve_to({cx - k, cy + a}, {cx - a, cy + k}, {cx - a, cy});
      p.curve_to({cx - a, cy - k}, {cx - k, cy - a}, {cx, cy - a});
      p.curve_to({cx + k, cy - a}, {cx + a, cy - k}, {cx + a, cy});
      p.close_path();
    }
    return p;
  };
  out.emplace_back("ring", ring(10.3, 9.7, 8.2, 5.1));
  out.emplace_back("small ring", ring(3.6, 3.1, 2.7, 1.2));
  BezPath slash;
  slash.move_to({1.1, 20.2});
  slash.line_to({3.9, 20.2});
  slash.quad_to({9.2, 13.1}, {12.4, 0.3});
  slash.line_to({9.6, 0.3});
  slash.close_path();
  out.emplace_back("quadratic slash", slash);
  BezPath overlap = rect_path(0.2, 0.4, 10.6, 8.3);
  overlap.move_to({4.5, 3.25});
  overlap.line_to({16.1, 3.25});
  overlap.line_to({16.1, 14.7});
  overlap.line_to({4.5, 14.7});
  overlap.close_path();
  out.emplace_back("overlapping squares", overlap);
  BezPath star;
  for (int i = 0; i < 5; ++i) {
    const double a = (i * 144.0 - 90.0) * M_PI / 180.0;
    const support::Point p{10.2 + 9.1 * std::cos(a), 10.1 + 9.1 * std::sin(a)};
    i == 0 ? star.move_to(p) : star.line_to(p);
  }
  out.emplace_back("open self-crossing star", star);
  BezPath after_close = rect_path(0.5, 0.5, 6.5, 6.5);
  after_close.line_to({12.5, 3.5});
  after_close.line_to({3.5, 12.5});
  out.emplace_back("line after a close", after_close);
  return out;
}

TEST(CoverageMask, GlyphRasteriserAgreesWithThePathFiller) {
  for (const auto& [name, path] : glyph_shapes()) {
    auto a = CoverageMask::rasterise(path), b = CoverageMask::rasterise_as_path(path);
    ASSERT_TRUE(a && b) << name;
    ASSERT_EQ(a->x0(), b->x0()) << name;
    ASSERT_EQ(a->y0(), b->y0()) << name;
    ASSERT_EQ(a->width(), b->width()) << name;
    ASSERT_EQ(a->height(), b->height()) << name;
    int worst = 0;
    long sum = 0, inked = 0;
    for (std::uint32_t y = 0; y < a->height(); ++y)
      for (std::uint32_t x = 0; x < a->width(); ++x) {
        const int d = std::abs(int(a->row(y)[x]) - int(b->row(y)[x]));
        worst = std::max(worst, d);
        sum += d;
        inked += b->row(y)[x] > 0;
      }
    // The path filler samples a pixel row that holds a vertex on 15 lines
    // only: such pixels may differ by a few per cent.
    EXPECT_LE(worst, 20) << name;
    EXPECT_LT(double(sum) / double(std::max(inked, 1L)), 3.0) << name;
  }
  // Non-zero: the overlap of the squares and the star's centre are full.
  const auto shapes = glyph_shapes();
  auto squares = CoverageMask::rasterise(shapes[3].second);
  EXPECT_EQ(squares->row(5)[7], 255);
  auto star = CoverageMask::rasterise(shapes[4].second);
  EXPECT_EQ(star->row(10 - std::uint32_t(star->y0()))[10 - std::uint32_t(star->x0())], 255);
  // A fan of thin crossing spokes: their order changes on every sample line.
  BezPath fan;
  for (int i = 0; i < 400; ++i) {
    const double a = i * M_PI / 400;
    fan.move_to({30 + 29 * std::cos(a), 30 + 29 * std::sin(a)});
    fan.line_to({30 - 29 * std::cos(a), 30 - 29 * std::sin(a)});
    fan.line_to({30 - 29 * std::cos(a + 0.001), 30 - 29 * std::sin(a + 0.001)});
    fan.close_path();
  }
  // A polygon of more lines than the glyph rasteriser takes goes to the
  // path filler.
  BezPath polygon;
  for (int i = 0; i < 20000; ++i) {
    const double a = i * 2 * M_PI / 20000;
    const support::Point p{12 + 10 * std::cos(a), 12 + 10 * std::sin(a)};
    i == 0 ? polygon.move_to(p) : polygon.line_to(p);
  }
  for (const auto& [shape, limit] : {std::pair{&fan, 8.0}, std::pair{&polygon, 0.0}}) {
    auto a = CoverageMask::rasterise(*shape), b = CoverageMask::rasterise_as_path(*shape);
    ASSERT_TRUE(a && b);
    long sum = 0;
    for (std::uint32_t y = 0; y < a->height(); ++y)
      for (std::uint32_t x = 0; x < a->width(); ++x)
        sum += std::abs(int(a->row(y)[x]) - int(b->row(y)[x]));
    EXPECT_LE(double(sum) / double(a->width() * a->height()), limit);
  }
  // Nothing to cover, or nothing finite: no mask.
  EXPECT_FALSE(CoverageMask::rasterise(BezPath{}));
  EXPECT_FALSE(CoverageMask::rasterise(rect_path(0, 0, kNaN, 4)));
}

// A mask rasterised under a matrix is the mask of the transformed path, byte
// for byte, in any order of shapes (the rasteriser keeps its buffers between
// glyphs), including the path filler's road for too many lines.
TEST(CoverageMask, UnderAMatrixAsTheTransformedPath) {
  auto shapes = glyph_shapes();
  BezPath polygon;
  for (int i = 0; i < 20000; ++i) {
    const double a = i * 2 * M_PI / 20000;
    const support::Point p{12 + 10 * std::cos(a), 12 + 10 * std::sin(a)};
    i == 0 ? polygon.move_to(p) : polygon.line_to(p);
  }
  shapes.emplace_back("many lines", polygon);
  const support::Affine matrices[] = {
      support::Affine{{1, 0, 0, 1, 0, 0}},
      support::Affine{{0.7, 0.1, -0.25, -1.3, 0.25, 0.75}},
      support::Affine{{2.5, 0, 0, 2.5, -3.5, 1.25}},
  };
  for (const auto& t : matrices)
    for (const auto& [name, path] : shapes) {
      auto a = CoverageMask::rasterise(path, t), b = CoverageMask::rasterise(path.transformed(t));
      ASSERT_TRUE(a && b) << name;
      ASSERT_EQ(std::tuple(a->x0(), a->y0(), a->width(), a->height()),
                std::tuple(b->x0(), b->y0(), b->width(), b->height()))
          << name;
      for (std::uint32_t y = 0; y < a->height(); ++y)
        ASSERT_TRUE(std::equal(a->row(y), a->row(y) + a->width(), b->row(y))) << name << " " << y;
    }
  // A point that is not a number among finite ones: its lines are left out.
  BezPath with_nan = rect_path(0.5, 0.5, 6.5, 6.5);
  with_nan.move_to({1, 1});
  with_nan.line_to({kNaN, 3});
  with_nan.line_to({3, kNaN});
  with_nan.close_path();
  for (const auto& t : matrices) {
    auto a = CoverageMask::rasterise(with_nan, t),
         b = CoverageMask::rasterise(rect_path(0.5, 0.5, 6.5, 6.5), t);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->byte_size(), b->byte_size());
    EXPECT_TRUE(std::equal(a->row(0), a->row(0) + a->byte_size(), b->row(0)));
  }
  EXPECT_FALSE(CoverageMask::rasterise(BezPath{}, matrices[1]));
  EXPECT_FALSE(
      CoverageMask::rasterise(rect_path(0, 0, 4, 4), support::Affine{{kNaN, 0, 0, 1, 0, 0}}));
}

// Solid glyphs written straight into the pixels give the rasteriser's own
// result, over empty and drawn pixels and in every colour; where the clip
// is not a plain rectangle, inside a layer or under a soft mask, or across
// a fractional clip edge, the rasteriser draws them.
TEST(CoverageMask, DirectCompositingMatchesTheRasteriser) {
  const auto shapes = glyph_shapes();
  BezPath triangle;  // covers the whole canvas, but is no rectangle
  triangle.move_to({-10, -10});
  triangle.line_to({300, -10});
  triangle.line_to({-10, 300});
  triangle.close_path();
  const std::array<float, 4> colours[] = {
      {0, 0, 0, 1}, {0.2f, 0.6f, 0.9f, 1}, {1, 0.5f, 0, 0.5f}, {0.3f, 0.3f, 0.3f, 0.01f}};
  auto draw = [&](RenderContext& c) {
    c.set_paint(SolidPaint{{0.9f, 0.1f, 0.4f, 0.6f}});
    c.fill_rect({20, 0, 40, 100});
    int x = 0;
    for (const auto& colour : colours) {
      c.set_paint(SolidPaint{colour});
      for (const auto& [name, path] : shapes) {
        c.fill_coverage(CoverageMask::rasterise(path), x % 100, 4 + 22 * (x / 100));
        x += 13;
      }
    }
  };
  RenderContext direct(120, 100), rasteriser(120, 100);
  direct.push_clip_path(rect_path(0, 0, 120, 100));
  rasteriser.push_clip_path(triangle);
  draw(direct);
  draw(rasteriser);
  const Pixmap a = direct.finish(), b = rasteriser.finish();
  int differing = 0;
  for (std::size_t i = 0; i < a.data().size(); ++i) differing += a.data()[i] != b.data()[i];
  EXPECT_EQ(differing, 0);

  struct Row {
    const char* name;
    std::function<void(RenderContext&)> before;
    int want;  // alpha at the full pixel (3, 5) of a 10 × 10 square
  } rows[] = {
      {"layer at half opacity", [](RenderContext& c) { c.push_layer(nullptr, 0, 0.5f, nullptr); },
       128},
      {"soft mask of half",
       [](RenderContext& c) {
         c.set_mask(std::make_shared<Mask>(16, 16, std::vector<std::uint8_t>(256, 128)));
       },
       128},
      {"fractional rectangle clip",
       [](RenderContext& c) { c.push_clip_path(rect_path(0, 0, 5.5, 16)); }, 255},
  };
  for (const auto& r : rows) {
    RenderContext c(16, 16);
    r.before(c);
    c.set_paint(SolidPaint{{0, 0, 0, 1}});
    c.fill_coverage(CoverageMask::rasterise(rect_path(1, 1, 11, 11)), 0, 0);
    const Pixmap p = c.finish();
    EXPECT_NEAR(px(p, 3, 5)[3], r.want, 1) << r.name;
    if (std::string(r.name) == "fractional rectangle clip") {
      EXPECT_NEAR(px(p, 5, 5)[3], 128, 1) << "half the edge pixel";
      EXPECT_EQ(px(p, 7, 5)[3], 0) << "outside the clip";
    }
  }
}

// Pixels written past the rasteriser reach it: on a surface it knows to be clear, which it
// skips as a source, a pixel written under DirectAccess is painted onward.
TEST(DirectAccess, TheRasteriserSeesWhatWasWritten) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* cr = cairo_create(s);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  {
    const DirectAccess access(s, 5, 3, 1, 1);
    auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                 3 * cairo_image_surface_get_stride(s));
    row[5] = 0xFF0000FFu;
  }
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* onward = cairo_create(copy);
  cairo_set_source_surface(onward, s, 0, 0);
  cairo_paint(onward);
  cairo_surface_flush(copy);
  const auto* got = reinterpret_cast<const std::uint32_t*>(
      cairo_image_surface_get_data(copy) + 3 * cairo_image_surface_get_stride(copy));
  EXPECT_EQ(got[5], 0xFF0000FFu);
  cairo_destroy(onward);
  cairo_surface_destroy(copy);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace
}  // namespace pdf_render::raster
