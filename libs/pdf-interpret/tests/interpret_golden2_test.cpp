// Golden logs: text positioning, extended graphics states, optional content,
// the operator limit, unbalanced Q, forms, shadings, patterns and the
// annotation pass.
#include <gtest/gtest.h>

#include "interpret_fixture.hpp"
#include "support/log.hpp"

namespace pdf_interpret::testing {
namespace {

PageSpec spec(std::string content, std::string resources = "<<>>", bool mask_and_blend = false) {
  PageSpec s;
  s.content = std::move(content);
  s.resources = std::move(resources);
  s.log_mask_and_blend = mask_and_blend;
  return s;
}

constexpr const char* kStroke = "stroke w=1 ml=10 cap=0 join=1 dash=[] phase=0";
const std::string kId = "[1 0 0 1 0 0]";

TEST(InterpretGolden, TextPositioning) {
  // TJ moves run along x in the Helvetica substitute; the recording device logs
  // the text matrix (tm), line matrix (tlm) and leading (tl) at each number.
  auto s = spec(
      "BT [0] TJ 1 0 0 1 10 20 Tm [0] TJ 5 6 Td [0] TJ 0 -14 TD [0] TJ T* [0] TJ "
      "16 TL T* [0] TJ 2 0 0 2 0 0 Tm 3 4 Td [-1000] TJ [0] TJ 0 0 0 0 0 0 Tm [0] TJ "
      "/GF gs [-1000 (x) 0] TJ ET BT [0] TJ ET",
      "<</ExtGState<</GF<</Font[<</Type/Font/Subtype/Type1/BaseFont/Nope>> 12]>>>>>>");
  EXPECT_EQ(run_page(s),
            "text_adjustment 0 tm=[1 0 0 1 0 0] tlm=[1 0 0 1 0 0] tl=0\n"
            "text_adjustment 0 tm=[1 0 0 1 10 20] tlm=[1 0 0 1 10 20] tl=0\n"
            "text_adjustment 0 tm=[1 0 0 1 15 26] tlm=[1 0 0 1 15 26] tl=0\n"
            "text_adjustment 0 tm=[1 0 0 1 15 12] tlm=[1 0 0 1 15 12] tl=14\n"
            "text_adjustment 0 tm=[1 0 0 1 15 -2] tlm=[1 0 0 1 15 -2] tl=14\n"
            "text_adjustment 0 tm=[1 0 0 1 15 -18] tlm=[1 0 0 1 15 -18] tl=16\n"
            "text_adjustment -1000 tm=[2 0 0 2 6 8] tlm=[2 0 0 2 6 8] tl=16\n"
            "text_adjustment 0 tm=[2 0 0 2 8 8] tlm=[2 0 0 2 6 8] tl=16\n"
            // A singular Tm is skipped.
            "text_adjustment 0 tm=[2 0 0 2 8 8] tlm=[2 0 0 2 6 8] tl=16\n"
            // gs Font sets the size (12): -1000 moves by 12 units (24 after Tm's scale).
            "text_adjustment -1000 tm=[2 0 0 2 8 8] tlm=[2 0 0 2 6 8] tl=16\n"
            // x (width 500) is drawn at 32 and moves 6 units (12 after the scale).
            "draw_glyph 120 [1 0 0 1 0 0] [0.024 0 0 0.024 32 8] gray(0)@1 mode=0\n"
            "text_adjustment 0 tm=[2 0 0 2 44 8] tlm=[2 0 0 2 6 8] tl=16\n"
            // BT resets both matrices only.
            "text_adjustment 0 tm=[1 0 0 1 0 0] tlm=[1 0 0 1 0 0] tl=16\n");
}

TEST(InterpretGolden, TextRenderingModeOutOfRange) {
  support::log::CaptureSink logs(support::log::Level::Warn);
  run_page(spec("8 Tr -1 Tr 3 Tr"));
  EXPECT_TRUE(logs.contains("unknown text rendering mode 8"));
  EXPECT_TRUE(logs.contains("unknown text rendering mode -1"));
}

TEST(InterpretGolden, ExtGState) {
  const std::string fn = "<</FunctionType 2/Domain[0 1]/C0[1]/C1[0]/N 1>>";
  auto s = spec(
      "/G1 gs 0 0 m 5 0 l S 0 0 5 5 re f /G2 gs 0 0 5 5 re f /G3 gs 0 0 5 5 re f "
      "/G4 gs 1 0 0 rg 0 0 5 5 re f 0 0 0 1 k 0 0 5 5 re f /G5 gs 0 0 5 5 re f "
      "/Missing gs",
      "<</ExtGState<</G1<</LW 3/CA 0.5/ca 0.25/BM/Multiply/D[[2 0]1]/LC 1/LJ 2/ML 4>>"
      "/G2<</BM[/Foo/Screen]>>/G3<</SMask/None/BM 3/ca 0.5/LC/Round>>/G4<</TR " +
          fn + ">>/G5<</TR/Identity/SMask/Other>>>>>>",
      true);
  support::log::CaptureSink logs(support::log::Level::Warn);
  EXPECT_EQ(run_page(s),
            "set_soft_mask none\nset_blend_mode 1\n"
            "draw_path M 0 0 L 5 0 " +
                kId +
                " gray(0)@0.5 stroke w=3 ml=4 cap=2 join=0 dash=[2 0.01] phase=1\n"
                "set_soft_mask none\nset_blend_mode 1\n"
                "draw_rect 0 0 5 5 " +
                kId + " gray(0)@0.25 fill nonzero\n" +
                "set_soft_mask none\nset_blend_mode 2\n"
                "draw_rect 0 0 5 5 " +
                kId + " gray(0)@0.25 fill nonzero\n" +
                // BM 3 is no name: Normal with the warning.
                "set_soft_mask none\nset_blend_mode 0\n"
                "draw_rect 0 0 5 5 " +
                kId + " gray(0)@0.5 fill nonzero\n" +
                // TR maps x to 1 - x on red, green and blue; alpha 0.5 quantised.
                "set_soft_mask none\nset_blend_mode 0\n"
                "draw_rect 0 0 5 5 " +
                kId + " rgb(0 1 1)@0.501961 fill nonzero\n" +
                "set_soft_mask none\nset_blend_mode 0\n"
                // CMYK black converts (through the profile) to a dark grey first.
                "draw_rect 0 0 5 5 " +
                kId + " rgb(0.831373 0.831373 0.835294)@0.501961 fill nonzero\n" +
                // TR /Identity clears it: the device gets the CMYK colour again.
                "set_soft_mask none\nset_blend_mode 0\n"
                "draw_rect 0 0 5 5 " +
                kId + " cmyk(0 0 0 1)@0.5 fill nonzero\n" + "set_soft_mask none\n");
  EXPECT_TRUE(logs.contains("unknown blend mode, defaulting to Normal"));
  EXPECT_TRUE(logs.contains("invalid value in graphics state for LC"));
  EXPECT_TRUE(logs.contains("failed to get extgstate Missing"));
}

TEST(InterpretGolden, OptionalContent) {
  PageSpec s = spec(
      "/OC /a BDC 0 0 1 1 re f EMC "
      "/OC /b BDC 0 0 2 2 re f /OC /a BDC 0 0 3 3 re f EMC /X BMC 0 0 4 4 re f EMC /Sh sh EMC "
      "/OC /m1 BDC 0 0 5 5 re f EMC /OC /m2 BDC 0 0 6 6 re f EMC "
      "/OC /m3 BDC 0 0 7 7 re f EMC /Span <</MCID 0>> BDC 0 0 8 8 re f EMC "
      "/OC <</OC 11 0 R>> BDC 0 0 9 9 re f EMC /OC /c BDC 0 0 10 10 re f EMC "
      "EMC EMC 0 0 11 11 re f",
      "<</Properties<</a 10 0 R/b 11 0 R/c 15 0 R/m1 12 0 R/m2 13 0 R/m3 14 0 R>>>>");
  s.catalog_extra =
      "/OCProperties<</OCGs[10 0 R 11 0 R 15 0 R]/D<</BaseState/OFF/ON[10 0 R 15 0 R]"
      "/OFF[15 0 R]>>>>";
  s.objects = {{10, "<</Type/OCG/Name(a)>>"},
               {11, "<</Type/OCG/Name(b)>>"},
               {12, "<</Type/OCMD/OCGs[10 0 R 11 0 R]/P/AnyOff>>"},
               {13, "<</Type/OCMD/VE[/And 11 0 R]>>"},
               {14, "<</Type/OCMD/OCGs[10 0 R 11 0 R]/P/AllOff>>"},
               {15, "<</Type/OCG/Name(c)>>"}};
  support::log::CaptureSink logs(support::log::Level::Warn);
  const std::string f = " " + kId + " gray(0)@1 fill nonzero\n";
  EXPECT_EQ(run_page(s), "draw_rect 0 0 1 1" + f + "draw_rect 0 0 5 5" + f + "draw_rect 0 0 6 6" +
                             f + "draw_rect 0 0 8 8" + f + "draw_rect 0 0 11 11" + f);
  // sh inside hidden content does nothing, not even its warning.
  EXPECT_FALSE(logs.contains("failed to process shading"));
}

TEST(InterpretGolden, OperatorLimit) {
  auto limited = [](std::string content, std::size_t limit) {
    PageSpec s = spec(std::move(content));
    s.settings = [limit](interpret::InterpreterSettings& st) { st.operator_limit = limit; };
    return run_page(s);
  };
  support::log::CaptureSink logs(support::log::Level::Warn);
  EXPECT_EQ(limited("q 1 0 0 1 5 5 cm 0 0 m 10 10 l S Q", 3), "");
  EXPECT_TRUE(logs.contains("content stream operator count exceeds 3, stopping interpretation"));
  const std::string six =
      "0 0 1 1 re f 0 0 1 1 re f 0 0 1 1 re f 0 0 1 1 re f 0 0 1 1 re f 0 0 1 1 re f";
  std::string five;
  for (int i = 0; i < 5; ++i) five += "draw_rect 0 0 1 1 " + kId + " gray(0)@1 fill nonzero\n";
  EXPECT_EQ(limited(six, 10), five);
  EXPECT_EQ(limited(six, 0), "");
  EXPECT_EQ(run_page(spec(six)), five + "draw_rect 0 0 1 1 " + kId + " gray(0)@1 fill nonzero\n");
}

TEST(InterpretGolden, UnbalancedRestoreAndForms) {
  PageSpec s = spec(
      "Q Q 0 0 50 50 re W n q 5 5 40 40 re W n /F Do 0 0 1 1 re f Q 0 0 2 2 re f "
      "/Me Do /Flat Do",
      "<</XObject<</F 10 0 R/Me 11 0 R/Flat 12 0 R>>>>");
  s.objects = {
      {10, stream_body("/Type/XObject/Subtype/Form/BBox[0 0 100 100]", "Q Q Q 0 0 m 1 1 l S")},
      {11, stream_body("/Subtype/Form/BBox[0 0 9 9]/Resources<</XObject<</Me 11 0 R>>>>",
                       "/Me Do 0 0 3 3 re f")},
      {12, stream_body("/Subtype/Form/BBox[0 0 9 9]/Matrix[0 0 0 0 0 0]", "0 0 4 4 re f")}};
  support::log::CaptureSink logs(support::log::Level::Warn);
  EXPECT_EQ(run_page(s),
            "push_clip_path nonzero M 0 0 L 50 0 L 50 50 L 0 50 Z\n"
            "push_clip_path nonzero M 5 5 L 45 5 L 45 45 L 5 45 Z\n"
            "push_clip_path nonzero M 0 0 L 100 0 L 100 100 L 0 100 Z\n"
            "draw_path M 0 0 L 1 1 " +
                kId + " gray(0)@1 " + kStroke + "\n" +
                "pop_clip_path\n"
                "draw_rect 0 0 1 1 " +
                kId + " gray(0)@1 fill nonzero\n" +
                "pop_clip_path\n"
                "draw_rect 0 0 2 2 " +
                kId + " gray(0)@1 fill nonzero\n" +
                // The self-drawing form runs once; its inner Do is refused.
                "push_clip_path nonzero M 0 0 L 9 0 L 9 9 L 0 9 Z\n"
                "draw_rect 0 0 3 3 " +
                kId + " gray(0)@1 fill nonzero\n" +
                "pop_clip_path\n"
                // The singular form matrix leaves the form out; the page
                // frame pops the clip the page left open.
                "pop_clip_path\n");
  EXPECT_TRUE(logs.contains("nested content that draws itself left out"));
  EXPECT_TRUE(logs.contains("skipping a non-finite or singular transform"));
}

TEST(InterpretGolden, MarkedContentLeftOpenEndsWithTheForm) {
  // The form opens hidden content and never closes it; the page's fill after
  // the form is still drawn.
  PageSpec s = spec("/Hide Do 0 0 1 1 re f", "<</XObject<</Hide 10 0 R>>>>");
  s.catalog_extra = "/OCProperties<</OCGs[40 0 R]/D<</OFF[40 0 R]>>>>";
  s.objects = {
      {10, stream_body("/Subtype/Form/BBox[0 0 9 9]", "/OC <</OC 40 0 R>> BDC 0 0 2 2 re f")},
      {40, "<</Type/OCG/Name(h)>>"}};
  EXPECT_EQ(run_page(s),
            "push_clip_path nonzero M 0 0 L 9 0 L 9 9 L 0 9 Z\npop_clip_path\n"
            "draw_rect 0 0 1 1 " +
                kId + " gray(0)@1 fill nonzero\n");
}

TEST(InterpretGolden, UnknownOperatorsAndUnreadablePathOperands) {
  support::log::CaptureSink logs(support::log::Level::Warn);
  EXPECT_EQ(run_page(spec("0 0 1 1 re f foo 0 0 2 2 re f")),
            "draw_rect 0 0 1 1 " + kId + " gray(0)@1 fill nonzero\n" + "draw_rect 0 0 2 2 " + kId +
                " gray(0)@1 fill nonzero\n");
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"failed to read an operator"}));
  // A path operator whose operands do not convert ends the content; the
  // state stack is still restored.
  EXPECT_EQ(run_page(spec("q 0 0 5 5 re W n 0 0 m /x 10 l S 1 0 0 rg 0 0 1 1 re f")),
            "push_clip_path nonzero M 0 0 L 5 0 L 5 5 L 0 5 Z\npop_clip_path\n");
}

