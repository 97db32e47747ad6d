// Sampled functions: sample unpacking, grid layout, multilinear interpolation,
// Encode/Decode defaults and the failure paths.
#include "pdf-interpret/function/type0.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/function/function_type.hpp"
#include "support/log.hpp"
#include "values_matcher.hpp"

namespace pdf_interpret::function::type0 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using support::log::CaptureSink;
using support::log::Level;
using testing::Expected;
using testing::pairs;
using testing::values_match;

// Expected in both directions: when the stream is too short for the grid and when it holds spare
// samples.
constexpr const char* kSampleCountMsg =
    "Type0 function didn't have the expected number of sample entries.";

// Leaves encode and decode unset, so their defaults apply unless with() adds them. A {} passed for
// domain or size becomes a list that is present but empty, which is not the same as unset: an
// empty Domain with an empty Size loads as a function of no inputs, while an unset Domain is
// refused.
Type0Params params(std::uint8_t bits, Pairs domain, Pairs range, Sizes size) {
  Type0Params p;
  p.bits_per_sample = bits;
  p.domain = std::move(domain);
  p.range = std::move(range);
  p.size = std::move(size);
  return p;
}

// Wraps the loaded Type0 in the general Function, so tests using it evaluate through that
// interface. Tests that need the widened table or eval_many call Type0::from_params directly. A
// refused parameter set comes back as nullopt.
std::optional<Function> make(Type0Params p, const Bytes& data) {
  auto t = Type0::from_params(std::move(p), data);
  if (!t) return std::nullopt;
  return Function{FunctionType{std::move(*t)}};
}

