#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pdf-syntax/filter/flate.hpp"
#include "support/log.hpp"

namespace pdf_syntax::filter {
namespace {

using Bytes = std::vector<uint8_t>;
using support::log::CaptureSink;
using support::log::Level;

constexpr const char* kBroken = "flate stream is broken, decoding with fallback";

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes sample(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>("flate sample text "[i % 18] + i / 977);
  return b;
}

Bytes deflate_bytes(const Bytes& in, int window_bits, int level = 6) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&zs, in.size()));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// LSB-first bit stream as deflate stores it; Huffman codes go in first bit first.
struct DeflateWriter {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  void put(uint32_t v, int n) {  // n bits of a value, least significant first
    for (int i = 0; i < n; ++i) bit(v >> i & 1);
  }
  void code(uint32_t c, int len) {  // a Huffman code, most significant first
    for (int i = len - 1; i >= 0; --i) bit(c >> i & 1);
  }
  void bit(uint32_t b) {
    acc |= b << bits;
    if (++bits == 8) flush_byte();
  }
  void flush_byte() {
    out.push_back(static_cast<uint8_t>(acc));
    acc = 0;
    bits = 0;
  }
  void align() {
    if (bits) flush_byte();
  }
  Bytes finish() {
    align();
    return out;
  }
  // Fixed literal/length code of `sym`.
  void fixed(int sym) {
    if (sym < 144)
      code(0x30 + sym, 8);
    else if (sym < 256)
      code(0x190 + sym - 144, 9);
    else if (sym < 280)
      code(sym - 256, 7);
    else
      code(0xC0 + sym - 280, 8);
  }
};

// Canonical codes for a list of lengths, as deflate assigns them.
std::vector<uint32_t> canonical(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (int len = 1; len <= 15; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == len) codes[s] = code++;
    code <<= 1;
  }
  return codes;
}

// Header of a dynamic block; every code-length symbol gets a 5-bit code and each
// length is written literally.
void dynamic_header(DeflateWriter& w, bool final, const std::vector<uint8_t>& lit,
                    const std::vector<uint8_t>& dist) {
  w.put(final ? 1 : 0, 1);
  w.put(2, 2);
  w.put(static_cast<uint32_t>(lit.size() - 257), 5);
  w.put(static_cast<uint32_t>(dist.size() - 1), 5);
  w.put(19 - 4, 4);
  for (int i = 0; i < 19; ++i) w.put(5, 3);
  // All 19 symbols have length 5: symbol s gets code s.
  for (uint8_t l : lit) w.code(l, 5);
  for (uint8_t l : dist) w.code(l, 5);
}

TEST(FilterFlate, ZlibAttempts) {
  const Bytes data = sample(50000);
  const Bytes z = deflate_bytes(data, 15);
  const Bytes raw = deflate_bytes(data, -15);
  Bytes garbage_after = z;
  garbage_after.insert(garbage_after.end(), {'j', 'u', 'n', 'k'});
  const Bytes truncated(z.begin(), z.begin() + z.size() / 2);

  CaptureSink sink;
  EXPECT_EQ(flate::decode(z, {}), data);
  EXPECT_EQ(flate::decode(raw, {}), data);
  EXPECT_EQ(flate::decode(garbage_after, {}), data);
  EXPECT_EQ(flate::decode(Bytes{}, {}), Bytes{});
  auto partial = flate::decode(truncated, {});
  ASSERT_TRUE(partial);
  EXPECT_GT(partial->size(), 0u);
  EXPECT_LT(partial->size(), data.size());
  EXPECT_TRUE(std::equal(partial->begin(), partial->end(), data.begin()));
  EXPECT_TRUE(sink.records().empty()) << sink.messages().front();
}

