// Type 3 fonts: glyph procedures run through the interpreter (colour and
// shape glyphs, FontMatrix, resources), Unicode text, and procedures that
// show their own font.
#include <gtest/gtest.h>

#include <chrono>

#include "interpret_fixture.hpp"
#include "pdf-interpret/font/font.hpp"
#include "support/log.hpp"
#include "support/tests/cpu_clock.hpp"

namespace pdf_interpret::testing {
namespace {

struct Type3Page {
  // Procedures of the glyphs a, b, c (codes 97, 98, 99); objects 11.. .
  std::vector<std::string> procs;
  std::string font_extra = "/FontMatrix[0.01 0 0 0.01 0 0]";
  std::string content = "BT /T3 10 Tf (abc) Tj ET";
  std::string page_resources;  // more entries of the page's resources
  std::map<int, std::string> objects;
};

std::string run_type3(const Type3Page& t) {
  PageSpec s;
  std::string char_procs;
  const char* names[] = {"a", "b", "c"};
  for (std::size_t i = 0; i < t.procs.size(); ++i) {
    s.objects[11 + int(i)] = stream_body("", t.procs[i]);
    char_procs += fmt::format("/{} {} 0 R", names[i], 11 + i);
  }
  s.objects[10] =
      "<</Type/Font/Subtype/Type3/FontBBox[0 0 100 100]/FirstChar 97/LastChar 99"
      "/Widths[100 100 100]/Encoding<</Differences[97/a/b/c]>>/CharProcs<<" +
      char_procs + ">>" + t.font_extra + ">>";
  for (const auto& [n, body] : t.objects) s.objects[n] = body;
  s.resources = "<</Font<</T3 10 0 R>>" + t.page_resources + ">>";
  s.content = t.content;
  s.log_mask_and_blend = false;
  return run_page(s);
}

std::string t3_glyph(int code, std::string gt, std::string paint = "gray(0)@1", int mode = 0) {
  return fmt::format("draw_glyph type3 {} [1 0 0 1 0 0] {} {} mode={}\n", code, gt, paint, mode);
}

TEST(Type3, ColourAndShapeGlyphs) {
  // a: d1 setting its own colour, b: d0, c: neither; each fills 0 0 50 50.
  const std::string fill = " 0 0 50 50 re f";
  Type3Page t;
  t.procs = {"100 0 0 0 50 50 d1 1 0 0 rg" + fill, "100 0 d0 1 0 0 rg" + fill, "0 0 1 rg" + fill};
  t.content = "0.5 g 0 1 0 RG BT /T3 10 Tf (abc) Tj ET";
  auto rect = [](std::string m, std::string paint) {
    return "draw_rect 0 0 50 50 " + m + " " + paint + " fill nonzero\n";
  };
  // The shape-glyph device draws rectangles as paths.
  auto shape = [](std::string m, std::string paint) {
    return "draw_path M 0 0 L 50 0 L 50 50 L 0 50 Z " + m + " " + paint + " fill nonzero\n";
  };
  // Glyph space reaches user space through FontMatrix × 1000 × the glyph
  // transform: 0.01 · 1000 · 0.01 = 0.1; each glyph advances 0.01 · 100 em.
  EXPECT_EQ(run_type3(t), t3_glyph(97, "[0.01 0 0 0.01 0 0]", "gray(0.5)@1") +
                              shape("[0.1 0 0 0.1 0 0]", "gray(0.5)@1") +
                              t3_glyph(98, "[0.01 0 0 0.01 10 0]", "gray(0.5)@1") +
                              rect("[0.1 0 0 0.1 10 0]", "rgb(1 0 0)@1") +
                              t3_glyph(99, "[0.01 0 0 0.01 20 0]", "gray(0.5)@1") +
                              rect("[0.1 0 0 0.1 20 0]", "rgb(0 0 1)@1"));

  struct Case {
    const char* what;
    std::string proc;
    std::string content;
    std::string log;
  };
  const Case cases[] = {
      {"stroked shape glyphs fill in the stroke paint", "100 0 0 0 50 50 d1" + fill,
       "0 1 0 RG BT /T3 10 Tf 1 Tr (a) Tj ET",
       t3_glyph(97, "[0.01 0 0 0.01 0 0]", "rgb(0 1 0)@1", 1) +
           shape("[0.1 0 0 0.1 0 0]", "rgb(0 1 0)@1")},
      {"the first of d0 and d1 decides", "1 0 0 rg 100 0 d0 100 0 0 0 50 50 d1" + fill,
       "BT /T3 10 Tf (a) Tj ET",
       t3_glyph(97, "[0.01 0 0 0.01 0 0]") + rect("[0.1 0 0 0.1 0 0]", "rgb(1 0 0)@1")},
      {"d1 after other operators", "1 0 0 rg 100 0 0 0 50 50 d1" + fill, "BT /T3 10 Tf (a) Tj ET",
       t3_glyph(97, "[0.01 0 0 0.01 0 0]") + shape("[0.1 0 0 0.1 0 0]", "gray(0)@1")},
      {"invisible text runs no procedure", "100 0 d0" + fill, "BT /T3 10 Tf 3 Tr (a) Tj ET",
       t3_glyph(97, "[0.01 0 0 0.01 0 0]", "gray(0)@1", 2)},
      {"clip-only text is shown invisibly and clips nothing", "100 0 d0" + fill,
       "BT /T3 10 Tf 7 Tr (a) Tj ET", t3_glyph(97, "[0.01 0 0 0.01 0 0]", "gray(0)@1", 2)},
      {"the procedure's text state starts fresh", "100 0 d0 BT 0 0 Td (x) Tj ET",
       "BT /T3 10 Tf 2 Tc 50 Tz (a) Tj ET",
       t3_glyph(97, "[0.005 0 0 0.01 0 0]") +
           "draw_glyph 120 [0.05 0 0 0.1 0 0] [0.001 0 0 0.001 0 0] gray(0)@1 mode=0\n"},
      {"clips set outside q/Q end with the glyph", "100 0 d0 0 0 10 10 re W n" + fill,
       "BT /T3 10 Tf (a) Tj ET",
       t3_glyph(97, "[0.01 0 0 0.01 0 0]") + "push_clip_path nonzero M 0 0 L 1 0 L 1 1 L 0 1 Z\n" +
           rect("[0.1 0 0 0.1 0 0]", "gray(0)@1") + "pop_clip_path\n"},
  };
  for (const auto& c : cases) {
    Type3Page one;
    one.procs = {c.proc};
    one.content = c.content;
    EXPECT_EQ(run_type3(one), c.log) << c.what;
  }
}

TEST(Type3, FontMatrixPlacesAndAdvances) {
  struct Case {
    const char* what;
    std::string font_extra;
    std::string content;
    std::string log;
  };
  const std::string proc = "100 0 d0 0 0 50 50 re f";
  const Case cases[] = {
      // Without FontMatrix: 0.001, so a width of 100 advances 0.1 em.
      {"default matrix", "", "BT /T3 10 Tf (aa) Tj ET",
       t3_glyph(97, "[0.01 0 0 0.01 0 0]") +
           "draw_rect 0 0 50 50 [0.01 0 0 0.01 0 0] gray(0)@1 fill nonzero\n" +
           t3_glyph(97, "[0.01 0 0 0.01 1 0]") +
           "draw_rect 0 0 50 50 [0.01 0 0 0.01 1 0] gray(0)@1 fill nonzero\n"},
      // A translation (5, 7) moves by 5·Tfs·Th across and 7·Tfs up.
      {"translation", "/FontMatrix[0.01 0 0 0.01 5 7]", "BT /T3 10 Tf 50 Tz (aa) Tj ET",
       t3_glyph(97, "[0.005 0 0 0.01 0 0]") +
           "draw_rect 0 0 50 50 [0.05 0 0 0.1 25 70] gray(0)@1 fill nonzero\n" +
           t3_glyph(97, "[0.005 0 0 0.01 5 0]") +
           "draw_rect 0 0 50 50 [0.05 0 0 0.1 30 70] gray(0)@1 fill nonzero\n"},
      // A code past the widths advances by MissingWidth.
      {"missing width", "/FontMatrix[0.01 0 0 0.01 0 0]/LastChar 97/MissingWidth 300",
       "BT /T3 10 Tf (ba) Tj ET",
       t3_glyph(98, "[0.01 0 0 0.01 0 0]") + t3_glyph(97, "[0.01 0 0 0.01 30 0]") +
           "draw_rect 0 0 50 50 [0.1 0 0 0.1 30 0] gray(0)@1 fill nonzero\n"},
  };
  for (const auto& c : cases) {
    Type3Page t;
    t.procs = {proc};
    t.font_extra = c.font_extra;
    t.content = c.content;
    EXPECT_EQ(run_type3(t), c.log) << c.what;
  }
}

TEST(Type3, ResourcesOfProcedureFontAndPage) {
  // /X names a form drawing a square of side 1, 2 or 3 depending on the
  // scope it comes from: the procedure's own, the font's, the page's.
  auto form = [](int side) {
    return stream_body("/Subtype/Form/BBox[0 0 10 10]", fmt::format("0 0 {0} {0} re f", side));
  };
  struct Case {
    bool own, font;
    int side;
  };
  for (const Case c : {Case{true, true, 1}, Case{false, true, 2}, Case{false, false, 3}}) {
    Type3Page t;
    t.procs = {"100 0 d0 /X Do"};
    t.objects = {{20, form(1)}, {21, form(2)}, {22, form(3)}};
    if (c.own) t.objects[11] = stream_body("/Resources<</XObject<</X 20 0 R>>>>", t.procs[0]);
    if (c.font) t.font_extra += "/Resources<</XObject<</X 21 0 R>>>>";
    t.page_resources = "/XObject<</X 22 0 R>>";
    t.content = "BT /T3 10 Tf (a) Tj ET";
    const auto log = run_type3(t);
    EXPECT_NE(log.find(fmt::format("draw_rect 0 0 {0} {0} ", c.side)), std::string::npos)
        << c.own << c.font << "\n"
        << log;
  }
}

TEST(Type3, UnicodeText) {
  // Font 10: Differences for codes 1..5, a ToUnicode map (object 11) giving
  // U+0000 for code 3 and "fi" for code 4.
  const std::string cmap =
      "/CIDInit/ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <00><FF> endcodespacerange\n"
      "2 beginbfchar <03><0000> <04><00660069> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  Doc doc({{10,
            "<</Type/Font/Subtype/Type3/FirstChar 0/LastChar 255/Widths[]/CharProcs<<>>"
            "/Encoding<</Differences[1/nbspace/sfthyphen/C/g1234/glyphX/f_f_i 65/zzz]>>"
            "/ToUnicode 11 0 R>>"},
           {11, stream_body("", cmap)}});
  ASSERT_TRUE(doc.pdf());
  const auto font_obj = doc.get(10);
  const auto* dict = font_obj.as_dict();
  ASSERT_TRUE(dict);
  const interpret::InterpreterSettings settings;
  auto t3 = font::type3::Type3::create(*dict, settings.cmap_resolver, settings.warning_sink);
  ASSERT_TRUE(t3);
  auto text = [&](std::uint32_t code) -> std::u32string {
    auto v = t3->char_code_to_unicode(code);
    if (!v) return U"<none>";
    return v->kind == pdf_font::cmap::BfValue::Kind::Char ? std::u32string(1, v->ch) : v->text;
  };
  struct Case {
    std::uint32_t code;
    std::u32string text;
  };
  const Case cases[] = {
      {1, U"\u00a0"},  // the glyph list's own name, not the normalised "space"
      {2, U"\u00ad"},
      {3, U"C"},   // a ToUnicode U+0000 counts as no entry
      {4, U"fi"},  // ToUnicode first
      {5, U"<none>"},
      {6, U"ffi"},       // a ligature name stands for its parts   {65, U"A"},  // through
                         // StandardEncoding when the name maps to nothing
      {126, U"~"},       // the base encoding's name
      {200, U"\u00a8"},  // StandardEncoding's dieresis
      {140, U"<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.code), c.text) << c.code;
  // Glyph ids by name in the order met; codes without a name are glyph 0.
  EXPECT_EQ(t3->map_code(4), 1u);
  EXPECT_EQ(t3->map_code(1), 2u);
  EXPECT_EQ(t3->map_code(4 + 256), 1u);
  EXPECT_EQ(t3->glyph_name(2), "nbspace");
  // FontBBox absent: zero; FontMatrix absent: 0.001.
  EXPECT_EQ(t3->font_bbox(), (support::Rect{0, 0, 0, 0}));
  EXPECT_EQ(t3->font_matrix().m[0], 0.001);
}

TEST(Type3, LoadingEdges) {
  Objects o;
  const interpret::InterpreterSettings settings;
  auto load = [&](std::string dict) {
    auto obj = o.parse(dict);
    return font::type3::Type3::create(*obj.as_dict(), settings.cmap_resolver,
                                      settings.warning_sink);
  };
  // LastChar below FirstChar: no font.
  EXPECT_FALSE(load("<</Subtype/Type3/FirstChar 5/LastChar 4/Widths[]>>"));
  // The box is normalised; an unreadable matrix keeps the default.
  auto t = load("<</Subtype/Type3/FontBBox[10 20 -10 -20]/FontMatrix[1 2 3]/CharProcs<</a 5>>>>");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->font_bbox(), (support::Rect{-10, -20, 10, 20}));
  EXPECT_EQ(t->font_matrix().m[3], 0.001);
  EXPECT_FALSE(t->procedure("a"));  // not a stream
}

