// Images, soft masks and groups on whole pages: every bit depth, stencils in
// a colour and a pattern, colour-key masks, and the soft-mask variants
// (backdrop, alpha, transfer function) through the interpreter and renderer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "render_fixture.hpp"

namespace pdf_engine::render {
namespace {

using document::PdfDocument;
using testing::draw;
using testing::make_pdf;
using testing::page;
using testing::px;
using testing::stream_object;

// A 2 × 1 image (left sample `left`, right `right`) over the whole page.
TEST(PageImages, EveryDepthStencilsAndColourKeys) {
  struct Row {
    const char* name;
    std::string dict, data, content;
    std::array<int, 3> left, right;
  };
  const std::string gray = "/Type/XObject/Subtype/Image/Width 2/Height 1/ColorSpace/DeviceGray";
  const std::string shading =
      "/Pattern<</P<</PatternType 2/Shading<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 40 0]"
      "/Function<</FunctionType 2/Domain[0 1]/C0[1 0 0]/C1[0 0 1]/N 1>>>>>>>>";
  const Row rows[] = {
      {"1 bit", gray + "/BitsPerComponent 1", "\x40", "", {0, 0, 0}, {255, 255, 255}},
      {"2 bits", gray + "/BitsPerComponent 2", "\x70", "", {85, 85, 85}, {255, 255, 255}},
      {"4 bits", gray + "/BitsPerComponent 4", "\xF0", "", {255, 255, 255}, {0, 0, 0}},
      {"8 bits, Decode inverted",
       gray + "/BitsPerComponent 8/Decode[1 0]",
       std::string("\x00\xFF", 2),
       "",
       {255, 255, 255},
       {0, 0, 0}},
      {"16 bits",
       gray + "/BitsPerComponent 16",
       std::string("\x80\x00\xFF\xFF", 4),
       "",
       {128, 128, 128},
       {255, 255, 255}},
      {"stencil in a colour (sample 0 paints)",
       "/Type/XObject/Subtype/Image/Width 2/Height 1/ImageMask true",
       "\x40",
       "0 1 0 rg",
       {0, 255, 0},
       {255, 255, 255}},
      {"stencil in a shading pattern",
       "/Type/XObject/Subtype/Image/Width 2/Height 1/ImageMask true/Decode[1 0]",
       "\xC0",
       "/Pattern cs /P scn",
       {240, 0, 15},
       {15, 0, 240}},
      {"colour key hides the dark sample",
       "/Type/XObject/Subtype/Image/Width 2/Height 1/ColorSpace/DeviceRGB/BitsPerComponent 8"
       "/Mask[0 10 0 10 0 10]",
       std::string("\x00\x00\x00\x00\x00\xFF", 6),
       "0 1 0 rg 0 0 40 40 re f",
       {0, 255, 0},
       {0, 0, 255}},
  };
  for (const Row& r : rows) {
    auto out =
        draw(r.content + " q 40 0 0 40 0 0 cm /I Do Q", "<</XObject<</I 100 0 R>>" + shading + ">>",
             {{100, stream_object(r.dict, r.data)}});
    auto l = px(out, 3, 20), rt = px(out, 36, 20);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(l[std::size_t(c)], r.left[std::size_t(c)], 20) << r.name << " left " << c;
      EXPECT_NEAR(rt[std::size_t(c)], r.right[std::size_t(c)], 20) << r.name << " right " << c;
    }
  }
}

// Images drawn again at the same size are shown again without decoding; what they show
// must still follow their own scope: the same inline image bytes under two forms whose
// CS0 differs, and one XObject drawn at two places and two sizes.
TEST(PageImages, RepeatedDrawsFollowTheirScope) {
  const std::string inline_image =
      std::string("q 20 0 0 20 0 0 cm BI /W 1 /H 1 /CS /CS0 /BPC 8 ID ") + '\0' + " EI Q";
  const std::string form =
      "/Type/XObject/Subtype/Form/BBox[0 0 40 40]/Resources<</ColorSpace<</CS0";
  const std::string rgb =
      "/Type/XObject/Subtype/Image/Width 2/Height 1/ColorSpace/DeviceRGB"
      "/BitsPerComponent 8";
  auto out = draw(
      "/A Do q 1 0 0 1 20 0 cm /B Do Q q 20 0 0 10 0 20 cm /I Do Q "
      "q 20 0 0 10 20 20 cm /I Do Q q 40 0 0 10 0 30 cm /I Do Q",
      "<</XObject<</A 100 0 R/B 101 0 R/I 102 0 R>>>>",
      {{100, stream_object(form + "[/Indexed/DeviceRGB 0<FF0000>]>>>>", inline_image)},
       {101, stream_object(form + "[/Indexed/DeviceRGB 0<0000FF>]>>>>", inline_image)},
       {102, stream_object(rgb, std::string("\x00\xFF\x00\xFF\xFF\x00", 6))}});
  struct Spot {
    std::uint32_t x, y;
    std::array<int, 3> rgb;
  };
  // Pixel rows run top down: the page's lowest 20 points are rows 20 to 39.
  const Spot spots[] = {{5, 30, {255, 0, 0}},    {25, 30, {0, 0, 255}}, {3, 15, {0, 255, 0}},
                        {17, 15, {255, 255, 0}}, {23, 15, {0, 255, 0}}, {37, 15, {255, 255, 0}},
                        {5, 5, {0, 255, 0}},     {35, 5, {255, 255, 0}}};
  for (const Spot& s : spots) {
    const auto v = px(out, s.x, s.y);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(v[std::size_t(c)], s.rgb[std::size_t(c)], 20) << s.x << "," << s.y << " " << c;
  }
}

// Images are kept across renders of one document: what a later render, or
// another thread's, shows must be what a fresh document shows for that page:
// an image at another size and a stencil in another colour are not taken
// for the kept ones, and an image whose decode warned is decoded (and
// reported) again.
TEST(PageImages, KeptAcrossRendersOfOneDocument) {
  const std::string res = "/Resources<</XObject<</I 100 0 R/S 101 0 R>>>>";
  const std::string image =
      stream_object("/Subtype/Image/Width 4/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8",
                    std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00"
                                "\x00\x00\x00\x80\x80\x80\xFF\x00\xFF\x00\xFF\xFF",
                                24));
  const std::string stencil =
      stream_object("/Subtype/Image/Width 8/Height 2/ImageMask true", "\x0F\xAA");
  auto bytes = testing::make_pdf(
      {page("q 30 0 0 20 5 5 cm /I Do Q 0 0 1 rg q 10 0 0 10 20 25 cm /S Do Q", "[0 0 40 40]", res),
       page("q 40 0 0 40 0 0 cm /I Do Q 1 0 0 rg q 10 0 0 10 20 25 cm /S Do Q", "[0 0 40 40]",
            res)},
      {{100, image}, {101, stencil}});
  struct Render {
    std::size_t page;
    double dpi;
  };
  const Render renders[] = {{0, 72}, {1, 72}, {0, 72}, {1, 72}, {0, 150}, {1, 150}, {0, 72}};
  auto render = [](const PdfDocument& doc, const Render& r) {
    PageRenderOptions o;
    o.dpi = r.dpi;
    auto out = doc.render_page(r.page, o);
    return out ? std::vector<std::uint8_t>(out->pixels.begin(), out->pixels.end())
               : std::vector<std::uint8_t>{};
  };
  auto kept = PdfDocument::open(bytes);
  ASSERT_TRUE(kept);
  std::vector<std::vector<std::uint8_t>> fresh;
  for (const Render& r : renders) {
    auto doc = PdfDocument::open(bytes);
    ASSERT_TRUE(doc);
    fresh.push_back(render(*doc, r));
    ASSERT_FALSE(fresh.back().empty());
    EXPECT_TRUE(render(*kept, r) == fresh.back()) << "page " << r.page << " at " << r.dpi;
  }
  // Two threads rendering pages of one document share what it keeps.
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (std::size_t t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < 20; ++i) {
        const std::size_t k = (i + t) % std::size(renders);
        if (render(*kept, renders[k]) != fresh[k]) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);

