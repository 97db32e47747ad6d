/*
 * Checks the arithmetic decoder and the two decoders layered on it, from raw registers up to whole
 * values. The lower tests feed bytes to ArithmeticDecoder, either written by hand or made by the
 * test encoder, and compare registers, context states and decisions. The upper tests swap in
 * Script, which hands out chosen bits and notes which context each was asked for, so integer and
 * symbol-ID decoding are tested without any coded data. The random inputs use fixed seeds, so a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "sokel-jbig2/arithmetic_decoder.hpp"
#include "sokel-jbig2/integer_decoder.hpp"
#include "sokel-jbig2/symbol_id_decoder.hpp"
#include "test_util.hpp"

namespace {

using tarnwick_jbig2::ArithmeticDecoder;
using tarnwick_jbig2::ContextState;
using tarnwick_jbig2::QE_TABLE;

TEST(Jbig2Arithmetic, InitialRegisters) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::uint32_t c, bp, ct;
  };
  // CT is 8 - 7 = 1 after an ordinary byte and 7 - 7 = 0 after a byte that follows 0xFF, which
  // brings only seven bits. 0x8F is the last value taken in after 0xFF (BP 1); 0x90 makes a
  // marker, and BP stays on the 0xFF. C holds complemented data: 0x12 0x34 gives 0xEDCB00 << 7 =
  // 0x76E58000. The 0xFF 0x8F difference is negative and wraps modulo 2^32.
  const Case cases[] = {
      {"empty", {}, 0, 0, 1},
      {"one byte 0x00", {0x00}, 0xFFu << 23, 1, 1},
      {"marker at the start", {0xFF, 0x90}, 0, 0, 1},
      {"0xFF 0x8F", {0xFF, 0x8F}, (0xFE00u - 0x8Fu * 512) << 7, 1, 0},
      {"0xFF 0x7F", {0xFF, 0x7F}, 0, 1, 0},
      {"lone 0xFF", {0xFF}, 0, 0, 1},
      {"two bytes", {0x12, 0x34}, ((0x12u ^ 0xFF) << 16 | (0xFF00u - (0x34u << 8))) << 7, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArithmeticDecoder d(c.data);
    EXPECT_EQ(d.c(), c.c);
    EXPECT_EQ(d.a(), 0x8000u);
    EXPECT_EQ(d.bp(), c.bp);
    EXPECT_EQ(d.ct(), c.ct);
  }
}

TEST(Jbig2Arithmetic, PastTheEndAndStateTransitions) {
  // Empty data: the first decision from a fresh context is the LPS (MPS flips, state 1).
  ArithmeticDecoder d(std::span<const std::uint8_t>{});
  ContextState cx;
  EXPECT_EQ(d.decode_bit(cx), 1u);
  EXPECT_EQ(cx.i, 1u);
  EXPECT_EQ(cx.mps, 1u);
  // Decoding past the end must neither move BP nor push the state index beyond 46, the last row of
  // the probability table.
  for (int i = 0; i < 10000; ++i) d.decode_bit(cx);
  EXPECT_EQ(d.bp(), 0u);
  EXPECT_LE(cx.i, 46u);

  // A marker inside the data stops byte intake where it stands.
  const std::uint8_t marked[] = {0x00, 0x12, 0xFF, 0xAC, 0x55};
  ArithmeticDecoder m(marked);
  ContextState c2;
  for (int i = 0; i < 1000; ++i) m.decode_bit(c2);
  EXPECT_EQ(m.bp(), 2u);

  // A stuffed 0xFF 0x7F is taken in, so intake goes on to the end of the data.
  const std::uint8_t stuffed[] = {0x00, 0xFF, 0x7F};
  ArithmeticDecoder s(stuffed);
  ContextState c3;
  for (int i = 0; i < 1000; ++i) s.decode_bit(c3);
  EXPECT_EQ(s.bp(), 3u);
}

TEST(Jbig2Arithmetic, RoundTripsEncodedDecisions) {
  for (double p : {0.5, 0.9, 0.99, 0.02}) {
    SCOPED_TRACE(p);
    std::mt19937 rng(7);
    std::bernoulli_distribution bit(p);
    std::vector<std::uint32_t> bits(20000);
    std::vector<std::uint32_t> ctx(bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
      bits[i] = bit(rng);
      ctx[i] = static_cast<std::uint32_t>(rng() % 5);
    }
    // Encoder and decoder adapt separate copies of the five contexts. They stay in step only
    // because both follow the same ctx sequence from fresh states.
    std::vector<ContextState> enc(5), dec(5);
    jbig2_test::Encoder e;
    for (std::size_t i = 0; i < bits.size(); ++i) e.encode(bits[i], enc[ctx[i]]);
    const auto data = e.finish();
    ArithmeticDecoder d(data);
    // Mismatches are counted, not asserted singly, because one wrong decision can upset all that
    // follow.
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < bits.size(); ++i)
      mismatches += d.decode_bit(dec[ctx[i]]) != bits[i];
    EXPECT_EQ(mismatches, 0u);
  }
}

// Runs of more probable symbols taken at once give the decisions, contexts and registers of
// deciding them one at a time, wherever a run stops short.
TEST(Jbig2Arithmetic, MpsRunsMatchSingleDecisions) {
  for (double p : {0.0001, 0.001, 0.05, 0.5}) {
    SCOPED_TRACE(p);
    std::mt19937 rng(11);
    std::bernoulli_distribution bit(p);
    std::vector<std::uint32_t> bits(200000);
    for (auto& b : bits) b = bit(rng);
    ContextState enc;
    jbig2_test::Encoder e;
    for (std::uint32_t b : bits) e.encode(b, enc);
    const auto data = e.finish();
    ArithmeticDecoder one(data), runs(data);
    ContextState cx_one, cx_runs;
    std::size_t i = 0, partial = 0;
    while (i < bits.size()) {
      // Short runs, and runs that only A can stop.
      const std::size_t want = rng() % 2 ? 1 + rng() % 64 : bits.size();
      // n is at least 1 and never passes the end, so a run of 0 counts as stopped short and the
      // loop still moves on by one decision.
      const auto n = static_cast<std::uint32_t>(std::min(want, bits.size() - i));
      const std::uint32_t taken = runs.take_mps_run(cx_runs, n);
      for (std::uint32_t k = 0; k < taken; ++k, ++i) {
        // One MPS value stands for the whole run, though read after it, because only an LPS can
        // flip it.
        ASSERT_EQ(one.decode_bit(cx_one), cx_runs.mps) << i;
        ASSERT_EQ(bits[i], cx_runs.mps) << i;
      }
      ASSERT_EQ(one.a(), runs.a()) << i;
      ASSERT_EQ(cx_one.i, cx_runs.i) << i;
      if (taken == n) continue;
      // The run stopped before decision i, which may be either symbol; both decoders take it
      // singly and are level again.
      ++partial;
      ASSERT_EQ(runs.decode_bit(cx_runs), bits[i]) << i;
      ASSERT_EQ(one.decode_bit(cx_one), bits[i]) << i;
      ++i;
    }
    // Guards the test itself: without a short stop, the path above would go unchecked.
    EXPECT_GT(partial, 0u);
    EXPECT_EQ(one.c(), runs.c());
    EXPECT_EQ(one.bp(), runs.bp());
    EXPECT_EQ(one.ct(), runs.ct());
  }
}

// Scripted decisions, recording the contexts asked for.
struct Script {
  explicit Script(std::vector<std::uint32_t> b) : bits(std::move(b)) {}
  std::vector<std::uint32_t> bits;
  std::size_t next = 0;
  std::vector<const ContextState*> used;
  // Past the script it returns 0 without moving next, so next counts scripted bits used while used
  // counts every call.
  std::uint32_t decode_bit(ContextState& cx) {
    used.push_back(&cx);
    return next < bits.size() ? bits[next++] : 0;
  }
};

std::vector<std::uint32_t> ones(std::size_t n) { return std::vector<std::uint32_t>(n, 1); }
std::vector<std::uint32_t> cat(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Most significant bit first, as the decoders read them: value_bits(5, 3) is 1, 0, 1.
std::vector<std::uint32_t> value_bits(std::uint32_t v, unsigned n) {
  std::vector<std::uint32_t> out;
  for (unsigned i = n; i-- > 0;) out.push_back((v >> i) & 1);
  return out;
}

TEST(Jbig2Arithmetic, IntegerDecoding) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> bits;
    std::optional<std::int32_t> want;
  };
  // Each script is a sign bit, a prefix choosing the field width and offset, then the field.
  // Prefix 11110 means 12 bits plus 340; 11111 means 32 bits plus 4436, so all ones gives 2^32 - 1
  // + 4436, which wraps to 4435. A negative zero is OOB, even when the zero comes from wrapping.
  const Case cases[] = {
      {"3", {0, 0, 1, 1}, 3},
      {"OOB", {1, 0, 0, 0}, std::nullopt},
      {"zero", {0, 0, 0, 0}, 0},
      {"-4", {1, 1, 0, 0, 0, 0, 0}, -4},
      {"340", cat({0, 1, 1, 1, 1, 0}, value_bits(0, 12)), 340},
      {"-340", cat({1, 1, 1, 1, 1, 0}, value_bits(0, 12)), -340},
      {"wraps to 4435", cat({0, 1, 1, 1, 1, 1}, ones(32)), 4435},
      {"wraps to OOB", cat({1, 1, 1, 1, 1, 1}, value_bits(0u - 4436u, 32)), std::nullopt},
      {"2^31 reads negative", cat({0, 1, 1, 1, 1, 1}, value_bits(0x80000000u - 4436u, 32)),
       INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tarnwick_jbig2::IntegerDecoder dec;
    Script s(c.bits);
    EXPECT_EQ(dec.decode(s), c.want);
    EXPECT_EQ(s.next, c.bits.size());
  }

  // PREV after eight ones is 511; a following 0 gives 510. Contexts are entries of the list.
  tarnwick_jbig2::IntegerDecoder dec;
  Script s(cat({1, 1, 1, 1, 1, 1}, cat(ones(2), value_bits(0, 30))));
  dec.decode(s);
  const ContextState* base = dec.contexts().data();
  EXPECT_EQ(s.used[0] - base, 1);
  // PREV keeps nine bits once it has them: 511 << 1 is 1022, whose low nine bits are 510, so the
  // index stays below 512.
  EXPECT_EQ(s.used[8] - base, 511);
  EXPECT_EQ(s.used[9] - base, 510);
  // The next integer starts at context 1 again.
  Script again({0, 0, 0, 0});
  dec.decode(again);
  EXPECT_EQ(again.used[0] - base, 1);
}

TEST(Jbig2Arithmetic, SymbolIdDecoding) {
  // With length 0 the loop never runs, and PREV 1 minus 2^0 gives ID 0 without reading a bit.
  tarnwick_jbig2::SymbolIdDecoder none(0);
  Script empty({1, 1});
  EXPECT_EQ(none.decode(empty), 0u);
  EXPECT_EQ(empty.next, 0u);

  // PREV goes 1, 3, 6, 13 for bits 1, 0, 1, and 13 - 8 = 5. The value before each bit is its
  // context, so the last one, 13, is never used as an index into the eight entries.
  tarnwick_jbig2::SymbolIdDecoder three(3);
  Script s({1, 0, 1});
  EXPECT_EQ(three.decode(s), 5u);
  const ContextState* base = three.contexts().data();
  ASSERT_EQ(s.used.size(), 3u);
  EXPECT_EQ(s.used[0] - base, 1);
  EXPECT_EQ(s.used[1] - base, 3);
  EXPECT_EQ(s.used[2] - base, 6);
}

}  // namespace
