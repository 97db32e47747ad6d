/*
 * Exercises stream decoding from the /Filter entry down to the single decoders. Some tests build a
 * stream from dictionary text and call decompressed_content or decompress, which covers name
 * lookup, the order of the chain and the parameters per step. Others call the functions in
 * `filters` directly with hand-made bytes, to fix what happens on damaged input, at size limits
 * and in the predictors. Decoders differ on damage: Flate, LZW and run-length keep what they have,
 * while the two ASCII decoders and the PNG predictor report an error.
 */
#include "mardo/filters/filters.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>

#include "fixture.hpp"
#include "mardo/filters/names.hpp"
#include "mardo/parser/parser.hpp"
#include "support/log.hpp"
#include "support/tests/cpu_clock.hpp"

namespace tarnwick_mardo {
namespace {

using mardo_test::to_bytes;

// Returns a value, so the fatal ASSERT macros cannot be used here. A text that does not parse is
// recorded as a failure and the test goes on with an empty dictionary.
Dictionary dict(std::string_view text) {
  parser::Cursor c{mardo_test::as_bytes(text), 0};
  auto d = parser::dictionary(c);
  EXPECT_TRUE(d) << text;
  return d ? std::move(*d) : Dictionary{};
}

Stream stream(std::string_view dict_text, Bytes content) {
  return Stream::make(dict(dict_text), std::move(content));
}

// zlib reads `n` as the room available and writes back the bytes used. compressBound gives the
// worst case, so the buffer is large enough before the call and has to be trimmed after it.
Bytes zlib(const Bytes& in) {
  uLongf n = compressBound(in.size());
  Bytes out(n);
  compress(out.data(), &n, in.data(), in.size());
  out.resize(n);
  return out;
}

TEST(Filters, NamesReadInFull) {
  Document doc;
  // The rows below spell these ids out as text, so the two objects must be added first and in this
  // order.
  const ObjectId dct = doc.add_object(Object("DCT"));                                  // 1 0 R
  // Reached through a reference and holding one itself, so the lookup has to follow two hops. The
  // integer is not a name and must be skipped without ending the list.
  doc.add_object(Object(Array{Object("AHx"), Object(dct), Object(std::int64_t{7})}));  // 2 0 R
  const std::pair<const char*, std::vector<std::string>> rows[] = {
      {"<<>>", {}},
      {"<</Filter/Fl>>", {"FlateDecode"}},
      {"<</Filter[/A85 1 0 R 7 /JBIG2Decode/LZW]>>",
       {"ASCII85Decode", "DCTDecode", "JBIG2Decode", "LZWDecode"}},
      {"<</Filter 2 0 R>>", {"ASCIIHexDecode", "DCTDecode"}},
      // An inline image's key; /Filter wins over it.
      {"<</F/CCF>>", {"CCITTFaxDecode"}},
      {"<</Filter/RL/F/DCT>>", {"RunLengthDecode"}},
      // A stream's file specification names no filter.
      {"<</F(data.bin)>>", {}},
  };
  // Whole vectors are compared, so the order of the names counts as well as their expansion.
  for (const auto& [text, want] : rows) EXPECT_EQ(filter_names(doc, dict(text)), want) << text;
}

TEST(Filters, ChainAndNames) {
  // A missing /Filter is an error here, not a request for the raw bytes.
  auto r = stream("<<>>", to_bytes("x")).decompressed_content();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::dict_key("Filter"));
  // An empty array, by contrast, is a chain of no steps, and the content comes back unchanged.
  EXPECT_EQ(*stream("<</Filter[]>>", to_bytes("raw")).decompressed_content(), to_bytes("raw"));
  r = stream("<</Filter/Crypt>>", to_bytes("x")).decompressed_content();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::unimplemented("decompression algorithms"));
  // The abbreviated names decode as the full ones.
  const std::pair<const char*, Bytes> abbreviated[] = {
      {"Fl", zlib(to_bytes("hello world"))},
      {"A85", to_bytes("BOu!rD]j7BEbo7~>")},
      {"AHx", to_bytes("68656c6c6f20776f726c64>")},
      {"RL", Bytes{0x0A, 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0x80}},
  };
  // All four rows hold the same text. In the run-length one, 0x0A copies the next 10 + 1 = 11
  // bytes, the length of "hello world", and 0x80 ends the data.
  for (const auto& [name, data] : abbreviated) {
    r = stream(std::string("<</Filter/") + name + ">>", data).decompressed_content();
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(*r, to_bytes("hello world")) << name;
  }
  // The example of the LZW description: 45 45 45 45 45 65 45 45 45 66.
  r = stream("<</Filter/LZW>>", {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01})
          .decompressed_content();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, to_bytes("-----A---B"));
  r = stream("<</Filter 5>>", {}).decompressed_content();
  EXPECT_EQ(r.error(), Error::object_type("Name or Array", "Integer"));
  // decompressed_content receives no document, so it cannot follow a reference as filter_names
  // does. The reference is reported as a wrong type, even behind a valid name.
  r = stream("<</Filter[/AHx 1 0 R]>>", {}).decompressed_content();
  EXPECT_EQ(r.error(), Error::object_type("Name", "Reference"));

  // Hexadecimal text first, then the inflate of its result.
  const Bytes packed = zlib(to_bytes("hello hello"));
  std::string hex;
  // Two digits a byte, with a leading zero: 0x05 written as "5" would shift the pairing of all
  // digits after it. No closing `>` is added, so the end of input must do.
  for (const auto b : packed) hex += fmt::format("{:02x}", b);
  EXPECT_EQ(
      *stream("<</Filter[/ASCIIHexDecode/FlateDecode]>>", to_bytes(hex)).decompressed_content(),
      to_bytes("hello hello"));
}

