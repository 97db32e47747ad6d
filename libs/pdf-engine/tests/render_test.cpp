// Page rendering: canvas sizes, crop and pad, backgrounds, hairlines, blend
// layers, hostile content, banding and the annotation flag.
#include "pdf-engine/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fixture.hpp"
#include "pdf-render/render.hpp"

namespace pdf_engine::render {
namespace {

using document::PdfDocument;
using testing::make_pdf;
using testing::page;

// Pixels lie row by row from the top left, four bytes each with no padding, so the offset is (y *
// width + x) * 4. Nothing checks the range: x must be below the width and y below the height. The
// bytes are widened to int so that a failed comparison prints numbers, not characters.
std::array<int, 4> px(const RenderedPage& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* v = p.pixels.data() + (std::size_t{y} * p.width + x) * 4;
  return {v[0], v[1], v[2], v[3]};
}

// Builds the PDF in memory. The keys of `objects` are object numbers that page entries can refer
// to, as the annotation test does with 100 and "100 0 R".
PdfDocument open(const std::vector<testing::PageSpec>& pages,
                 const std::map<int, std::string>& objects = {}) {
  auto doc = PdfDocument::open(make_pdf(pages, objects));
  EXPECT_TRUE(doc);
  return std::move(*doc);
}

// A side left as nullopt follows from the page box and the dpi. That differs from a given 0, which
// yields a side of one pixel.
PageRenderOptions at(double dpi, std::optional<std::uint16_t> w = std::nullopt,
                     std::optional<std::uint16_t> h = std::nullopt) {
  PageRenderOptions o;
  o.dpi = dpi;
  o.width = w;
  o.height = h;
  return o;
}

TEST(RenderPage, CanvasSizes) {
  struct Row {
    const char* name;
    std::string box;
    PageRenderOptions options;
    std::uint32_t w, h;
  };
  // A side is points * dpi / 72, rounded, then held between 1 and 65535: 612 * 150 / 72 = 1275. In
  // the last row 14400 * 5 = 72000 is cut to 65535, while the height stays 1 * 5 = 5, so each side
  // is clamped on its own.
  const Row rows[] = {
      {"letter at 150 dpi", "[0 0 612 792]", at(150), 1275, 1650},
      {"halves round away from zero", "[0 0 100.5 100.4]", at(72), 101, 100},
      {"given width crops", "[0 0 612 792]", at(72, 100), 100, 792},
      {"given width 0", "[0 0 612 792]", at(72, 0), 1, 792},
      {"dpi 0", "[0 0 612 792]", at(0), 1, 1},
      {"negative dpi", "[0 0 612 792]", at(-30), 1, 1},
      {"clamped to 65535", "[0 0 14400 1]", at(360), 65535, 5},
  };
  for (const auto& r : rows) {
    auto doc = open({page("", r.box)});
    auto out = doc.render_page(0, r.options);
    ASSERT_TRUE(out) << r.name;
    EXPECT_EQ(out->width, r.w) << r.name;
    EXPECT_EQ(out->height, r.h) << r.name;
    EXPECT_EQ(out->pixels.size(), std::size_t{r.w} * r.h * 4) << r.name;
  }
  // The second argument is the scale, dpi / 72, not the dpi. NaN gives 0 here.
  EXPECT_EQ(pdf_render::canvas_side(792, 150.0f / 72.0f), 1650u);
  EXPECT_EQ(pdf_render::canvas_side(NAN, 1), 0u);
}

// Refused at the size asked for, not the 65535 pixels a side the canvas
// stops at.
TEST(RenderPage, CanvasLargerThanTheImageLimitIsRefused) {
  auto doc = open({page("", "[0 0 14400 14400]")});
  // 14400 * 327.68 / 72 is 65536, one more than a canvas side can be, so the message shows whether
  // the size was taken before or after clamping. 65536 * 65536 is 4294967296 pixels, cut down to
  // 4294 MP.
  auto out = doc.render_page(0, at(327.68));
  ASSERT_FALSE(out);
  EXPECT_EQ(
      to_string(out.error()),
      "processing limit exceeded: Image too large: 65536\u00d765536 (4294 MP, limit: 268 MP)");
  // Both sides saturate at the largest 64-bit value, and so does their product:
  // 18446744073709551615 / 1000000 is the MP figure expected. A product that wrapped round could
  // come out small and pass the limit.
  auto far = doc.render_page(0, at(1e30));
  ASSERT_FALSE(far);
  EXPECT_EQ(to_string(far.error()),
            "processing limit exceeded: Image too large: "
            "18446744073709551615\u00d718446744073709551615 (18446744073709 MP, limit: 268 MP)");
}

TEST(Thumbnail, LongerSideAndRotation) {
  auto doc = open({page(""), page("", "[0 0 612 792]", "/Rotate 90")});
  struct Row {
    std::size_t index;
    std::uint32_t max, w, h;
  };
  // The longer side gets `max` and the other keeps the ratio: 256 * 612 / 792 = 197.8, rounded to
  // 198. /Rotate 90 swaps the sides before that, and a `max` of 0 still gives one pixel.
  for (const Row& r : {Row{0, 256, 198, 256}, Row{1, 256, 256, 198}, Row{0, 0, 1, 1}}) {
    auto t = doc.thumbnail(r.index, ThumbnailOptions{r.max});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, r.w) << r.index << " " << r.max;
    EXPECT_EQ(t->height, r.h) << r.index << " " << r.max;
  }
}

// The page is red with a blue square in its top left corner, since y runs from 782 to 792 upwards
// in PDF space. Finding blue at pixel (5, 5) in both sizes shows that the page is anchored at the
// top left, not centred or at the bottom.
TEST(RenderPage, GivenSizesCropOrPadWithoutStretching) {
  auto doc = open({page("1 0 0 rg 0 0 612 792 re f 0 0 1 rg 0 782 10 10 re f")});
  auto big = doc.render_page(0, at(72, 700, 800));
  ASSERT_TRUE(big);
  EXPECT_EQ(px(*big, 650, 10), (std::array<int, 4>{255, 255, 255, 255})) << "padded right";
  EXPECT_EQ(px(*big, 10, 795), (std::array<int, 4>{255, 255, 255, 255})) << "padded bottom";
  EXPECT_EQ(px(*big, 300, 300), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(*big, 5, 5), (std::array<int, 4>{0, 0, 255, 255})) << "top left stays put";
  // Scaled to fit 20 pixels, the blue square would be under a pixel wide. Cropped, it keeps its 10
  // pixels, so (5, 5) is blue and (15, 15) is red.
  auto small = doc.render_page(0, at(72, 20, 20));
  ASSERT_TRUE(small);
  EXPECT_EQ(px(*small, 5, 5), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(*small, 15, 15), (std::array<int, 4>{255, 0, 0, 255}));
}

// Canvases whose pixel count passes the image limit are refused by every
// entry point before anything is drawn; a given size counts, not the page's.
TEST(RenderPage, CanvasesOverThePixelLimit) {
  auto doc = open({page("", "[0 0 14400 14400]")});
  const std::string at_144 =
      "processing limit exceeded: Image too large: 28800×28800 (829 MP, limit: 268 MP)";
  // At 144 dpi the scale is 2, so a side is 28800 and the canvas has 829.44 million pixels. Each
  // side alone is below 65535; it is the product that is refused.
  auto r = doc.render_page(0, at(144));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), at_144);
  auto all = doc.render_all(at(144));
  ASSERT_FALSE(all);
  EXPECT_EQ(to_string(all.error()), at_144);
  auto t = doc.thumbnail(0, ThumbnailOptions{65535});
  ASSERT_FALSE(t);
  EXPECT_EQ(to_string(t.error()),
            "processing limit exceeded: Image too large: 65535×65535 (4294 MP, limit: 268 MP)");
  // The same page and dpi as above pass once 16 by 16 is given, because only the canvas counts
  // towards the limit.
  auto cropped = doc.render_all(at(144, 16, 16));
  ASSERT_TRUE(cropped);
  EXPECT_EQ((*cropped)[0].width, 16u);
  EXPECT_TRUE(doc.thumbnail(0, ThumbnailOptions{64}));
}

