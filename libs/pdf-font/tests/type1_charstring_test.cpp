/*
 * Checks the Type 1 charstring interpreter, partly on hand-assembled byte sequences and partly
 * through whole fonts read by `Table::parse`. The `run` helper executes one charstring and copies
 * out the recorded path calls, both stacks, the current point and the width, so a test can look at
 * any of them after the interpreter is gone. Path calls appear as text such as `L 1 2`, in
 * absolute coordinates. Several tests compare the calls of failing runs as well, because what was
 * drawn before an error stays drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdf-font/font/type1/charstring.hpp"
#include "pdf-font/font/type1/table.hpp"
#include "support/log.hpp"
#include "type1_test_util.hpp"

using namespace type1_test;
using pdf_font::font::CharstringError;
using pdf_font::font::type1::Parameters;
using pdf_font::font::type1::Table;
namespace cs = pdf_font::font::type1::charstring;
namespace csp = pdf_font::font::type1::charstring_parser;

namespace {

// Charstring operator bytes.
enum : std::uint8_t {
  kHstem = 1,
  kVmoveto = 4,
  kRlineto = 5,
  kHlineto = 6,
  kRrcurveto = 8,
  kClosepath = 9,
  kCallsubr = 10,
  kReturn = 11,
  kEsc = 12,
  kHsbw = 13,
  kEndchar = 14,
  kRmoveto = 21,
  kHmoveto = 22,
  kVhcurveto = 30,
  kHvcurveto = 31,
  // From here on the values are second bytes that only have this meaning after `kEsc`. Some repeat
  // one-byte operators: 6 is also `kHlineto` and 12 is also `kEsc` itself.
  kSeac = 6,
  kSbw = 7,
  kDiv = 12,
  kCallothersubr = 16,
  kPop = 17,
  kSetcurrentpoint = 33,
};

// The one-byte form of -107..107.
std::uint8_t n(int v) { return static_cast<std::uint8_t>(v + 139); }

struct Run {
  std::expected<void, CharstringError> result;
  std::vector<std::string> calls;
  std::vector<float> stack;
  std::vector<float> ps_stack;
  float x = 0, y = 0;
  std::optional<float> width;
  bool has_endchar = false;
};

// With `width_only` set, the context is told that the caller wants the advance width rather than
// the outline.
Run run(const Bytes& code, const Parameters& params = {}, bool width_only = false) {
  Recorder rec;
  csp::CharStringParser p(rec);
  cs::Context ctx(params, width_only);
  // The order inside the braces matters. Initializers in a braced list are evaluated from left to
  // right, so the charstring has finished before `p.x`, `p.y` and the context's results are read.
  // As separate function arguments they could be read too early.
  Run r{cs::_parse_char_string(ctx, code, 0, p), {}, {}, {}, p.x, p.y, ctx.width, ctx.has_endchar};
  r.calls = rec.calls;
  // The stacks live in the local parser, so their values are copied out before it is destroyed.
  for (std::size_t i = 0; i < p.stack.len(); ++i) r.stack.push_back(p.stack.at(i));
  for (std::size_t i = 0; i < p.ps_stack.len(); ++i) r.ps_stack.push_back(p.ps_stack.at(i));
  return r;
}

using Calls = std::vector<std::string>;

}  // namespace

TEST(Type1Charstring, GlyphOperations) {
  const std::string clear = "%!PS-AdobeFont-1.0: T\n";
  auto t = Table::parse(
      program(clear, "dup /Private 8 dict dup begin\n/CharStrings 2 dict dup begin\n" +
                         charstring_entry("A", simple_glyph()) +
                         charstring_entry("open", simple_glyph(false)) + "end\nend\n"));
  ASSERT_TRUE(t);
  Recorder a;
  EXPECT_TRUE(t->outline("A", a));
  EXPECT_EQ(a.calls, (Calls{"M 100 0", "L 100 100", "Z"}));
  EXPECT_EQ(t->glyph_width("A"), 500.0f);

  Recorder open;
  // The path has reached the recorder by the time the missing `endchar` is noticed, so a caller
  // must check the result and not just whether anything was drawn. The width is withheld in this
  // case too.
  EXPECT_FALSE(t->outline("open", open));  // no endchar
  EXPECT_EQ(open.calls, a.calls);
  EXPECT_FALSE(t->glyph_width("open"));

  Recorder none;
  EXPECT_FALSE(t->outline("missing", none));
  EXPECT_TRUE(none.calls.empty());
  EXPECT_FALSE(t->glyph_width("missing"));
}

TEST(Type1Charstring, Numbers) {
  struct Case {
    Bytes code;
    std::vector<float> stack;
  };
  // First bytes 247 to 250 encode (b - 247) * 256 + next + 108, so 250 255 is 3 * 256 + 255 + 108
  // = 1131. Bytes 251 to 254 mirror this for negative values. 255 introduces a signed 32-bit
  // integer with the high byte first, so 0 1 0 0 is 65536.
  const Case cases[] = {
      {{255, 0, 1, 0, 0}, {65536}},
      {{255, 0xFF, 0xFF, 0xFF, 0xFE}, {-2}},
      {{247, 0}, {108}},
      {{250, 255}, {1131}},
      {{251, 0}, {-108}},
      {{254, 255}, {-1131}},
      {{139}, {0}},
      {{32, 246}, {-107, 107}},
  };
  for (const auto& c : cases) {
    auto r = run(c.code);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.stack, c.stack) << testing::PrintToString(c.code);
  }
  // Each sequence stops inside a number or an escape. That has to be reported as truncation and
  // not read past the end.
  for (const Bytes& truncated : {Bytes{247}, Bytes{251}, Bytes{255, 0, 0, 0}, Bytes{kEsc}}) {
    auto r = run(truncated);
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(), CharstringError::TruncatedCharstring);
  }
  // 49 operands with no operator to consume them are too many, and the run fails instead of
  // dropping values.
  Bytes many(49, n(1));
  auto full = run(many);
  ASSERT_FALSE(full.result);
  EXPECT_EQ(full.result.error(), CharstringError::StackFull);
}

TEST(Type1Charstring, DivAndUnassignedOperators) {
  auto d = run({n(10), n(4), kEsc, kDiv});
  EXPECT_EQ(d.stack, (std::vector<float>{2.5f}));
  // Dividing with no operands is not an error: it leaves a single NaN on the stack.
  auto empty = run({kEsc, kDiv});
  ASSERT_EQ(empty.stack.size(), 1u);
  EXPECT_TRUE(std::isnan(empty.stack[0]));

  // Byte 2 and the escape 12 13 are skipped and keep the stack.
  auto skipped = run({n(1), 2, n(2), kEsc, 13, n(3)});
  EXPECT_TRUE(skipped.result);
  EXPECT_EQ(skipped.stack, (std::vector<float>{1, 2, 3}));
}

TEST(Type1Charstring, PathOperators) {
  struct Case {
    const char* label;
    Bytes code;
    Calls calls;
    // Rows that expect failure still list the calls made before it.
    bool ok = true;
  };
  // Curve operands are relative to the previous point. For `vhcurveto` with 10 20 30 40 the points
  // are (0, 10), (0 + 20, 10 + 30) and (20 + 40, 40), and a fifth operand of 5 is added to the
  // final y, giving 45. With eight operands the second curve starts in the other direction. With
  // six, the first four draw a curve and the remaining two cause the failure. `closepath` leaves
  // its 5 on the stack, so the next `rlineto` uses 5 6, while the hint operator clears the stack.
  const Case cases[] = {
      {"hsbw adds, sbw sets",
       {n(10), n(50), kHsbw, n(5), n(5), kRmoveto, n(3), n(4), n(60), n(0), kEsc, kSbw, n(0), n(0),
        kRmoveto},
       {"M 15 5", "M 3 4"}},
      {"rlineto pairs", {n(1), n(2), n(3), n(4), kRlineto}, {"L 1 2", "L 4 6"}},
      {"hlineto alternates", {n(1), n(2), n(3), kHlineto}, {"L 1 0", "L 1 2", "L 4 2"}},
      {"vmoveto hmoveto", {n(7), kVmoveto, n(3), kHmoveto}, {"M 0 7", "M 3 7"}},
      {"rrcurveto groups",
       {n(1), n(0), n(1), n(0), n(1), n(0), n(0), n(1), n(0), n(1), n(0), n(1), kRrcurveto},
       {"C 1 0 2 0 3 0", "C 3 1 3 2 3 3"}},
      {"vhcurveto with 4", {n(10), n(20), n(30), n(40), kVhcurveto}, {"C 0 10 20 40 60 40"}},
      {"vhcurveto with 5 moves end y",
       {n(10), n(20), n(30), n(40), n(5), kVhcurveto},
       {"C 0 10 20 40 60 45"}},
      {"hvcurveto with 8 alternates",
       {n(10), n(20), n(30), n(40), n(1), n(2), n(3), n(4), kHvcurveto},
       {"C 10 0 30 30 30 70", "C 30 71 32 74 36 74"}},
      {"vhcurveto with 6 fails after one curve",
       {n(10), n(20), n(30), n(40), n(1), n(2), kVhcurveto},
       {"C 0 10 20 40 60 40"},
       false},
      {"vhcurveto with 3 fails", {n(1), n(2), n(3), kVhcurveto}, {}, false},
      {"setcurrentpoint moves nothing",
       {n(50), n(60), kEsc, kSetcurrentpoint, n(1), n(1), kRlineto},
       {"L 51 61"}},
      {"closepath keeps the stack", {n(5), kClosepath, n(6), kRlineto}, {"Z", "L 5 6"}},
      {"hints clear", {n(5), n(6), kHstem, n(1), n(1), kRlineto}, {"L 1 1"}},
  };
  for (const auto& c : cases) {
    auto r = run(c.code);
    EXPECT_EQ(r.calls, c.calls) << c.label;
    EXPECT_EQ(static_cast<bool>(r.result), c.ok) << c.label;
  }
}

TEST(Type1Charstring, Subroutines) {
  Parameters p;
  // The bytes after `kReturn` must not run; they would add a second line. The caller then
  // continues from the point the subroutine left, so its 3 3 ends at (4, 5).
  p.subroutines[0] = {n(1), n(2), kRlineto, kReturn, n(9), n(9), kRlineto};
  p.subroutines[1] = {n(0), kCallsubr, kEndchar};  // endchar ends only the subroutine
  auto r = run({n(1), kCallsubr, n(3), n(3), kRlineto}, p);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.calls, (Calls{"L 1 2", "L 4 5"}));

  auto missing = run({n(7), kCallsubr}, p);
  ASSERT_FALSE(missing.result);
  EXPECT_EQ(missing.result.error(), CharstringError::NoLocalSubrs);
  // Having no subroutines at all gives the same error as a missing index.
  auto none = run({n(0), kCallsubr});
  EXPECT_EQ(none.result.error(), CharstringError::NoLocalSubrs);
  auto empty = run({kCallsubr}, p);
  EXPECT_EQ(empty.result.error(), CharstringError::BadArgumentCount);

  // Subroutine i calls i + 1: the eleventh nested call is one too many.
  Parameters deep;
  for (int i = 0; i < 12; ++i) deep.subroutines[i] = {n(i + 1), kCallsubr};
  // The top-level code calls entry 0, which makes entry 9 the tenth nested call. Returning there
  // stays within the limit, and replacing the return with one more call exceeds it.
  deep.subroutines[9] = {kReturn};
  EXPECT_TRUE(run({n(0), kCallsubr}, deep).result);  // ten nested calls
  deep.subroutines[9] = {n(10), kCallsubr};
  auto too_deep = run({n(0), kCallsubr}, deep);
  ASSERT_FALSE(too_deep.result);
  EXPECT_EQ(too_deep.result.error(), CharstringError::CallDepthExceeded);

  // Each level calls the next 500 times: the run stops at its work limit
  // instead of executing 500^9 subroutines.
  Parameters wide;
  // The nesting is the same ten calls that were accepted above, so the depth limit cannot stop
  // this run. Only a limit on total work can.
  for (int i = 0; i < 9; ++i) {
    for (int k = 0; k < 500; ++k)
      wide.subroutines[i].insert(wide.subroutines[i].end(), {n(i + 1), kCallsubr});
  }
  wide.subroutines[9] = {kReturn};
  auto limited = run({n(0), kCallsubr}, wide);
  ASSERT_FALSE(limited.result);
  EXPECT_EQ(limited.result.error(), CharstringError::OperationLimitExceeded);

  // Recursion stops at the depth limit too.
  Parameters loop;
  loop.subroutines[0] = {n(0), kCallsubr};
  EXPECT_EQ(run({n(0), kCallsubr}, loop).result.error(), CharstringError::CallDepthExceeded);
}

TEST(Type1Charstring, OtherSubrs) {
  // Hint replacement: 5 1 3 callothersubr pop callsubr runs subroutine 5.
  Parameters p;
  // There is no `kReturn`: running out of bytes also ends a subroutine without an error.
  p.subroutines[5] = {n(7), n(8), kRlineto};
  // The operands are the argument 5, the argument count 1 and the othersubr number 3. `pop` moves
  // the 5 back to the stack, where `callsubr` takes it as the subroutine index.
  auto hr = run({n(5), n(1), n(3), kEsc, kCallothersubr, kEsc, kPop, kCallsubr}, p);
  EXPECT_TRUE(hr.result);
  EXPECT_EQ(hr.calls, (Calls{"L 7 8"}));

  // Unknown othersubrs hand their arguments back in order through pop.
  auto other = run({n(1), n(2), n(3), n(3), n(42), kEsc, kCallothersubr, kEsc, kPop, kEsc, kPop});
  EXPECT_EQ(other.stack, (std::vector<float>{1, 2}));
  EXPECT_EQ(other.ps_stack, (std::vector<float>{3}));
  // Popping with nothing handed over pushes no value and leaves the stack empty.
  auto pop_empty = run({kEsc, kPop});
  EXPECT_TRUE(pop_empty.stack.empty());

  // Flex: start, seven rmoveto pairs, then end at (300, 0) with height 50.
  Bytes flex = {n(100), n(0), kRmoveto, n(0), n(1), kEsc, kCallothersubr};
  // The first pair only leads to the reference point (200, 100), from which the next one goes back
  // to (100, 50). The last six pairs give the control and end points of two curves, and the
  // reference point itself is never drawn. During flex the moves are collected, so no `M` appears
  // for them.
  const int deltas[7][2] = {{100, 100}, {-100, -50}, {50, 50}, {50, 0},
                            {50, 0},    {50, -50},   {0, -50}};
  for (const auto& d : deltas) {
    flex.insert(flex.end(), {n(d[0]), n(d[1]), kRmoveto, n(0), n(2), kEsc, kCallothersubr});
  }
  // The arguments are the height 50 and the end point (300, 0), followed by the count 3 and
  // othersubr 0. 247 192 encodes 192 + 108 = 300. The two pops return the end point for
  // `setcurrentpoint`.
  flex.insert(flex.end(), {n(50), 247, 192 /* 300 */, n(0), n(3), n(0), kEsc, kCallothersubr, kEsc,
                           kPop, kEsc, kPop, kEsc, kSetcurrentpoint});
  auto f = run(flex);
  EXPECT_TRUE(f.result);
  EXPECT_EQ(f.calls, (Calls{"M 100 0", "C 100 50 150 100 200 100", "C 250 100 300 50 300 0"}));
  EXPECT_EQ(f.x, 300);
  EXPECT_EQ(f.y, 0);

  // Blends with a two-master weight vector.
  Parameters mm;
  mm.weight_vector = std::vector<float>{0.25f, 0.75f};
  // The second value is a difference from the first master, so the result is 100 + 0.75 * 40 =
  // 130. The first weight is not applied.
  auto one = run({n(100), n(40), n(2), n(14), kEsc, kCallothersubr, kEsc, kPop}, mm);
  EXPECT_EQ(one.stack, (std::vector<float>{130}));
  // All base values come first, then their differences: 10 + 0.75 * 4 = 13 and 20 + 0.75 * 8 = 26.
  auto two = run(
      {n(10), n(20), n(4), n(8), n(4), n(15), kEsc, kCallothersubr, kEsc, kPop, kEsc, kPop}, mm);
  EXPECT_EQ(two.stack, (std::vector<float>{13, 26}));
  // More operands claimed than the stack holds: missing values read as 0.
  auto short_blend = run({n(100), n(40), n(17), kEsc, kCallothersubr}, mm);
  EXPECT_TRUE(short_blend.result);
  // Without a weight vector a blend passes its arguments through.
  auto plain = run({n(100), n(40), n(2), n(14), kEsc, kCallothersubr, kEsc, kPop, kEsc, kPop});
  EXPECT_EQ(plain.stack, (std::vector<float>{100, 40}));
}

