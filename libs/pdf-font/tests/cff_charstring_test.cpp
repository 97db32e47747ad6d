#include <gtest/gtest.h>

#include <string>

#include "pdf-font/font/cff/charstring_impl.hpp"
#include "pdf-font/font/cff/table.hpp"
#include "pdf-font/tests/cff_builder.hpp"
#include "support/log.hpp"

namespace {

using cff_test::Bytes;
using cff_test::cs;
using pdf_font::font::CharstringError;
using pdf_font::font::cff::GlyphBounds;
using pdf_font::font::cff::Table;

// One line per sink call, coordinates as %g.
class Recorder final : public pdf_font::font::OutlineBuilder {
 public:
  void move_to(float x, float y) override { add("M", {x, y}); }
  void line_to(float x, float y) override { add("L", {x, y}); }
  void quad_to(float x1, float y1, float x, float y) override { add("Q", {x1, y1, x, y}); }
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
    add("C", {x1, y1, x2, y2, x, y});
  }
  void close() override { add("Z", {}); }
  std::string trace;

 private:
  void add(const char* op, std::initializer_list<float> v) {
    if (!trace.empty()) trace += ' ';
    trace += op;
    int i = 0;
    for (float f : v) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
      trace += i == 0 ? "" : i % 2 ? "," : " ";
      trace += buf;
      ++i;
    }
  }
};

struct Outcome {
  std::expected<GlyphBounds, CharstringError> result;
  std::string trace;
  std::optional<std::uint16_t> width;
  std::optional<CharstringError> error() const {
    if (result) return std::nullopt;
    return result.error();
  }
};

Outcome run(cff_test::Spec spec, std::uint16_t gid = 1) {
  auto bytes = cff_test::build(spec);
  auto t = Table::parse(bytes);
  if (!t) throw std::runtime_error("test program does not parse");
  Recorder r;
  auto res = t->outline(gid, r);
  return {res, r.trace, t->glyph_width(gid)};
}

cff_test::Spec one_glyph(const std::string& text) {
  cff_test::Spec s;
  s.priv = "500 nominalWidthX 333 defaultWidthX";
  s.glyphs = {cs("endchar"), cs(text)};
  return s;
}

