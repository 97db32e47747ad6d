// Calculator functions: parsing, every operator, booleans, stack limits and
// the failure paths.
#include "pdf-interpret/function/type4.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/function/function_type.hpp"
#include "support/log.hpp"
#include "values_matcher.hpp"

namespace pdf_interpret::function::type4 {
namespace {

using support::log::CaptureSink;
using support::log::Level;
using testing::Expected;
using testing::pairs;
using testing::values_match;
using V = std::vector<float>;

// A wanted NaN matches any NaN in values_match, so rows can list it like a number.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Matches through the g == w test of values_match: the difference of two equal infinities is NaN,
// which no tolerance accepts.
constexpr float kInf = std::numeric_limits<float>::infinity();
// An overflow does not always end the run: some extra entries are dropped and evaluation goes on,
// so a row may pair this message with a value.
constexpr const char* kOverflow = "overflowed post script argument stack";
constexpr const char* kUnderflow = "underflowed post script argument stack";

// Borrows the characters. Some tests pass a temporary string and evaluate the function later, so
// the parsed program must not point back into it.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One pair for each input, wide enough that clamping leaves the rows' inputs as they are. For n =
// 0 this is an empty Domain, which is accepted, unlike an absent one.
Pairs wide_domain(std::size_t n) {
  Pairs p;
  for (std::size_t i = 0; i < n; ++i) p.push_back({-1e30f, 1e30f});
  return p;
}

std::optional<Function> make(std::string_view program, std::size_t inputs,
                             std::optional<Pairs> range = std::nullopt) {
  // The Domain is sized from the input count because a mismatch would log a warning, and run_rows
  // expects a silent log for most rows.
  auto t = Type4::from_params(wide_domain(inputs), std::move(range), bytes(program));
  if (!t) return std::nullopt;
  return Function{FunctionType{std::move(*t)}};
}

// An expected std::nullopt means that eval() gives no value, while V{} means that it succeeds with
// an empty stack. Outputs are listed from the bottom of the stack to the top. A null message
// demands that nothing at all is logged, even for a run that fails.
struct Row {
  std::string_view program;
  Values input;
  Expected want;
  const char* message = nullptr;  // error message expected; none otherwise
};

// The tolerance is absolute. It absorbs rounding in small results such as sines, but a value like
// 3e9f must match exactly, since neighbouring floats there are 256 apart.
void run_rows(std::span<const Row> rows, float tol = 1e-5f) {
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.program));
    // Made before the program is parsed, so messages from parsing and from evaluation both count,
    // and made anew for each row so that none carry over.
    CaptureSink sink;
    auto f = make(r.program, r.input.size());
    // Guards the dereference below. A failure returns from run_rows, so the rows after it do not
    // run.
    ASSERT_TRUE(f);
    EXPECT_TRUE(values_match(f->eval(r.input), r.want, tol));
    if (r.message)
      EXPECT_TRUE(sink.contains(Level::Error, r.message));
    else
      EXPECT_TRUE(sink.records().empty()) << sink.messages().front();
  }
}

TEST(Type4, Arithmetic) {
  // Halves round away from zero, angles are in degrees, and atan takes y before x with results
  // from 0 up to 360, so -1 0 atan is 270. A zero divisor gives infinity for div and NaN for mod,
  // without a message. The -2147483648 -1 idiv and 3000000000.7 cvi rows need more than a signed
  // 32-bit result. Booleans count as 1 or 0 in arithmetic.
  const Row rows[] = {
      {"{2 mul}", {0.25f}, V{0.5f}},
      {"{1 2 add}", {}, V{3}},
      {"{5 7 sub}", {}, V{-2}},
      {"{1 4 div}", {}, V{0.25f}},
      {"{1 0 div}", {}, V{kInf}},
      {"{7 2 idiv}", {}, V{3}},
      {"{-7 2 idiv}", {}, V{-3}},
      {"{7.9 2 idiv}", {}, V{3}},
      {"{-2147483648 -1 idiv}", {}, V{2147483648.0f}},
      {"{7 2 mod}", {}, V{1}},
      {"{-7 2 mod}", {}, V{-1}},
      {"{7.5 2 mod}", {}, V{1.5f}},
      {"{1 0 mod}", {}, V{kNaN}},
      {"{-3 abs 3 neg true neg}", {}, V{3, -3, -1}},
      {"{2.5 round -2.5 round 2.4 round}", {}, V{3, -3, 2}},
      {"{-2.5 truncate -2.5 cvi -2.5 floor -2.5 ceiling}", {}, V{-2, -2, -3, -2}},
      {"{true cvr 3.5 cvr}", {}, V{1, 3.5f}},
      {"{3000000000.7 cvi}", {}, V{3e9f}},
      {"{2 10 exp 100 log 1 ln}", {}, V{1024, 2, 0}},
      {"{0 ln -1 ln}", {}, V{-kInf, kNaN}},
      {"{4 sqrt -4 sqrt}", {}, V{2, kNaN}},
      {"{90 sin 0 cos 180 cos}", {}, V{1, 1, -1}},
      {"{0 1 atan 1 0 atan 0 -1 atan -1 0 atan}", {}, V{0, 90, 180, 270}},
      {"{true 2 add}", {}, V{3}},
  };
  run_rows(rows);
}