TEST(RenderPage, Backgrounds) {
  auto doc = open({page("0 0 1 rg 0 0 10 10 re f", "[0 0 20 20]")});
  PageRenderOptions clear = at(72);
  // Red with alpha 0: an untouched pixel must read as four zeros, not as 255, 0, 0, 0.
  clear.background = {1, 0, 0, 0};
  auto out = doc.render_page(0, clear);
  ASSERT_TRUE(out);
  EXPECT_EQ(px(*out, 15, 2), (std::array<int, 4>{0, 0, 0, 0})) << "transparent background";
  EXPECT_EQ(px(*out, 5, 15), (std::array<int, 4>{0, 0, 255, 255}));
  PageRenderOptions gray = at(72);
  gray.background = {0.5f, 0.5f, 0.5f, 1};
  auto g = doc.render_page(0, gray);
  ASSERT_TRUE(g);
  // Starting at 3 in steps of 4 visits just the alpha bytes. Over an opaque background none may
  // fall below 255.
  for (std::size_t i = 3; i < g->pixels.size(); i += 4) ASSERT_EQ(g->pixels[i], 255);
}

TEST(RenderPage, HairlinesAreOneDevicePixel) {
  for (double dpi : {72.0, 144.0, 300.0}) {
    auto doc = open({page("0 w 10 10 m 90 10 l S", "[0 0 100 20]")});
    auto out = doc.render_page(0, at(dpi));
    ASSERT_TRUE(out);
    // Sums the darkness down the middle column, away from the line's ends. Black on white adds 255
    // for each fully covered pixel, so the sum over 255 is the thickness, even where antialiasing
    // spreads the line over two rows.
    int coverage = 0;
    const std::uint32_t x = out->width / 2;
    for (std::uint32_t y = 0; y < out->height; ++y) coverage += 255 - px(*out, x, y)[0];
    EXPECT_NEAR(coverage / 255.0, 1.0, 0.1) << dpi;
  }
}