TEST(CffCharstring, Programs) {
  using E = CharstringError;
  struct Row {
    const char* text;
    std::variant<E, GlyphBounds> result;
    const char* trace;  // nullptr: not checked
  } rows[] = {
      {"100 200 rmoveto 50 0 rlineto endchar", GlyphBounds{100, 200, 150, 200},
       "M100,200 L150,200 Z"},
      {"0 0 rmoveto 5 hlineto 3 4 5 hlineto endchar", GlyphBounds{0, 0, 13, 4},
       "M0,0 L5,0 L8,0 L8,4 L13,4 Z"},
      {"0 0 rmoveto 1 2 3 vlineto endchar", GlyphBounds{0, 0, 2, 4}, "M0,0 L0,1 L2,1 L2,4 Z"},
      // Argument-less hlineto ends the glyph (after closing the contour).
      {"0 0 rmoveto 10 10 rlineto hlineto", GlyphBounds{0, 0, 10, 10}, "M0,0 L10,10 Z"},
      // ...but an argument-less rlineto or rrcurveto does nothing.
      {"0 0 rmoveto rlineto rrcurveto hhcurveto vvcurveto 10 10 rlineto endchar",
       GlyphBounds{0, 0, 10, 10}, "M0,0 L10,10 Z"},
      {"1 2 rlineto endchar", E::NoCurrentPoint, ""},
      {"rlineto", E::EmptyOutline, ""},
      {"endchar", E::EmptyOutline, ""},
      {"0 0 rmoveto 10 10 rlineto", E::NoEndchar, nullptr},
      {"0 0 rmoveto 1 2 3 rlineto endchar", E::BadArgumentCount, nullptr},
      {"0 0 rmoveto 1 2 3 4 5 rrcurveto endchar", E::BadArgumentCount, nullptr},
      {"1 2 3 rmoveto 1 rmoveto endchar", E::BadArgumentCount, nullptr},
      {"0 0 rmoveto endchar 0", E::BytesAfterEndchar, nullptr},
      {"b:28 b:1", E::TruncatedCharstring, ""},
      {"b:12", E::TruncatedCharstring, ""},
      {"b:255 b:0 b:1", E::TruncatedCharstring, ""},
      {"0 0 rmoveto b:12 b:5 endchar", E::UnsupportedEscape, nullptr},
      {"0 0 rmoveto b:9 dotsection 10 0 rlineto endchar", GlyphBounds{0, 0, 10, 0}, "M0,0 L10,0 Z"},
      {"0 0 rmoveto 6 3 div 0 rlineto endchar", GlyphBounds{0, 0, 2, 0}, "M0,0 L2,0 Z"},
      // 16.16 fixed operands, and bounds truncated toward zero.
      {"-0.5 1.5 rmoveto 10.25 0 rlineto endchar", GlyphBounds{0, 1, 9, 1},
       "M-0.5,1.5 L9.75,1.5 Z"},
      {"0 0 rmoveto 30000 0 rlineto 10000 0 rlineto endchar", E::BoundsOutOfRange, nullptr},
      {"0 0 rmoveto 10 20 30 40 50 60 rrcurveto endchar", GlyphBounds{0, 0, 90, 120},
       "M0,0 C10,20 40,60 90,120 Z"},
      {"0 0 rmoveto 1 2 3 4 5 6 7 8 rcurveline endchar", GlyphBounds{0, 0, 16, 20},
       "M0,0 C1,2 4,6 9,12 L16,20 Z"},
      {"0 0 rmoveto 1 2 3 4 5 6 7 8 rlinecurve endchar", GlyphBounds{0, 0, 16, 20},
       "M0,0 L1,2 C4,6 9,12 16,20 Z"},
      {"0 0 rmoveto 1 2 3 4 5 vvcurveto endchar", GlyphBounds{0, 0, 4, 11}, "M0,0 C1,2 4,6 4,11 Z"},
      {"0 0 rmoveto 1 2 3 4 5 hhcurveto endchar", GlyphBounds{0, 0, 10, 5}, "M0,0 C2,1 5,5 10,5 Z"},
      {"0 0 rmoveto 7 vvcurveto 1 0 rlineto endchar", GlyphBounds{0, 0, 8, 0}, "M0,0 L8,0 Z"},
      {"0 0 rmoveto 1 2 3 4 hvcurveto endchar", GlyphBounds{0, 0, 3, 7}, "M0,0 C1,0 3,3 3,7 Z"},
      {"0 0 rmoveto 1 2 3 4 5 hvcurveto endchar", GlyphBounds{0, 0, 8, 7}, "M0,0 C1,0 3,3 8,7 Z"},
      {"0 0 rmoveto 1 2 3 4 5 6 7 8 9 vhcurveto endchar", GlyphBounds{0, 0, 26, 19},
       "M0,0 C0,1 2,4 6,4 C11,4 17,11 26,19 Z"},
      {"0 0 rmoveto 1 2 3 4 5 6 vhcurveto endchar", E::BadArgumentCount, "M0,0 C0,1 2,4 6,4"},
      {"0 0 rmoveto 1 2 3 hvcurveto endchar", E::BadArgumentCount, nullptr},
      {"0 0 rmoveto 10 20 5 30 40 50 60 hflex endchar", GlyphBounds{0, 0, 210, 5},
       "M0,0 C10,0 30,5 60,5 C100,5 150,0 210,0 Z"},
      {"0 0 rmoveto 1 1 1 1 1 1 1 -1 1 -1 1 -1 50 flex endchar", GlyphBounds{0, 0, 6, 3},
       "M0,0 C1,1 2,2 3,3 C4,2 5,1 6,0 Z"},
      {"0 0 rmoveto 1 2 3 4 5 6 7 8 9 hflex1 endchar", GlyphBounds{0, 0, 31, 14},
       "M0,0 C1,2 4,6 9,6 C15,6 22,14 31,0 Z"},
      // flex1: offsets sum to dx=10, dy=3, so the last argument is dx6.
      {"0 0 rmoveto 2 1 2 1 2 1 2 0 2 0 7 flex1 endchar", GlyphBounds{0, 0, 17, 3},
       "M0,0 C2,1 4,2 6,3 C8,3 10,3 17,0 Z"},
      // flex1 with abs(dy) >= abs(dx): dy6, returning to the starting x.
      {"0 0 rmoveto 1 2 1 2 1 2 0 2 0 2 7 flex1 endchar", GlyphBounds{0, 0, 3, 17},
       "M0,0 C1,2 2,4 3,6 C3,8 3,10 0,17 Z"},
      {"0 0 rmoveto 1 2 3 4 5 6 flex1 endchar", E::BadArgumentCount, nullptr},
      // Two stems, then one mask byte (0xff = b:255 would read as a number if not skipped).
      {"10 20 30 40 hstem hintmask b:255 0 0 rmoveto 5 0 rlineto endchar", GlyphBounds{0, 0, 5, 0},
       "M0,0 L5,0 Z"},
      // Nine stems need two mask bytes; implicit vstems come with hintmask.
      {"1 2 3 4 5 6 7 8 9 10 11 12 hstemhm 1 2 3 4 5 6 hintmask b:255 b:255 0 0 rmoveto 5 "
       "vlineto endchar",
       GlyphBounds{0, 0, 0, 5}, "M0,0 L0,5 Z"},
      {"0 0 rmoveto 1 2 hintmask", E::NoEndchar, nullptr},
      // A second moveto closes the first contour.
      {"0 0 rmoveto 5 hlineto 10 vmoveto 5 hlineto endchar", GlyphBounds{0, 0, 10, 10},
       "M0,0 L5,0 Z M5,10 L10,10 Z"},
  };
  for (const auto& r : rows) {
    Outcome got = run(one_glyph(r.text));
    if (std::holds_alternative<E>(r.result)) {
      EXPECT_EQ(got.error(), std::get<E>(r.result)) << r.text;
    } else {
      ASSERT_TRUE(got.result.has_value())
          << r.text << ": " << pdf_font::font::to_string(*got.error());
      EXPECT_EQ(*got.result, std::get<GlyphBounds>(r.result)) << r.text;
    }
    if (r.trace) {
      EXPECT_EQ(got.trace, r.trace) << r.text;
    }
  }
}