TEST(InterpretGolden, SingularCmIsSkipped) {
  support::log::CaptureSink logs(support::log::Level::Warn);
  EXPECT_EQ(run_page(spec("2 0 0 2 0 0 cm 0 0 0 0 0 0 cm 1 0 0 0 0 0 cm 0 0 1 1 re f")),
            "draw_rect 0 0 1 1 [2 0 0 2 0 0] gray(0)@1 fill nonzero\n");
  EXPECT_TRUE(logs.contains("skipping a non-finite or singular transform"));
}

const std::string kAxial =
    "<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 1 0]"
    "/Function<</FunctionType 2/Domain[0 1]/C0[1 0 0]/C1[0 0 1]/N 1>>>>";

TEST(InterpretGolden, ShadingsAndPatterns) {
  PageSpec s = spec(
      "/Sh sh 2 0 0 2 0 0 cm /Sh sh /Missing sh /Pattern cs /P1 scn 0 0 5 5 re f "
      "0.5 g 0 0 5 5 re f /Pattern cs /T1 scn 0 0 5 5 re f /Pattern cs /Bad scn 0 0 5 5 re f",
      "<</Shading<</Sh " + kAxial + ">>/Pattern<</P1<</PatternType 2/Shading " + kAxial +
          "/Matrix[1 0 0 1 10 0]>>/T1 10 0 R/Bad<</PatternType 2/Shading " + kAxial +
          "/Matrix[0 0 0 0 0 0]>>>>>>",
      true);
  s.objects = {{10, stream_body("/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 10 10]"
                                "/XStep 10/YStep 10",
                                "0 0 5 5 re f")}};
  support::log::CaptureSink logs(support::log::Level::Warn);
  const std::string mb = "set_soft_mask none\nset_blend_mode 0\n";
  EXPECT_EQ(run_page(s),
            mb + mb + "draw_rect 0 0 200 200 " + kId + " shading" + kId + " fill nonzero\n" +
                "set_soft_mask none\n" + mb + mb +
                "draw_rect 0 0 100 100 [2 0 0 2 0 0] shading[2 0 0 2 0 0] fill nonzero\n" +
                "set_soft_mask none\n" + mb +
                // Patterns anchor at the page's root transform, not at the CTM.
                "draw_rect 0 0 5 5 [2 0 0 2 0 0] shading[1 0 0 1 10 0] fill nonzero\n" + mb +
                "draw_rect 0 0 5 5 [2 0 0 2 0 0] gray(0.5)@1 fill nonzero\n" + mb +
                "draw_rect 0 0 5 5 [2 0 0 2 0 0] tiling" + kId + " fill nonzero\n" + mb +
                "draw_rect 0 0 5 5 [2 0 0 2 0 0] gray(0)@0 fill nonzero\n" +
                "set_soft_mask none\n");
  EXPECT_TRUE(logs.contains("failed to process shading"));
  EXPECT_TRUE(logs.contains("pattern with a non-finite or singular matrix left out"));
}