TEST(Type4, BooleansAndBits) {
  // The kind of an entry matters as well as its value. In {1 1 eq not {5} if} the comparison gives
  // true and not makes it false, so 5 is not pushed; a plain 1 would become -2, which is true. Bit
  // shifts go left for positive counts and right for negative ones: 16 shifted by -2 is 4. A count
  // of 32 leaves 1 unchanged rather than clearing it.
  const Row rows[] = {
      // Comparisons push booleans, so `not` negates them.
      {"{1 1 eq not}", {}, V{0}},
      {"{1 1 eq not {5} if}", {}, V{}},
      {"{dup 0.5 gt not {pop 9} if}", {0.7f}, V{0.7f}},
      {"{dup 0.5 gt not {pop 9} if}", {0.3f}, V{9}},
      {"{dup 0.5 gt {pop 1} {pop 0} ifelse}", {0.7f}, V{1}},
      {"{dup 0.5 gt {pop 1} {pop 0} ifelse}", {0.3f}, V{0}},
      {"{1 2 eq 1 2 ne 1 2 lt 1 2 le 1 2 gt 1 2 ge}", {}, V{0, 1, 1, 1, 0, 0}},
      {"{2 2 le 2 2 ge 2 2 lt}", {}, V{1, 1, 0}},
      {"{0 0 div dup ne}", {}, V{1}},
      {"{0 0 div dup eq}", {}, V{0}},
      {"{true 1 eq}", {}, V{1}},
      {"{true false or true true and true false and}", {}, V{1, 1, 0}},
      {"{true true xor true false xor false not}", {}, V{0, 1, 1}},
      {"{1 2 lt 3 4 gt or}", {}, V{1}},
      {"{5 3 and 5 3 or 5 3 xor}", {}, V{1, 7, 6}},
      {"{1 not 0 not}", {}, V{-2, -1}},
      {"{true 0 and}", {}, V{0}},  // mixed kinds: logical
      {"{16 -2 bitshift 1 31 bitshift 1 32 bitshift -8 1 bitshift}", {}, V{4, 2147483648.0f, 1, 0}},
      {"{1 -33 bitshift}", {}, V{0}},
      {"{0 0 div {1} if}", {}, V{1}},  // NaN is true as a condition
      {"{0 {1} if}", {}, V{}},
      {"{-0.0 {1} {2} ifelse}", {}, V{2}},
      {"{true false}", {}, V{1, 0}},
  };
  run_rows(rows);
}