// Two entries have to go without disturbing the others. Dictionary::remove moves the last entry
// into the gap, which would turn Filter, DecodeParms, Length, Type into Type, Length.
TEST(Filters, DecompressKeepsKeyOrder) {
  Stream s = stream("<</Filter/AHx/DecodeParms<<>>/Length 4/Type/X>>", to_bytes("4142"));
  ASSERT_TRUE(s.decompress());
  ASSERT_EQ(s.dict.size(), 2u);
  EXPECT_EQ(s.dict.entries()[0].first, "Length");
  // Rewritten from 4 to 2, as the four hex digits stand for two bytes.
  EXPECT_EQ(*s.dict.entries()[0].second.integer(), 2);
  EXPECT_EQ(s.dict.entries()[1].first, "Type");
  Stream bad = stream("<</Filter/AHx>>", to_bytes("4G"));
  // Taken before the failing call, to show that a failed decompress leaves both dictionary and
  // content as they were.
  const Stream before = bad;
  EXPECT_FALSE(bad.decompress());
  EXPECT_EQ(bad, before);
}

TEST(Filters, FlateKeepsWhatItInflated) {
  // Set up ahead of the decoder calls, so that their warnings are captured.
  support::log::CaptureSink logs;
  // Empty input and input that is not zlib data both count as success with no bytes.
  EXPECT_TRUE(filters::flate_decode({})->empty());
  EXPECT_TRUE(filters::flate_decode(to_bytes("not zlib data"))->empty());
  Bytes text(5000);
  // Steps seven letters at a time (a, h, o, v, c), giving varied but predictable text against
  // which a partial result can be checked.
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<std::uint8_t>('a' + i * 7 % 26);
  Bytes cut = zlib(text);
  // Half the compressed data is lost, including the end of the deflate stream and its checksum.
  cut.resize(cut.size() / 2);
  const auto partial = filters::flate_decode(cut);
  ASSERT_TRUE(partial);
  EXPECT_GT(partial->size(), 0u);
  EXPECT_LT(partial->size(), text.size());
  // Walks the length of `partial` through `text`, which is why the size is compared first. What
  // survives must be a true prefix.
  EXPECT_TRUE(std::equal(partial->begin(), partial->end(), text.begin()));
  EXPECT_TRUE(logs.contains(support::log::Level::Warn, "flate"));
}

TEST(Filters, Ascii85) {
  support::log::CaptureSink logs;
  struct Row {
    std::string in;
    // Empty when the input must be refused. An empty string means something else: success with no
    // output, as for "!~>", whose single digit is too short for a byte.
    std::optional<std::string> out;
    std::string error;
  };
  // Five digits make a base-85 number that must fit 32 bits. "s8W-!" is exactly 4294967295, while
  // "uuuuu" is 85^5 - 1 = 4437053124 and overflows. A lone "u" already overflows, as 84 * 85^4 =
  // 4384852500. In the last row a newline follows the end marker.
  const std::vector<Row> rows = {
      {"z~>", std::string(4, '\0'), ""},
      {"!!!!!~>", std::string(4, '\0'), ""},
      {"s8W-!~>", "\xFF\xFF\xFF\xFF", ""},
      {"87cURD]i,\"Ebo80~>", "Hello World!", ""},
      {"!z~>", std::nullopt, "z character is not allowed in the middle of a group"},
      {"uuuuu~>", std::nullopt, "multiplication overflow"},
      {"!~>", "", ""},
      {"u~>", std::nullopt, "multiplication overflow"},
      {"!!!!!~>\n", std::string(4, '\0'), ""},
  };
  for (const Row& r : rows) {
    const auto got = filters::ascii85_decode(to_bytes(r.in));
    if (r.out) {
      // Fatal, because the next line dereferences the result.
      ASSERT_TRUE(got) << r.in;
      EXPECT_EQ(mardo_test::to_string(*got), *r.out) << r.in;
    } else {
      ASSERT_FALSE(got) << r.in;
      EXPECT_EQ(got.error(), Error::decompress_error(DecompressErrorKind::Kind::Ascii85, r.error))
          << r.in;
    }
  }
  EXPECT_TRUE(logs.contains("ASCII85 stream is missing its EOD marker"));
}