TEST(Type1Charstring, Seac) {
  Parameters p;
  // 248 236 encodes 256 + 236 + 108 = 600, the advance width. The zero `rmoveto` makes the start
  // position visible as an `M` call.
  p.charstrings["A"] = {n(20), 248, 236 /* 600 */, kHsbw, n(0), n(0), kRmoveto, kEndchar};
  p.charstrings["acute"] = {n(30), 248, 236, kHsbw, n(0), n(0), kRmoveto, kEndchar};
  // asb 30, adx 100, ady 80, base A (65), accent acute (194).
  const Bytes c = {n(40), 248,   236, kHsbw,        n(30), n(100),
                   n(80), n(65), 247, 86 /* 194 */, kEsc,  kSeac};
  auto r = run(c, p);
  EXPECT_TRUE(r.result);
  // Base at its own side bearing; accent at adx + composite sb - asb, plus its own sb.
  EXPECT_EQ(r.calls, (Calls{"M 20 0", "M 140 80"}));

  auto width = run(c, p, true);
  EXPECT_TRUE(width.result);
  EXPECT_EQ(width.width, 600);

  // The base code comes before the accent code, so here the base cannot be resolved and nothing
  // has been drawn when the run fails.
  Bytes no_base = {n(0), n(0), n(0), n(1) /* code 1: no name */, n(65), kEsc, kSeac};
  EXPECT_EQ(run(no_base, p).result.error(), CharstringError::BadAccentedGlyph);
  Bytes no_accent = {n(0), n(0), n(0), n(65), 247, 92 /* 200: dieresis */, kEsc, kSeac};
  auto na = run(no_accent, p);
  EXPECT_EQ(na.result.error(), CharstringError::BadAccentedGlyph);
  EXPECT_EQ(na.calls, (Calls{"M 20 0"}));  // the base stays drawn
  // `seac` needs five operands, and one too few is refused instead of being filled with zero.
  Bytes four = {n(0), n(0), n(65), n(65), kEsc, kSeac};
  EXPECT_EQ(run(four, p).result.error(), CharstringError::BadArgumentCount);
}