TEST(RenderPage, MultiplyBlendsWithThePageNotTheBackground) {
  auto doc = open({page("1 1 0 rg 0 0 10 20 re f /M gs 0 1 1 rg 0 0 20 20 re f", "[0 0 20 20]",
                        "/Resources<</ExtGState<</M<</BM/Multiply>>>>>>")});
  // Blended with this background, the cyan on the right half would come out near (0, 128, 128)
  // instead of pure cyan.
  PageRenderOptions o = at(72);
  o.background = {0.5f, 0.5f, 0.5f, 1};
  auto out = doc.render_page(0, o);
  ASSERT_TRUE(out);
  EXPECT_EQ(px(*out, 5, 10), (std::array<int, 4>{0, 255, 0, 255})) << "yellow × cyan";
  EXPECT_EQ(px(*out, 15, 10), (std::array<int, 4>{0, 255, 255, 255}))
      << "cyan over nothing stays cyan, not cyan × gray";
}

// Operators that would poison the rasteriser, then a green square.
const std::string kHostile =
    "q 0 0 0 0 0 0 cm 1 0 0 rg 0 0 100 100 re f Q "
    "q 1e300 0 0 1e300 0 0 cm 0 0 1 1 re f Q "
    "q " +
    std::string(400, '9') +
    " 0 0 1 0 0 cm 0 0 1 1 re f Q "
    "q 1 0 0 1 0 0 cm 0 0 0 0 0 0 cm 0 0 0 RG 5 w 0 0 m 50 0 l S Q "
    "q [0 0] 0 d 10 w 0 0 0 RG 0 0 m 600 0 l S Q "
    "q [] 0 d 0.000001 w 1 0 0 RG 0 0 m 0 0 l S Q ";

