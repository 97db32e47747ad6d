// Functions made from PDF dictionaries and streams: dispatch, entry reading,
// sample and program decoding through the warning sink, nesting guards.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/function/function_type.hpp"
#include "pdf_fixture.hpp"
#include "support/log.hpp"
#include "support/tests/cpu_clock.hpp"
#include "values_matcher.hpp"

namespace pdf_interpret::function {
namespace {

using interpret::InterpreterWarning;
using pdf_interpret::testing::Doc;
using pdf_interpret::testing::Objects;
using support::log::CaptureSink;
using testing::Expected;
using testing::values_match;
using V = std::vector<float>;
using namespace std::string_view_literals;

// One case of the table below. `data` decides how the object is made: with it the text becomes a
// stream through Objects::stream, which adds the Length, and without it the text is parsed as it
// stands. When `made` is false, `input` and `want` are not used.
struct Row {
  const char* name;
  std::string dict;  // a dictionary, or a stream's dictionary when `data` is set
  std::optional<std::string_view> data;  // stream data; none for a plain dictionary
  Values input;
  Expected want;  // nothing: no output, or (with `made` false) no function
  bool made = true;
};

// Runs each row through Function::create and, where a function comes out, one eval. A row with
// `made` true and an empty `want` says something different from a refused one: the function exists
// but has no value at that input, as with an empty Functions array.
TEST(FunctionParse, Dictionaries) {
  // Encode holds pairs for two sub-functions, yet rows with one or none reuse this prefix, so
  // surplus pairs must be tolerated.
  const std::string stitch = "/FunctionType 3/Domain[0 1]/Encode[0 1 0 1]";
  // The first sub-function returns its input and the second returns its input plus 10, so the size
  // of the result shows which of them was picked.
  const std::string sub =
      "[<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>> "
      "<</FunctionType 2/Domain[0 1]/C0[10]/C1[11]/N 1>>]";
  // The stitching values come from a domain whose outer ends lie 0.0001 further out. With a bound
  // at 0.5, input 0.75 is 0.25 into an interval 0.5001 long, hence 10 + 0.25 / 0.5001. One
  // function over all of [0 1] gives (0.25 + 0.0001) / 1.0002. FunctionType 258 equals 2 modulo
  // 256, so a type cut to one byte would wrongly pass. In the Encode and Decode row, input 0
  // encodes to sample 2, 0xFF, which reads as 1 and decodes to 0.
  const Row rows[] = {
      {"type 2",
       "<</FunctionType 2/Domain[0 1]/C0[0 0 0]/C1[1 0.5 0]/N 1>>",
       std::nullopt,
       {0.25f},
       V{0.25f, 0.125f, 0}},
      {"type 2 defaults, integer N",
       "<</FunctionType 2/Domain[0 1]/N 2>>",
       std::nullopt,
       {0.5f},
       V{0.25f}},
      {"type 2 Range",
       "<</FunctionType 2/Domain[0 1]/C1[4]/N 1/Range[0 2]>>",
       std::nullopt,
       {1},
       V{2}},
      {"type 2 pair list stops at a name",
       "<</FunctionType 2/Domain[0 1 /X 2 3]/N 1>>",
       std::nullopt,
       {5},
       V{1}},
      {"type 2 from a stream's dictionary",
       "<</FunctionType 2/Domain[0 1]/N 1>>",
       ""sv,
       {0.5f},
       V{0.5f}},
      {"type 2 without N", "<</FunctionType 2/Domain[0 1]>>", std::nullopt, {}, {}, false},
      {"type 2 without Domain", "<</FunctionType 2/N 1>>", std::nullopt, {}, {}, false},
      {"type 2 Domain not an array",
       "<</FunctionType 2/Domain 1/N 1>>",
       std::nullopt,
       {},
       {},
       false},
      {"type 3",
       "<<" + stitch + "/Bounds[0.5]/Functions" + sub + ">>",
       std::nullopt,
       {0.75f},
       V{10.0f + 0.25f / 0.5001f}},
      {"type 3 Bounds stop at a name",
       "<<" + stitch + "/Bounds[0.5 /X 0.7]/Functions" + sub + ">>",
       std::nullopt,
       {0.75f},
       V{10.0f + 0.25f / 0.5001f}},
      {"type 3 without Bounds",
       "<<" + stitch + "/Functions" + sub + ">>",
       std::nullopt,
       {0.5f},
       V{0.5f}},
      {"type 3 empty Functions",
       "<<" + stitch + "/Functions[]>>",
       std::nullopt,
       {0.5f},
       std::nullopt},
      {"type 3 without Encode",
       "<</FunctionType 3/Domain[0 1]/Functions" + sub + ">>",
       std::nullopt,
       {},
       {},
       false},
      {"type 3 empty Domain",
       "<</FunctionType 3/Domain[]/Encode[0 1]/Functions" + sub + ">>",
       std::nullopt,
       {},
       {},
       false},
      {"type 3 without Functions", "<<" + stitch + ">>", std::nullopt, {}, {}, false},
      {"type 3 with a bad sub-function",
       "<<" + stitch + "/Functions[<</FunctionType 2>>]>>",
       std::nullopt,
       {},
       {},
       false},
      {"type 3 list ends at an unreadable element",
       "<<" + stitch + "/Functions[<</FunctionType 2/Domain[0 1]/N 1>> 5 0 R]>>",
       std::nullopt,
       {0.25f},
       V{(0.25f + 0.0001f) / 1.0002f}},
      {"FunctionType 1", "<</FunctionType 1/Domain[0 1]/N 1>>", std::nullopt, {}, {}, false},
      {"FunctionType 7", "<</FunctionType 7/Domain[0 1]/N 1>>", std::nullopt, {}, {}, false},
      {"FunctionType 258", "<</FunctionType 258/Domain[0 1]/N 1>>", std::nullopt, {}, {}, false},
      {"no FunctionType", "<</Domain[0 1]/N 1>>", std::nullopt, {}, {}, false},
      {"type 4 as a dictionary", "<</FunctionType 4/Domain[0 1]>>", std::nullopt, {}, {}, false},
      {"type 0 as a dictionary",
       "<</FunctionType 0/Domain[0 1]/Range[0 1]/Size[2]/BitsPerSample 8>>",
       std::nullopt,
       {},
       {},
       false},
      {"type 0",
       "<</FunctionType 0/Domain[0 1]/Range[0 1]/Size[2]/BitsPerSample 8>>",
       "\x00\xFF"sv,
       {0.5f},
       V{0.5f}},
      {"type 0 Order 3 interpolates linearly",
       "<</FunctionType 0/Domain[0 1]/Range[0 1]/Size[2]/BitsPerSample 8/Order 3>>",
       "\x00\xFF"sv,
       {0.5f},
       V{0.5f}},
      {"type 0 Encode and Decode read",
       "<</FunctionType 0/Domain[0 1]/Range[0 1]/Size[3]/BitsPerSample 8/Encode[2 0]/Decode[1 0]>>",
       "\x00\x80\xFF"sv,
       {0.0f},
       V{0}},
      {"type 0 Size ends at a non-integer",
       "<</FunctionType 0/Domain[0 1]/Range[0 1]/Size[2 /X 3]/BitsPerSample 8>>",
       "\x00\xFF"sv,
       {1.0f},
       V{1}},
      {"type 0 12 bits",
       "<</FunctionType 0/Domain[0 1]/Range[0 1]/Size[2]/BitsPerSample 12>>",
       "\x00\x0F\xFF"sv,
       {1.0f},
       V{1}},
      {"type 0 bits 3",
       "<</FunctionType 0/Domain[0 1]/Range[0 1]/Size[2]/BitsPerSample 3>>",
       "\x00\xFF"sv,
       {},
       {},
       false},
      {"type 0 bits 300",
       "<</FunctionType 0/Domain[0 1]/Range[0 1]/Size[2]/BitsPerSample 300>>",
       "\x00\xFF"sv,
       {},
       {},
       false},
      {"type 0 Size not an array",
       "<</FunctionType 0/Domain[0 1]/Range[0 1]/Size 2/BitsPerSample 8>>",
       "\x00\xFF"sv,
       {},
       {},
       false},
      {"type 4", "<</FunctionType 4/Domain[0 1]/Range[0 1]>>", "{2 mul}"sv, {0.25f}, V{0.5f}},
      {"type 4 bad program", "<</FunctionType 4/Domain[0 1]>>", "{2 mul"sv, {}, {}, false},
      {"type 4 without Domain", "<</FunctionType 4>>", "{2 mul}"sv, {}, {}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    CaptureSink quiet;
    // Declared before the object and the function so that it is destroyed after them; it holds the
    // text they were parsed from.
    Objects objs;
    const pdf_syntax::Object o = r.data ? objs.stream(r.dict, *r.data) : objs.parse(r.dict);
    auto f = Function::create(o);
    // A mismatch ends the whole test, not just this row, and the trace above names the row that
    // did it.
    ASSERT_EQ(f.has_value(), r.made);
    if (f) {
      EXPECT_TRUE(values_match(f->eval(r.input), r.want, 1e-5f));
    }
  }
  Objects objs;
  // Neither a number nor an array can be a function, even when the array holds the entries a
  // dictionary would have.
  EXPECT_FALSE(Function::create(objs.parse("42")));
  EXPECT_FALSE(Function::create(objs.parse("[/FunctionType 2]")));
}

// Puts the Domain, the Functions array and its elements, the Bounds and the Size of a sampled
// function behind references. Both sub-functions map [0 1] onto itself, so the results depend only
// on the stitching having found its parts.
TEST(FunctionParse, ReferencesResolve) {
  Doc doc({
      {3, "<</FunctionType 3/Domain 4 0 R/Functions 5 0 R/Bounds 6 0 R/Encode[0 1 0 1]>>"},
      {4, "[0 1]"},
      {5, "[7 0 R 8 0 R]"},
      {6, "[0.5]"},
      {7, "<</FunctionType 2/Domain[0 1]/N 1/C0[0]/C1[1]>>"},
      {8,
       "<</FunctionType 0/Domain[0 1]/Range[0 1]/Size 9 0 R/BitsPerSample 8/Length 2>>\n"
       "stream\n" +
           std::string("\x00\xFF", 2) + "\nendstream"},
      {9, "[2]"},
  });
  auto f = Function::create(doc.get(3));
  ASSERT_TRUE(f);
  // Input 0.75 reaches the sampled function, object 8, and so needs its Size through object 9. The
  // next check, at 0.25, reaches the exponential one, object 7.
  EXPECT_TRUE(values_match(f->eval({0.75f}), V{0.25f / 0.5001f}, 1e-5f));
  EXPECT_TRUE(values_match(f->eval({0.25f}), V{(0.25f + 0.0001f) / 0.5001f}, 1e-5f));

  // An unresolvable reference ends the list: one sub-function is left.
  Doc missing(
      {{3, "<</FunctionType 3/Domain[0 1]/Functions[4 0 R 9 0 R]/Bounds[0.5]/Encode[0 1 0 1]>>"},
       {4, "<</FunctionType 2/Domain[0 1]/N 1>>"}});
  auto g = Function::create(missing.get(3));
  ASSERT_TRUE(g);
  EXPECT_TRUE(values_match(g->eval({0.25f}), V{(0.25f + 0.0001f) / 0.5001f}, 1e-5f));
  // The bound at 0.5 still splits the domain, so 0.75 falls in the second interval, which has no
  // sub-function left. The result is no value rather than that of the first function.
  EXPECT_FALSE(g->eval({0.75f}));
}

// Body of a stitching function over the given object numbers, with one Encode pair for each and
// equal intervals. Only the inner bounds are written: two references give Bounds[0.500000 ], one
// gives an empty array.
std::string stitch_of(const std::vector<int>& refs) {
  std::string s = "<</FunctionType 3/Domain[0 1]/Functions[";
  for (int r : refs) s += std::to_string(r) + " 0 R ";
  s += "]/Encode[";
  for (std::size_t i = 0; i < refs.size(); ++i) s += "0 1 ";
  s += "]/Bounds[";
  // Starts at 1 because k functions have k - 1 inner bounds. std::to_string writes plain decimals
  // without an exponent, which PDF number syntax does not have.
  for (std::size_t i = 1; i < refs.size(); ++i) s += std::to_string(double(i) / refs.size()) + " ";
  return s + "]>>";
}

// Covers three ways in which references between functions can run away: cycles, long chains, and
// wide sharing where the number of paths grows by a factor of eight per level.
TEST(FunctionParse, NestingIsBounded) {
  {
    CaptureSink quiet;
    // The reference back to an object under construction does not resolve,
    // which ends the Functions list: the function has no value anywhere.
    Doc self({{3, stitch_of({3})}});
    auto f = Function::create(self.get(3));
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->eval({0.5f}));
    // Here the cycle takes two steps. Making 3 starts 4, whose reference back to 3 does not
    // resolve, so 4 ends up without sub-functions and 3 gets no value through it.
    Doc pair({{3, stitch_of({4})}, {4, stitch_of({3})}});
    auto g = Function::create(pair.get(3));
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->eval({0.5f}));
  }
  // A chain of stitching functions ending in an exponential one.
  auto chain = [](int length) {
    // Objects 10 to 10 + length - 1 each stitch the next one, and object 10 + length is the
    // exponential function. `length` therefore counts the stitching levels only.
    std::map<int, std::string> bodies;
    for (int i = 0; i < length; ++i) bodies[10 + i] = stitch_of({11 + i});
    bodies[10 + length] = "<</FunctionType 2/Domain[0 1]/N 1>>";
    return Doc(bodies);
  };
  {
    // The limit itself is still accepted, with the exponential function below it; one level more
    // must fail.
    Doc ok = chain(static_cast<int>(kMaxFunctionNesting));
    EXPECT_TRUE(Function::create(ok.get(10)));
  }
  {
    CaptureSink sink;
    Doc deep = chain(static_cast<int>(kMaxFunctionNesting) + 1);
    // The refusal deep in the chain makes the outermost function fail too, unlike an unresolved
    // reference, which only shortens the list.
    EXPECT_FALSE(Function::create(deep.get(10)));
    EXPECT_TRUE(sink.contains("nested deeper"));
  }
  {
    // Each level names the next eight times: shared sub-functions are made
    // once, so this is quick rather than 8^12 constructions.
    std::map<int, std::string> bodies;
    // Objects 10 to 21 are the twelve levels and 22 is the leaf. Following every path would mean
    // 8^12, about 69 billion, leaf constructions.
    for (int i = 0; i < 12; ++i) bodies[10 + i] = stitch_of(std::vector<int>(8, 11 + i));
    bodies[22] = "<</FunctionType 2/Domain[0 1]/N 1>>";
    Doc wide(bodies);
    // Measured on the thread's CPU clock, so that time spent waiting on a busy machine does not
    // count against the bound.
    const auto start = support::testing::ThreadCpuClock::now();
    auto f = Function::create(wide.get(10));
    EXPECT_LT(support::testing::ThreadCpuClock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->eval({0.3f}));
  }
}

// The streams are built by hand to give each its own limit: 1 byte for two bytes of samples and 3
// bytes for a program of seven. Both must fail and report exactly one warning carrying these
// numbers.
TEST(FunctionParse, StreamLimitReachesTheSink) {
  Objects objs;
  auto dict_of = [&](std::string_view text) { return *objs.parse(text).as_dict(); };
  // The first sample is a zero byte, so the view below is given its length of 2; measured as a C
  // string it would be empty.
  const char* samples = "\x00\xFF";
  const pdf_syntax::Object type0(pdf_syntax::Stream::create(
      pdf_syntax::as_bytes(std::string_view(samples, 2)),
      dict_of("<</FunctionType 0/Domain[0 1]/Range[0 1]/Size[2]/BitsPerSample 8/Length 2>>"), 1));
  const std::string_view program = "{2 mul}";
  const pdf_syntax::Object type4(pdf_syntax::Stream::create(
      pdf_syntax::as_bytes(program), dict_of("<</FunctionType 4/Domain[0 1]/Length 7>>"), 3));

  for (const auto* o : {&type0, &type4}) {
    // Fresh for each stream, so the count of one below holds for each function type separately.
    std::vector<InterpreterWarning> got;
    auto sink = interpret::make_warning_sink([&](InterpreterWarning w) { got.push_back(w); });
    EXPECT_FALSE(Function::create_with_sink(*o, sink));
    ASSERT_EQ(got.size(), 1u);
    const auto* w = std::get_if<InterpreterWarning::StreamLimitExceeded>(&got[0].value);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->limit, o == &type0 ? 1u : 3u);
    EXPECT_EQ(w->observed, o == &type0 ? 2u : 7u);
    EXPECT_FALSE(Function::create(*o));  // the default sink ignores it
  }
}