PageSpec annotated(std::string annots) {
  PageSpec s = spec("");
  s.catalog_extra = "/OCProperties<</OCGs[40 0 R]/D<</OFF[40 0 R]>>>>";
  s.page_extra = "/Annots[" + annots + "]";
  const std::string ap = "/Subtype/Form/BBox[0 0 100 50]";
  s.objects = {
      {30, stream_body(ap, "0 0 m 1 1 l S")},
      {31, stream_body("/Subtype/Form/BBox[10 10 110 60]", "0 0 m 1 1 l S")},
      {32, stream_body(ap + "/Matrix[0 1 -1 0 0 0]", "0 0 m 1 1 l S")},
      {33, stream_body(ap, "q q q 0 0 1 1 re W n /OC <</OC 40 0 R>> BDC")},
      {40, "<</Type/OCG/Name(h)>>"},
      {20, "<</Subtype/Square/Rect[200 300 300 350]/AP<</N 30 0 R>>>>"},
      {21, "<</Subtype/Square/F 2/Rect[200 300 300 350]/AP<</N 30 0 R>>>>"},
      {22, "<</Subtype/Square/F 6/Rect[200 300 300 350]/AP<</N 30 0 R>>>>"},
      {23, "<</Subtype/Square/F 36/Rect[300 350 200 300]/AP<</N 30 0 R>>>>"},
      {24, "<</Subtype/Widget/FT/Sig/Rect[0 0 100 50]/AP<</N 30 0 R>>>>"},
      {25, "<</Subtype/Widget/FT/Btn/AS/Yes/Rect[0 0 100 50]/AP<</N<</Yes 31 0 R/Off 30 0 R>>>>>>"},
      {38, "<</Subtype/Widget/FT/Btn/Rect[0 0 100 50]/AP<</N<</Yes 31 0 R/Off 30 0 R>>>>>>"},
      {39, "<</Subtype/Widget/FT/Btn/AS/On/Rect[0 0 100 50]/AP<</N<</Yes 31 0 R/Off 30 0 R>>>>>>"},
      {41, "<</Subtype/Widget/FT/Btn/AS/Off/F 2/Rect[0 0 100 50]/AP<</N<</Off 30 0 R>>>>>>"},
      {42, "<</Subtype/Widget/FT/Btn/AS/Off/Rect[0 0 100 50]/AP<</N<</Yes 31 0 R/Off 36 0 R>>>>>>"},
      {43, stream_body("/Subtype/Widget/Rect[0 0 100 50]/AP<</N 30 0 R>>", "")},
      {26, "<</Subtype/Square/Rect[0 0 200 100]/AP<</N 31 0 R>>>>"},
      {27, "<</Subtype/Square/Rect[0 0 50 100]/AP<</N 32 0 R>>>>"},
      {28, "<</Subtype/Widget/Parent 29 0 R/Rect[0 0 100 50]/AP<</N 30 0 R>>>>"},
      {29, "<</FT/Sig>>"},
      {34, "<</Subtype/Square/Rect[0 0 100 50]/AP<</N 33 0 R>>>>"},
      {35, "<</Subtype/Square/Rect[0 0 100 50]/AP<</N (stream)>>>>"},
      {36, stream_body("/Subtype/Form/BBox[0 0 0 50]", "0 0 m 1 1 l S")},
      {37, "<</Subtype/Square/Rect[0 0 100 50]/AP<</N 36 0 R>>>>"},
  };
  return s;
}