TEST(CffCharstring, GlyphWithoutCharstring) {
  auto spec = one_glyph("0 0 rmoveto 5 hlineto endchar");
  EXPECT_EQ(run(spec, 2).error(), CharstringError::GlyphNotFound);
  EXPECT_EQ(run(spec, 2).width, std::nullopt);
}

TEST(CffCharstring, ReservedOperatorLogsAndSkips) {
  support::log::CaptureSink sink;
  Outcome got = run(one_glyph("0 0 rmoveto b:9 5 hlineto endchar"));
  ASSERT_TRUE(got.result);
  EXPECT_TRUE(sink.contains(support::log::Level::Warn, "encountered reserved operator 9"));
}

TEST(CffCharstring, Widths) {
  struct Row {
    const char* text;
    std::optional<std::uint16_t> width;
  } rows[] = {
      {"100 200 rmoveto 50 0 rlineto endchar", 333},  // default width
      {"10 100 200 rmoveto endchar", 510},
      {"10 0 hmoveto endchar", 510},
      {"-20 0 vmoveto endchar", 480},
      {"7 1 2 hstem 0 0 rmoveto endchar", 507},
      {"7 endchar", 507},
      {"0 0 rmoveto 10 10 rlineto", 333},  // no endchar: still measured
      {"-600 0 0 rmoveto endchar", std::nullopt},
      {"30000 0.25 div 0 0 rmoveto endchar", std::nullopt},
      {"1 2 rlineto endchar", std::nullopt},
      // The width is taken late too: the first width-bearing operator decides.
      {"0 0 rmoveto 12 1 2 hstem endchar", 512},
  };
  for (const auto& r : rows) EXPECT_EQ(run(one_glyph(r.text)).width, r.width) << r.text;

  // Once the width is known a later extra argument is skipped but still moves.
  Outcome late = run(one_glyph("10 100 200 rmoveto 20 5 5 rmoveto endchar"));
  EXPECT_EQ(late.trace, "M100,200 Z M105,205 Z");
  // A width-only run stops right after the width: later damage does not matter.
  EXPECT_EQ(run(one_glyph("10 100 200 rmoveto b:12 b:99")).width, 510);
}

// Glyph 1 calls local subroutine `number`; `count` subroutines exist and only
// subroutine `target` draws.
Outcome call_with(std::size_t count, std::size_t target, long number, bool global = false) {
  cff_test::Spec s;
  auto subrs = cff_test::subr_list(count);
  subrs[target] = cs("0 0 rmoveto 5 hlineto return");
  (global ? s.gsubrs : s.subrs) = subrs;
  s.glyphs = {cs("endchar"),
              cs(std::to_string(number) + (global ? " callgsubr" : " callsubr") + " endchar")};
  return run(s);
}