TEST(RenderPage, DrawingAfterHostileOperatorsStillAppears) {
  // Each hostile piece sits in its own q and Q, so the green square is drawn with the page's
  // initial matrix and no dash.
  auto doc = open({page(kHostile + "0 1 0 rg 40 40 20 20 re f", "[0 0 100 100]")});
  auto out = doc.render_page(0, at(72));
  ASSERT_TRUE(out);
  EXPECT_EQ(px(*out, 50, 50), (std::array<int, 4>{0, 255, 0, 255}));
  // 70000 pixels wide: clamped to 65535 and drawn in bands.
  auto wide = open({page(kHostile + "0 1 0 rg 900 0 30 1 re f", "[0 0 1000 1]")});
  // The scale is 70, so the rectangle covers columns 63000 to 65100, inside the clamped width, and
  // column 64000 falls within it. The 70 rows keep the canvas far below the pixel limit.
  auto w = wide.render_page(0, at(72.0 * 70));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->width, 65535u);
  EXPECT_EQ(w->height, 70u);
  EXPECT_EQ(px(*w, 64000, 35), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST(RenderPage, BandedEqualsUnbanded) {
  auto doc =
      open({page("1 0 0 rg 10 10 80 80 re f q 20 20 60 60 re W n 0 0 1 rg "
                 "50 0 m 100 50 l 50 100 l 0 50 l h f Q /M gs 0 1 0 rg 30 30 40 40 re f "
                 "0 0 0 RG 3 w [4 2] 0 d 0 0 m 100 100 l S",
                 "[0 0 100 100]", "/Resources<</ExtGState<</M<</BM/Multiply>>>>>>")});
  const pdf_syntax::Page& p = doc.pdf().pages().get(0);
  pdf_render::RasterSettings raster{std::nullopt, std::nullopt, 3, 3, {1, 1, 1, 1}, {}};
  auto whole = pdf_render::render(p, doc.settings(), raster);
  // The last argument caps the side of a drawing surface at 64 pixels, so this 300 by 300 page
  // needs many bands. The clip, the blend and the dashed diagonal all cross their borders.
  auto banded = pdf_render::render(p, doc.settings(), raster, 64);
  ASSERT_EQ(whole.width(), 300u);
  // `worst` is the largest difference in one byte and `off` counts the bytes that differ by more
  // than 1. Out of 360000 bytes, 16 may do so, by 24 at most.
  int worst = 0, off = 0;
  for (std::size_t i = 0; i < whole.data().size(); ++i) {
    const int d = std::abs(int(whole.data()[i]) - int(banded.data()[i]));
    worst = std::max(worst, d);
    off += d > 1;
  }
  EXPECT_LE(worst, 24);
  EXPECT_LE(off, 16);
}

// A held page writes the bytes render() gives. Drawn in bands one band wide,
// its runs of equal rows are held once: here the blank rows above and below a
// rectangle, and the rectangle's own rows.
TEST(RenderPage, HeldPageWritesTheRenderedBytes) {
  auto doc =
      open({page("0 0 1 rg 5 40 10 20 re f 0 0 0 RG 0.5 w 0 90 m 20 95 l S", "[0 0 20 100]")});
  const pdf_syntax::Page& p = doc.pdf().pages().get(0);
  // At scale 3 the page is 60 by 300 pixels, so it fits the width of one band even with a side of
  // 64.
  for (std::uint32_t side : {pdf_render::raster::kMaxSurfaceSide, 64u}) {
    for (float alpha : {1.0f, 0.0f}) {
      pdf_render::RasterSettings raster{std::nullopt, std::nullopt, 3, 3, {1, 1, 1, alpha}, {}};
      const auto whole = pdf_render::render(p, doc.settings(), raster, side);
      const auto held = pdf_render::render_held(p, doc.settings(), raster, side);
      ASSERT_EQ(held.byte_size(), whole.data().size());
      std::vector<std::uint8_t> out(held.byte_size());
      held.write_rgba(out.data());
      EXPECT_TRUE(std::ranges::equal(out, whole.data())) << side << " " << alpha;
      // A quarter of the 72000 bytes is 18000, or 75 rows of 240 bytes. The saving is checked only
      // for the small surface.
      if (side == 64) {
        EXPECT_LT(held.held_bytes(), held.byte_size() / 4) << alpha;
      }
    }
  }
}

TEST(RenderPage, AnnotationFlag) {
  const std::string ap = testing::stream_object("/Type/XObject/Subtype/Form/BBox[0 0 10 10]",
                                                "1 0 0 rg 0 0 10 10 re f");
  auto doc =
      open({page("", "[0 0 20 20]",
                 "/Annots[<</Type/Annot/Subtype/Square/Rect[0 0 10 10]/AP<</N 100 0 R>>>>]")},
           {{100, ap}});
  // The page has no content of its own, so red can come only from the annotation's appearance
  // stream. `with` leaves the flag at its default, which therefore has to be on.
  PageRenderOptions with = at(72), without = at(72);
  without.draw_annotations = false;
  EXPECT_EQ(px(*doc.render_page(0, with), 5, 15), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(*doc.render_page(0, without), 5, 15), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px((*doc.render_all(without))[0], 5, 15), (std::array<int, 4>{255, 255, 255, 255}));
  // A longer side of 20 gives this 20 point page a scale of 1, so the same pixel can be read as
  // above.
  auto thumb = doc.thumbnail(0, ThumbnailOptions{20});
  ASSERT_TRUE(thumb);
  EXPECT_EQ(px(*thumb, 5, 15), (std::array<int, 4>{255, 0, 0, 255})) << "thumbnails draw them";
}

}  // namespace
}  // namespace pdf_engine::render