TEST(Filters, AsciiHexAndRunLength) {
  // Spaces are skipped, either case is accepted, and nothing after `>` is read.
  EXPECT_EQ(*filters::ascii_hex_decode(to_bytes("4a 4B>ff")), (Bytes{0x4A, 0x4B}));
  // An odd final digit is completed with 0, so C becomes 0xC0.
  EXPECT_EQ(*filters::ascii_hex_decode(to_bytes("ABC")), (Bytes{0xAB, 0xC0}));
  EXPECT_TRUE(filters::ascii_hex_decode({})->empty());
  // The length 2 is given because a string built from the bare literal would stop at the zero
  // byte. That byte must be refused as a digit.
  for (const std::string& bad : {std::string("4G"), std::string("4\0", 2)}) {
    const auto r = filters::ascii_hex_decode(to_bytes(bad));
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()),
              "couldn't decompress stream decoding ASCIIHex failed: invalid hex digit");
  }
  // 0x02 copies the next 3 bytes, and 0xFE (254) repeats the next one 257 - 254 = 3 times.
  EXPECT_EQ(*filters::run_length_decode(Bytes{0x02, 0x41, 0x42, 0x43, 0xFE, 0x44, 0x80}),
            (Bytes{0x41, 0x42, 0x43, 0x44, 0x44, 0x44}));
  // Six bytes are announced but two are there, and those two are kept. On the next line a repeat
  // with no byte to repeat adds nothing.
  EXPECT_EQ(*filters::run_length_decode(Bytes{0x05, 0x41, 0x42}), (Bytes{0x41, 0x42}));
  EXPECT_EQ(*filters::run_length_decode(Bytes{0x00, 0x41, 0xFE}), (Bytes{0x41}));
  EXPECT_TRUE(filters::run_length_decode(Bytes{0x80, 0x00, 0x41})->empty());
  // Repeat runs expand 128-fold: past the limit the stream is refused.
  Bytes repeats;
  // 0x81 (129) repeats its byte 257 - 129 = 128 times, so four pairs make 512 bytes.
  for (int i = 0; i < 4; ++i) repeats.insert(repeats.end(), {0x81, 0x7A});
  // The limit is inclusive: exactly 512 passes, and one less gives an error instead of shortened
  // output.
  EXPECT_EQ(filters::run_length_decode(repeats, 512)->size(), 512u);
  const auto over = filters::run_length_decode(repeats, 511);
  ASSERT_FALSE(over);
  EXPECT_EQ(to_string(over.error()), to_string(Error::stream_too_large(511)));
}