TEST(Type1Charstring, HandWrittenEdgeFont) {
  // The path is relative, so the test must run from the directory that contains `libs`.
  const std::string dir = "libs/pdf-font/tests/fixtures/type1/edge/";
  auto pfa = Table::parse(read_file(dir + "edge.pfa"));
  auto pfb = Table::parse(read_file(dir + "edge.pfb"));
  ASSERT_TRUE(pfa);
  ASSERT_TRUE(pfb);
  // Both files must yield the same charstrings and subroutines, so the outlines below are only
  // checked for one of them.
  EXPECT_EQ(pfa->parameters().charstrings, pfb->parameters().charstrings);
  EXPECT_EQ(pfa->parameters().subroutines, pfb->parameters().subroutines);

  struct Case {
    const char* glyph;
    Calls calls;
    bool ok;
    std::optional<float> width;
  };
  // For `Aacute` the accent starts at x = 150 + 40 - 30 + 30 = 190. `Adieresis` still reports its
  // width of 600 although its outline fails, unlike a glyph that lacks `endchar`.
  const Case cases[] = {
      {"flex",
       {"M 100 0", "C 100 50 150 100 200 100", "C 250 100 300 50 300 0", "L 100 0", "Z"},
       true,
       500},
      {"hintrepl", {"M 10 10", "L 10 110", "L 110 110", "Z"}, true, 500},
      {"div", {"M 100 0", "L 102.5 0", "L 102.5 50", "Z"}, true, 500.5f},
      // Composite sb 40, base sb 20, accent sb 30 = asb, adx 150, ady 200.
      {"Aacute",
       {"M 20 0", "L 320 700", "L 620 0", "Z", "M 190 200", "L 290 350", "L 340 350", "Z"},
       true,
       600},
      // Accent code 200 (dieresis) has no charstring: the base stays drawn.
      {"Adieresis", {"M 20 0", "L 320 700", "L 620 0", "Z"}, false, 600},
  };
  for (const auto& c : cases) {
    Recorder r;
    EXPECT_EQ(pfa->outline(c.glyph, r), c.ok) << c.glyph;
    EXPECT_EQ(r.calls, c.calls) << c.glyph;
    EXPECT_EQ(pfa->glyph_width(c.glyph), c.width) << c.glyph;
  }
}

