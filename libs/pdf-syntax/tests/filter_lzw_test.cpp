#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pdf-syntax/filter/lzw.hpp"
#include "support/log.hpp"

namespace pdf_syntax::filter {
namespace {

using Bytes = std::vector<uint8_t>;
using support::log::CaptureSink;
using support::log::Level;

// MSB-first packing of codes of varying widths.
struct CodeWriter {
  Bytes out;
  uint64_t acc = 0;
  int bits = 0;
  void put(uint32_t code, int width) {
    acc = acc << width | code;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  Bytes finish() {
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    bits = 0;
    return out;
  }
};

int width_for(size_t n, bool early) {
  const size_t e = early ? 1 : 0;
  return n + e < 512 ? 9 : n + e < 1024 ? 10 : n + e < 2048 ? 11 : 12;
}

// A plain LZW encoder that never clears, so the table fills up to 4096 entries and
// stays full; widths follow the decoder's table, which trails the encoder's by one.
Bytes lzw_encode(const Bytes& data, bool early) {
  CodeWriter w;
  w.put(256, 9);
  std::map<std::pair<int, uint8_t>, int> table;
  size_t next = 258;
  size_t emitted = 0;
  auto emit = [&](int code) {
    const size_t decoder_size = emitted == 0 ? 258 : std::min<size_t>(258 + emitted - 1, 4096);
    w.put(static_cast<uint32_t>(code), emitted == 0 ? 9 : width_for(decoder_size, early));
    ++emitted;
  };
  int cur = -1;
  for (uint8_t c : data) {
    if (cur < 0) {
      cur = c;
      continue;
    }
    auto it = table.find({cur, c});
    if (it != table.end()) {
      cur = it->second;
      continue;
    }
    emit(cur);
    if (next < 4096) table[{cur, c}] = static_cast<int>(next++);
    cur = c;
  }
  if (cur >= 0) emit(cur);
  emit(257);
  return w.finish();
}

Bytes pseudo_random_letters(size_t n) {
  uint32_t x = 2463534242u;
  Bytes out;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(static_cast<uint8_t>("abcdefgh"[x & 7]));
  }
  return out;
}

TEST(FilterLzw, Table) {
  struct Case {
    const char* name;
    Bytes input;
    bool early;
    std::optional<Bytes> want;
    const char* warning;  // expected warn text, or nullptr for none
  };
  const Case cases[] = {
      {"reference example",
       {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01},
       true,
       Bytes{0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x41, 0x2D, 0x2D, 0x2D, 0x42},
       nullptr},
      // 65 66 then data ends: no end code.
      {"missing end code",
       {0x20, 0x90, 0x80},
       true,
       Bytes{'A', 'B'},
       "premature EOF in LZW stream, EOD code missing"},
      {"empty", {}, true, Bytes{}, "premature EOF in LZW stream, EOD code missing"},
      // clear, 258: nothing to build 258 from.
      {"258 after clear",
       {0x80, 0x40, 0x80},
       true,
       std::nullopt,
       "LZW decode error: code 258 not found and prev is None"},
      // 'A', 300: far beyond the table.
      {"code beyond table",
       {0x20, 0xCB, 0x00},
       true,
       std::nullopt,
       "invalid LZW code: 300 (table size: 258)"},
      // 'A', 258 (KwKwK), 257.
      {"code equal to table size", {0x20, 0xC0, 0xA0, 0x20}, true, Bytes{'A', 'A', 'A'}, nullptr},
  };
  for (const auto& c : cases) {
    CaptureSink sink;
    LzwFlateParams p;
    p.early_change = c.early;
    EXPECT_EQ(lzw::decode(c.input, p), c.want) << c.name;
    if (c.warning)
      EXPECT_TRUE(sink.contains(Level::Warn, c.warning)) << c.name;
    else
      EXPECT_TRUE(sink.records().empty()) << c.name;
  }
}

TEST(FilterLzw, EarlyChangeRoundTripsThroughAFullTable) {
  // Long enough to widen through 10, 11 and 12 bits and to fill all 4096 entries.
  const Bytes data = pseudo_random_letters(40000);
  for (bool early : {true, false}) {
    const Bytes enc = lzw_encode(data, early);
    LzwFlateParams p;
    p.early_change = early;
    CaptureSink sink;
    EXPECT_EQ(lzw::decode(enc, p), data) << "early " << early;
    EXPECT_TRUE(sink.records().empty());
    // The other code-width rule misreads the stream from the first widening on.
    p.early_change = !early;
    auto wrong = lzw::decode(enc, p);
    EXPECT_NE(wrong, std::optional<Bytes>(data)) << "early " << early;
  }
}

TEST(FilterLzw, MatchesAnIndependentEncoder) {
  // Strip of an LZW TIFF (EarlyChange semantics): 12000 letters from the generator
  // above, written by Pillow: Image.frombytes('L', (12000, 1), data).save(...,
  // compression='tiff_lzw'); the strip bytes were cut out of the file.
  std::ifstream f(
      std::string(std::getenv("TARNWICK_SOURCE") ? std::getenv("TARNWICK_SOURCE") : ".") +
          "/libs/pdf-syntax/tests/fixtures/filter_lzw_tiff.bin",
      std::ios::binary);
  ASSERT_TRUE(f) << "fixture missing";
  const Bytes enc((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(lzw::decode(enc, LzwFlateParams{}), pseudo_random_letters(12000));
}

TEST(FilterLzw, OutputStopsAtTheCap) {
  // Runs of one letter make strings one byte longer each time; the table fills at
  // 4096 entries with strings of ~3800 bytes, then the same code repeats.
  CodeWriter w;
  w.put(256, 9);
  size_t size = 258;
  int width = 9;
  // Codes 'a', 258, 259, ... each extend the run by one (KwKwK).
  w.put('a', width);
  for (uint32_t code = 258; code < 4096; ++code) {
    width = width_for(size, true);
    w.put(code, width);
    ++size;
  }
  // Table full: 4095 is the longest string; repeat it until well past 64 MiB.
  const size_t repeats = lzw::kMaxOutput / 3800 + 10;
  for (size_t i = 0; i < repeats; ++i) w.put(4095, 12);
  w.put(257, 12);
  const Bytes enc = w.finish();
  CaptureSink sink;
  auto out = lzw::decode(enc, LzwFlateParams{});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), lzw::kMaxOutput);
  EXPECT_TRUE(sink.contains(Level::Warn, "LZW output exceeds 67108864 bytes, truncating"));
}

TEST(FilterLzw, PredictorRunsOnTheOutput) {
  // 'A' 'B' as a one-row TIFF-predicted pair: 0x41, 0x41 + 0x42.
  LzwFlateParams p;
  p.predictor = 2;
  p.columns = 2;
  auto out = lzw::decode(Bytes{0x20, 0x90, 0xA0, 0x20}, p);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (Bytes{0x41, 0x83}));
}

}  // namespace
}  // namespace pdf_syntax::filter