  // The image paints; its soft mask passes the decode limit.
  pdf_syntax::ReadLimits small;
  small.max_decoded_bytes = 4096;
  auto limited = PdfDocument::open_with_password(
      testing::make_pdf({page("q 40 0 0 40 0 0 cm /I Do Q", "[0 0 40 40]", res)},
                        {{100, stream_object("/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray"
                                             "/BitsPerComponent 8/SMask 102 0 R",
                                             "\x80")},
                         {102, stream_object("/Subtype/Image/Width 100/Height 50/ColorSpace"
                                             "/DeviceGray/BitsPerComponent 8",
                                             std::string(5000, '\x80'))}}),
      "", small);
  ASSERT_TRUE(limited);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(limited->render_page(0, PageRenderOptions{})) << i;
}

// A 2 × 2 black image under a 76 × 102 soft mask drawing a disc, over the
// whole page: the disc keeps the mask's resolution, 1-bit and 8-bit alike.
TEST(PageImages, SoftMaskFinerThanItsImage) {
  constexpr int kW = 76, kH = 102, kR = 36;
  auto inside = [&](int x, int y) {
    const double dx = x + 0.5 - 38, dy = y + 0.5 - 51;
    return dx * dx + dy * dy <= kR * kR;
  };
  for (const int bits : {1, 8}) {
    std::string mask;
    for (int y = 0; y < kH; ++y) {
      std::string row(bits == 1 ? (kW + 7) / 8 : kW, '\0');
      for (int x = 0; x < kW; ++x) {
        if (!inside(x, y)) continue;
        if (bits == 1)
          row[std::size_t(x / 8)] = char(row[std::size_t(x / 8)] | (0x80 >> (x % 8)));
        else
          row[std::size_t(x)] = char(0xFF);
      }
      mask += row;
    }
    const std::string smask = stream_object(
        "/Type/XObject/Subtype/Image/Width 76/Height 102/ColorSpace/DeviceGray/BitsPerComponent " +
            std::to_string(bits),
        mask);
    const std::string image = stream_object(
        "/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8"
        "/SMask 101 0 R",
        std::string(4, '\0'));
    auto out = draw("76 0 0 102 0 0 cm /I Do", "<</XObject<</I 100 0 R>>>>",
                    {{100, image}, {101, smask}}, 72, "[0 0 76 102]");
    ASSERT_EQ(out.width, 76u);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Pixels a step inside or outside the circle are black or white.
        const double d = std::hypot(x + 0.5 - 38, y + 0.5 - 51);
        if (std::abs(d - kR) < 1.5) continue;
        const int v = px(out, std::uint32_t(x), std::uint32_t(y))[0];
        wrong += d < kR ? v > 40 : v < 215;
      }
    EXPECT_EQ(wrong, 0) << bits << "-bit mask";
  }
}