// A sub-function over its limit makes the stitching function fail, but the caller's sink hears
// nothing of it. Making the same stream directly does report, which shows that the silence comes
// from the nesting and not from the data.
TEST(FunctionParse, SubFunctionsReportToNoSink) {
  pdf_syntax::ReadLimits limits;
  // The sample stream holds two bytes, one more than this allows. Passing limits makes Doc build
  // only the cross-reference table, which is enough for get().
  limits.max_decoded_bytes = 1;
  const std::string samples =
      "<</FunctionType 0/Domain[0 1]/Range[0 1]/Size[2]/BitsPerSample 8"
      "/Length 2>>\nstream\nAZ\nendstream";
  Doc doc({{3, "<</FunctionType 3/Domain[0 1]/Functions[4 0 R]/Encode[0 1]>>"}, {4, samples}},
          limits);
  std::vector<InterpreterWarning> got;
  auto sink = interpret::make_warning_sink([&](InterpreterWarning w) { got.push_back(w); });
  EXPECT_FALSE(Function::create_with_sink(doc.get(3), sink));
  // Must be checked before the next call, which writes to the same vector.
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(Function::create_with_sink(doc.get(4), sink));  // the same stream on its own
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (InterpreterWarning{InterpreterWarning::StreamLimitExceeded{2, 1}}));
}

}  // namespace
}  // namespace pdf_interpret::function