TEST(Type4, StackOperators) {
  // A positive roll moves entries from the top to the bottom of the group, and the amount wraps at
  // the group size: 7 over 3 entries acts as 1. In the double roll, 1 2 3 4 becomes 1 3 4 2, then
  // 1 4 2 3. The -2147483648 row covers an amount whose negation does not fit 32 bits. Counts
  // beyond the stack, and dup on an empty one, fail silently; the other operators report an
  // underflow.
  const Row rows[] = {
      {"{1 2 3 2 copy}", {}, V{1, 2, 3, 2, 3}},
      {"{1 2 3 0 copy}", {}, V{1, 2, 3}},
      {"{1 2 3 5 copy}", {}, std::nullopt},
      {"{1 2 3 2 index}", {}, V{1, 2, 3, 1}},
      {"{1 2 3 0 index}", {}, V{1, 2, 3, 3}},
      {"{1 2 3 3 index}", {}, std::nullopt},
      {"{1 2 3 -1 index}", {}, V{1, 2, 3, 3}},  // a negative count reads as 0
      {"{1 2 3 3 1 roll}", {}, V{3, 1, 2}},
      {"{1 2 3 3 -1 roll}", {}, V{2, 3, 1}},
      {"{1 2 3 3 7 roll}", {}, V{3, 1, 2}},
      {"{1 2 3 3 -4 roll}", {}, V{2, 3, 1}},
      {"{1 2 3 3 3 roll}", {}, V{1, 2, 3}},
      {"{1 2 3 3 -3 roll}", {}, V{1, 2, 3}},
      {"{1 2 3 2 1 roll}", {}, V{1, 3, 2}},
      {"{1 2 3 2 -1 roll}", {}, V{1, 3, 2}},
      {"{1 2 3 4 3 -1 roll 3 2 roll}", {}, V{1, 4, 2, 3}},
      {"{1 2 3 2 -2147483648 roll}", {}, V{1, 2, 3}},
      {"{1 2 3 0 5 roll}", {}, V{1, 2, 3}},
      {"{1 2 4 1 roll}", {}, std::nullopt},
      {"{1 2 exch}", {}, V{2, 1}},
      {"{1 2 pop}", {}, V{1}},
      {"{dup}", {}, std::nullopt},
      {"{pop}", {}, std::nullopt, kUnderflow},
      {"{add}", {1}, std::nullopt, kUnderflow},
      {"{exch}", {1}, std::nullopt, kUnderflow},
      {"{1 roll}", {}, std::nullopt, kUnderflow},
      {"{lt}", {1}, std::nullopt, kUnderflow},
      {"{neg}", {}, std::nullopt, kUnderflow},
      {"{1 2 true 3 exch sub gt not}", {}, V{1, 1}},  // operators replace in place
  };
  run_rows(rows);
}

TEST(Type4, IdivWithoutQuotientFails) {
  // The divisor is cut to an integer before the zero test, and false counts as 0. These programs
  // parse; only evaluation fails.
  const Row rows[] = {
      {"{1 0 idiv}", {}, std::nullopt, "division by zero"},
      {"{1 false idiv}", {}, std::nullopt, "division by zero"},
      {"{1 0.5 idiv}", {}, std::nullopt, "division by zero"},  // 0.5 truncates to 0
  };
  run_rows(rows);
}

TEST(Type4, Syntax) {
  // At most two procedures can be pending. In the row with three, {3} is dropped with an overflow
  // message, and the condition 1 then picks {1} over {2}. A brace inside a comment does not open a
  // procedure, and a number may lack digits on one side of its point.
  const Row rows[] = {
      {"{1 2 add}", {}, V{3}},
      {"  {1\t2\r\nadd}", {}, V{3}},
      {"{1 % a comment {\n 2 add}", {}, V{3}},
      {"{1 2 add} trailing bytes ignored", {}, V{3}},
      {"{{1}{2}{3} 1 ifelse}", {}, V{1}, kOverflow},
      {"{{1} pop}", {}, std::nullopt, kUnderflow},  // a pending procedure is not an operand
      {"{{7} {8} 0 ifelse}", {}, V{8}},
      {"{1 {2 {3} if} if}", {}, V{3}},
      {"{.5 -.5 +3 5.}", {}, V{0.5f, -0.5f, 3, 5}},
  };
  run_rows(rows);
}

