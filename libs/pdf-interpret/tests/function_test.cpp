// Exponential and stitching functions, Domain/Range clamping and dispatch.
#include "pdf-interpret/function/function.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pdf-interpret/function/function_type.hpp"
#include "support/log.hpp"
#include "values_matcher.hpp"

namespace pdf_interpret::function {
namespace {

using support::log::CaptureSink;
using support::log::Level;
using testing::Expected;
using testing::pairs;
using testing::values_match;

// Tests PDF functions from the bottom up: first the clamping helpers, then exponential functions
// (Type2), then stitching functions (Type3) that choose among sub-functions and rescale the input
// for them. Parameters go through from_params, which may refuse them, and accepted ones are
// wrapped in a Function whose eval returns the outputs or nothing. NaN and infinity appear as
// inputs because clamping has to give them a defined result.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// These texts are matched against the captured log, so rewording the warnings in the evaluator
// means changing them here too.
constexpr const char* kDomainMsg = "the domain of the function didn't match the input arguments";
constexpr const char* kRangeMsg = "the range of the function didn't match the output arguments";

// The rows fit taking the minimum with the upper end first and the maximum with the lower end
// second. For 0.5 and {1, 0} that gives min 0, then max 1. NaN with {0, 1} becomes 1 in the first
// step; the opposite order would give 0.
TEST(Clamp, PairRules) {
  struct Row {
    float v;
    Pair p;
    float want;
  } rows[] = {
      {0.5f, {0, 1}, 0.5f}, {-1, {0, 1}, 0},
      {2, {0, 1}, 1},       {kNaN, {0, 1}, 1},  // NaN takes the upper end
      {0.5f, {1, 0}, 1},                        // inverted pair: every value becomes min
      {kNaN, {1, 0}, 1},    {-kInf, {-1, 1}, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.v);
    EXPECT_EQ(clamp_to(r.v, r.p), r.want);
  }
}

// The inline min and max agree with the library's on every pair of special
// values: a NaN operand yields the other one.
TEST(Clamp, InlineMinMaxAgreeWithLibrary) {
  // The pointer type selects the float overload of fmin and fmax, since std has several.
  float (*const lib_min)(float, float) = std::fmin;
  float (*const lib_max)(float, float) = std::fmax;
  // 1e-40f is below the smallest normal float, so subnormals are covered as well.
  const float v[] = {0.0f, -0.0f, 1.0f, -1.0f, kNaN, kInf, -kInf, 1e-40f, 3.5f};
  // NaN never equals itself, hence the separate test. 0.0 equals -0.0, so the sign of a zero
  // result isn't checked; the library may return either.
  auto same = [](float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
  for (float x : v)
    for (float y : v) {
      SCOPED_TRACE(::testing::PrintToString(x) + " " + ::testing::PrintToString(y));
      EXPECT_TRUE(same(min_of(x, y), lib_min(x, y)));
      EXPECT_TRUE(same(max_of(x, y), lib_max(x, y)));
    }
}

// One evaluation case. The parameters are C0, C1, Domain, Range and N in that order, and a want of
// nullopt means that eval must return nothing.
struct Type2Row {
  const char* name;
  Type2Params params;
  Values input;
  Expected want;
  const char* message;  // warn message expected, or nullptr for none
};

TEST(Type2, Evaluation) {
  // Each output is C0 + x^N * (C1 - C0), with C0 = 0 and C1 = 1 by default: 0.5 with N = 2 gives
  // 0.25. The shorter of C0 and C1 sets the number of outputs. A base of -1 with N = 0.5 is NaN,
  // which a Range of 0 to 1 turns into 1. With one Range pair for three outputs, the first 2 is
  // clamped to 1 and the others stay 2.
  const Type2Row rows[] = {
      {"three outputs",
       {Values{0, 0, 0}, Values{1, 0.5f, 0}, pairs({0, 1}), {}, 1.0f},
       {0.25f},
       std::vector<float>{0.25f, 0.125f, 0},
       nullptr},
      {"C0 and C1 default",
       {{}, {}, pairs({0, 1}), {}, 2.0f},
       {0.5f},
       std::vector<float>{0.25f},
       nullptr},
      {"shorter C1 limits the outputs",
       {Values{0, 0, 0}, Values{1, 1}, pairs({0, 1}), {}, 1.0f},
       {0.5f},
       std::vector<float>{0.5f, 0.5f},
       nullptr},
      {"input clamped to Domain",
       {{}, {}, pairs({0, 1}), {}, 1.0f},
       {1.5f},
       std::vector<float>{1},
       nullptr},
      {"NaN input takes Domain end",
       {{}, {}, pairs({0, 1}), {}, 1.0f},
       {kNaN},
       std::vector<float>{1},
       nullptr},
      {"extra inputs ignored",
       {{}, {}, pairs({0, 1}), {}, 1.0f},
       {0.5f, 7.0f},
       std::vector<float>{0.5f},
       nullptr},
      {"two Domain pairs: first clamps",
       {{}, {}, pairs({0, 1, 2, 3}), {}, 1.0f},
       {1.5f},
       std::vector<float>{1},
       kDomainMsg},
      {"negative base fractional N gives NaN",
       {{}, {}, pairs({-1, 1}), {}, 0.5f},
       {-1},
       std::vector<float>{kNaN},
       nullptr},
      {"NaN clamped by Range",
       {{}, {}, pairs({-1, 1}), pairs({0, 1}), 0.5f},
       {-1},
       std::vector<float>{1},
       nullptr},
      {"Range of one pair, three outputs",
       {Values{0, 0, 0}, Values{2, 2, 2}, pairs({0, 1}), pairs({0, 1}), 1.0f},
       {1},
       std::vector<float>{1, 2, 2},
       kRangeMsg},
      {"zero to the power zero",
       {{}, {}, pairs({0, 1}), {}, 0.0f},
       {0},
       std::vector<float>{1},
       nullptr},
      {"no inputs", {{}, {}, pairs({0, 1}), {}, 1.0f}, {}, std::nullopt, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto f = Type2::from_params(r.params);
    ASSERT_TRUE(f);
    // Created after from_params, so that only messages from wrapping and evaluating the function
    // are counted.
    CaptureSink sink;
    const Function fn{FunctionType{*f}};
    EXPECT_TRUE(values_match(fn.eval(r.input), r.want));
    // Rows without a message demand an empty log, so an unexpected warning fails them too.
    if (r.message)
      EXPECT_TRUE(sink.contains(Level::Warn, r.message));
    else
      EXPECT_TRUE(sink.records().empty());
  }
}

// An absent entry differs from an empty one: {} leaves the Domain unset and is refused, while
// Pairs{} is a Domain with no pairs.
TEST(Type2, RequiredEntries) {
  EXPECT_FALSE(Type2::from_params({{}, {}, {}, {}, 1.0f}));           // no Domain
  EXPECT_FALSE(Type2::from_params({{}, {}, pairs({0, 1}), {}, {}}));  // no N
  EXPECT_TRUE(Type2::from_params({{}, {}, Pairs{}, {}, 1.0f}));       // empty Domain is accepted
}

// f_k(x) = 10k + x: an output reveals which sub-function ran and with what input.
Function tagged(int k) {
  // C0 = 10k, C1 = 10k + 1 and N = 1 give 10k + x, so k = 2 with x = 0.5 yields 20.5. The Domain
  // is wide enough that it doesn't clamp the inputs used here and hide a wrong one.
  return Function{FunctionType{*Type2::from_params(
      {Values{10.0f * k}, Values{10.0f * k + 1}, pairs({-1e9f, 1e9f}), {}, 1.0f})}};
}

// Builds a stitching function from nfun tagged parts with no Range. The counts of parts, bounds
// and Encode pairs are independent, which lets the tests pass lists that don't match.
std::optional<Function> stitch(Pairs domain, std::size_t nfun, Values bounds, Pairs encode) {
  std::vector<Function> fs;
  for (std::size_t i = 0; i < nfun; ++i) fs.push_back(tagged(static_cast<int>(i)));
  auto t = Type3::from_params(
      {std::move(domain), {}, std::move(fs), std::move(bounds), std::move(encode)});
  if (!t) return std::nullopt;
  return Function{FunctionType{std::move(*t)}};
}

// Sub-domains include their start but not their end, and the outer Domain is widened by 0.0001 on
// both sides so that its last value still falls inside one.
TEST(Type3, SubDomainChoice) {
  // Input 0 lies 0.0001 above the widened start of an interval 0.5001 long, which gives about
  // 0.0002 instead of 0.
  const float x0 = 0.0001f / 0.5001f;  // first sub-domain is measured from Domain start − 0.0001
  // With a bound at 0.5, input 1 lands in the second part at 0.5 / 0.5001. Equal bounds leave the
  // middle part empty, so 0.5 goes to part 2 and gives 20. A bound at 1 leaves the last part just
  // the widening; input 1 is its start, takes Encode's 7 and yields 17. Floats near 1e10 are 1024
  // apart, so adding 0.0001 changes nothing, the input equals the open end and no part matches.
  struct Row {
    const char* name;
    Pairs domain;
    std::size_t nfun;
    Values bounds;
    Pairs encode;
    float x;
    Expected want;
  } rows[] = {
      {"bound belongs to the right",
       pairs({0, 1}),
       2,
       {0.5f},
       pairs({0, 1, 0, 1}),
       0.5f,
       std::vector<float>{10.0f}},
      {"just below the bound",
       pairs({0, 1}),
       2,
       {0.5f},
       pairs({0, 1, 0, 1}),
       0.4999f,
       std::vector<float>{(0.4999f + 0.0001f) / 0.5001f}},
      {"domain start, widened",
       pairs({0, 1}),
       2,
       {0.5f},
       pairs({0, 1, 0, 1}),
       0.0f,
       std::vector<float>{x0}},
      {"domain end, widened",
       pairs({0, 1}),
       2,
       {0.5f},
       pairs({0, 1, 0, 1}),
       1.0f,
       std::vector<float>{10.0f + 0.5f / 0.5001f}},
      {"clamped below domain",
       pairs({0, 1}),
       2,
       {0.5f},
       pairs({0, 1, 0, 1}),
       -3.0f,
       std::vector<float>{x0}},
      {"empty middle interval skipped",
       pairs({0, 1}),
       3,
       {0.5f, 0.5f},
       pairs({0, 1, 0, 1, 0, 1}),
       0.5f,
       std::vector<float>{20.0f}},
      {"bound at domain end",
       pairs({0, 1}),
       2,
       {1.0f},
       pairs({0, 1, 7, 9}),
       1.0f,
       std::vector<float>{17.0f}},
      {"encode reverses", pairs({0, 1}), 1, {}, pairs({1, 0}), 0.5f, std::vector<float>{0.5f}},
      {"no sub-functions", pairs({0, 1}), 0, {}, pairs({0, 1}), 0.5f, std::nullopt},
      {"too few Encode pairs", pairs({0, 1}), 2, {0.5f}, pairs({0, 1}), 0.75f, std::nullopt},
      {"Encode pair for first still works",
       pairs({0, 1}),
       2,
       {0.5f},
       pairs({0, 1}),
       0.25f,
       std::vector<float>{(0.25f + 0.0001f) / 0.5001f}},
      {"widening lost at 1e10", pairs({0, 1e10f}), 1, {}, pairs({0, 1}), 1e10f, std::nullopt},
      {"NaN input goes to domain end",
       pairs({0, 1}),
       2,
       {0.5f},
       pairs({0, 1, 0, 1}),
       kNaN,
       std::vector<float>{10.0f + 0.5f / 0.5001f}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto f = stitch(r.domain, r.nfun, r.bounds, r.encode);
    // Even the rows that expect no output must construct: an empty function list or missing Encode
    // pairs only show up in eval, and only if the chosen part needs them.
    ASSERT_TRUE(f);
    EXPECT_TRUE(values_match(f->eval({r.x}), r.want, 1e-5f));
  }
}

// The part gives 30.5 for 0.5, and the outer Range cuts that to 5. One part needs no bounds, so
// the empty Bounds is fine.
TEST(Type3, OuterRangeAndRequiredEntries) {
  std::vector<Function> fs{tagged(3)};
  auto t = Type3::from_params({pairs({0, 1}), pairs({0, 5}), fs, {}, pairs({0, 1})});
  ASSERT_TRUE(t);
  EXPECT_TRUE(values_match(Function{FunctionType{*t}}.eval({0.5f}), std::vector<float>{5}));
  EXPECT_FALSE(Function{FunctionType{*t}}.eval({}));

  EXPECT_FALSE(Type3::from_params({{}, {}, fs, {}, pairs({0, 1})}));
  // An empty Domain is refused here, unlike in Type2.
  EXPECT_FALSE(Type3::from_params({Pairs{}, {}, fs, {}, pairs({0, 1})}));
  EXPECT_FALSE(Type3::from_params({pairs({0, 1}), {}, {}, {}, pairs({0, 1})}));
  EXPECT_FALSE(Type3::from_params({pairs({0, 1}), {}, fs, {}, {}}));
}

TEST(Type3, UnsortedBoundsStayInRange) {
  // Descending bounds: whatever interval the search picks, nothing reads out of bounds and
  // the answer is one of the three sub-functions' (f_k gives 10k .. 10k + 1).
  auto f = stitch(pairs({0, 1}), 3, {0.9f, 0.1f}, pairs({0, 1, 0, 1, 0, 1}));
  ASSERT_TRUE(f);
  for (float x : {0.0f, 0.05f, 0.5f, 0.95f, 1.0f}) {
    SCOPED_TRACE(x);
    const auto out = f->eval({x});
    if (!out) continue;  // an interval without width may give nothing
    ASSERT_EQ(out->size(), 1u);
    const float v = (*out)[0];
    // Encode maps to 0..1 for each part, so a value in the gaps, such as 5, would mean that x was
    // rescaled from an interval it doesn't lie in.
    EXPECT_TRUE((v >= 0 && v <= 1) || (v >= 10 && v <= 11) || (v >= 20 && v <= 21)) << v;
  }
}

// shares() tests identity, not equality: a copy refers to the same function, while a second
// tagged(1) with the same parameters is a different one.
TEST(Function, SharedHandle) {
  const Function a = tagged(1);
  const Function b = a;
  EXPECT_TRUE(a.shares(b));
  EXPECT_FALSE(a.shares(tagged(1)));
}

}  // namespace
}  // namespace pdf_interpret::function
