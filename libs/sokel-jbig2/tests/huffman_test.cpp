#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sokel-jbig2/huffman_table.hpp"
#include "test_util.hpp"

namespace {

using namespace tarnwick_jbig2;
using jbig2_test::Bits;

Result<std::optional<std::int32_t>> decode(const SharedTable& t, const Bits& b) {
  Reader r(b.bytes);
  return t->decode(r);
}

// Canonical codes of lines, computed here independently of the table builder.
std::vector<std::uint32_t> codes_of(std::span<const TableLine> lines) {
  std::vector<std::uint32_t> count(33, 0), first(33, 0), codes;
  for (const TableLine& l : lines) ++count[l.prefix_length];
  count[0] = 0;
  for (unsigned n = 1; n <= 32; ++n) first[n] = (first[n - 1] + count[n - 1]) * 2;
  for (const TableLine& l : lines) codes.push_back(l.prefix_length ? first[l.prefix_length]++ : 0);
  return codes;
}

// Every standard table is a complete prefix code, and every line decodes the values of its
// range: both ends of ordinary ranges, the lower and upper ranges, OOB.
TEST(Jbig2Huffman, StandardTablesDecodeEveryLine) {
  StandardHuffmanTables tables;
  for (unsigned n = 1; n <= 15; ++n) {
    SCOPED_TRACE("B." + std::to_string(n));
    const auto lines = standard_table_lines(n);
    double kraft = 0;
    for (const TableLine& l : lines) kraft += 1.0 / double(std::uint64_t{1} << l.prefix_length);
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    // Ordinary ranges tile the values between the lower and the upper range.
    std::int64_t next = 0;
    bool first = true;
    for (const TableLine& l : lines) {
      if (l.oob) continue;
      if (l.lower) {
        EXPECT_EQ(l.range_low, lines[0].range_low - 1);
      } else if (l.range_length == 32) {
        EXPECT_EQ(l.range_low, next);
      } else {
        if (!first) {
          EXPECT_EQ(l.range_low, next) << "gap before " << l.range_low;
        }
        next = std::int64_t{l.range_low} + (std::int64_t{1} << l.range_length);
        first = false;
      }
    }
    const SharedTable table = tables.get(n);
    EXPECT_EQ(table, tables.get(n));  // made once
    const auto codes = codes_of(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const TableLine& l = lines[i];
      const std::uint64_t span = std::uint64_t{1} << l.range_length;
      for (std::uint64_t offset : {std::uint64_t{0}, span - 1, span / 3}) {
        Bits b;
        b.put(codes[i], l.prefix_length).put(offset, l.range_length);
        const auto got = decode(table, b);
        ASSERT_TRUE(got.has_value()) << "line " << i;
        if (l.oob) {
          EXPECT_FALSE(got->has_value()) << "line " << i;
          continue;
        }
        const std::uint32_t low = static_cast<std::uint32_t>(l.range_low);
        const auto want =
            static_cast<std::int32_t>(l.lower ? low - static_cast<std::uint32_t>(offset)
                                              : low + static_cast<std::uint32_t>(offset));
        EXPECT_EQ(got->value_or(-999999), want) << "line " << i << " offset " << offset;
      }
    }
  }
}

TEST(Jbig2Huffman, KnownCodes) {
  StandardHuffmanTables t;
  EXPECT_EQ(*decode(t.get(1), Bits().put("0 0101")), 5);
  EXPECT_EQ(*decode(t.get(1), Bits().put("10 00000001")), 17);
  EXPECT_EQ(*decode(t.get(1), Bits().put("111").put(0xFFFFFFFFu, 32)),
            static_cast<std::int32_t>(65808u - 1u));  // wraps modulo 2^32
  EXPECT_EQ(*decode(t.get(2), Bits().put("111111")), std::nullopt);
  Bits oob;
  oob.put("111111");
  Reader r(oob.bytes);
  EXPECT_EQ(t.get(2)->decode_no_oob(r).error(), DecodeError(HuffmanError::UnexpectedOob));
  EXPECT_EQ(*decode(t.get(3), Bits().put("11111111").put(0, 32)), -257);
  // Data ending where a prefix bit is needed, and inside the range bits.
  EXPECT_EQ(decode(t.get(1), Bits()).error(), DecodeError(ParseError::UnexpectedEof));
  Bits cut;
  cut.put("111").put(0, 5);
  EXPECT_EQ(decode(t.get(1), cut).error(), DecodeError(HuffmanError::InvalidCode));
}

TEST(Jbig2Huffman, BuiltTables) {
  const auto uniform = HuffmanTable::build_uniform(5, 3);
  for (std::uint32_t v = 0; v < 8; ++v) {
    const auto got = decode(uniform, Bits().put(v, 3));
    if (v < 5) {
      EXPECT_EQ(*got, static_cast<std::int32_t>(v));
    } else {
      EXPECT_EQ(got.error(), DecodeError(HuffmanError::InvalidCode)) << v;
    }
  }
  // Codes 0 and 1 of length 1 leave no room: the length-2 code runs through a leaf.
  const TableLine through[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 0}};
  EXPECT_EQ(HuffmanTable::build(through).error(), DecodeError(HuffmanError::MalformedTable));
  // Lines without codes decode nothing.
  const TableLine unused[] = {{0, 0, 0}, {1, 0, 0}};
  const auto empty = *HuffmanTable::build(unused);
  EXPECT_EQ(decode(empty, Bits()).error(), DecodeError(ParseError::UnexpectedEof));
  EXPECT_EQ(decode(empty, Bits().put("0")).error(), DecodeError(HuffmanError::InvalidCode));
}