// MSB-first 9-bit codes, as an encoder that never widens would write them.
Bytes codes9(const std::vector<int>& codes) {
  Bytes out;
  // Never cleared: only the low `bits` bits are pending, and those already written are cut off by
  // the cast or shifted out at the top.
  std::uint32_t acc = 0;
  int bits = 0;
  for (int c : codes) {
    acc = (acc << 9) | static_cast<std::uint32_t>(c);
    bits += 9;
    // Up to 7 bits are left over from the previous code, so 9 more can complete two bytes at once.
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  // The last bits go to the top of the byte, with zeros below.
  if (bits) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  return out;
}

TEST(Filters, Lzw) {
  // The classic example: 80 0B 60 50 22 0C 0C 85 01 decodes to 2D 2D 2D 2D 2D 41 2D 2D 2D 42.
  const Bytes sample = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
  EXPECT_EQ(*filters::lzw_decode(sample, nullptr),
            (Bytes{0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x41, 0x2D, 0x2D, 0x2D, 0x42}));
  // 258 is the first free table entry, filled with "AB" once 66 is read. 256 clears the table and
  // 257 ends the data.
  EXPECT_EQ(*filters::lzw_decode(codes9({256, 65, 66, 258, 257}), nullptr), to_bytes("ABAB"));
  // Cut before the end code: the bytes so far, with a warning.
  support::log::CaptureSink logs;
  EXPECT_EQ(*filters::lzw_decode(codes9({256, 65, 66}), nullptr), to_bytes("AB"));
  EXPECT_TRUE(logs.contains("LZW"));
  // No clear code is needed at the start. 300 is not in the table yet, so decoding stops there and
  // 66 is not reached.
  EXPECT_EQ(*filters::lzw_decode(codes9({65, 300, 66}), nullptr), to_bytes("A"));
}

TEST(Filters, LzwStopsAtTheCap) {
  // Grow one string to the table's end, then repeat the longest code: each 12-bit
  // code adds ~3800 bytes, so ~30 KiB of input would inflate to ~80 MB.
  std::vector<std::pair<int, int>> codes;  // (code, width)
  codes.push_back({256, 9});
  codes.push_back({65, 9});
  // Tracks the decoder's table, so that each code is written in the width the decoder will expect.
  int next = 258, width = 9;
  // Each code names the entry that is just being made, the previous string plus its first byte. So
  // 258 is "AA", 259 is "AAA", and 4094 stands for 3838 bytes.
  for (int code = 258; code < 4095; ++code) {
    codes.push_back({code, width});
    ++next;
    // Widens one code early: 510 is the last in 9 bits, as `next` is then 511 and 511 + 1 reaches
    // 512. Twelve bits is the maximum.
    if (next + 1 >= (1 << width) && width < 12) ++width;
  }
  for (int i = 0; i < 20000; ++i) codes.push_back({4094, 12});
  Bytes in;
  std::uint64_t acc = 0;
  int bits = 0;
  for (auto [c, w] : codes) {
    acc = (acc << w) | static_cast<std::uint64_t>(c);
    bits += w;
    while (bits >= 8) {
      in.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  // With a 1 MiB cap the decoder must stop long before producing the ~80 MB.
  const auto t0 = support::testing::ThreadCpuClock::now();
  const auto r = filters::lzw_decode(in, nullptr, 1 << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "decompressed stream too large: exceeds 1048576 bytes");
  // A decoder that inflated everything and checked the size afterwards would give the same error,
  // so the time is bounded too.
  EXPECT_LT(support::testing::ThreadCpuClock::now() - t0, std::chrono::seconds(2));
  // Flate stops the same way.
  const Bytes zeros(4 << 20, 0);
  // Cut input keeps its partial output, but passing the cap is an error. Output of exactly the cap
  // is accepted two checks below.
  const auto f = filters::flate_decode(zlib(zeros), 1 << 20);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().kind, ErrorKind::StreamTooLarge);
  EXPECT_EQ(filters::flate_decode(zlib(zeros), 4 << 20)->size(), zeros.size());
}

TEST(Filters, PngPredictor) {
  const Dictionary params = dict("<</Predictor 12/Columns 4>>");
  // Each row is a filter type and four bytes. Type 2 adds the byte above, modulo 256: in the last
  // row 5 + 255 gives 4.
  const Bytes rows = {2, 1, 2, 3, 4, 2, 1, 1, 1, 1, 2, 0, 0, 0, 255};
  EXPECT_EQ(*filters::decompress_predictor(rows, &params),
            (Bytes{1, 2, 3, 4, 2, 3, 4, 5, 2, 3, 4, 4}));
  auto r = filters::decompress_predictor(Bytes{5, 1, 2, 3, 4}, &params);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "IO error: invalid PNG filter type (5)");
  // The second row is one byte short, which fails the call instead of returning the first row.
  r = filters::decompress_predictor(Bytes{0, 1, 2, 3, 4, 0, 1, 2, 3}, &params);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "IO error: failed to fill whole buffer");
  // Sub, Average and Paeth with 3-byte pixels.
  const Dictionary rgb = dict("<</Predictor 15/Columns 2/Colors 3>>");
  // The type byte of a row picks its filter, whatever /Predictor says. In the Average row the
  // fourth byte is 2 + (7 + 11) / 2 = 11. In the Paeth row the fourth byte has 8 to the left, 11
  // above and 7 diagonally, so 11 is nearest to 8 + 11 - 7 = 12 and the result is 12.
  EXPECT_EQ(*filters::decompress_predictor(
                Bytes{1, 10, 20, 30, 1, 1, 1, 3, 2, 2, 2, 2, 2, 2, 4, 1, 1, 1, 1, 1, 1}, &rgb),
            (Bytes{10, 20, 30, 11, 21, 31, 7, 12, 17, 11, 18, 26, 8, 13, 18, 12, 19, 27}));
  // Packed rows: one bit a pixel, 16 columns: 2 bytes a row.
  const Dictionary bits = dict("<</Predictor 10/Columns 16/BitsPerComponent 1>>");
  // Up works on whole bytes even when pixels are single bits: 0xAA + 0x01 = 0xAB.
  EXPECT_EQ(*filters::decompress_predictor(Bytes{0, 0xAA, 0x55, 2, 0x01, 0x01}, &bits),
            (Bytes{0xAA, 0x55, 0xAB, 0x56}));
  // Predictor 1 and no parameters leave the data.
  const Dictionary one = dict("<</Predictor 1/Columns 4>>");
  // Read as PNG rows, the leading 9 would be an invalid filter type, so success proves the data
  // was left alone.
  EXPECT_EQ(*filters::decompress_predictor(Bytes{9, 9}, &one), (Bytes{9, 9}));
  EXPECT_EQ(*filters::decompress_predictor(Bytes{9, 9}, nullptr), (Bytes{9, 9}));
  // A huge /Columns does not allocate rows it cannot fill.
  const Dictionary huge =
      dict("<</Predictor 12/Columns 2000000000/Colors 64/BitsPerComponent 16>>");
  // One row would take 2000000000 * 64 * 16 / 8 = 256 billion bytes, against three bytes of input.
  EXPECT_FALSE(filters::decompress_predictor(Bytes{0, 1, 2}, &huge));
}