TEST(Type1Charstring, HandWrittenLenIvAndBlendFonts) {
  const std::string dir = "libs/pdf-font/tests/fixtures/type1/edge/";
  auto plain = Table::parse(read_file(dir + "lenivneg.pfb"));
  ASSERT_TRUE(plain);
  Recorder b;
  EXPECT_TRUE(plain->outline("B", b));
  EXPECT_EQ(b.calls, (Calls{"M 15 25", "L 215 25", "L 215 325", "Z"}));
  EXPECT_EQ(plain->glyph_width("B"), 600);

  auto blend = Table::parse(read_file(dir + "blend.pfa"));
  ASSERT_TRUE(blend);
  // The weight vector has to be present: without one the blend operators hand back their arguments
  // unchanged and the outline would differ.
  ASSERT_TRUE(blend->parameters().weight_vector);
  Recorder r;
  EXPECT_TRUE(blend->outline("blend", r));
  // 100 + 0.75 * 40; then (10 + 0.75 * 4, 20 + 0.75 * 8).
  EXPECT_EQ(r.calls, (Calls{"M 130 0", "L 143 26", "Z"}));
}

TEST(Type1Charstring, TraceMessages) {
  // The sink is created before the run so that it is in place when the messages are logged.
  support::log::CaptureSink sink;
  Parameters p;
  // 248 136 encodes 256 + 136 + 108 = 500, the width in the first message. The unknown operators 0
  // and 12 40 are logged but do not stop the run, as the `ENDCHAR` message after them shows. The
  // checks depend on the exact wording and number format of the log texts.
  run({n(0), 248, 136, kHsbw, n(1), n(2), n(42), kEsc, kCallothersubr, 0, kEsc, 40, kEndchar}, p);
  EXPECT_TRUE(sink.contains(support::log::Level::Debug, "HSBW ([0.0, 500.0])"));
  EXPECT_TRUE(sink.contains(support::log::Level::Trace, "ignoring call_other_subr with 42, 2"));
  EXPECT_TRUE(sink.contains(support::log::Level::Warn, "unrecognized charstring op: 0"));
  EXPECT_TRUE(sink.contains(support::log::Level::Error, "unknown two-byte operator 40"));
  EXPECT_TRUE(sink.contains(support::log::Level::Debug, "CALL_OTHER_SUBR ([1.0, 2.0, 42.0])"));
  EXPECT_TRUE(sink.contains(support::log::Level::Debug, "ENDCHAR ([])"));
}