TEST(CffCharstring, SubroutineBias) {
  // Without an error the target subroutine must have drawn the glyph.
  using E = CharstringError;
  struct Row {
    std::size_t count, target;
    long number;
    std::optional<E> error;
  } rows[] = {
      {1239, 0, -107, {}},
      {1239, 1238, 1131, {}},
      {1240, 0, -1131, {}},
      {1240, 0, -107, E::EmptyOutline},  // calls subroutine 1024, which draws nothing
      {33899, 33898, 32767, {}},
      {33900, 0, -32768, {}},
      {5, 4, -103, {}},
      {5, 0, -108, E::BadSubroutineNumber},
      {5, 0, -102, E::BadSubroutineNumber},
  };
  for (const auto& r : rows) {
    for (bool global : {false, true}) {
      Outcome got = call_with(r.count, r.target, r.number, global);
      EXPECT_EQ(got.error(), r.error)
          << r.count << " " << r.number << (global ? " global" : " local");
    }
  }
  // Subroutine numbers beyond the 32-bit range, and calls without arguments.
  cff_test::Spec s = one_glyph("f:32767.99 b:255 b:127 b:255 b:255 b:255 callsubr endchar");
  s.subrs = cff_test::subr_list(1);
  EXPECT_EQ(run(s).error(), CharstringError::BadSubroutineNumber);
  EXPECT_EQ(run(one_glyph("callsubr endchar")).error(), CharstringError::BadArgumentCount);
  EXPECT_EQ(run(one_glyph("callgsubr endchar")).error(), CharstringError::BadArgumentCount);
  // No Subrs at all: every local call is out of range.
  EXPECT_EQ(run(one_glyph("0 callsubr endchar")).error(), CharstringError::BadSubroutineNumber);
}

TEST(CffCharstring, SubroutineDepthAndEndchar) {
  // Subroutine i calls i + 1; the last one draws. Levels 1..10 run; a call made
  // inside the tenth fails.
  auto chain = [](int levels) {
    cff_test::Spec s;
    for (int i = 0; i < levels; ++i) {
      s.subrs.push_back(i + 1 < levels ? cs(std::to_string(i + 1 - 107) + " callsubr return")
                                       : cs("0 0 rmoveto 5 hlineto return"));
    }
    s.glyphs = {cs("endchar"), cs("-107 callsubr endchar")};
    return run(s);
  };
  EXPECT_TRUE(chain(10).result);
  ASSERT_FALSE(chain(11).result);
  EXPECT_EQ(chain(11).error(), CharstringError::CallDepthExceeded);

  // endchar inside a subroutine ends the glyph; bytes after the call are an error.
  cff_test::Spec s;
  s.subrs = {cs("0 0 rmoveto 5 hlineto endchar")};
  s.glyphs = {cs("endchar"), cs("-107 callsubr")};
  EXPECT_TRUE(run(s).result);
  s.glyphs[1] = cs("-107 callsubr 1 1 rlineto");
  EXPECT_EQ(run(s).error(), CharstringError::BytesAfterEndchar);
}

TEST(CffCharstring, StackLimit) {
  std::string args;
  for (int i = 0; i < 48; ++i) args += "0 ";
  EXPECT_EQ(run(one_glyph(args + "rrcurveto endchar")).error(), CharstringError::NoCurrentPoint);
  EXPECT_TRUE(run(one_glyph("0 0 rmoveto " + args + "rrcurveto endchar")).result);
  EXPECT_EQ(run(one_glyph("0 0 rmoveto " + args + "0 rrcurveto endchar")).error(),
            CharstringError::StackFull);
}

cff_test::Spec seac_font(const std::string& base_code, const std::string& accent_code,
                         const std::string& extra = "") {
  // IsoAdobe charset: glyph = SID. Fill glyphs up to "dotlessi" (145).
  cff_test::Spec s;
  s.priv = "400 nominalWidthX";
  s.glyphs.assign(146, cs("endchar"));
  // The base declares 8 stems; the accent's hint mask counts only its own stem.
  s.glyphs[34] =
      cs("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 hstem 0 0 rmoveto 10 hlineto 10 "
         "vlineto endchar");                                                     // A
  s.glyphs[145] = cs("0 0 rmoveto 4 vlineto endchar");                           // dotlessi
  s.glyphs[124] = cs("1 2 hstem hintmask b:255 0 0 rmoveto 3 hlineto endchar");  // grave
  s.glyphs[1] = cs(extra + " 100 50 " + base_code + " " + accent_code + " endchar");
  return s;
}

