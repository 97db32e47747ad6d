// Pattern paints on whole pages: an axial shading, coloured and uncoloured
// tiling patterns, mirrored tiles, and a pattern far larger than the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "render_fixture.hpp"

namespace pdf_engine::render {
namespace {

using document::PdfDocument;
using testing::draw;
using testing::make_pdf;
using testing::page;
using testing::px;
using testing::stream_object;

TEST(Paint, AxialShading) {
  const std::string shading =
      "<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 100 0]"
      "/Function<</FunctionType 2/Domain[0 1]/C0[1 0 0]/C1[0 0 1]/N 1>>>>";
  auto out = draw("/S sh", "<</Shading<</S 100 0 R>>>>", {{100, shading}}, 72, "[0 0 100 10]");
  auto left = px(out, 2, 5), right = px(out, 97, 5);
  EXPECT_GT(left[0], 240);
  EXPECT_LT(left[2], 15);
  EXPECT_LT(right[0], 15);
  EXPECT_GT(right[2], 240);
}

TEST(Paint, ShadingPatternInsideAndOutsideThePage) {
  const std::string pattern =
      "<</PatternType 2/Shading<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 40 0]"
      "/Function<</FunctionType 2/Domain[0 1]/C0[1 0 0]/C1[0 0 1]/N 1>>>>>>";
  auto out = draw("/Pattern cs /P scn 0 0 20 40 re f 1e6 1e6 10 10 re f -1e30 5 10 10 re f",
                  "<</Pattern<</P 100 0 R>>>>", {{100, pattern}});
  EXPECT_GT(px(out, 1, 20)[0], 240);
  EXPECT_EQ(px(out, 30, 20), (std::array<int, 4>{255, 255, 255, 255}));
}

// A cell with a 5 × 5 square in its lower-left corner, repeated every 10 units.
std::string cell(const std::string& extra, const std::string& content, int paint_type = 1) {
  return stream_object("/Type/Pattern/PatternType 1/PaintType " + std::to_string(paint_type) +
                           "/TilingType 1/BBox[0 0 10 10]/XStep 10/YStep 10/Resources<<>>" + extra,
                       content);
}

TEST(Paint, ColouredTilingPattern) {
  for (double dpi : {72.0, 144.0}) {
    auto out = draw("/Pattern cs /P scn 0 0 40 40 re f", "<</Pattern<</P 100 0 R>>>>",
                    {{100, cell("", "1 0 0 rg 0 0 5 5 re f")}}, dpi);
    const double s = dpi / 72;
    // Page y runs up; device rows run down from y = 40.
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(px(out, std::uint32_t((k * 10 + 2) * s), std::uint32_t((40 - 2) * s)),
                (std::array<int, 4>{255, 0, 0, 255}))
          << dpi << " copy " << k;
      EXPECT_EQ(px(out, std::uint32_t((k * 10 + 7) * s), std::uint32_t((40 - 2) * s)),
                (std::array<int, 4>{255, 255, 255, 255}))
          << dpi << " gap " << k;
    }
  }
}

TEST(Paint, UncolouredTilingPatternTakesTheFillColour) {
  auto out = draw("/CS cs 0 0.5 0 /P scn 0 0 40 40 re f",
                  "<</ColorSpace<</CS[/Pattern/DeviceRGB]>>/Pattern<</P 100 0 R>>>>",
                  {{100, cell("", "0 0 5 5 re f", 2)}});
  EXPECT_EQ(px(out, 12, 38), (std::array<int, 4>{0, 128, 0, 255}));
  EXPECT_EQ(px(out, 17, 38), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(Paint, NegativeStepMirrorsTheTile) {
  auto out = draw("/Pattern cs /P scn 0 0 40 40 re f", "<</Pattern<</P 100 0 R>>>>",
                  {{100, stream_object("/Type/Pattern/PatternType 1/PaintType 1/TilingType 1"
                                       "/BBox[0 0 10 10]/XStep -10/YStep 10/Resources<<>>",
                                       "1 0 0 rg 0 0 5 10 re f")}});
  EXPECT_EQ(px(out, 7, 20), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(out, 2, 20), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(Paint, HugePatternCellStaysBounded) {
  // A cell millions of steps wide at a huge scale: drawn within the caps.
  auto out = draw("/Pattern cs /P scn 0 0 40 40 re f 0 0 1 rg 30 30 10 10 re f",
                  "<</Pattern<</P 100 0 R>>>>",
                  {{100, stream_object("/Type/Pattern/PatternType 1/PaintType 1/TilingType 1"
                                       "/BBox[0 0 100000000 100000000]/XStep 1/YStep 1"
                                       "/Matrix[1000 0 0 1000 0 0]/Resources<<>>",
                                       "1 0 0 rg 0 0 0.5 0.5 re f")}});
  EXPECT_EQ(px(out, 35, 5), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(Paint, WideStepTileDrawnOverWhatTheDrawingShows) {
  // A red square at (5, 5)–(10, 10) of a 200-unit page, its copies 100 units
  // apart; the tiling's period starts at (3, 3), so a drawing reaching below
  // that spans four periods of the tile.
  const std::string wide = stream_object(
      "/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 10 10]/XStep 100"
      "/YStep 100/Matrix[1 0 0 1 3 3]/Resources<<>>",
      "1 0 0 rg 2 2 5 5 re f");
  const std::string stencil = stream_object(
      "/Type/XObject/Subtype/Image/Width 1/Height 1/ImageMask true", std::string(1, '\0'));
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"inside one period", "/Pattern cs /P scn 6 6 10 10 re f"},
      {"across periods", "/Pattern cs /P scn 0 0 20 20 re f"},
      {"under a clip", "6 6 10 10 re W n /Pattern cs /P scn 0 0 200 200 re f"},
      {"through a stencil", "/Pattern cs /P scn q 20 0 0 20 0 0 cm /I Do Q"},
      {"stroked", "/Pattern CS /P SCN 4 w 2 8 m 20 8 l S"},
  };
  const std::array<int, 4> red{255, 0, 0, 255}, white{255, 255, 255, 255};
  for (const Case& c : cases) {
    auto out = draw(c.content, "<</Pattern<</P 100 0 R>>/XObject<</I 101 0 R>>>>",
                    {{100, wide}, {101, stencil}}, 72, "[0 0 200 200]");
    auto at = [&](std::uint32_t x, std::uint32_t y) { return px(out, x, 200 - y); };
    EXPECT_EQ(at(7, 7), red) << c.name;
    EXPECT_EQ(at(9, 9), red) << c.name;
    EXPECT_EQ(at(3, 7), white) << c.name;
    EXPECT_EQ(at(12, 7), white) << c.name;
    EXPECT_EQ(at(7, 12), white) << c.name;
  }
}

TEST(Paint, CellsOfAWideStepTilingDrawnSharp) {
  // One red bar at x 50–350 of a cell whose copies are 90 000 units apart,
  // beside a bar of 50 units repeated every 100: on row 20 every pixel is
  // the bar's colour or white, its edges a step of one pixel.
  const std::string wide = stream_object(
      "/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 395 35]/XStep 90000"
      "/YStep 90000/Resources<<>>",
      "1 0 0 rg 50 10 300 20 re f");
  const std::string repeated = stream_object(
      "/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 100 35]/XStep 100"
      "/YStep 100/Resources<<>>",
      "1 0 0 rg 50 10 50 20 re f");
  const std::string stencil = stream_object(
      "/Type/XObject/Subtype/Image/Width 1/Height 1/ImageMask true", std::string(1, '\0'));
  struct Case {
    const char* name;
    std::string content;
    bool wide = true;
  };
  const Case cases[] = {
      {"filled", "/Pattern cs /W scn 5 5 390 30 re f"},
      {"filled under a clip",
       "0 0 200 40 re 200 0 200 40 re W n /Pattern cs /W scn 0 0 400 40 re f"},
      {"stroked", "/Pattern CS /W SCN 30 w 0 20 m 400 20 l S"},
      {"through a stencil", "/Pattern cs /W scn q 400 0 0 40 0 0 cm /I Do Q"},
      {"at half opacity", "/H gs /Pattern cs /W scn 5 5 390 30 re f"},
      {"repeated", "/Pattern cs /R scn 0 0 400 40 re f", false},
  };
  const std::array<int, 4> white{255, 255, 255, 255};
  for (const Case& c : cases) {
    auto out = draw(c.content,
                    "<</Pattern<</W 100 0 R/R 102 0 R>>/XObject<</I 101 0 R>>"
                    "/ExtGState<</H<</ca 0.5>>>>>>",
                    {{100, wide}, {101, stencil}, {102, repeated}}, 72, "[0 0 400 40]");
    const std::array<int, 4> bar = px(out, c.wide ? 200 : 75, 20);
    EXPECT_EQ(bar[0], 255) << c.name;
    EXPECT_LT(bar[1], 200) << c.name;
    int wrong = 0;
    for (std::uint32_t x = 0; x < 400; ++x) {
      const bool inside = c.wide ? x >= 50 && x < 350 : x % 100 >= 50;
      if (px(out, x, 20) != (inside ? bar : white) && ++wrong <= 3)
        ADD_FAILURE() << c.name << " at x " << x;
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST(Paint, TilingCellDrawsFromItsOwnResources) {
  // The image is named only in the cell's Resources, not on the page.
  auto out = draw("/Pattern cs /P scn 0 0 40 40 re f", "<</Pattern<</P 100 0 R>>>>",
                  {{100, stream_object("/Type/Pattern/PatternType 1/PaintType 1/TilingType 1"
                                       "/BBox[0 0 10 10]/XStep 10/YStep 10"
                                       "/Resources<</XObject<</X 101 0 R>>>>",
                                       "q 5 0 0 5 0 0 cm /X Do Q")},
                   {101, stream_object("/Type/XObject/Subtype/Image/Width 1/Height 1"
                                       "/ColorSpace/DeviceRGB/BitsPerComponent 8",
                                       std::string("\xff\x00\x00", 3))}});
  EXPECT_EQ(px(out, 12, 38), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(out, 17, 38), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(Paint, TilingCellThatUsesItselfStopsAtTheBound) {
  // The cell fills with its own pattern before painting red: the nested use
  // is refused, so the page renders and the red square shows.
  auto out = draw("/Pattern cs /P scn 0 0 40 40 re f", "<</Pattern<</P 100 0 R>>>>",
                  {{100, stream_object("/Type/Pattern/PatternType 1/PaintType 1/TilingType 1"
                                       "/BBox[0 0 10 10]/XStep 10/YStep 10"
                                       "/Resources<</Pattern<</P 100 0 R>>>>",
                                       "/Pattern cs /P scn 0 0 10 10 re f "
                                       "1 0 0 rg 0 0 5 5 re f")}});
  EXPECT_EQ(px(out, 2, 38), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(Paint, Type3GlyphsInTheirOwnOrTheTextColour) {
  // a (d1) fills red in the text's colour, b (d0) in its own red: squares of
  // 100 glyph units, 10 page units under FontMatrix 0.1 at size 1.
  const std::string font =
      "<</Type/Font/Subtype/Type3/FontMatrix[0.1 0 0 0.1 0 0]/FontBBox[0 0 100 100]"
      "/FirstChar 97/LastChar 98/Widths[100 100]/Encoding<</Differences[97/a/b]>>"
      "/CharProcs<</a 101 0 R/b 102 0 R>>>>";
  const std::map<int, std::string> objects{
      {100, font},
      {101, stream_object("", "100 0 0 0 100 100 d1 1 0 0 rg 0 0 100 100 re f")},
      {102, stream_object("", "100 0 d0 1 0 0 rg 0 0 100 100 re f")}};
  const std::string content = "0 1 0 rg BT /T3 1 Tf 5 5 Td (ab) Tj ET";
  auto out = draw(content, "<</Font<</T3 100 0 R>>>>", objects);
  EXPECT_EQ(px(out, 10, 30), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(px(out, 20, 30), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(out, 30, 30), (std::array<int, 4>{255, 255, 255, 255}));
  // Text comes from the glyph names; each glyph's own advance keeps "ab"
  // one word (a fixed half em would put a space between them), and text
  // filled then stroked (mode 2) is recorded once.
  for (const std::string mode : {"", "2 Tr "}) {
    auto doc =
        PdfDocument::open(make_pdf({page("BT " + mode + "/T3 1 Tf 5 5 Td (ab) Tj ET", "[0 0 40 40]",
                                         "/Resources<</Font<</T3 100 0 R>>>>")},
                                   objects));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->extract_text(0).value_or(""), "ab\n") << mode;
  }
}

// Large shadings take the table and lattice roads; every pixel must still
// match its own evaluation: ramps within a level or two, hard edges exactly.
TEST(Paint, LargeShadingsMatchTheirPerPixelValues) {
  using Expect = std::function<std::optional<std::array<int, 3>>(double x, double y)>;
  auto gray = [](double v) {
    const int g = int(std::clamp(v, 0.0, 1.0) * 255 + 0.5);
    return std::array<int, 3>{g, g, g};
  };
  const std::array<int, 3> red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255};
  const std::string ramp = "/Function<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>";
  struct Row {
    const char* name;
    std::string shading;
    std::string function;  // object 101 when the shading needs a stream
    int tolerance;
    Expect expect;  // at user-space point (x, y) of a 256 × 64 page
    std::string content = "/S sh";
  };
  // Two triangles over the page whose parameter runs 0 to 1 along x: flag,
  // x, y and t a byte each.
  std::string mesh;
  for (int v : {0, 0,   0, 0,   0, 255, 0,   255, 0, 0, 255, 0,  //
                0, 255, 0, 255, 0, 255, 255, 255, 0, 0, 255, 0})
    mesh.push_back(static_cast<char>(v));
  const Row rows[] = {
      {"mesh parameter through a function",
       stream_object("/ShadingType 4/ColorSpace/DeviceGray/BitsPerCoordinate 8"
                     "/BitsPerComponent 8/BitsPerFlag 8/Decode[0 256 0 64 0 1]" +
                         ramp,
                     mesh),
       "", 2,
       [&](double x, double y) -> std::optional<std::array<int, 3>> {
         if (x > 255 || y < 1) return std::nullopt;  // the mesh's far edges
         // Sample points on the shared edge belong to neither triangle.
         if (std::abs(x / 256 + y / 64 - 1) < 0.03) return std::nullopt;
         return gray(x / 256);
       }},
      {"axial ramp", "<</ShadingType 2/ColorSpace/DeviceGray/Coords[0 0 256 0]" + ramp + ">>", "",
       1, [&](double x, double) { return gray(x / 256); }},
      {"axial hard stop",
       "<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 256 0]/Function<</FunctionType 3"
       "/Domain[0 1]/Bounds[0.5]/Encode[0 1 0 1]/Functions[<</FunctionType 2/Domain[0 1]"
       "/C0[1 0 0]/C1[1 0 0]/N 1>><</FunctionType 2/Domain[0 1]/C0[0 0 1]/C1[0 0 1]/N 1>>]>>>>",
       "", 0, [&](double x, double) { return x < 128 ? red : blue; }},
      // Clipped off the pixel grid: the shading is still sampled at pixel
      // centres, the stop not smeared into the columns beside it.
      {"axial hard stop, clipped between pixels",
       "<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 256 0]/Function<</FunctionType 3"
       "/Domain[0 1]/Bounds[0.5]/Encode[0 1 0 1]/Functions[<</FunctionType 2/Domain[0 1]"
       "/C0[1 0 0]/C1[1 0 0]/N 1>><</FunctionType 2/Domain[0 1]/C0[0 0 1]/C1[0 0 1]/N 1>>]>>>>",
       "", 0,
       [&](double x, double y) -> std::optional<std::array<int, 3>> {
         if (x < 1.3 || x > 255 || y < 1.6 || y > 63) return std::nullopt;  // the clip's edges
         return x < 128 ? red : blue;
       },
       "q 0.3 0.6 255 63 re W n /S sh Q"},
      {"radial without extend",
       "<</ShadingType 3/ColorSpace/DeviceGray/Coords[128 32 0 128 32 100]" + ramp + ">>", "", 1,
       [&](double x, double y) -> std::optional<std::array<int, 3>> {
         const double d = std::hypot(x - 128, y - 32);
         if (std::abs(d - 100) < 1) return std::nullopt;  // the rim's anti-aliasing
         return d < 100 ? gray(d / 100) : white;
       }},
      {"function-based ramp",
       "<</ShadingType 1/ColorSpace/DeviceGray/Matrix[256 0 0 64 0 0]/Function 101 0 R>>",
       stream_object("/FunctionType 4/Domain[0 1 0 1]/Range[0 1]", "{ pop }"), 1,
       [&](double x, double) { return gray(x / 256); }},
      {"function-based diagonal edge",
       "<</ShadingType 1/ColorSpace/DeviceRGB/Matrix[256 0 0 64 0 0]/Function 101 0 R>>",
       stream_object("/FunctionType 4/Domain[0 1 0 1]/Range[0 1 0 1 0 1]",
                     "{ gt { 1 0 0 } { 0 0 1 } ifelse }"),
       0,
       [&](double x, double y) -> std::optional<std::array<int, 3>> {
         if (std::abs(x / 256 - y / 64) < 1e-3) return std::nullopt;
         return x / 256 > y / 64 ? red : blue;
       }},
      // Clipped off the pixel grid: pixel centres still sample the edge, no
      // column or row beside it blended from two samples.
      {"function-based diagonal edge, clipped between pixels",
       "<</ShadingType 1/ColorSpace/DeviceRGB/Matrix[256 0 0 64 0 0]/Function 101 0 R>>",
       stream_object("/FunctionType 4/Domain[0 1 0 1]/Range[0 1 0 1 0 1]",
                     "{ gt { 1 0 0 } { 0 0 1 } ifelse }"),
       0,
       [&](double x, double y) -> std::optional<std::array<int, 3>> {
         if (x < 1.3 || x > 255 || y < 1.6 || y > 63) return std::nullopt;  // the clip's edges
         if (std::abs(x / 256 - y / 64) < 1e-3) return std::nullopt;
         return x / 256 > y / 64 ? red : blue;
       },
       "q 0.3 0.6 255 63 re W n /S sh Q"},
  };
  for (const auto& r : rows) {
    std::map<int, std::string> objects{{100, r.shading}};
    if (!r.function.empty()) objects[101] = r.function;
    auto out = draw(r.content, "<</Shading<</S 100 0 R>>>>", objects, 72, "[0 0 256 64]");
    ASSERT_EQ(out.width, 256u) << r.name;
    int wrong = 0;
    for (std::uint32_t j = 0; j < 64; ++j)
      for (std::uint32_t i = 0; i < 256; ++i) {
        auto want = r.expect(i + 0.5, 64 - (j + 0.5));
        if (!want) continue;
        const auto got = px(out, i, j);
        for (int c = 0; c < 3; ++c)
          if (std::abs(got[c] - (*want)[c]) > r.tolerance) {
            if (++wrong <= 3)
              ADD_FAILURE() << r.name << " at " << i << "," << j << ": " << got[c] << " not "
                            << (*want)[c];
            break;
          }
      }
    EXPECT_EQ(wrong, 0) << r.name;
  }
}

// A page 70 000 pixels wide is drawn in bands: its shading image is wider
// than one rasteriser surface, and both image paints reach the far bands.
TEST(Paint, PaintsOnABandedCanvas) {
  const std::string shading =
      "<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 1000 0]"
      "/Function<</FunctionType 2/Domain[0 1]/C0[1 0 0]/C1[0 0 1]/N 1>>>>";
  auto out =
      draw("q 0 0.5 1000 0.5 re W n /S sh Q /Pattern cs /P scn 0 0 1000 0.5 re f",
           "<</Shading<</S 100 0 R>>/Pattern<</P 101 0 R>>>>",
           {{100, shading}, {101, cell("", "0 1 0 rg 0 0 5 10 re f")}}, 72.0 * 70, "[0 0 1000 1]");
  ASSERT_EQ(out.width, 65535u);
  for (std::uint32_t x : {100u, 32000u, 40000u, 64000u}) {
    const double t = (x + 0.5) / 70000;  // the canvas stops at 65535 of 70000
    auto top = px(out, x, 10);
    EXPECT_NEAR(top[0], 255 * (1 - t), 3) << x;
    EXPECT_NEAR(top[2], 255 * t, 3) << x;
    // Tiles 10 units (700 pixels) apart, green in their left half.
    const bool green = (x % 700) < 350;
    EXPECT_EQ(px(out, x, 60), green ? (std::array<int, 4>{0, 255, 0, 255})
                                    : (std::array<int, 4>{255, 255, 255, 255}))
        << x;
  }
}

// One copy of a cell 28 000 pixels wide stroked across a canvas of 35 000:
// drawn over the copy's reach, which fits one rasteriser surface.
TEST(Paint, OneCopyOfAWideStepTilingOnABandedCanvas) {
  const std::string wide = stream_object(
      "/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[100 0 900 1]/XStep 90000"
      "/YStep 90000/Resources<<>>",
      "1 0 0 rg 100 0 800 1 re f");
  auto out = draw("/Pattern CS /P SCN 2 w 0 0.5 m 1000 0.5 l S", "<</Pattern<</P 100 0 R>>>>",
                  {{100, wide}}, 72.0 * 35, "[0 0 1000 1]");
  ASSERT_EQ(out.width, 35000u);
  const std::array<int, 4> red{255, 0, 0, 255}, white{255, 255, 255, 255};
  for (std::uint32_t x : {3499u, 31500u, 34000u}) EXPECT_EQ(px(out, x, 17), white) << x;
  for (std::uint32_t x : {3500u, 20000u, 31499u}) EXPECT_EQ(px(out, x, 17), red) << x;
}

}  // namespace
}  // namespace pdf_engine::render