// Samples are packed high bits first and may straddle bytes: 0xE4 is 11 10 01 00, giving 3, 2, 1,
// 0 at two bits, and AB CD EF splits into 0xABC and 0xDEF at twelve.
TEST(Type0, SampleUnpacking) {
  struct Row {
    std::uint8_t bits;
    Bytes data;
    std::vector<std::uint32_t> samples;
  } rows[] = {
      {1, {0xA0}, {1, 0, 1, 0, 0, 0, 0, 0}},
      {2, {0xE4}, {3, 2, 1, 0}},
      {4, {0x1F}, {1, 15}},
      {8, {0x00, 0x7F, 0xFF}, {0, 127, 255}},
      {12, {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56}, {0xABC, 0xDEF, 0x123, 0x456}},
      {16, {0x01, 0x02}, {258}},
      {24, {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFE}, {0x010203, 0xFFFFFE}},
      {32, {0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x01}, {0xFFFFFFFE, 1}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(int{r.bits});
    // The grid is one axis with exactly as many points as the row expects samples, and one output
    // per point, so point i is sample i.
    const auto n = static_cast<std::uint32_t>(r.samples.size());
    Table t = build_table(r.data, r.bits, Sizes{n}, 1);
    ASSERT_EQ(t.points(), n);
    for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(t.sample(i), r.samples[i]) << "sample " << i;
  }
}

TEST(Type0, EveryBitDepthInterpolatesAndDecodes) {
  // Two samples, 0 and the largest value: the output is the input.
  for (std::uint8_t bits : {1, 2, 4, 8, 12, 16, 24, 32}) {
    SCOPED_TRACE(int{bits});
    // Eight bytes hold two samples at the widest depth, 32 bits.
    Bytes data(8, 0);
    // Second sample all ones: bits [bits, 2 × bits).
    for (unsigned b = bits; b < 2u * bits; ++b) data[b / 8] |= 0x80 >> (b % 8);
    // Cut to the whole bytes that two samples need: 3 bytes at 12 bits, 1 byte at 1 bit. That
    // single byte holds eight 1-bit samples, of which the grid uses two.
    data.resize((2 * bits + 7) / 8);
    CaptureSink sink;  // depths below 4 leave spare samples in the last byte
    auto f = make(params(bits, pairs({0, 1}), pairs({0, 1}), {2}), data);
    ASSERT_TRUE(f);
    EXPECT_TRUE(values_match(f->eval({0.25f}), std::vector<float>{0.25f}, 1e-6f));
    EXPECT_TRUE(values_match(f->eval({1.0f}), std::vector<float>{1.0f}));
  }
}

// Each row spoils one thing in the parameters. In the rows written as plain braces, {} leaves an
// optional entry unset, whereas Pairs{} in the empty Range row is present with no pairs; the first
// kind is refused silently, the second with a message.
TEST(Type0, RejectedParameters) {
  struct Row {
    const char* name;
    Type0Params p;
    // Text the log must contain, or null when the refusal must log nothing at all.
    const char* message;
  } rows[] = {
      {"bits 3", params(3, pairs({0, 1}), pairs({0, 1}), {2}), "invalid bits per sample: 3"},
      {"bits 64", params(64, pairs({0, 1}), pairs({0, 1}), {2}), "invalid bits per sample: 64"},
      {"no bits", {{}, pairs({0, 1}), pairs({0, 1}), Sizes{2}, {}, {}}, nullptr},
      {"no Domain", {8, {}, pairs({0, 1}), Sizes{2}, {}, {}}, nullptr},
      {"no Range", {8, pairs({0, 1}), {}, Sizes{2}, {}, {}}, nullptr},
      {"empty Range", params(8, pairs({0, 1}), Pairs{}, {2}),
       "encountered Type0 function with invalid range length 0."},
      {"no Size", {8, pairs({0, 1}), pairs({0, 1}), {}, {}, {}}, nullptr},
      {"33 inputs", params(8, {}, pairs({0, 1}), Sizes(33, 1u)), "33 inputs"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh sink for each row, so that the check for an empty log cannot see messages of an
    // earlier row.
    CaptureSink sink;
    EXPECT_FALSE(Type0::from_params(r.p, Bytes{0, 255}));
    if (r.message)
      EXPECT_TRUE(sink.contains(r.message));
    else
      EXPECT_TRUE(sink.records().empty());
  }
}

struct EvalRow {
  const char* name;
  Type0Params p;
  Bytes data;
  Values input;
  // A nullopt here means that the function loads but this input has no value; refusal at load time
  // is tested separately.
  Expected want;
};

// Replaces both entries, so a {} argument resets that one to unset and brings its default back.
Type0Params with(Type0Params p, std::optional<Pairs> encode, std::optional<Pairs> decode) {
  p.encode = std::move(encode);
  p.decode = std::move(decode);
  return p;
}

TEST(Type0, Evaluation) {
  // With this Range and no Decode, an 8-bit sample comes out as its own value, so expected results
  // can be read straight from the data.
  const Pairs r255 = pairs({0, 255});
  // Outputs of one point lie side by side, so 00 00 FF 80 is the points (0, 0) and (255, 128). The
  // order of steps shows in the clamping rows: input 0 under Encode [-3 9] gives coordinate -3,
  // which is clamped to 0 and reads 7; sample 255 under Decode [0 1] gives 1, which Range then
  // cuts to 0.5. The huge grids have about 2^96 points, so loading must not depend on their full
  // size: the origin needs only the one sample present, the middle needs missing ones.
  const EvalRow rows[] = {
      {"midpoint of 00 FF",
       params(8, pairs({0, 1}), pairs({0, 1}), {2}),
       {0x00, 0xFF},
       {0.5f},
       std::vector<float>{0.5f}},
      {"two outputs per point",
       params(8, pairs({0, 1}), pairs({0, 1, 0, 1}), {2}),
       {0x00, 0x00, 0xFF, 0x80},
       {1.0f},
       std::vector<float>{1.0f, 128.0f / 255.0f}},
      {"default Encode maps Domain end to last point",
       params(8, pairs({0, 1}), r255, {5}),
       {0, 10, 20, 30, 40},
       {1.0f},
       std::vector<float>{40}},
      {"default Encode: 0.3 is coordinate 1.2",
       params(8, pairs({0, 1}), r255, {5}),
       {0, 10, 20, 30, 40},
       {0.3f},
       std::vector<float>{12}},
      {"explicit Encode reverses",
       with(params(8, pairs({0, 1}), r255, {5}), pairs({4, 0}), {}),
       {0, 10, 20, 30, 40},
       {0.0f},
       std::vector<float>{40}},
      {"coordinate clamped to the grid",
       with(params(8, pairs({0, 1}), r255, {2}), pairs({-3, 9}), {}),
       {7, 9},
       {0.0f},
       std::vector<float>{7}},
      {"Decode defaults to Range",
       params(8, pairs({0, 1}), pairs({10, 20}), {2}),
       {0, 255},
       {1.0f},
       std::vector<float>{20}},
      {"Decode [1 0] inverts",
       with(params(8, pairs({0, 1}), pairs({0, 1}), {2}), {}, pairs({1, 0})),
       {0, 255},
       {0.0f},
       std::vector<float>{1}},
      {"Decode [1 0] at the other end",
       with(params(8, pairs({0, 1}), pairs({0, 1}), {2}), {}, pairs({1, 0})),
       {0, 255},
       {1.0f},
       std::vector<float>{0}},
      {"Size 1 axis stays at coordinate 0",
       params(8, pairs({0, 1, 0, 1}), r255, {1, 2}),
       {5, 9},
       {0.7f, 0.5f},
       std::vector<float>{7}},
      {"Range clamps the decoded value",
       with(params(8, pairs({0, 1}), pairs({0, 0.5f}), {2}), {}, pairs({0, 1})),
       {0, 255},
       {1.0f},
       std::vector<float>{0.5f}},
      {"input outside Domain clamps",
       params(8, pairs({0, 1}), pairs({0, 1}), {2}),
       {0x00, 0xFF},
       {-4.0f},
       std::vector<float>{0}},
      {"NaN input takes Domain end",
       params(8, pairs({0, 1}), pairs({0, 1}), {2}),
       {0x00, 0xFF},
       {std::numeric_limits<float>::quiet_NaN()},
       std::vector<float>{1}},
      {"no input axis: the single point",
       params(8, {}, r255, {}),
       {42},
       {},
       std::vector<float>{42}},
      {"a zero Size holds no samples",
       params(8, pairs({0, 1, 0, 1}), r255, {0, 2}),
       {1, 2, 3},
       {0.0f, 0.0f},
       std::nullopt},
      {"huge grid, tiny data",
       params(8, pairs({0, 1, 0, 1, 0, 1}), r255, {4294967295u, 4294967295u, 4294967295u}),
       {1},
       {0.5f, 0.5f, 0.5f},
       std::nullopt},
      {"huge grid, tiny data, origin",
       params(8, pairs({0, 1, 0, 1, 0, 1}), r255, {4294967295u, 4294967295u, 4294967295u}),
       {1},
       {0.0f, 0.0f, 0.0f},
       std::vector<float>{1}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto f = make(r.p, r.data);
    // Rows that expect no value must still load; only the evaluation may fail.
    ASSERT_TRUE(f);
    EXPECT_TRUE(values_match(f->eval(r.input), r.want, 1e-5f));
  }
}

TEST(Type0, GridOrderFirstInputFastest) {
  // Samples in stream order belong to (0,0), (1,0), (0,1), (1,1).
  auto f = make(params(8, pairs({0, 1, 0, 1}), pairs({0, 255}), {2, 2}), {10, 20, 30, 40});
  ASSERT_TRUE(f);
  // Point (i, j) is sample i + 2j: a step in the first input moves one sample on, a step in the
  // second moves a whole row of two.
  EXPECT_TRUE(values_match(f->eval({0, 0}), std::vector<float>{10}));
  EXPECT_TRUE(values_match(f->eval({1, 0}), std::vector<float>{20}));
  EXPECT_TRUE(values_match(f->eval({0, 1}), std::vector<float>{30}));
  EXPECT_TRUE(values_match(f->eval({1, 1}), std::vector<float>{40}));
}

TEST(Type0, BilinearBlendsDimensionZeroLast) {
  // The corners do not lie on a plane, so the product of the two weights matters: with 300 in
  // place of 255 the surface would be flat and give 170 at (0.3, 0.7), not 160.55.
  const Bytes data{0, 100, 200, 255};
  auto f = make(params(8, pairs({0, 1, 0, 1}), pairs({0, 255}), {2, 2}), data);
  ASSERT_TRUE(f);
  // Bilinear weights at (0.3, 0.7): 0.21 × 0 + 0.09 × 100 + 0.49 × 200 + 0.21 × 255.
  EXPECT_TRUE(values_match(f->eval({0.3f, 0.7f}), std::vector<float>{160.55f}, 1e-3f));
  // On an edge only that edge's two samples count: 0.4 of the way from 100 to 255.
  EXPECT_TRUE(values_match(f->eval({1.0f, 0.4f}), std::vector<float>{162.0f}, 1e-3f));
}

TEST(Type0, MultilinearIsExactOnAffineData) {
  // Size [2 3 2 2], two outputs: g = 10i + 20j + 30k + 5l and 120 − g.
  const Sizes size{2, 3, 2, 2};
  // The first input runs in the innermost loop to match the stream order, and the two outputs of a
  // point are pushed together. The largest g is 10 + 40 + 30 + 5 = 85, so both g and 120 - g fit a
  // byte.
  Bytes data;
  for (unsigned l = 0; l < 2; ++l)
    for (unsigned k = 0; k < 2; ++k)
      for (unsigned j = 0; j < 3; ++j)
        for (unsigned i = 0; i < 2; ++i) {
          const unsigned g = 10 * i + 20 * j + 30 * k + 5 * l;
          data.push_back(static_cast<std::uint8_t>(g));
          data.push_back(static_cast<std::uint8_t>(120 - g));
        }
  auto f = make(params(8, pairs({0, 1, 0, 1, 0, 1, 0, 1}), pairs({0, 255, 0, 255}), size), data);
  ASSERT_TRUE(f);
  // The second axis has three points, so its input is doubled by the default Encode: 0.7 becomes
  // coordinate 1.4 and adds 28 to g. The other inputs are their own coordinates.
  struct Row {
    Values in;
    float g;
  } rows[] = {
      {{0.3f, 0.7f, 0.6f, 0.5f}, 3 + 28 + 18 + 2.5f},
      {{1, 1, 1, 1}, 10 + 40 + 30 + 5},
      {{0, 0.5f, 0, 0}, 20},
      {{0.25f, 0.25f, 0.25f, 0.25f}, 2.5f + 10 + 7.5f + 1.25f},
  };
  for (const auto& r : rows)
    EXPECT_TRUE(values_match(f->eval(r.in), std::vector<float>{r.g, 120 - r.g}, 1e-4f)) << r.g;
}

TEST(Type0, WidenedTableMatchesGenericLookupExactly) {
  // Two inputs of 3 and 4 points, three 12-bit outputs.
  Bytes data;
  // The grid needs 3 × 4 × 3 = 36 samples, and each round packs two of them into three bytes. For
  // k = 1 the pair 0x3D1 and 0xA9E becomes 3D 1A 9E.
  for (unsigned k = 0; k < 3 * 4 * 3 / 2; ++k) {
    const unsigned a = (k * 977u) & 0xFFFu, b = (k * 2713u + 5u) & 0xFFFu;
    data.push_back(static_cast<std::uint8_t>(a >> 4));
    data.push_back(static_cast<std::uint8_t>(((a & 0xFu) << 4) | (b >> 8)));
    data.push_back(static_cast<std::uint8_t>(b & 0xFFu));
  }
  auto fast =
      Type0::from_params(params(12, pairs({0, 1, -2, 2}), pairs({0, 1, 0, 1, 0, 1}), {3, 4}), data);
  ASSERT_TRUE(fast);
  // With no widened table both sides of the comparison would take the same path and the test would
  // show nothing.
  ASSERT_FALSE(fast->widened.empty());
  Type0 generic = *fast;
  // An empty widened table sends eval to the generic lookup, while the samples and parameters stay
  // equal to those of fast.
  generic.widened.clear();
  // Both steps are exact in binary, so the loops hit the grid lines and end points exactly, and
  // they run past the Domain on either side.
  for (float x = -0.25f; x <= 1.25f; x += 0.0625f)
    for (float y = -2.5f; y <= 2.5f; y += 0.3125f) {
      const auto a = fast->eval({x, y}), b = generic.eval({x, y});
      ASSERT_TRUE(a && b);
      ASSERT_EQ(a->size(), b->size());
      for (std::size_t i = 0; i < a->size(); ++i) EXPECT_EQ((*a)[i], (*b)[i]) << x << " " << y;
    }
  // A short stream is not widened: its missing points must stay missing.
  auto short_table =
      Type0::from_params(params(8, pairs({0, 2}), pairs({0, 255}), {3}), Bytes{0, 128});
  ASSERT_TRUE(short_table);
  EXPECT_TRUE(short_table->widened.empty());
}

TEST(Type0, BatchedEvaluationMatchesEvalBitForBit) {
  // Samples of a 4 × 3 grid with two 16-bit outputs, varied enough that any
  // change of blend order shows in the low bits.
  Bytes grid;
  // Twenty-four samples, high byte first as the format stores them: k = 1 gives 41480, written A2
  // 08.
  for (unsigned k = 0; k < 4 * 3 * 2; ++k) {
    const unsigned v = (k * 40503u + 977u) & 0xFFFFu;
    grid.push_back(static_cast<std::uint8_t>(v >> 8));
    grid.push_back(static_cast<std::uint8_t>(v & 0xFFu));
  }
  const Pairs range = pairs({0, 1, -1, 1});
  struct Case {
    const char* name;
    Type0Params p;
    Bytes data;
  } cases[] = {
      {"two inputs", params(16, pairs({0, 1, -2, 2}), range, {4, 3}), grid},
      {"inverted domain, encode and decode",
       with(params(16, pairs({1, 0, 2, -2}), range, {4, 3}), pairs({3, 0, 0.5f, 1.5f}),
            pairs({1, 0, 0.25f, -0.5f})),
       grid},
      {"domain widths not powers of two", params(16, pairs({0, 3, -1.5f, 1.5f}), range, {4, 3}),
       grid},
      {"one input", params(8, pairs({-1, 1}), pairs({0, 1, 0, 1, 0, 1}), {5}),
       Bytes{0, 9, 200, 255, 3, 77, 128, 128, 1, 30, 60, 90, 250, 0, 13}},
      {"2 × 2 grid, four outputs, decoded past the range",
       with(params(8, pairs({0, 1, 0, 1}), pairs({0, 1, 0, 1, 0, 1, 0, 1}), {2, 2}), {},
            pairs({-0.5f, 1.5f, 0, 1, 1, 0, 0, 1})),
       Bytes{0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 64}},
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = Type0::from_params(c.p, c.data);
    // The order matters: f is tested before it is dereferenced, and the counts below are read only
    // from a function that loaded with its widened table.
    ASSERT_TRUE(f && !f->widened.empty());
    const std::size_t n_in = f->size.size(), n_out = f->range.size();
    // Points by x within y and then in rows of one y, as lattices hand them
    // in (a row's y encoded once, its blends kept).
    const float xs[] = {-3.0f, -1.0f, -0.3f, 0.0f, 0.125f, 0.37f, 0.5f, 0.999f, 1.0f, 1.7f, nan};
    const float ys[] = {-2.5f, -1.1f, 0.0f, 0.3f, 1.95f, 2.0f, nan};
    std::vector<float> inputs;
    // Here y changes at every point, so anything kept for a row of equal y has to be dropped each
    // time. With one input the inner loop just repeats the same x.
    for (float x : xs)
      for (float y : ys) {
        inputs.push_back(x);
        if (n_in == 2) inputs.push_back(y);
      }
    // Within a row, x jumps back and forth between cells and repeats 0.35, so the cell has to be
    // found again without relying on rising x.
    for (float y : ys)
      for (float x : {0.9f, 0.1f, 0.6f, 0.35f, 0.35f, 0.8f, 1.0f, 0.0f, 0.3f, 0.7f, nan}) {
        inputs.push_back(x);
        if (n_in == 2) inputs.push_back(y);
      }
    // Dense rows, as lattices hand them in: runs of points in one grid cell
    // (taken four at a time), points on grid lines and outside the domain.
    const Pair x_domain = (*c.p.domain)[0];
    for (float y : ys)
      for (int i = -5; i <= 58; ++i) {
        // i = 0 and i = 53 fall on the two ends of the Domain, with five points beyond each. For
        // the inverted Domain [1 0] the width is negative and the row runs downwards.
        inputs.push_back(x_domain.min + float(i) / 53.0f * (x_domain.max - x_domain.min));
        if (n_in == 2) inputs.push_back(y);
      }
    const std::size_t count = inputs.size() / n_in;
    // The value -7 lies outside the Range of every case, so an output left unwritten cannot match
    // eval by chance.
    std::vector<float> out(count * n_out, -7.0f);
    std::vector<std::uint8_t> ok(count, 9);
    ASSERT_TRUE(f->eval_many(inputs, n_in, out, n_out, ok));
    for (std::size_t k = 0; k < count; ++k) {
      const auto want = f->eval(Values(std::span<const float>(inputs).subspan(k * n_in, n_in)));
      // Success is reported per point in ok and must agree with eval in both directions. Outputs
      // are compared only where eval has a value.
      ASSERT_EQ(ok[k] != 0, want.has_value()) << k;
      if (!want) continue;
      // Comparing bit patterns allows no tolerance and also tells -0 from 0, which a float
      // comparison would not.
      for (std::size_t j = 0; j < n_out; ++j)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(out[k * n_out + j]),
                  std::bit_cast<std::uint32_t>((*want)[j]))
            << "point " << k << " output " << j;
    }
  }
  // Functions without the batched road say so and write nothing.
  auto two = Type0::from_params(params(16, pairs({0, 1, -2, 2}), range, {4, 3}), grid);
  // Size asks for three samples and the stream has two, so this table is not widened.
  auto short_table =
      Type0::from_params(params(8, pairs({0, 2}), pairs({0, 255}), {3}), Bytes{0, 128});
  // Decode has one pair for two outputs. The function still loads, and eval returns just the first
  // output.
  auto short_decode = Type0::from_params(
      with(params(8, pairs({0, 1}), pairs({0, 1, 0, 1}), {2}), {}, pairs({0, 1})),
      Bytes{0, 0, 255, 255});
  ASSERT_TRUE(two && short_table && short_decode);
  std::vector<float> in{0.5f, 0.5f}, out(4, -7.0f);
  std::vector<std::uint8_t> ok(1, 9);
  EXPECT_FALSE(two->eval_many(in, 1, out, 2, std::span(ok)));  // inputs per point
  EXPECT_FALSE(two->eval_many(in, 2, out, 3, std::span(ok)));  // outputs per point
  EXPECT_FALSE(short_table->eval_many(in, 1, out, 1, std::span(ok)));
  EXPECT_FALSE(short_decode->eval_many(in, 1, out, 2, std::span(ok)));
  EXPECT_EQ(ok[0], 9);
  EXPECT_EQ(out[0], -7.0f);
}

TEST(Type0, SampleCountMismatch) {
  {
    // One sample short of Size [3]: the last point is missing.
    CaptureSink sink;
    auto f = make(params(8, pairs({0, 2}), pairs({0, 255}), {3}), Bytes{0, 128});
    ASSERT_TRUE(f);
    EXPECT_TRUE(sink.contains(Level::Warn, kSampleCountMsg));
    // Domain [0 2] on three points makes the input its own coordinate, so 0.5 is halfway between 0
    // and 128.
    EXPECT_TRUE(values_match(f->eval({0.5f}), std::vector<float>{64}));   // between 0 and 1
    // The missing point 2 would carry no weight here, so it must not make the result fail.
    EXPECT_TRUE(values_match(f->eval({1.0f}), std::vector<float>{128}));  // exactly on point 1
    EXPECT_TRUE(values_match(f->eval({1.5f}), std::nullopt));             // needs point 2
    EXPECT_TRUE(values_match(f->eval({2.0f}), std::nullopt));
  }
  {
    // Extra samples are ignored.
    CaptureSink sink;
    auto f = make(params(8, pairs({0, 1}), pairs({0, 255}), {2}), {1, 2, 3, 4});
    ASSERT_TRUE(f);
    EXPECT_TRUE(sink.contains(Level::Warn, kSampleCountMsg));
    // The last grid point is still the second sample; the spare 3 and 4 do not stretch the grid.
    EXPECT_TRUE(values_match(f->eval({1.0f}), std::vector<float>{2}));
  }
}

TEST(Type0, WrongInputCountAndShortDecode) {
  auto f = make(params(8, pairs({0, 1}), pairs({0, 1, 0, 1}), {2}), {0, 0, 255, 255});
  ASSERT_TRUE(f);
  {
    CaptureSink sink;
    EXPECT_FALSE(f->eval({0.5f, 0.5f}));
    EXPECT_TRUE(sink.contains(Level::Warn, "wrong number of arguments for sampled function"));
  }
  auto g = make(with(params(8, pairs({0, 1}), pairs({0, 1, 0, 1}), {2}), {}, pairs({0, 1})),
                {0, 0, 255, 255});
  ASSERT_TRUE(g);
  // Created after loading, so the warning found below comes from the evaluation.
  CaptureSink sink;
  // The result is cut to the outputs that Decode covers: one value, although Range has two pairs.
  EXPECT_TRUE(values_match(g->eval({1.0f}), std::vector<float>{1}));
  EXPECT_TRUE(
      sink.contains(Level::Warn, "the range of the function didn't match the output arguments"));
}

}  // namespace
}  // namespace pdf_interpret::function::type0