TEST(CffCharstring, AccentedGlyphs) {
  // Base "A" (code 65) and accent "grave" (code 193) moved by (100, 50).
  Outcome a = run(seac_font("65", "193"));
  ASSERT_TRUE(a.result) << pdf_font::font::to_string(*a.error());
  EXPECT_EQ(a.trace, "M0,0 L10,0 L10,10 Z M100,50 L103,50 Z");
  EXPECT_EQ(a.width, 0);  // default width
  // Base code 245 is "dotlessi", glyph 145.
  Outcome d = run(seac_font("245", "193"));
  ASSERT_TRUE(d.result);
  EXPECT_EQ(d.trace, "M0,0 L0,4 Z M100,50 L103,50 Z");
  // Five arguments: the first is the width.
  EXPECT_EQ(run(seac_font("65", "193", "30")).width, 430);
  // Codes outside 0..255 or without a glyph.
  EXPECT_EQ(run(seac_font("256", "193")).error(), CharstringError::BadAccentedGlyph);
  EXPECT_EQ(run(seac_font("65", "-1")).error(), CharstringError::BadAccentedGlyph);
  // Code 251 is "germandbls" (SID 149), beyond the glyphs.
  EXPECT_EQ(run(seac_font("65", "251")).error(), CharstringError::BadAccentedGlyph);
  // Code 255 has no character: SID 0, the empty .notdef glyph.
  EXPECT_EQ(run(seac_font("65", "255")).trace, "M0,0 L10,0 L10,10 Z");
  // A program with the Expert charset has no accented glyphs.
  auto ex = seac_font("65", "193");
  ex.charset_id = 1;
  ex.glyphs.resize(160);
  EXPECT_EQ(run(ex).error(), CharstringError::BadAccentedGlyph);
  // A glyph that is its own accent component recurses up to the depth limit.
  auto self = seac_font("65", "193");
  self.glyphs[34] = cs("100 50 65 193 endchar");
  EXPECT_EQ(run(self).error(), CharstringError::CallDepthExceeded);
}

TEST(CffCharstring, CidLocalSubroutines) {
  cff_test::Spec s;
  s.cid = true;
  s.charset = Bytes{2, 0, 1, 0, 2};
  s.fds = {{"", "", {cs("0 0 rmoveto 5 hlineto return")}},
           {"", "", {}},
           {"", "", {cs("0 0 rmoveto 7 vlineto return")}}};
  s.fd_select = {0, 0, 0, 1, 2};
  s.glyphs = {cs("endchar"), cs("-107 callsubr endchar"), cs("-107 callsubr endchar"),
              cs("-107 callsubr endchar")};
  EXPECT_EQ(run(s, 1).trace, "M0,0 L5,0 Z");
  EXPECT_EQ(run(s, 2).error(), CharstringError::NoLocalSubrs);
  EXPECT_EQ(run(s, 3).trace, "M0,0 L0,7 Z");
  s.fd_select = {0, 0, 0, 5, 2};  // FD index beyond the FDArray
  EXPECT_EQ(run(s, 2).error(), CharstringError::NoLocalSubrs);
}

// Counts the lines a program draws: the work a run did.
class LineCounter final : public pdf_font::font::OutlineBuilder {
 public:
  void move_to(float, float) override {}
  void line_to(float, float) override { ++lines; }
  void quad_to(float, float, float, float) override {}
  void curve_to(float, float, float, float, float, float) override {}
  void close() override {}
  std::size_t lines = 0;
};

TEST(CffCharstring, HostilePrograms) {
  // Each subroutine calls the next one 20 times and the last draws a line, within the call
  // depth: 20^8 lines unless the run's work is bounded.
  cff_test::Spec s;
  for (int i = 0; i < 8; ++i) {
    std::string body;
    for (int k = 0; k < 20; ++k) body += std::to_string(i + 1 - 107) + " callsubr ";
    s.subrs.push_back(cs(body + "return"));
  }
  s.subrs.push_back(cs("1 hlineto return"));
  s.glyphs = {cs("endchar"), cs("0 0 rmoveto -107 callsubr 5 hlineto endchar")};
  const auto program = cff_test::build(s);  // the table views it
  auto table = Table::parse(program);
  ASSERT_TRUE(table);
  LineCounter counter;
  EXPECT_EQ(table->outline(1, counter).error(), CharstringError::CallDepthExceeded);
  EXPECT_GT(counter.lines, 0u);
  EXPECT_LE(counter.lines, pdf_font::font::cff::kMaxCallWork);
  // A subroutine that calls itself.
  cff_test::Spec r;
  r.subrs = {cs("-107 callsubr return")};
  r.glyphs = {cs("endchar"), cs("-107 callsubr endchar")};
  EXPECT_EQ(run(r).error(), CharstringError::CallDepthExceeded);
}

}  // namespace