TEST(Filters, TiffPredictor) {
  const Dictionary rgb = dict("<</Predictor 2/Columns 3/Colors 2>>");
  // Rows have no type byte. A sample adds the one of the same colour in the pixel to its left, and
  // each row starts afresh: 5,5 then 5,6 then 5,7.
  EXPECT_EQ(*filters::decompress_predictor(Bytes{1, 2, 1, 1, 1, 1, 5, 5, 0, 1, 0, 1}, &rgb),
            (Bytes{1, 2, 2, 3, 3, 4, 5, 5, 5, 6, 5, 7}));
  // Two-bit samples, four columns, one colour: 1,1,1,1 encoded as 1,0,0,0.
  const Dictionary two = dict("<</Predictor 2/Columns 4/BitsPerComponent 2>>");
  EXPECT_EQ(*filters::decompress_predictor(Bytes{0b01000000}, &two), (Bytes{0b01010101}));
  const Dictionary sixteen = dict("<</Predictor 2/Columns 2/BitsPerComponent 16>>");
  // Samples are big-endian and added whole: 0x01FF + 0x0001 = 0x0200. Adding byte by byte would
  // lose the carry.
  EXPECT_EQ(*filters::decompress_predictor(Bytes{0x01, 0xFF, 0x00, 0x01}, &sixteen),
            (Bytes{0x01, 0xFF, 0x02, 0x00}));
}

TEST(Filters, DecodeParmsPerFilter) {
  // An array gives each filter its own parameters: the predictor belongs to the Flate step only.
  const Bytes predicted = {2, 1, 2, 2, 1, 1};
  const Bytes packed = zlib(predicted);
  std::string hex;
  for (const auto b : packed) hex += fmt::format("{:02X}", b);
  // The null holds the place of the hex step, since parameters are matched to filters by position.
  Stream s =
      stream("<</Filter[/AHx/Fl]/DecodeParms[null<</Predictor 12/Columns 2>>]>>", to_bytes(hex));
  // Mixes a short and a full name, so matching by position must not depend on how the names are
  // written.
  s.dict.set("Filter", Array{Object(Name{"AHx"}), Object(Name{"FlateDecode"})});
  EXPECT_EQ(*s.decompressed_content(), (Bytes{1, 2, 2, 3}));
  // A single dictionary still applies to the chain.
  Stream one = stream("<</Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 2>>>>", packed);
  EXPECT_EQ(*one.decompressed_content(), (Bytes{1, 2, 2, 3}));
}

// Failures of the image decoders are reported under the filter's full name, even when the stream
// used the short one. DCT data passes through undecoded.
TEST(Filters, ImageAdapters) {
  auto r = stream("<</Filter/JBIG2Decode>>", to_bytes("junk")).decompressed_content();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::unimplemented("JBIG2Decode failed"));
  r = stream("<</Filter/JPXDecode>>", to_bytes("junk")).decompressed_content();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::unimplemented("JPXDecode failed"));
  r = stream("<</Filter/CCF>>", {}).decompressed_content();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::unimplemented("CCITTFaxDecode failed"));
  EXPECT_EQ(*stream("<</Filter/DCT>>", to_bytes("\xFF\xD8")).decompressed_content(),
            to_bytes("\xFF\xD8"));
}

}  // namespace
}  // namespace tarnwick_mardo