// Only a zlib stream that ends cleanly within the limit is read in place;
// everything the general decoding repairs or caps gets no value.
TEST(FilterFlate, CompleteInflationTakesOnlyCleanStreams) {
  const Bytes data = sample(3 << 19);  // past the first scratch buffer
  const Bytes z = deflate_bytes(data, 15);
  Bytes bad_sum = z, after = z;
  bad_sum.back() ^= 0xFF;
  after.insert(after.end(), {'j', 'u', 'n', 'k'});
  struct Case {
    const char* what;
    Bytes in;
    size_t limit;
    bool read;
  } cases[] = {
      {"clean", z, data.size() * 2, true},
      {"exactly at the limit", z, data.size(), true},
      {"bytes after the end", after, data.size(), true},
      {"empty output", deflate_bytes({}, 15), 10, true},
      {"one byte over the limit", z, data.size() - 1, false},
      {"bad checksum", bad_sum, data.size(), false},
      {"truncated", Bytes(z.begin(), z.begin() + z.size() / 2), data.size(), false},
      {"raw deflate", deflate_bytes(data, -15), data.size(), false},
      {"not deflate", text("0 0 m"), 100, false},
  };
  // The same outcome with room of the caller's: none, too short, exact, and
  // past the limit; output that fits lands in the room.
  Bytes room(data.size() * 2 + 1);
  for (const Case& c : cases) {
    for (size_t size : {size_t{0}, data.size() - 1, data.size(), room.size()}) {
      const std::span<uint8_t> r(room.data(), size);
      auto got = flate::inflate_complete(c.in, c.limit, r);
      ASSERT_EQ(got.has_value(), c.read) << c.what << " room " << size;
      if (!got) continue;
      const Bytes& want = c.in.size() < 20 ? Bytes{} : data;
      EXPECT_TRUE(std::equal(got->begin(), got->end(), want.begin(), want.end()))
          << c.what << " room " << size;
      const bool fits = size > 0 && want.size() <= std::min(size, c.limit - 1);
      EXPECT_EQ(got->data() == room.data(), fits) << c.what << " room " << size;
    }
  }
}

TEST(FilterFlate, BadChecksumKeepsZlibOutputWithoutSecondInflation) {
  // The fallback never reads the trailer, so its result is zlib's bytes: those
  // are kept and the data is not inflated a second time.
  const Bytes data = sample(50000);
  Bytes z = deflate_bytes(data, 15);
  z.back() ^= 0xFF;
  CaptureSink sink;
  EXPECT_EQ(flate::decode(z, {}), data);
  EXPECT_TRUE(sink.contains(Level::Warn, kBroken));
  EXPECT_FALSE(flate::inflate(z)) << "the zlib attempts alone still fail";
}

TEST(FilterFlate, DamagedDataKeepsWhatDecodedBefore) {
  // Stored block "Hello, ", then a block of the reserved type 3.
  DeflateWriter w;
  w.put(0, 1);
  w.put(0, 2);
  w.align();
  w.put(7, 16);
  w.put(0xFFFF ^ 7, 16);
  for (char c : std::string("Hello, ")) w.put(static_cast<uint8_t>(c), 8);
  w.put(1, 1);
  w.put(3, 2);
  CaptureSink sink;
  EXPECT_EQ(flate::decode(w.finish(), {}), text("Hello, "));
  EXPECT_TRUE(sink.contains(Level::Warn, kBroken));
  EXPECT_TRUE(sink.contains(Level::Warn, "unknown block type in flate stream"));
}

TEST(FilterFlate, ZlibAttemptStopsAtItsCap) {
  const Bytes zeros(flate::kMaxOutput + 5000, 0);
  const Bytes z = deflate_bytes(zeros, 15, 1);
  auto out = flate::decode(z, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), flate::kMaxOutput);
}