// A blue page, then red through a soft mask whose group paints the left half.
TEST(PageSoftMasks, BackdropAlphaAndTransfer) {
  const std::string group =
      "/Type/XObject/Subtype/Form/BBox[0 0 40 40]/Group<</S/Transparency/CS/DeviceRGB>>";
  const std::string white_left = stream_object(group, "1 g 0 0 20 40 re f");
  const std::string half_alpha = stream_object(group + "/Resources<</ExtGState<</H<</ca 0.5>>>>>>",
                                               "/H gs 0 g 0 0 20 40 re f");
  struct Row {
    const char* name;
    std::string smask;
    std::array<int, 3> left, right;
  };
  const Row rows[] = {
      {"luminosity on black", "/S/Luminosity/G 100 0 R", {255, 0, 0}, {0, 0, 255}},
      {"white backdrop shows the undrawn half",
       "/S/Luminosity/G 101 0 R/BC[1 1 1]",
       {0, 0, 255},
       {255, 0, 0}},
      {"alpha at one half", "/S/Alpha/G 101 0 R", {128, 0, 128}, {0, 0, 255}},
      {"inverting transfer function",
       "/S/Luminosity/G 100 0 R/TR<</FunctionType 2/Domain[0 1]/C0[1]/C1[0]/N 1>>",
       {0, 0, 255},
       {255, 0, 0}},
      {"no mask after SMask None", "/S/Luminosity/G 100 0 R", {255, 0, 0}, {255, 0, 0}},
  };
  for (const Row& r : rows) {
    const bool reset = std::string(r.name).starts_with("no mask");
    const std::string content = std::string("0 0 1 rg 0 0 40 40 re f /M gs ") +
                                (reset ? "/N gs " : "") + "1 0 0 rg 0 0 40 40 re f";
    // Object 101: black on the left (luminosity 0) for the backdrop case, the
    // half-opaque rectangle for the alpha case.
    const std::string g101 = std::string(r.name).starts_with("alpha")
                                 ? half_alpha
                                 : stream_object(group, "0 g 0 0 20 40 re f");
    auto out = draw(content, "<</ExtGState<</M<</SMask<<" + r.smask + ">>>>/N<</SMask/None>>>>>>",
                    {{100, white_left}, {101, g101}});
    auto l = px(out, 5, 20), rt = px(out, 34, 20);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(l[std::size_t(c)], r.left[std::size_t(c)], 3) << r.name << " left " << c;
      EXPECT_NEAR(rt[std::size_t(c)], r.right[std::size_t(c)], 3) << r.name << " right " << c;
    }
  }
}

// Two images naming one soft mask under one transform, and a group carrying
// an opacity and a blend mode.
TEST(PageSoftMasks, SharedMaskAndGroups) {
  const std::string group =
      "/Type/XObject/Subtype/Form/BBox[0 0 40 40]/Group<</S/Transparency/CS/DeviceRGB>>";
  const std::string img = stream_object(
      "/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceRGB/BitsPerComponent 8",
      std::string("\xFF\x00\x00", 3));
  const std::string form = stream_object(
      "/Type/XObject/Subtype/Form/BBox[0 0 40 40]/Group<</S/Transparency/K true>>"
      "/Resources<</ExtGState<</H<</ca 0.5>>>>>>",
      "/H gs 0 0 1 rg 0 20 40 20 re f");
  auto out = draw("/F Do /M gs q 20 0 0 40 0 0 cm /I Do Q q 20 0 0 40 20 0 cm /I Do Q",
                  "<</ExtGState<</M<</SMask<</S/Luminosity/G 100 0 R>>>>>>"
                  "/XObject<</I 101 0 R/F 102 0 R>>>>",
                  {{100, stream_object(group, "1 g 0 0 40 20 re f")}, {101, img}, {102, form}});
  // Masked images: red in the bottom half only (mask white there); the
  // group's half-opaque blue above.
  EXPECT_EQ(px(out, 5, 35), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(out, 35, 35), (std::array<int, 4>{255, 0, 0, 255}));
  const auto top = px(out, 5, 5);
  EXPECT_NEAR(top[0], 128, 1);
  EXPECT_NEAR(top[1], 128, 1);
  EXPECT_EQ(top[2], 255);
}

