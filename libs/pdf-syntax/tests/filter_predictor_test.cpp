/*
 * Runs apply_predictor over handmade rows and compares the returned bytes, or the lack of a
 * result, with what is expected. The table test checks the log as well: a case that names no
 * warning demands silence. The second test feeds it forty PNG rows and compares the result with a
 * simple reference loop that decodes into its own buffer. Log capture has to be alive before the
 * call it observes, so each table case creates its own sink first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <vector>

#include "pdf-syntax/filter/lzw_flate.hpp"
#include "support/log.hpp"

namespace pdf_syntax::filter {
namespace {

using Bytes = std::vector<uint8_t>;
using support::log::CaptureSink;
using support::log::Level;

// The first three arguments share a type, so a swapped pair still compiles; the order is
// predictor, colors, bits per component, columns.
LzwFlateParams params(uint8_t predictor, uint8_t colors, uint8_t bpc, size_t columns) {
  LzwFlateParams p;
  p.predictor = predictor;
  p.colors = colors;
  p.bits_per_component = bpc;
  p.columns = columns;
  return p;
}

Bytes iota(size_t n, uint8_t from) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), from);
  return b;
}

TEST(FilterPredictor, Table) {
  // Four columns of three 8-bit colors make 12 data bytes, 13 with the tag. Two such rows and the
  // extra byte give 27 bytes of input, of which 26 are used.
  Bytes png12 = {0};
  for (uint8_t i = 1; i <= 12; ++i) png12.push_back(i);
  png12.push_back(0);
  for (uint8_t i = 13; i <= 24; ++i) png12.push_back(i);
  png12.push_back(99);  // not a whole stride: ignored

  struct Case {
    const char* name;
    LzwFlateParams p;
    Bytes input;
    // No value means the input is refused; an empty vector means it was accepted and produced
    // nothing.
    std::optional<Bytes> want;
    const char* warning = nullptr;
  };
  // Worked example for the 2-bit TIFF case: 01 01 11 holds the differences 1, 1, 3. The running
  // sums are 1, 2 and 5, and 5 modulo 4 is 1, giving 01 10 01 with the last two bits left 0.
  const Case cases[] = {
      {"none passes through, bpc unchecked", params(1, 1, 12, 1), {1, 2, 3}, Bytes{1, 2, 3}},
      {"png strides of 13, trailing byte ignored", params(12, 3, 8, 4), png12, iota(24, 1)},
      // TIFF adds the left pixel modulo 2^bpc, per component.
      {"tiff 8-bit, 3 colors", params(2, 3, 8, 2), {1, 2, 3, 1, 1, 1}, Bytes{1, 2, 3, 2, 3, 4}},
      {"tiff 16-bit wraps",
       params(2, 1, 16, 2),
       {0xFF, 0xFF, 0x00, 0x02},
       Bytes{0xFF, 0xFF, 0x00, 0x01}},
      {"tiff 1-bit, padding bits stay 0",
       params(2, 1, 1, 10),
       {0x80, 0x3F, 0x00, 0x40},
       Bytes{0xFF, 0xC0, 0x00, 0x40}},
      {"tiff 2-bit", params(2, 1, 2, 3), {0b01011100}, Bytes{0b01100100}},
      {"tiff 4-bit, 2 colors", params(2, 2, 4, 2), {0x12, 0x34}, Bytes{0x12, 0x46}},
      {"tiff rows are independent", params(2, 1, 8, 2), {5, 1, 7, 1}, Bytes{5, 6, 7, 8}},
      // PNG filter types on a second row, above = 10 20 30 40.
      {"png sub",
       params(10, 1, 8, 4),
       {0, 10, 20, 30, 40, 1, 1, 2, 3, 4},
       Bytes{10, 20, 30, 40, 1, 3, 6, 10}},
      {"png up wraps",
       params(10, 1, 8, 4),
       {0, 10, 20, 30, 250, 2, 1, 2, 3, 10},
       Bytes{10, 20, 30, 250, 11, 22, 33, 4}},
      {"png average",
       params(10, 1, 8, 4),
       {0, 10, 20, 30, 40, 3, 1, 2, 3, 4},
       Bytes{10, 20, 30, 40, 6, 15, 25, 36}},
      {"png paeth",
       params(10, 1, 8, 4),
       {0, 10, 20, 30, 40, 4, 1, 2, 3, 4},
       Bytes{10, 20, 30, 40, 11, 22, 33, 44}},
      // On the first row nothing is above: Paeth picks left, Average halves left.
      {"png paeth first row", params(10, 1, 8, 4), {4, 1, 2, 3, 4}, Bytes{1, 3, 6, 10}},
      {"png average first row", params(10, 1, 8, 4), {3, 1, 2, 3, 4}, Bytes{1, 2, 4, 6}},
      // Paeth ties prefer left, then above: a=5, b=5, c=0 gives p=10, pa=pb=5.
      {"png paeth tie", params(10, 1, 8, 2), {0, 0, 5, 4, 5, 0}, Bytes{0, 5, 5, 5}},
      {"png undefined tag copies", params(10, 1, 8, 2), {7, 9, 8}, Bytes{9, 8}},
      {"png 15 like 10", params(15, 1, 8, 2), {1, 1, 1}, Bytes{1, 2}},
      {"png 200 like 10", params(200, 1, 8, 2), {1, 1, 1}, Bytes{1, 2}},
      {"png 2 bytes per pixel, short last pixel",
       params(12, 3, 4, 2),
       {1, 1, 2, 3},
       Bytes{1, 2, 4}},
      {"png 16-bit, 2 bytes per pixel", params(11, 1, 16, 2), {1, 1, 2, 3, 4}, Bytes{1, 2, 4, 6}},
      {"png 1-bit, 1 byte per pixel", params(10, 1, 1, 16), {1, 0x0F, 0x01}, Bytes{0x0F, 0x10}},
      {"unknown predictor", params(3, 1, 8, 1), {1, 2}, std::nullopt, "unknown predictor 3"},
      {"unknown predictor, no whole row", params(3, 1, 8, 4), {1, 2}, Bytes{}},
      {"bpc 12 refused",
       params(12, 1, 12, 1),
       {0, 1, 2},
       std::nullopt,
       "invalid bits per component 12"},
      {"png columns 0", params(12, 1, 8, 0), {0, 0, 0}, Bytes{}},
      {"png colors 0", params(12, 0, 8, 4), {0, 0, 0}, Bytes{}},
      {"tiff columns 0", params(2, 1, 8, 0), {1, 2}, std::nullopt},
      {"row above the cap", params(12, 255, 16, size_t{1} << 40), {0, 1}, std::nullopt},
      {"row length overflows", params(12, 255, 255, SIZE_MAX), {0, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new sink per case keeps one case's warnings from breaking the next case's check for
    // silence.
    CaptureSink sink;
    EXPECT_EQ(apply_predictor(c.input, c.p), c.want) << c.name;
    if (c.warning)
      EXPECT_TRUE(sink.contains(Level::Warn, c.warning)) << c.name;
    else
      EXPECT_TRUE(sink.records().empty()) << c.name;
  }
}

// PNG rows are undone in the input's own buffer, each row moved down by the
// tags before it: many rows of every tag, against an undoing that writes
// into a buffer of its own.
TEST(FilterPredictor, PngRowsOfEveryTagInPlace) {
  constexpr size_t kRow = 9, kBpp = 3, kRows = 40;
  Bytes in;
  for (size_t r = 0; r < kRows; ++r) {
    // The undefined tag is 9, which is also the highest index the add table below can take.
    in.push_back(static_cast<uint8_t>(r % 6 == 5 ? 9 : r % 6));  // tags 0..4 and one undefined
    for (size_t i = 0; i < kRow; ++i) in.push_back(static_cast<uint8_t>((r * 31 + i * 17) * 7));
  }
  Bytes want(kRows * kRow);
  for (size_t r = 0; r < kRows; ++r) {
    // Input rows are kRow + 1 bytes apart because of the tag, output rows only kRow.
    const uint8_t* src = &in[r * (kRow + 1)];
    uint8_t* out = &want[r * kRow];
    for (size_t i = 0; i < kRow; ++i) {
      // The neighbours come from bytes already decoded in want, not from the input, so rows and
      // bytes must be filled in ascending order.
      const int a = i >= kBpp ? out[i - kBpp] : 0, b = r ? out[i - kRow] : 0,
                c = r && i >= kBpp ? out[i - kRow - kBpp] : 0;
      // With p = a + b - c, the distance from p to a reduces to |b - c| and to b to |a - c|, so p
      // itself is not needed.
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      // Indexed by the row's tag. The average is taken in int, so 200 and 200 give 200 instead of
      // wrapping before the division.
      const int add[] = {0, a, b, (a + b) / 2, paeth, 0, 0, 0, 0, 0};
      out[i] = static_cast<uint8_t>(src[1 + i] + add[src[0]]);
    }
  }
  EXPECT_EQ(apply_predictor(in, params(15, 3, 8, kRow / kBpp)), want);
}

}  // namespace
}  // namespace pdf_syntax::filter