TEST(FilterFlate, OutputKeptAcrossScratchGrowthAndRelease) {
  // The first scratch buffer is 1 MiB: bytes inflated into it must survive the
  // move into a grown one, and a buffer released past the kept size must give
  // way to a fresh first one.
  const Bytes big = sample(3 << 19), small = sample(4000);
  const Bytes zbig = deflate_bytes(big, 15), zsmall = deflate_bytes(small, 15);
  const Bytes zeros = deflate_bytes(Bytes((32 << 20) + 1, 0), 15, 1);  // past the 32 MiB kept
  EXPECT_EQ(flate::decode(zsmall, {}), small);
  EXPECT_EQ(flate::decode(zbig, {}), big);
  EXPECT_EQ(flate::decode(zsmall, {}), small);
  EXPECT_EQ(flate::decode(zeros, {})->size(), (32u << 20) + 1);
  EXPECT_EQ(flate::decode(zsmall, {}), small);
  EXPECT_EQ(flate::decode(zbig, {}), big);
}

// An expected size only says where the bytes first go: whether the stream
// inflates to less, exactly that or more (past the first scratch buffer),
// stops at the cap, or fails its checksum, the result is the one without it.
TEST(FilterFlate, ExpectedSizeGivesTheSameBytes) {
  const Bytes data = sample(3 << 19);
  const Bytes z = deflate_bytes(data, 15);
  Bytes bad_sum = z;
  bad_sum.back() ^= 0xFF;
  Bytes garbage_after = z;
  garbage_after.insert(garbage_after.end(), {'j', 'u', 'n', 'k'});
  const Bytes truncated(z.begin(), z.begin() + z.size() / 2);
  const Bytes inputs[] = {z, bad_sum, garbage_after, truncated, deflate_bytes(data, -15)};
  const size_t n = data.size();
  const size_t expected[] = {1, 1000, n / 2, n - 1, n, n + 1, 2 * n, size_t{1} << 40};
  for (size_t cap : {size_t{0}, n / 3, n + 1}) {
    for (size_t i = 0; i < std::size(inputs); ++i) {
      LzwFlateParams plain;
      bool plain_reached = false;
      plain.max_output = cap;
      plain.reached_max_output = &plain_reached;
      const auto want = flate::decode(inputs[i], plain);
      for (size_t e : expected) {
        LzwFlateParams p = plain;
        bool reached = false;
        p.reached_max_output = &reached;
        p.expected_output = e;
        EXPECT_EQ(flate::decode(inputs[i], p), want) << "input " << i << ", size " << e;
        EXPECT_EQ(reached, plain_reached) << "input " << i << ", size " << e << ", cap " << cap;
      }
    }
  }
}

TEST(FilterFlate, PredictorRunsAfterInflate) {
  LzwFlateParams p;
  p.predictor = 12;
  p.columns = 2;
  auto out = flate::decode(deflate_bytes({2, 1, 1, 2, 1, 1}, 15), p);
  EXPECT_EQ(out, (Bytes{1, 1, 2, 2}));
}