TEST(Type1Charstring, ArbitraryBytesTerminate) {
  std::uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  Parameters p;
  p.weight_vector = std::vector<float>{0.5f, 0.25f, 0.25f};
  // Values below 40 are nearly all operators or escapes, and 32 to 39 are the numbers -107 to
  // -100, so the subroutines are dense with operators and may call each other.
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 40; ++k) p.subroutines[i].push_back(next() % 40);
  p.charstrings["A"] = {n(0), n(0), kHsbw, kEndchar};
  // Nothing is checked about the outcome, since random code may fail in many ways. The test passes
  // when every run returns, which relies on the interpreter's depth and work limits. Odd rounds
  // use the width-only mode.
  for (int round = 0; round < 3000; ++round) {
    Bytes code;
    for (int k = 0; k < 60; ++k) {
      // Mostly small numbers and operators, so runs reach deep into the interpreter.
      const std::uint8_t b = next();
      // Half of the bytes fall in 0 to 33, mostly operators. The rest become 130 to 149, which are
      // the numbers -9 to 10, small enough to hit the subroutine indexes 0 to 7 often.
      code.push_back(b < 128 ? static_cast<std::uint8_t>(b % 34)
                             : static_cast<std::uint8_t>(b % 20 + 130));
    }
    (void)run(code, p, round % 2 == 1);
  }
}