std::string drawn(const std::string& ctm, const std::string& clip) {
  return "push_clip_path nonzero " + clip + "\ndraw_path M 0 0 L 1 1 " + ctm + " gray(0)@1 " +
         kStroke + "\npop_clip_path\n";
}

TEST(InterpretGolden, Annotations) {
  const std::string at200 = drawn("[1 0 0 1 200 300]", "M 200 300 L 300 300 L 300 350 L 200 350 Z");
  const std::string origin = drawn(kId, "M 0 0 L 100 0 L 100 50 L 0 50 Z");
  // Hidden (2, 6) left out; 36 (Print, NoView) drawn; a reversed Rect is normalised;
  // the signature widget is left out, its parent-only FT is not; a non-stream
  // /N draws nothing; what is not an annotation (null, a number, a missing
  // object, a stream) is passed over.
  EXPECT_EQ(run_page(annotated(
                "20 0 R 21 0 R 22 0 R 23 0 R 24 0 R 35 0 R 28 0 R null 7 99 0 R 43 0 R 20 0 R")),
            at200 + at200 + origin + at200);
  // Appearance states: the one /AS names (Yes is 31, whose BBox starts at
  // (10, 10)); none without /AS, with a state /N lacks, or Hidden; the Off
  // state of 42 has no area, so 42 draws nothing either.
  const std::string yes = drawn("[1 0 0 1 -10 -10]", "M 0 0 L 100 0 L 100 50 L 0 50 Z");
  EXPECT_EQ(run_page(annotated("25 0 R 38 0 R 39 0 R 41 0 R 42 0 R")), yes);
  // BBox [10 10 110 60] onto [0 0 200 100]; a quarter-turned appearance.
  EXPECT_EQ(run_page(annotated("26 0 R 27 0 R")),
            drawn("[2 0 0 2 -20 -20]", "M 0 0 L 200 0 L 200 100 L 0 100 Z") +
                drawn("[0 1 -1 0 50 0]", "M 50 0 L 50 100 L 0 100 L 0 0 Z"));
  // An appearance box without area has no appearance matrix: left out.
  EXPECT_EQ(run_page(annotated("37 0 R 20 0 R")), at200);
  // Unbalanced q, a clip and open hidden marked content end with the appearance.
  EXPECT_EQ(run_page(annotated("34 0 R 20 0 R")),
            "push_clip_path nonzero M 0 0 L 100 0 L 100 50 L 0 50 Z\n"
            "push_clip_path nonzero M 0 0 L 1 0 L 1 1 L 0 1 Z\npop_clip_path\npop_clip_path\n" +
                at200);
  PageSpec sig = annotated("24 0 R");
  sig.settings = [](interpret::InterpreterSettings& st) { st.skip_signature_fields = false; };
  EXPECT_EQ(run_page(sig), origin);
  PageSpec off = annotated("20 0 R");
  off.settings = [](interpret::InterpreterSettings& st) { st.render_annotations = false; };
  EXPECT_EQ(run_page(off), "");
}

}  // namespace
}  // namespace pdf_interpret::testing