TEST(FilterFlateFallback, Table) {
  struct Case {
    const char* name;
    Bytes input;
    std::optional<Bytes> want;
    const char* warning;
  };
  std::vector<Case> cases;

  cases.push_back({"stored LEN 5 NLEN 0 warns and copies",
                   {0x01, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'},
                   text("hello"),
                   "bad uncompressed block length in flate stream"});
  cases.push_back({"stored block cut short copies what is there",
                   {0x01, 10, 0, 0xF5, 0xFF, 'a', 'b', 'c', 'd'},
                   text("abcd"),
                   nullptr});
  cases.push_back(
      {"stored header cut short", {0x01, 10, 0}, Bytes{}, "bad block header in flate stream"});
  cases.push_back({"block type 3", {0x07}, Bytes{}, "unknown block type in flate stream"});
  cases.push_back(
      {"zlib header skipped", {0x78, 0x9C, 0x01, 1, 0, 0xFE, 0xFF, 'z'}, text("z"), nullptr});
  {
    // A back-reference farther than the output copies nothing; decoding goes on.
    DeflateWriter w;
    w.put(1, 1);
    w.put(1, 2);
    w.fixed('a');
    w.fixed(257);  // length 3
    w.code(4, 5);  // distance 5..6
    w.put(0, 1);
    w.fixed('b');
    w.fixed(256);
    cases.push_back({"distance beyond output", w.finish(), text("ab"), nullptr});
  }
  {
    // Overlapping copy: 'a' then length 4 at distance 1.
    DeflateWriter w;
    w.put(1, 1);
    w.put(1, 2);
    w.fixed('a');
    w.fixed(258);
    w.code(0, 5);
    w.fixed(256);
    cases.push_back({"overlapping copy", w.finish(), text("aaaaa"), nullptr});
  }
  {
    // The fixed distance table has no code 30: decoding stops silently.
    DeflateWriter w;
    w.put(1, 1);
    w.put(1, 2);
    w.fixed('a');
    w.fixed(257);
    w.code(30, 5);
    w.fixed('b');
    w.fixed(256);
    cases.push_back({"fixed distance 30", w.finish(), text("a"), nullptr});
  }
  {
    // A dynamic table that does define distance code 30.
    std::vector<uint8_t> lit(257, 0), dist(31, 0);
    lit['A'] = 1;
    lit.push_back(2);  // 257
    lit[256] = 2;
    dist[0] = 1;
    dist[30] = 1;
    const auto lc = canonical(lit), dc = canonical(dist);
    DeflateWriter w;
    dynamic_header(w, true, lit, dist);
    w.code(lc['A'], 1);
    w.code(lc[257], 2);
    w.code(dc[30], 1);
    w.code(lc[256], 2);
    cases.push_back(
        {"dynamic distance 30", w.finish(), text("A"), "invalid distance code 30 in flate stream"});
  }
  {
    // End-of-block shorter than the longest literal: bytes already pulled into the
    // bit buffer must still be read as the next stored block's LEN and NLEN.
    std::vector<uint8_t> lit(257, 0), dist(1, 1);
    lit['A'] = 2;
    lit['B'] = 2;
    lit[256] = 2;
    lit['C'] = 3;
    lit['D'] = 3;
    const auto lc = canonical(lit);
    DeflateWriter w;
    dynamic_header(w, false, lit, dist);
    w.code(lc['A'], 2);
    w.code(lc['D'], 3);
    w.code(lc[256], 2);
    w.put(1, 1);
    w.put(0, 2);
    w.align();
    w.put(3, 16);
    w.put(0xFFFF ^ 3, 16);
    for (char c : std::string("xyz")) w.put(static_cast<uint8_t>(c), 8);
    cases.push_back({"dynamic then stored", w.finish(), text("ADxyz"), nullptr});
  }

  for (const auto& c : cases) {
    CaptureSink sink;
    EXPECT_EQ(flate::fallback::decode(c.input), c.want) << c.name;
    if (c.warning)
      EXPECT_TRUE(sink.contains(Level::Warn, c.warning)) << c.name;
    else
      EXPECT_TRUE(sink.records().empty()) << c.name;
  }
}

// One fixed block: 'a' then `copies` back-references of 258 bytes at distance 1.
Bytes long_run(size_t copies, bool final) {
  DeflateWriter w;
  w.put(final ? 1 : 0, 1);
  w.put(1, 2);
  w.fixed('a');
  for (size_t i = 0; i < copies; ++i) {
    w.fixed(285);
    w.code(0, 5);
  }
  w.fixed(256);
  if (!final) {  // an empty final stored block after it
    w.put(1, 1);
    w.put(0, 2);
    w.align();
    w.put(0, 16);
    w.put(0xFFFF, 16);
  }
  return w.finish();
}

TEST(FilterFlateFallback, CapIsCheckedInsideABlock) {
  const size_t under = (flate::fallback::kMaxOutput - 1) / 258;
  auto ok = flate::fallback::decode(long_run(under, true));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 1 + under * 258);

  // Passing the cap fails at once, also inside the final block.
  for (bool final : {true, false}) {
    CaptureSink sink;
    EXPECT_FALSE(flate::fallback::decode(long_run(under + 1, final))) << final;
    EXPECT_TRUE(
        sink.contains(Level::Warn, "fallback flate output exceeds 67108864 bytes, aborting"));
  }
}

}  // namespace
}  // namespace pdf_syntax::filter
