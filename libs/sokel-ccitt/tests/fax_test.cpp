/*
 * Checks the fax decoder by running coded data through small sinks and comparing the rows, pixels,
 * consumed byte count and error they end with. One sink packs the pixels and byte runs it is sent;
 * the other takes finished packed rows, and several tests decode the same data a second time into
 * it and require both to agree. Input comes from fixture files, from bit strings turned into
 * bytes, or from a repeated pattern. Each test starts with a fresh sink and asserts whether
 * decoding succeeded before it reads the value or the error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "sokel-ccitt/ccitt.hpp"
#include "sokel-ccitt/decode.hpp"
#include "test-support/files.hpp"

namespace {

using tarnwick_ccitt::DecodeError;
using tarnwick_ccitt::Encoding;
using tarnwick_ccitt::FaxDecodeSettings;

// Packs rows into bytes, 0-padded; records chunk calls made off a byte boundary.
struct PackSink final : tarnwick_ccitt::Decoder {
  std::vector<std::uint8_t> bytes;
  std::uint32_t rows = 0;
  std::uint8_t acc = 0;
  // Pixels waiting in `acc`, 0 to 7. `end_line` resets it, so a nonzero value after a decode means
  // the decoder stopped partway through a byte of an unfinished row.
  unsigned bits = 0;
  bool misaligned_chunk = false;
  void push_pixel(bool bit) override {
    acc = static_cast<std::uint8_t>(acc << 1 | bit);
    if (++bits == 8) {
      bytes.push_back(acc);
      acc = 0;
      bits = 0;
    }
  }
  // `count` is in bytes of eight equal pixels, not in pixels. The bytes go straight into the
  // output, so with pixels still pending in `acc` they would land ahead of those pixels; the flag
  // records that broken precondition for the test to report.
  void push_pixel_chunk(bool bit, std::uint32_t count) override {
    if (bits != 0) misaligned_chunk = true;
    bytes.insert(bytes.end(), count, bit ? 0xFF : 0x00);
  }
  void end_line() override {
    ++rows;
    // Moves the pending pixels to the top of the byte, so the padding is at the right: six pixels
    // 011111 are shifted by 2 and stored as 0x7C.
    if (bits != 0) bytes.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    acc = 0;
    bits = 0;
  }
};

// Takes whole packed rows, which the decoder then writes by spans instead of runs.
struct PackedRowSink final : tarnwick_ccitt::Decoder {
  std::vector<std::uint8_t> bytes;
  std::uint32_t rows = 0;
  // Set by either run call. Staying false shows that the decoder used the packed-row path alone,
  // so the comparison does not test the same path twice.
  bool pixel_calls = false;
  void push_pixel(bool) override { pixel_calls = true; }
  void push_pixel_chunk(bool, std::uint32_t) override { pixel_calls = true; }
  void push_packed_row(std::span<const std::uint8_t> row) {
    // Copied as received, so the padding bits must already be 0 to equal what the run sink stores.
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  void end_line() override { ++rows; }
};

// The same data decoded into packed rows gives what the runs gave.
void expect_packed_rows_match(std::span<const std::uint8_t> data, const FaxDecodeSettings& s,
                              const PackSink& runs,
                              const std::expected<std::uint64_t, DecodeError>& result) {
  PackedRowSink packed;
  // Compares the whole result: the consumed count on success, the error code on failure.
  EXPECT_EQ(tarnwick_ccitt::decode_into(data, packed, s), result);
  EXPECT_EQ(packed.rows, runs.rows);
  EXPECT_FALSE(packed.pixel_calls);
  // A decode that fails inside a row can leave a partial byte in the run sink that no `end_line`
  // flushed. The two byte lists need not agree then, so only the row count and the result are
  // compared.
  if (runs.bits == 0) {
    EXPECT_EQ(packed.bytes, runs.bytes);
  }
}

using test_support::read_file;

// Paths are relative to the current directory unless the environment variable is set, so without
// it the tests have to run from the source root.
std::string fixture(const std::string& name) {
  const char* root = std::getenv("TARNWICK_SOURCE");
  return std::string(root ? root : ".") + "/libs/sokel-ccitt/tests/fixtures/" + name;
}

// Bytes from a string of '0' and '1' (other characters ignored), zero-padded.
std::vector<std::uint8_t> bits(const std::string& text) {
  std::vector<std::uint8_t> out;
  // Counts accepted digits only, so spaces between codes do not shift the bits: "1 0000000 1" has
  // nine digits and becomes 0x80 0x80.
  unsigned n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

// The width is deliberately useful off a byte boundary: 203 is 25 * 8 + 3, so a row takes 26 bytes
// and the last one holds 3 pixels and 5 padding bits.
constexpr std::uint32_t kWidth = 203, kHeight = 61, kRowBytes = (kWidth + 7) / 8;

// Starting point for the tests; byte alignment stays at the default of the struct, and callers
// overwrite the fields that their case varies.
FaxDecodeSettings settings(Encoding encoding, std::uint32_t columns, std::uint32_t rows) {
  FaxDecodeSettings s;
  s.encoding = encoding;
  s.columns = columns;
  s.rows = rows;
  s.end_of_block = true;
  s.black_is_1 = true;
  return s;
}

// Every variant against libtiff's decoding of the same strip (fixtures/make_fixtures.py).
TEST(FaxDecode, VariantsMatchLibtiff) {
  struct Case {
    const char* file;
    Encoding encoding;
    bool end_of_block;
    bool black_is_1;
    bool byte_align = false;
  };
  const Case cases[] = {
      {"g3_1d", Encoding::Group3OneD, true, true},
      {"g3_1d", Encoding::Group3OneD, false, false},
      {"g3_2d", Encoding::Group3TwoD, true, true},
      {"g3_2d", Encoding::Group3TwoD, false, true},
      {"g3_1d_fill", Encoding::Group3OneD, true, true},
      {"g3_2d_fill", Encoding::Group3TwoD, true, false},
      {"g3_1d_fill", Encoding::Group3OneD, true, true, true},
      {"g3_2d_fill", Encoding::Group3TwoD, true, true, true},
      {"g4", Encoding::Group4, true, true},
      {"g4", Encoding::Group4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.end_of_block ? " eob" : "") +
                 (c.black_is_1 ? " black1" : ""));
    const auto coded = read_file(fixture(std::string(c.file) + ".fax"));
    auto expected = read_file(fixture(std::string(c.file) + ".raw"));
    // Guards the comparison against a truncated or missing fixture: 26 bytes by 61 rows is 1586.
    ASSERT_EQ(expected.size(), std::size_t{kRowBytes} * kHeight);
    FaxDecodeSettings s = settings(c.encoding, kWidth, kHeight);
    s.end_of_block = c.end_of_block;
    s.black_is_1 = c.black_is_1;
    s.encoded_byte_align = c.byte_align;
    if (!c.black_is_1) {
      // White is 1: inverted pixels, padding still 0.
      for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<std::uint8_t>(~expected[i]);
        // The last byte of each row keeps its top 3 bits (0xFF << 5, cut to 0xE0). This needs a
        // width that is not a multiple of 8; otherwise the shift would be 8 and clear real pixels.
        if (i % kRowBytes == kRowBytes - 1)
          expected[i] &= static_cast<std::uint8_t>(0xFF << (8 - kWidth % 8));
      }
    }
    PackSink sink;
    auto r = tarnwick_ccitt::decode(coded, sink, s);
    ASSERT_TRUE(r.has_value()) << tarnwick_ccitt::to_string(r.error());
    EXPECT_EQ(sink.rows, kHeight);
    EXPECT_FALSE(sink.misaligned_chunk);
    EXPECT_EQ(sink.bytes, expected);
    // Only an upper bound, because the decoder may finish before the last byte of the file.
    EXPECT_LE(*r, coded.size());
    expect_packed_rows_match(coded, s, sink, r);
  }
}

}  // namespace

namespace {

// Eleven zeros and a one, 12 bits; the trailing space only separates codes and is dropped by
// `bits`.
constexpr const char* kEol = "000000000001 ";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Hand-coded streams: end codes, wrong-colour codes, vertical modes at row start, limits.
TEST(FaxDecode, EdgeStreams) {
  struct Case {
    const char* what;
    Encoding encoding;
    std::uint32_t columns, rows;
    bool end_of_block, byte_align;
    std::string data;
    bool ok;
    // Compared only when `ok` is false; successful cases carry `E` as a filler.
    DecodeError error;
    std::uint32_t rows_out;
    std::vector<std::uint8_t> pixels;  // packed, black 1
    // A partly used byte counts as a whole one: "1 " and the 24 bits of `eofb` make 25 bits, so 4
    // bytes.
    std::uint64_t consumed;            // checked when ok
  };
  const auto E = DecodeError::UnexpectedEof;
  const auto I = DecodeError::InvalidCode;
  const auto O = DecodeError::Overflow;
  const auto L = DecodeError::LineLengthMismatch;
  const std::string eofb = repeat(kEol, 2);
  // These 17 bits give later cases a reference row whose first change is at column 0. VR1 then
  // puts the change at column 1 and V0 runs black to the end, giving 0x7F; VL1 would put it at -1,
  // which is an overflow.
  const std::string black_row = "001 00110101 000101 ";  // H: white 0, black 8
  // clang-format off
  const Case cases[] = {
      {"empty G4", Encoding::Group4, 8, 5, true, false, "", true, E, 0, {}, 0},
      {"empty G3", Encoding::Group3OneD, 8, 5, true, false, "", false, E, 0, {}, 0},
      {"bare RTC", Encoding::Group3OneD, 8, 5, true, false, repeat(kEol, 6), false, E, 0, {}, 0},
      {"rows 0 ends at once", Encoding::Group3OneD, 8, 0, true, false, "10011", false, L, 0, {}, 0},
      {"rows 0 G4 with EOFB", Encoding::Group4, 8, 0, true, false, eofb, false, L, 0, {}, 0},
      {"columns 0 ends at once", Encoding::Group3TwoD, 0, 5, false, false, "1111", false, L, 0, {}, 0},
      {"EOFB consumed", Encoding::Group4, 8, 5, true, false, "1 " + eofb, true, E, 1, {0x00}, 4},
      {"EOFB without EndOfBlock", Encoding::Group4, 8, 5, false, false, "1 " + eofb, false, I, 1, {0x00}, 0},
      {"under 24 bits: row tried", Encoding::Group4, 8, 5, true, false, "1 1", false, I, 2, {0x00, 0x00}, 0},
      {"run cut at columns", Encoding::Group3OneD, 4, 1, true, false, "00111", true, E, 1, {0x00}, 1},
      {"VL1 with b1 at 0", Encoding::Group4, 8, 2, true, false, black_row + "010", false, O, 1, {0xFF}, 0},
      {"VR1 then V0 at row start", Encoding::Group4, 8, 2, true, false, black_row + "011 1", true, E, 2, {0xFF, 0x7F}, 3},
      {"VR3 past columns is cut", Encoding::Group4, 6, 1, true, false, "0000011", true, E, 1, {0x00}, 1},
      {"white run in a black code", Encoding::Group3OneD, 2, 1, true, false, std::string(21, '0') + "1 11", true, E, 1, {0x00}, 3},
      {"five EOLs continue", Encoding::Group3OneD, 8, 2, true, false, "10011 " + repeat(kEol, 5) + "10011", true, E, 2, {0x00, 0x00}, 9},
      {"six EOLs end with EndOfBlock", Encoding::Group3OneD, 8, 9, true, false, "10011 " + repeat(kEol, 6) + "10011", true, E, 1, {0x00}, 10},
      {"six EOLs without EndOfBlock", Encoding::Group3OneD, 8, 2, false, false, "10011 " + repeat(kEol, 6) + "10011", true, E, 2, {0x00, 0x00}, 11},
      {"EOL after 25 zeros is none", Encoding::Group3OneD, 8, 9, true, false, "10011 " + std::string(25, '0') + "1 10011", false, I, 1, {0x00}, 0},
      {"byte align", Encoding::Group4, 8, 2, true, true, "1 0000000 1", true, E, 2, {0x00, 0x00}, 2},
      {"no byte align", Encoding::Group4, 8, 2, true, false, "1 0000000 1", false, I, 1, {0x00}, 0},
      {"2-D row then tag", Encoding::Group3TwoD, 8, 3, true, false, "1 10011 0 1", true, E, 2, {0x00, 0x00}, 1},
      {"zeros after the tag: no mode", Encoding::Group3TwoD, 8, 3, true, false, "1 10011 000", false, I, 1, {0x00}, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaxDecodeSettings s = settings(c.encoding, c.columns, c.rows);
    s.end_of_block = c.end_of_block;
    s.encoded_byte_align = c.byte_align;
    PackSink sink;
    const auto data = bits(c.data);
    auto r = tarnwick_ccitt::decode(data, sink, s);
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "ok" : tarnwick_ccitt::to_string(r.error()));
    if (c.ok) {
      EXPECT_EQ(*r, c.consumed);
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
    // Checked for failures too: rows completed before the error must have been delivered.
    EXPECT_EQ(sink.rows, c.rows_out);
    if (sink.bits == 0) {
      EXPECT_EQ(sink.bytes, c.pixels);
    }
    expect_packed_rows_match(data, s, sink, r);
  }
}

// A long run of end-of-line codes is consumed in one pass and ends the image.
TEST(FaxDecode, EndlessEndOfLineRunsEndAtOnce) {
  std::string text = "1011 ";                     // one row of 4 white
  // The odd count matters: 4 + 200001 * 12 is 2400016 bits, exactly 300002 bytes, so the consumed
  // count can be compared with the data size without padding in between.
  for (int i = 0; i < 200001; ++i) text += kEol;  // ends on a byte
  const auto data = bits(text);
  for (bool eob : {true, false}) {
    // Asks for far more rows than the data holds, so the single row expected below shows that the
    // end-of-line codes do not produce blank rows.
    FaxDecodeSettings s = settings(Encoding::Group3OneD, 4, 1000000);
    s.end_of_block = eob;
    PackSink sink;
    auto r = tarnwick_ccitt::decode(data, sink, s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, data.size());
    EXPECT_EQ(sink.rows, 1u);
  }
}

// A row of more than 2^24 changes (1-pixel runs across 2^25 columns) fails instead of
// growing its change lists further; nothing of it is emitted.
TEST(FaxDecode, RowChangesAreBounded) {
  // White 1 is 000111, black 1 is 010: 9 bits per pair of changes, 8 pairs in 9 bytes.
  const std::uint8_t pattern[9] = {0x1D, 0x0E, 0x87, 0x43, 0xA1, 0xD0, 0xE8, 0x74, 0x3A};
  std::vector<std::uint8_t> data;
  // Each pattern holds 16 changes, so 2^23 / 8 copies reach 2^24 changes and the 8 extra copies
  // add 128 more. That is still well short of 2^25 columns, so the row cannot complete before the
  // limit is met.
  for (std::size_t i = 0; i < (std::size_t{1} << 23) / 8 + 8; ++i)
    data.insert(data.end(), pattern, pattern + 9);
  PackSink sink;
  auto r = tarnwick_ccitt::decode(data, sink, settings(Encoding::Group3OneD, 1u << 25, 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), DecodeError::Overflow);
  EXPECT_EQ(sink.rows, 0u);
  EXPECT_TRUE(sink.bytes.empty());
}

// Damage in the middle of the data: the rows before it arrive intact, then the error.
TEST(FaxDecode, DamagedRowsKeepEarlierRows) {
  for (const char* name : {"g3_1d", "g3_2d", "g4"}) {
    SCOPED_TRACE(name);
    auto coded = read_file(fixture(std::string(name) + ".fax"));
    const auto expected = read_file(fixture(std::string(name) + ".raw"));
    // Ensures that the four bytes overwritten at the middle lie inside the data.
    ASSERT_GT(coded.size(), 200u);
    // Zero bytes hold no code (eight zeros are no run code and six no mode).
    for (std::size_t i = coded.size() / 2; i < coded.size() / 2 + 4; ++i) coded[i] = 0;
    // The order of the tests matters: "g4" has no character at index 3, so `name[3]` may be read
    // only after `name[1]` has ruled that name out.
    const Encoding encoding = name[1] == '4'   ? Encoding::Group4
                              : name[3] == '1' ? Encoding::Group3OneD
                                               : Encoding::Group3TwoD;
    PackSink sink;
    auto r = tarnwick_ccitt::decode(coded, sink, settings(encoding, kWidth, kHeight));
    ASSERT_FALSE(r.has_value());
    // At least one row must precede the damage, or the comparison of earlier rows below would pass
    // with nothing compared.
    ASSERT_GT(sink.rows, 0u);
    ASSERT_LT(sink.rows, kHeight);
    expect_packed_rows_match(coded, settings(encoding, kWidth, kHeight), sink, r);
    // Covers finished rows only. The sink may also hold bytes of the row that broke off, and those
    // are left out of the comparison.
    const std::size_t good = std::size_t{sink.rows} * kRowBytes;
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(good),
                           sink.bytes.begin()));
  }
}

}  // namespace
