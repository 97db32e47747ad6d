// Golden logs of text showing: glyph positions under the text state, TJ
// adjustments, rendering modes and the text clip.
#include <gtest/gtest.h>

#include <chrono>

#include "interpret_fixture.hpp"
#include "support/tests/cpu_clock.hpp"

namespace pdf_interpret::testing {
namespace {

// Helvetica with widths: space 250, A 500, B 600.
std::string font_resources() {
  std::string widths;
  for (int c = 32; c <= 66; ++c)
    widths += c == 32 ? "250 " : c == 65 ? "500 " : c == 66 ? "600 " : "0 ";
  return "<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica/FirstChar 32/LastChar 66"
         "/Widths[" +
         widths + "]>>>>>>";
}

std::string run_text(std::string content) {
  PageSpec s;
  s.content = std::move(content);
  s.resources = font_resources();
  s.log_mask_and_blend = false;
  return run_page(s);
}

std::string glyph(int code, std::string gt, std::string paint = "gray(0)@1", int mode = 0) {
  return fmt::format("draw_glyph {} [1 0 0 1 0 0] {} {} mode={}\n", code, gt, paint, mode);
}

TEST(TextShow, Positioning) {
  struct Case {
    const char* content;
    std::string log;
  };
  const Case cases[] = {
      // Tc on every code, Tw on the one-byte space only.
      {"BT /F1 10 Tf 1 Tc 2 Tw (A B) Tj ET", glyph(65, "[0.01 0 0 0.01 0 0]") +
                                                 glyph(32, "[0.01 0 0 0.01 6 0]") +
                                                 glyph(66, "[0.01 0 0 0.01 11.5 0]")},
      // Tz scales the glyph and the advance horizontally.
      {"BT /F1 10 Tf 50 Tz (AB) Tj ET",
       glyph(65, "[0.005 0 0 0.01 0 0]") + glyph(66, "[0.005 0 0 0.01 2.5 0]")},
      // ' moves down by TL; Ts raises the glyph without moving the line.
      {"BT /F1 10 Tf 12 TL 3 Ts (A) ' (B) Tj ET",
       glyph(65, "[0.01 0 0 0.01 0 -9]") + glyph(66, "[0.01 0 0 0.01 5 -9]")},
      // " sets Tw and Tc before showing.
      {"BT /F1 10 Tf 5 1 (A B) \" ET", glyph(65, "[0.01 0 0 0.01 0 0]") +
                                           glyph(32, "[0.01 0 0 0.01 6 0]") +
                                           glyph(66, "[0.01 0 0 0.01 14.5 0]")},
      // TJ numbers reach the device first, then move against the writing direction.
      {"BT /F1 10 Tf 2 0 0 2 0 0 Tm [(A) -500 (B)] TJ ET",
       glyph(65, "[0.02 0 0 0.02 0 0]") +
           "text_adjustment -500 tm=[2 0 0 2 10 0] tlm=[2 0 0 2 0 0] tl=0\n" +
           glyph(66, "[0.02 0 0 0.02 20 0]")},
      // A missing font falls back to the substitute, which skips non-ASCII
      // strings but still advances over them (A 667, 0xE9 778 at 10pt).
      {"BT /Nope 10 Tf (A\351) Tj [0] TJ ET",
       "text_adjustment 0 tm=[1 0 0 1 14.45 0] tlm=[1 0 0 1 0 0] tl=0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_text(c.content), c.log) << c.content;
}

TEST(TextShow, RenderingModes) {
  const std::string gt = "[0.01 0 0 0.01 0 0]";
  const std::string stroke_paint = "gray(0)@1";
  // Fill uses the fill colour, stroke the stroke colour; 2 draws fill then stroke.
  EXPECT_EQ(run_text("0.5 g 1 G BT /F1 10 Tf 0 Tr (A) Tj 1 Tr (A) Tj 2 Tr (A) Tj 3 Tr (A) Tj ET"),
            glyph(65, gt, "gray(0.5)@1", 0) + glyph(65, "[0.01 0 0 0.01 5 0]", "gray(1)@1", 1) +
                glyph(65, "[0.01 0 0 0.01 10 0]", "gray(0.5)@1", 0) +
                glyph(65, "[0.01 0 0 0.01 10 0]", "gray(1)@1", 1) +
                glyph(65, "[0.01 0 0 0.01 15 0]", "gray(0.5)@1", 2));
  // Clip modes: 4..7 draw as 0..3 and collect the outline.
  for (int mode = 4; mode <= 7; ++mode) {
    const auto log = run_text(fmt::format("BT /F1 10 Tf {} Tr (A) Tj ET 0 0 5 5 re f", mode));
    const int draws = mode == 6 ? 2 : 1;
    int seen = 0;
    for (std::size_t p = 0; (p = log.find("draw_glyph", p)) != std::string::npos; ++p) ++seen;
    EXPECT_EQ(seen, draws) << mode;
    const auto clip = log.find("push_clip_path nonzero M ");
    EXPECT_NE(clip, std::string::npos) << mode;
    EXPECT_LT(clip, log.find("draw_rect")) << mode;
  }
  // Mode 7 with spaces only has no outline: nothing clips.
  EXPECT_EQ(run_text("BT /F1 10 Tf 7 Tr (  ) Tj ET").find("push_clip_path"), std::string::npos);
  // Clip outlines from several strings accumulate into one clip at ET.
  const auto two = run_text("BT /F1 10 Tf 7 Tr (A) Tj (B) Tj ET");
  const auto one = run_text("BT /F1 10 Tf 7 Tr (A) Tj ET");
  const auto clip = two.find("push_clip_path");
  EXPECT_GT(clip, two.rfind("draw_glyph"));
  EXPECT_GT(two.size() - clip, one.size() - one.find("push_clip_path"));
  EXPECT_EQ(two.find("push_clip_path", clip + 1), std::string::npos);
}

TEST(TextShow, HiddenContentAdvancesWithoutDrawing) {
  PageSpec s;
  s.content = "/OC /Off BDC BT /F1 10 Tf (AB) Tj [0] TJ ET EMC";
  s.resources =
      font_resources().substr(0, font_resources().size() - 2) + "/Properties<</Off 10 0 R>>>>";
  s.objects[10] = "<</Type/OCG/Name(off)>>";
  s.catalog_extra = "/OCProperties<</OCGs[10 0 R]/D<</OFF[10 0 R]>>>>";
  s.log_mask_and_blend = false;
  EXPECT_EQ(run_page(s), "text_adjustment 0 tm=[1 0 0 1 11 0] tlm=[1 0 0 1 0 0] tl=0\n");
}

// A device reading hidden text gets the glyphs of hidden content, in forms
// too, and nothing is drawn.
TEST(TextShow, HiddenContentReadByADeviceThatAsks) {
  PageSpec s;
  s.content = "/OC /Off BDC BT /F1 10 Tf (A) Tj ET EMC /Fm Do";
  s.resources = font_resources().substr(0, font_resources().size() - 2) +
                "/Properties<</Off 10 0 R>>/XObject<</Fm 11 0 R>>>>";
  s.objects[10] = "<</Type/OCG/Name(off)>>";
  s.objects[11] = stream_body(
      "/Type/XObject/Subtype/Form/BBox[0 0 9 9]/OC 10 0 R/Resources " + font_resources(),
      "BT /F1 10 Tf (B) Tj ET");
  s.catalog_extra = "/OCProperties<</OCGs[10 0 R]/D<</OFF[10 0 R]>>>>";
  s.log_mask_and_blend = false;
  s.hidden_text = true;
  const std::string log = run_page(s);
  EXPECT_NE(log.find("hidden_glyph 65 "), std::string::npos) << log;
  EXPECT_NE(log.find("hidden_glyph 66 "), std::string::npos) << log;
  EXPECT_EQ(log.find("draw_glyph"), std::string::npos) << log;
}

// A composite font over the Helvetica substitute: two-byte codes, A 600 wide.
std::string type0_resources(const char* encoding) {
  return std::string("<</Font<</F2<</Type/Font/Subtype/Type0/BaseFont/Helvetica/Encoding/") +
         encoding +
         "/DescendantFonts[<</Type/Font/Subtype/CIDFontType0/BaseFont/Helvetica"
         "/W[65[600]]>>]>>>>>>";
}

TEST(TextShow, CompositeFonts) {
  struct Case {
    const char* encoding;
    const char* content;
    std::string log;
  };
  const Case cases[] = {
      {"Identity-H", "BT /F2 10 Tf <00410042> Tj ET",
       glyph(0x41, "[0.01 0 0 0.01 0 0]") + glyph(0x42, "[0.01 0 0 0.01 6 0]")},
      // Vertical writing: each glyph hangs from its vertical origin (half the
      // width left, 880 units down) and the pen moves down by 1000 units.
      {"Identity-V", "BT /F2 10 Tf <00410042> Tj ET",
       glyph(0x41, "[0.01 0 0 0.01 -3 -8.8]") + glyph(0x42, "[0.01 0 0 0.01 -5 -18.8]")},
      // Tc adds along the writing direction; the two-byte 0x0020 gets no Tw;
      // a TJ number of -1000 moves back up by the font size.
      {"Identity-V", "BT /F2 10 Tf 1 Tc 5 Tw [<00200041> -1000 <0041>] TJ ET",
       glyph(0x20, "[0.01 0 0 0.01 -5 -8.8]") + glyph(0x41, "[0.01 0 0 0.01 -3 -17.8]") +
           "text_adjustment -1000 tm=[1 0 0 1 0 -18] tlm=[1 0 0 1 0 0] tl=0\n" +
           glyph(0x41, "[0.01 0 0 0.01 -3 -16.8]")},
  };
  for (const auto& c : cases) {
    PageSpec s;
    s.content = c.content;
    s.resources = type0_resources(c.encoding);
    s.log_mask_and_blend = false;
    EXPECT_EQ(run_page(s), c.log) << c.encoding << " " << c.content;
  }
}

// A TJ of 10^6 elements (half strings, half numbers) is shown in one pass.
void huge_tj(bool composite) {
  std::string content = composite ? "BT /F2 10 Tf [" : "BT /F1 10 Tf [";
  for (int i = 0; i < 1000000; ++i) content += i % 2 ? (composite ? "<0041>" : "(A)") : "-1 ";
  content += "] TJ ET";
  std::map<int, std::string> bodies;
  bodies[1] = "<</Type/Catalog/Pages 2 0 R>>";
  bodies[2] = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
  bodies[3] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources " +
              (composite ? type0_resources("Identity-H") : font_resources()) + "/Contents 4 0 R>>";
  bodies[4] = stream_body("", content);
  Doc doc(bodies);
  ASSERT_TRUE(doc.pdf());
  context::Context ctx(support::Affine{}, support::Rect{0, 0, 200, 200}, doc.pdf()->xref(),
                       interpret::InterpreterSettings{});
  struct Counter : device::NullDevice {
    int glyphs = 0, numbers = 0;
    void draw_glyph(const font::Glyph&, const support::Affine&, const support::Affine&,
                    const types::Paint&, const device::GlyphDrawMode&) override {
      ++glyphs;
    }
    void text_adjustment(float) override { ++numbers; }
  } dev;
  const auto start = support::testing::ThreadCpuClock::now();
  interpret::interpret_page(doc.pdf()->pages().get(0), ctx, dev);
  EXPECT_LT(support::testing::ThreadCpuClock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(dev.glyphs, 500000);
  EXPECT_EQ(dev.numbers, 500000);
}

TEST(TextShow, HugeTjFinishesQuickly) {
  for (bool composite : {false, true}) {
    SCOPED_TRACE(composite ? "composite" : "simple");
    huge_tj(composite);
  }
}

}  // namespace
}  // namespace pdf_interpret::testing