TEST(Type4, RejectedPrograms) {
  // A missing procedure for if or ifelse is found while parsing, unlike a missing operand, which
  // shows up in eval(). Programs with a null message must be refused without logging anything.
  struct Bad {
    std::string_view program;
    const char* message;
  } rows[] = {
      {"{1 2add}", "encountered unknown postscript operator 2add"},
      {"{1 2 plus}", "encountered unknown postscript operator plus"},
      {"{1 if}", kUnderflow},
      {"{{1} 1 ifelse}", kUnderflow},
      {"{1 2 add", nullptr},
      {"1 2 add", nullptr},
      {"{(a)}", nullptr},
      {"{/x}", nullptr},
      {"", nullptr},
      {"{1 {2 add}", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.program));
    CaptureSink sink;
    EXPECT_FALSE(make(r.program, 0));
    if (r.message)
      EXPECT_TRUE(sink.contains(Level::Error, r.message));
    else
      EXPECT_TRUE(sink.records().empty());
  }
  // Type4 is called directly here because make() always supplies a Domain.
  EXPECT_FALSE(Type4::from_params(std::nullopt, std::nullopt, bytes("{1}")));  // no Domain
}

TEST(Type4, NestingIsBounded) {
  // Builds a program with `depth` levels of braces: depth 1 is {7}, depth 3 is {1 {1 {7} if} if}.
  auto nested = [](std::size_t depth) {
    std::string s = "{";
    for (std::size_t i = 1; i < depth; ++i) s += "1 {";
    s += "7";
    for (std::size_t i = 1; i < depth; ++i) s += "} if";
    return s + "}";
  };
  // The limit itself is still allowed. Each condition is 1, so evaluation goes through every level
  // to reach the 7.
  auto ok = make(nested(kMaxNesting), 0);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(values_match(ok->eval({}), V{7}));
  // Created after the accepted case, so the message checked below comes from the rejected one.
  CaptureSink sink;
  EXPECT_FALSE(make(nested(kMaxNesting + 1), 0));
  EXPECT_TRUE(sink.contains(Level::Error, "nested deeper"));
  EXPECT_FALSE(make(std::string(100000, '{'), 0));  // no stack exhaustion
}

TEST(Type4, StackCapacity) {
  // The trailing space after each 1 keeps the next token separate from it.
  std::string push64 = "{";
  for (int i = 0; i < 64; ++i) push64 += "1 ";
  {
    CaptureSink sink;
    auto f = make(push64 + "2}", 0);  // a 65th number fails the run
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->eval({}));
    EXPECT_TRUE(sink.contains(Level::Error, kOverflow));
  }
  // One short of full, because copy needs its count as an operand: the 2 takes the 64th place and
  // is popped, then copying two entries onto 63 makes 65, of which one is dropped. After 64
  // numbers the literal 2 would itself fail the run.
  std::string push63 = "{";
  for (int i = 0; i < 63; ++i) push63 += "1 ";
  for (std::string program :
       {push64 + "dup}", push64 + "true}", push64 + "false}", push63 + "2 copy}"}) {
    SCOPED_TRACE(program);
    CaptureSink sink;
    auto f = make(program, 0);  // the extra entry is dropped
    ASSERT_TRUE(f);
    auto out = f->eval({});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 64u);
    EXPECT_TRUE(sink.contains(Level::Error, kOverflow));
  }
  {
    CaptureSink sink;  // inputs beyond 64 are dropped
    auto f = make("{}", 65);
    ASSERT_TRUE(f);
    auto out = f->eval(Values(65, 1.0f));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 64u);
    EXPECT_TRUE(sink.contains(Level::Error, kOverflow));
  }
}

TEST(Type4, DomainAndRange) {
  {
    CaptureSink sink;
    // Two outputs against one Range pair: both come back unclamped, since clamping to the pair
    // would turn the 2 into 1.
    auto f = make("{1 2}", 0, pairs({0, 1}));
    ASSERT_TRUE(f);
    EXPECT_TRUE(values_match(f->eval({}), V{1, 2}));
    EXPECT_TRUE(
        sink.contains(Level::Warn, "the range of the function didn't match the output arguments"));
  }
  {
    // Clamping also applies to infinity, which becomes the upper bound 1.
    auto f = make("{1 0 div}", 0, pairs({0, 1}));
    ASSERT_TRUE(f);
    EXPECT_TRUE(values_match(f->eval({}), V{1}));
  }
  {
    auto t = Type4::from_params(pairs({0, 1}), std::nullopt, bytes("{}"));
    ASSERT_TRUE(t);
    EXPECT_TRUE(values_match(t->eval({5.0f}), V{1}));  // input clamped first
  }
}