// One soft mask on a group seen through a small clip, then on a drawing
// elsewhere: the mask made for the group's clip does not serve the drawing.
TEST(PageSoftMasks, MaskOfAClippedGroupThenOfADrawing) {
  const std::string group =
      "/Type/XObject/Subtype/Form/BBox[0 0 40 40]/Group<</S/Transparency/CS/DeviceRGB>>";
  auto out = draw("/M gs q 0 0 10 10 re W n /F Do Q 0 0 1 rg 20 20 20 20 re f",
                  "<</ExtGState<</M<</SMask<</S/Luminosity/G 100 0 R>>>>>>"
                  "/XObject<</F 101 0 R>>>>",
                  {{100, stream_object(group, "1 g 0 0 40 40 re f")},
                   {101, stream_object(group, "1 0 0 rg 0 0 40 40 re f")}});
  EXPECT_EQ(px(out, 5, 35), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(out, 15, 35), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(out, 30, 10), (std::array<int, 4>{0, 0, 255, 255}));
}

// A transparency-group form that clips inside: its clips, and its BBox, end
// with it, so a red square drawn later outside the BBox appears, still under
// the page's own clip at y = 140.
TEST(PageGroups, ClipsInsideAGroupEndWithIt) {
  struct Row {
    const char* name;
    std::string content;
  };
  const Row rows[] = {
      {"clip under q ... Q", "q 10 10 50 50 re W n 0 0 1 rg 0 0 200 200 re f Q"},
      {"clip left open at the top level", "10 10 50 50 re W n 0 0 1 rg 0 0 200 200 re f"},
      {"q left open", "q 10 10 50 50 re W n 0 0 1 rg 0 0 200 200 re f"},
  };
  for (const Row& r : rows) {
    for (const std::string gs : {"", "/A gs "}) {
      const std::string form = stream_object(
          "/Type/XObject/Subtype/Form/BBox[5 5 70 70]/Group<</S/Transparency>>", r.content);
      auto out = draw("0 0 200 140 re W n q " + gs + "/F1 Do Q 1 0 0 rg 100 100 50 50 re f",
                      "<</XObject<</F1 100 0 R>>/ExtGState<</A<</ca 0.5>>>>>>", {{100, form}}, 72,
                      "[0 0 200 200]");
      const std::string name = std::string(r.name) + (gs.empty() ? "" : ", under ca 0.5");
      EXPECT_EQ(px(out, 125, 75), (std::array<int, 4>{255, 0, 0, 255})) << name;
      EXPECT_EQ(px(out, 125, 55), (std::array<int, 4>{255, 255, 255, 255})) << name;
      EXPECT_EQ(px(out, 65, 135), (std::array<int, 4>{255, 255, 255, 255})) << name;
      const auto inside = px(out, 30, 170);  // blue, or half blue under ca 0.5
      EXPECT_EQ(inside[2], 255) << name;
      EXPECT_LT(inside[0], 200) << name;
    }
  }
}

}  // namespace
}  // namespace pdf_engine::render

namespace pdf_engine::render {
namespace {

// A mask group that sets its own mask again: the nesting stops, and the
// page still draws.
TEST(PageSoftMasks, SelfNestingMaskEnds) {
  const std::string g = testing::stream_object(
      "/Type/XObject/Subtype/Form/BBox[0 0 40 40]/Group<</S/Transparency/CS/DeviceRGB>>"
      "/Resources<</ExtGState<</M 101 0 R>>>>",
      "/M gs 1 g 0 0 40 40 re f");
  auto doc = document::PdfDocument::open(
      testing::make_pdf({testing::page("/M gs 1 0 0 rg 0 0 40 40 re f", "[0 0 40 40]",
                                       "/Resources<</ExtGState<</M 101 0 R>>>>")},
                        {{100, g}, {101, "<</SMask<</S/Luminosity/G 100 0 R>>>>"}}));
  ASSERT_TRUE(doc);
  PageRenderOptions o;
  o.dpi = 72;
  auto out = doc->render_page(0, o);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 40u);
}

}  // namespace
}  // namespace pdf_engine::render