// Runs Type 3 procedures as the rasterising device does and counts fills.
class CountingDevice : public device::NullDevice {
 public:
  std::size_t fills = 0;
  void draw_rect(const support::Rect&, const support::Affine&, const types::Paint&,
                 const device::DrawMode&) override {
    ++fills;
  }
  void draw_glyph(const font::Glyph& g, const support::Affine& t, const support::Affine& gt,
                  const types::Paint& paint, const device::GlyphDrawMode&) override {
    if (const auto* t3 = g.as_type3()) font::render_type3_glyph(*t3, t, gt, paint, *this);
  }
};

TEST(Type3, ProceduresShowingTheirOwnFontFinishQuickly) {
  {
    support::log::CaptureSink logs(support::log::Level::Warn);
    // a shows a ten times (itself); b shows c and c shows b, each eight
    // times per run: without a bound, b·c·b·… would never end.
    Type3Page t;
    t.procs = {"100 0 d0 0 0 1 1 re f BT /T3 1 Tf (aaaaaaaaaa) Tj ET",
               "100 0 d0 0 0 1 1 re f BT /T3 1 Tf (cccccccc) Tj ET",
               "100 0 d0 0 0 2 2 re f BT /T3 1 Tf (bbbbbbbb) Tj ET"};
    t.font_extra += "/Resources<</Font<</T3 10 0 R>>>>";
    t.content = "BT /T3 10 Tf (ab) Tj ET";
    const auto log = run_type3(t);
    EXPECT_TRUE(logs.contains("nested content that draws itself left out"));
    std::size_t rects = 0;
    for (std::size_t p = 0; (p = log.find("draw_rect", p)) != std::string::npos; ++p) ++rects;
    EXPECT_EQ(rects, 10u);  // a, b, and the eight c inside b (whose b's are refused)
  }

  // Thirty distinct glyphs, each showing the next eight times: 8^30 runs
  // without the shared bound on nested runs.
  std::map<int, std::string> objects;
  std::string procs, diffs;
  for (int i = 0; i < 30; ++i) {
    objects[20 + i] = stream_body("", fmt::format("100 0 d0 0 0 1 1 re f BT /T3 1 Tf ({}) Tj ET",
                                                  std::string(8, char(34 + i))));
    procs += fmt::format("/g{} {} 0 R", i, 20 + i);
    diffs += fmt::format("/g{}", i);
  }
  objects[10] =
      "<</Type/Font/Subtype/Type3/FirstChar 33/LastChar 33/Widths[100]/Encoding<</Differences[33" +
      diffs + "]>>/CharProcs<<" + procs + ">>/Resources<</Font<</T3 10 0 R>>>>>>";
  objects[3] =
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</Font<</T3 10 0 R>>>>"
      "/Contents 4 0 R>>";
  objects[4] = stream_body("", "BT /T3 10 Tf (!) Tj ET");
  objects[2] = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
  Doc doc(objects);
  ASSERT_TRUE(doc.pdf());
  context::Context ctx(support::Affine{}, support::Rect{0, 0, 200, 200}, doc.pdf()->xref(),
                       interpret::InterpreterSettings{});
  CountingDevice dev;
  const auto start = support::testing::ThreadCpuClock::now();
  interpret::interpret_page(doc.pdf()->pages().get(0), ctx, dev);
  const double secs =
      std::chrono::duration<double>(support::testing::ThreadCpuClock::now() - start).count();
  // About 2 s of processor time; the sanitizers slow it about tenfold.
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(secs, 60.0);
#else
  EXPECT_LT(secs, 15.0);
#endif
  // Every run fills once; runs stop at the page operation's bound.
  EXPECT_EQ(dev.fills, context::kMaxNestedRuns);
}

}  // namespace
}  // namespace pdf_interpret::testing