// A batch gives each point what eval() gives it, and leaves to eval() the
// points whose outputs differ in count from the batch's. Programs without
// branches whose counts are literals run a step at a time over the batch;
// the rest point by point.
TEST(Type4, ManyPointsAsOneByOne) {
  struct Case {
    std::string_view program;
    std::optional<Pairs> range;
  } cases[] = {
      {"{add 0.25 mul}", pairs({0, 1})},        // clamped to Range
      {"{exch sub}", std::nullopt},             // no Range: as computed
      {"{pop dup 0 gt {1} if}", std::nullopt},  // two outputs where x > 0: eval's alone
      {"{pop 0 gt {pop} if}", std::nullopt},    // underflows where x > 0: no value
      {"{0.5 sub exch 0.5 sub dup mul exch dup mul add sqrt 2 sqrt mul}", pairs({0, 1})},
      {"{dup mul exch dup mul add sqrt 1440 mul sin 1 add 2 div}", std::nullopt},
      {"{4 mul floor exch 4 mul floor add 2 mod}", std::nullopt},
      // Stack operators with literal counts; NaN and infinities where x + y is 0.
      {"{2 copy mul 3 1 roll exch 1 index add div sub}", std::nullopt},
      {"{exch -1 2 roll atan 3 exp ln neg abs cvi}", std::nullopt},
      {"{2 copy}", std::nullopt},                 // four outputs everywhere: eval's
      {"{pop pop pop}", std::nullopt},            // underflows everywhere
      {"{add 1 index}", std::nullopt},            // index past the stack
      {"{2 copy add cvi 1 roll}", std::nullopt},  // a computed count
  };
  // Five hand-picked points, two values each: they include values outside the Domain, a NaN, and a
  // last pair whose sum is 0.
  std::vector<float> inputs{0.5f, 2.0f, -3.0f, 0.75f, 9.0f, -1e31f, kNaN, 1.0f, 1.5f, -1.5f};
  // More than a batch of points: the last batch is a partial one.
  for (unsigned k = 0; k < 2 * 150; ++k)
    inputs.push_back(static_cast<float>((k * 7919u + 13u) % 1201u) / 100.0f - 6.0f);
  const std::size_t count = inputs.size() / 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program));
    const auto t = Type4::from_params(pairs({-5, 5, -5, 5}), c.range, bytes(c.program));
    ASSERT_TRUE(t);
    std::vector<float> out(count, -7.0f);
    // 9 is none of the states 0, 1 and 2, so a point that the batch leaves unwritten fails the
    // checks below.
    std::vector<std::uint8_t> ok(count, 9);
    ASSERT_TRUE(t->eval_many(inputs, 2, out, 1, ok));
    for (std::size_t k = 0; k < count; ++k) {
      SCOPED_TRACE(k);
      // Keeps the errors that eval() logs for failing points out of the test output; they are not
      // checked.
      CaptureSink sink;
      const auto want = t->eval(Values{inputs[2 * k], inputs[2 * k + 1]});
      if (!want) {
        EXPECT_EQ(ok[k], 0);
      } else if (want->size() != 1) {
        // State 2 marks a point that has a result, but not the single output asked for, so the
        // caller must use eval() there.
        EXPECT_EQ(ok[k], 2);
      } else {
        EXPECT_EQ(ok[k], 1);
        // Compared as bits, so the batch must round exactly as eval() does; this also tells -0
        // from 0 and lets equal NaNs match.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(out[k]), std::bit_cast<std::uint32_t>((*want)[0]));
      }
    }
  }
  // Inputs or outputs that do not match Domain and Range: eval() warns, so
  // the batch declines.
  const auto t = Type4::from_params(pairs({0, 1}), pairs({0, 1}), bytes("{}"));
  ASSERT_TRUE(t);
  std::vector<float> out(4);
  std::vector<std::uint8_t> ok(2);
  // Two inputs a point against a Domain of one pair; the next call asks for two outputs against a
  // Range of one pair.
  EXPECT_FALSE(t->eval_many(std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}, 2, out, 1, ok));
  EXPECT_FALSE(t->eval_many(std::vector<float>{0.5f, 0.5f}, 1, out, 2, ok));
}

}  // namespace
}  // namespace pdf_interpret::function::type4