// Custom table segments: flags (HTOOB, HTPS - 1, HTRS - 1), HTLOW, HTHIGH, then the lines.
Bits custom_header(bool oob, unsigned ps, unsigned rs, std::int32_t low, std::int32_t high) {
  Bits b;
  b.put((oob ? 1u : 0u) | (ps - 1) << 1 | (rs - 1) << 4, 8);
  b.put(static_cast<std::uint32_t>(low), 32).put(static_cast<std::uint32_t>(high), 32);
  return b;
}

TEST(Jbig2Huffman, CustomTables) {
  {
    // HTLOW 0, HTHIGH 5, one line of range 3 bits: the upper range starts at 8.
    Bits b = custom_header(false, 2, 4, 0, 5);
    b.put(1, 2).put(3, 4);  // line: prefix 1, range 3 -> code 0
    b.put(2, 2);            // lower: prefix 2 -> 10
    b.put(2, 2);            // upper: prefix 2 -> 11
    Reader r(b.bytes);
    const auto t = HuffmanTable::read_custom(r);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*decode(*t, Bits().put("0 101")), 5);
    EXPECT_EQ(*decode(*t, Bits().put("11").put(2, 32)), 10);
    EXPECT_EQ(*decode(*t, Bits().put("10").put(0, 32)), -1);
  }
  {
    // HTLOW = HTHIGH: no lines; the upper range starts at HTLOW; with an OOB line.
    Bits b = custom_header(true, 2, 1, 7, 7);
    b.put(1, 2).put(2, 2).put(2, 2);  // lower 1 -> 0, upper 2 -> 10, OOB 2 -> 11
    Reader r(b.bytes);
    const auto t = HuffmanTable::read_custom(r);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*decode(*t, Bits().put("10").put(0, 32)), 7);
    EXPECT_EQ(*decode(*t, Bits().put("11")), std::nullopt);
  }
  struct Bad {
    const char* what;
    Bits data;
    DecodeError error;
  };
  Bits short_header;
  short_header.put(0, 8).put(0, 32);
  Bits cut = custom_header(false, 2, 4, 0, 5);
  cut.put(1, 2);
  Bits wide = custom_header(false, 2, 8, 0, 5);
  wide.put(1, 2).put(64, 8).put(0, 8);
  Bits out_of_range = custom_header(false, 2, 8, 0x7FFFFFF0, 0x7FFFFFFF);
  out_of_range.put(1, 2).put(31, 8).put(0, 8);
  const Bad bad[] = {
      {"header shorter than 9 bytes", short_header, ParseError::UnexpectedEof},
      {"ends inside the lines", cut, HuffmanError::InvalidCode},
      {"range length above 63", wide, HuffmanError::InvalidCode},
      {"range past 32 bits", out_of_range, HuffmanError::InvalidCode},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    Reader r(c.data.bytes);
    const auto t = HuffmanTable::read_custom(r);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), c.error);
  }
}

}  // namespace
