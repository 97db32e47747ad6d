/*
 * Checks how Table::parse reads Type 1 programs: PFB framing, the eexec and charstring ciphers,
 * encodings, subroutines, glyph bodies and number syntax. Most tests build a small program in
 * memory, clear text followed by a private part that program() enciphers, change one detail, and
 * look at the table that comes back or at its absence. Where a log message is part of the
 * behaviour, a CaptureSink created before the parse picks it up. Some tests also call join_pfb,
 * decrypt, decrypt_charstring or parse_int directly, to pin limits that a whole program would
 * hide.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf-font/font/type1/decrypt.hpp"
#include "pdf-font/font/type1/table.hpp"
#include "support/log.hpp"
#include "type1_test_util.hpp"

using namespace type1_test;
using pdf_font::font::type1::Table;
namespace t1 = pdf_font::font::type1;
using support::log::CaptureSink;
using support::log::Level;

namespace {

// Ends in a newline so that a test can append further entries straight after it.
const std::string kClear = "%!PS-AdobeFont-1.0: Test\n/FontName /Test def\n";

// Glyph A, 500 units wide, enciphered with four leading bytes. Programs that use it give no
// /lenIV, so they also rely on four being the default.
std::string glyph_a() { return charstring_entry("A", simple_glyph()); }

// Puts `body` inside the Private dictionary. The body must end in white space, or its last token
// would run into `end`.
std::string private_with(const std::string& body) {
  return "dup /Private 8 dict dup begin\n" + body + "end\n";
}

std::optional<Table> parse(const Bytes& b) { return Table::parse(b); }

// Varies only the clear text around a fixed, valid private part, so a refusal can be put down to
// `clear_extra`.
Bytes with_clear(const std::string& clear_extra) {
  return program(kClear + clear_extra,
                 private_with("/CharStrings 1 dict dup begin\n" + glyph_a() + "end\n"));
}

// A PFB segment header and body.
void segment(Bytes& out, std::uint8_t type, const Bytes& body) {
  out.push_back(0x80);
  out.push_back(type);
  const auto n = static_cast<std::uint32_t>(body.size());
  // The length is four bytes, lowest first: 700 is 0x2BC and is written BC 02 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

TEST(Type1Program, RecognisesTheTwoForms) {
  CaptureSink sink;
  EXPECT_FALSE(parse(to_bytes("%x whatever")));
  EXPECT_TRUE(sink.contains(Level::Error, "type1 font wasn't recognized!"));
  sink.clear();

  // Proper PFB framing around five bytes of text: 6 + 5 + 6 = 17 bytes. It is refused too, but
  // without the message above, because the form itself was recognised.
  Bytes short_pfb{0x80, 0x01, 5, 0, 0, 0, '%', '!', 'a', 'b', 'c', 0x80, 0x03, 0, 0, 0, 0};
  ASSERT_EQ(short_pfb.size(), 17u);
  EXPECT_FALSE(parse(short_pfb));
  EXPECT_TRUE(sink.messages().empty());

  auto t = parse(with_clear(""));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->glyph_width("A"), 500.0f);
}

TEST(Type1Program, PfbSegmentsJoinWithTheTrailerRule) {
  const Bytes text = to_bytes("TEXT");
  const Bytes bin = {0xAA, 0xBB};
  // Exactly `n` bytes, of which "cleartomark" and its newline take 12. `n` must be at least 12, as
  // the unsigned subtraction would wrap below that.
  auto trailer = [](std::size_t n) {
    Bytes t(n - 12, '0');
    const std::string c = "cleartomark\n";
    t.insert(t.end(), c.begin(), c.end());
    return t;
  };
  auto joined = [&](const Bytes& pfb) {
    auto j = t1::detail::join_pfb(pfb);
    return j ? std::string(j->begin(), j->end()) : std::string("<none>");
  };
  const std::string bin_s(bin.begin(), bin.end());
  auto str = [](const Bytes& b) { return std::string(b.begin(), b.end()); };

  // A text segment of 532 bytes after the binary one is taken for the trailer and stays behind it.
  Bytes a;
  segment(a, 1, text);
  segment(a, 2, bin);
  segment(a, 1, trailer(532));
  segment(a, 3, {});
  EXPECT_EQ(joined(a), "TEXT" + bin_s + str(trailer(532)));

  // At 700 bytes the same kind of segment counts as program text and is joined to the first one,
  // ahead of the binary part. There is no end-of-file segment here either: running out of data
  // ends the join just as well.
  Bytes b;
  segment(b, 1, text);
  segment(b, 2, bin);
  segment(b, 1, trailer(700));
  EXPECT_EQ(joined(b), "TEXT" + str(trailer(700)) + bin_s);

  Bytes c;
  segment(c, 1, text);
  segment(c, 2, bin);
  segment(c, 3, {});
  segment(c, 1, text);  // after the end-of-file segment: never read
  EXPECT_EQ(joined(c), "TEXT" + bin_s);

  // Only two of the claimed bytes are there. The short segment is dropped whole, and what was
  // collected before it is kept.
  Bytes d;
  segment(d, 1, text);
  d.insert(d.end(), {0x80, 0x02, 0xFF, 0, 0, 0, 1, 2});  // claims 255 bytes
  EXPECT_EQ(joined(d), "TEXT");

  // An unknown segment type refuses the whole file, even though a good text segment came first.
  Bytes e;
  segment(e, 1, text);
  segment(e, 7, bin);
  EXPECT_EQ(joined(e), "<none>");

  Bytes f;
  segment(f, 1, {});
  EXPECT_EQ(joined(f), "<none>");  // nothing collected
}

TEST(Type1Program, LongTrailerBreaksTheProgram) {
  // The t1asm-built PFB has a 520-byte trailer; grown to 700 bytes it joins
  // before the binary part, whose eexec section then starts with its zeros.
  const Bytes pfb = read_file("libs/pdf-font/tests/fixtures/type1/edge/edge.pfb");
  ASSERT_FALSE(pfb.empty());
  ASSERT_TRUE(parse(pfb));
  std::vector<std::pair<std::uint8_t, Bytes>> segs;
  // Steps from header to header, six bytes plus the body each time, until the end-of-file marker.
  // It checks no bounds, which the successful parse of the same fixture just above makes
  // acceptable.
  for (std::size_t i = 0; pfb[i + 1] != 3;) {
    const std::size_t n = pfb[i + 2] | pfb[i + 3] << 8 | pfb[i + 4] << 16 | pfb[i + 5] << 24;
    segs.emplace_back(pfb[i + 1], Bytes(pfb.begin() + i + 6, pfb.begin() + i + 6 + n));
    i += 6 + n;
  }
  // Text, binary and trailer: the next step changes index 2 and relies on this order.
  ASSERT_EQ(segs.size(), 3u);
  // The zeros go in front, so the trailer still ends as it did.
  segs[2].second.insert(segs[2].second.begin(), 180, '0');
  ASSERT_GE(segs[2].second.size(), 600u);
  Bytes grown;
  for (const auto& [type, body] : segs) segment(grown, type, body);
  // The walk stopped before the end-of-file segment, so it is not in `segs` and has to be written
  // again.
  segment(grown, 3, {});
  EXPECT_FALSE(parse(grown));
}

TEST(Type1Program, HexAndBinaryEexecAgree) {
  const std::string priv = private_with("/CharStrings 1 dict dup begin\n" + glyph_a() + "end\n");
  auto bin = parse(program(kClear, priv, false));
  auto hex = parse(program(kClear, priv, true));
  ASSERT_TRUE(bin);
  ASSERT_TRUE(hex);
  // Compares the deciphered glyph bodies, so the two forms have to agree byte for byte and not
  // merely both parse.
  EXPECT_EQ(bin->parameters().charstrings, hex->parameters().charstrings);

  // Once the leading white space is skipped three characters remain, too few for the four cipher
  // bytes that eexec discards.
  EXPECT_FALSE(t1::decrypt::decrypt(to_bytes(" \r\n abc")));
  EXPECT_EQ(t1::decrypt::hex_to_byte('4', 'f'), 0x4F);
  EXPECT_EQ(t1::decrypt::hex_to_byte('A', 'a'), 0xAA);
  EXPECT_FALSE(t1::decrypt::hex_to_byte('g', '0'));
}

TEST(Type1Program, Encodings) {
  auto std_enc = parse(with_clear("/Encoding StandardEncoding def\n"));
  ASSERT_TRUE(std_enc);
  EXPECT_EQ(std_enc->code_to_string(65), "A");
  EXPECT_EQ(std_enc->code_to_string(251), "germandbls");
  // A code without a glyph in the encoding gives no name at all, not ".notdef".
  EXPECT_FALSE(std_enc->code_to_string(0));

  // Without an /Encoding entry the font behaves as if it named StandardEncoding.
  auto none = parse(with_clear(""));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->code_to_string(65), "A");

  // The loop that fills the array with /.notdef is passed over up to the first `dup`. Code 66 is
  // set twice and the later name wins; code 67 is never set and stays without a name.
  auto custom =
      parse(with_clear("/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for dup 65 /A put "
                       "dup 66 /B put dup 66 /Bee put readonly def\n"));
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->code_to_string(65), "A");
  EXPECT_EQ(custom->code_to_string(66), "Bee");
  EXPECT_FALSE(custom->code_to_string(67));

  // Another encoding name: an empty custom encoding, after a look-ahead that
  // consumes the tokens up to the next "def".
  auto named = parse(with_clear("/Encoding MacRomanEncoding def\n/PaintType 0 def\n"));
  ASSERT_TRUE(named);
  EXPECT_FALSE(named->code_to_string(65));

  // Codes run from 0 to 255. One beyond that refuses the font; it is not skipped.
  EXPECT_FALSE(parse(with_clear("/Encoding 256 array dup 256 /A put readonly def\n")));
  // Created after the previous refusal, so it hears only the next parse. The message lists the
  // offending token byte by byte: 103, 101, 116 is "get", found where "put" belongs.
  CaptureSink sink;
  EXPECT_FALSE(parse(with_clear("/Encoding 256 array dup 65 /A get readonly def\n")));
  EXPECT_TRUE(sink.contains(Level::Error, "Unexpected token [103, 101, 116]"));
}

TEST(Type1Program, FontMatrixAndWeightVector) {
  auto skew = parse(with_clear("/FontMatrix [0.001 0 0.000167 0.001 0 0] readonly def\n"));
  ASSERT_TRUE(skew);
  EXPECT_EQ(skew->font_matrix(), (std::array<float, 6>{0.001f, 0, 0.000167f, 0.001f, 0, 0}));

  auto dflt = parse(with_clear(""));
  ASSERT_TRUE(dflt);
  // The usual thousandth-of-an-em matrix stands in when the font gives none.
  EXPECT_EQ(dflt->font_matrix(), (std::array<float, 6>{0.001f, 0, 0, 0.001f, 0, 0}));
  EXPECT_FALSE(dflt->parameters().weight_vector);

  // The closing bracket is read as the fifth number.
  EXPECT_FALSE(parse(with_clear("/FontMatrix [0.001 0 0 0.001] readonly def\n")));

  // The token "x" is no number and is left out, so five tokens give four weights and 1e-1 moves up
  // to index 2. An exponent, a missing leading zero and -INF are all accepted.
  auto wv = parse(with_clear("/WeightVector [0.25 .75 x 1e-1 -INF] def\n"));
  ASSERT_TRUE(wv);
  ASSERT_TRUE(wv->parameters().weight_vector);
  const auto& v = *wv->parameters().weight_vector;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[1], 0.75f);
  EXPECT_EQ(v[2], 0.1f);
  EXPECT_TRUE(std::isinf(v[3]) && v[3] < 0);

  // A weight vector that is not an array is ignored and the font still loads, whereas a bad
  // FontMatrix above refuses it.
  auto bad_wv = parse(with_clear("/WeightVector 3 def\n"));
  ASSERT_TRUE(bad_wv);
  EXPECT_FALSE(bad_wv->parameters().weight_vector);
}

TEST(Type1Program, LenIv) {
  // lenIV -1: unencrypted, every byte kept.
  auto raw =
      parse(program(kClear, private_with("/lenIV -1 def\n/CharStrings 1 dict dup begin\n" +
                                         charstring_entry("A", simple_glyph(), true) + "end\n")));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->parameters().charstrings.at("A"), simple_glyph());
  EXPECT_EQ(raw->glyph_width("A"), 500.0f);

  // lenIV 0: still encrypted, nothing dropped.
  const Bytes zero_iv = encrypt(simple_glyph(), 4330, 0);
  std::string entry = "/A " + std::to_string(zero_iv.size()) + " RD ";
  entry.append(zero_iv.begin(), zero_iv.end());
  entry += " ND\n";
  auto zero = parse(program(
      kClear, private_with("/lenIV 0 def\n/CharStrings 1 dict dup begin\n" + entry + "end\n")));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->parameters().charstrings.at("A"), simple_glyph());

  // A /lenIV that is not an integer refuses the font; the default does not step in.
  EXPECT_FALSE(parse(program(kClear, private_with("/lenIV /x def\n/CharStrings 1 dict dup begin\n" +
                                                  glyph_a() + "end\n"))));

  // Three bytes cannot give up four. Exactly as many bytes as are dropped is still valid and
  // leaves an empty body. With the last argument false the leading bytes go but the rest is not
  // deciphered: 1 2 3 less one is 2 3.
  EXPECT_FALSE(t1::decrypt_charstring(Bytes{1, 2, 3}, 4, true));
  EXPECT_EQ(t1::decrypt_charstring(Bytes{1, 2, 3}, 3, false), Bytes{});
  EXPECT_EQ(t1::decrypt_charstring(Bytes{1, 2, 3}, 1, false), (Bytes{2, 3}));
}

// Both ciphers decipher four bytes a step: every length, and every split of
// a block by the skipped bytes, gives back the plain text.
TEST(Type1Program, CiphersRoundTripAtEveryLength) {
  Bytes plain;
  // Since 97 is odd, all 41 values differ (13, 110, 207, 48 and so on), so a byte lost, repeated
  // or moved shows up. Ten blocks of four and one byte more cover every remainder.
  for (std::size_t i = 0; i < 41; ++i) plain.push_back(static_cast<std::uint8_t>(i * 97 + 13));
  for (std::size_t n = 0; n <= plain.size(); ++n) {
    const Bytes text(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n));
    // Skips of 1 and 3 end inside a block, 4 ends on its edge, and 7 ends inside the second.
    for (const std::size_t len_iv : {0, 1, 3, 4, 7}) {
      EXPECT_EQ(t1::decrypt_charstring(encrypt(text, 4330, len_iv),
                                       static_cast<std::int64_t>(len_iv), true),
                text)
          << n << " bytes, lenIV " << len_iv;
    }
    // Binary eexec (its first cipher byte, 0xD9, is no hex digit).
    EXPECT_EQ(t1::decrypt::decrypt(encrypt(text, 55665, 4)), text) << n << " bytes, eexec";
  }
}

TEST(Type1Program, Subroutines) {
  // The single operator `return`, the shortest useful subroutine.
  const Bytes ret{11};
  auto ok = parse(program(
      kClear, private_with("/Subrs 2 array\n" + subr_entry(0, ret) + subr_entry(1, ret) + "ND\n" +
                           "/CharStrings 1 dict dup begin\n" + glyph_a() + "end\n")));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->parameters().subroutines.size(), 2u);
  EXPECT_EQ(ok->parameters().subroutines.at(1), ret);

  // "noaccess put" between entries and "noaccess def" at the end, as in the |- style.
  std::string alt = subr_entry(3, ret);
  alt.replace(alt.find("NP"), 2, "noaccess put");
  auto alt_ok =
      parse(program(kClear, private_with("/Subrs 4 array\n" + alt + "noaccess def\n" +
                                         "/CharStrings 1 dict dup begin\n" + glyph_a() + "end\n")));
  ASSERT_TRUE(alt_ok);
  EXPECT_EQ(alt_ok->parameters().subroutines.count(3), 1u);

  // Here "readonly" stands where another `dup` or a known ending is expected. The entry already
  // read is thrown away with the rest, yet the font loads, because its glyphs do not depend on the
  // subroutines. The bytes in the message spell "readonly".
  CaptureSink sink;
  auto ro = parse(program(
      kClear, private_with("/Subrs 1 array\n" + subr_entry(0, ret) +
                           "readonly def\n/CharStrings 1 dict dup begin\n" + glyph_a() + "end\n")));
  ASSERT_TRUE(ro);
  EXPECT_TRUE(ro->parameters().subroutines.empty());
  EXPECT_TRUE(sink.contains(
      Level::Error, "expected dup, got token [114, 101, 97, 100, 111, 110, 108, 121] instead"));

  // An empty array has no closing ND. The reader must not look for one, or it would eat into
  // /CharStrings.
  auto zero = parse(program(kClear, private_with("/Subrs 0 array\n/CharStrings 1 dict dup begin\n" +
                                                 glyph_a() + "end\n")));
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->parameters().subroutines.empty());
}

TEST(Type1Program, CharStrings) {
  // Lacks the final endchar, so it can be told apart from the first body of A.
  const Bytes second = simple_glyph(false);
  auto dup = parse(program(kClear, private_with("/CharStrings 3 dict dup begin\n" + glyph_a() +
                                                charstring_entry("B", simple_glyph()) +
                                                charstring_entry("A", second) + "end\n")));
  ASSERT_TRUE(dup);
  const auto& p = dup->parameters();
  // The name list keeps every entry in file order, while the map holds one body per name, the
  // last. The index follows that last body: A is at 2, not 0.
  EXPECT_EQ(p.glyph_names, (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_EQ(p.charstrings.at("A"), second);
  EXPECT_EQ(dup->charstring_index("A"), 2);
  EXPECT_EQ(dup->charstring_index("B"), 1);
  EXPECT_FALSE(dup->charstring_index("C"));

  // No ND between entries: the next name is taken back.
  std::string joined =
      charstring_entry("A", simple_glyph(), false, "") + charstring_entry("B", simple_glyph());
  auto no_nd =
      parse(program(kClear, private_with("/CharStrings 2 dict dup begin\n" + joined + "end\n")));
  ASSERT_TRUE(no_nd);
  EXPECT_EQ(no_nd->parameters().glyph_names, (std::vector<std::string>{"A", "B"}));

  // A bad closing token stops with what was read.
  CaptureSink sink;
  // The body of A was complete before the bad token (88, 88 is "XX"), so A is kept. B is never
  // reached.
  auto bad_close =
      parse(program(kClear, private_with("/CharStrings 2 dict dup begin\n" +
                                         charstring_entry("A", simple_glyph(), false, "XX") +
                                         charstring_entry("B", simple_glyph()) + "end\n")));
  ASSERT_TRUE(bad_close);
  EXPECT_EQ(bad_close->parameters().glyph_names, (std::vector<std::string>{"A"}));
  EXPECT_TRUE(
      sink.contains(Level::Error, "invalid charstring in end, expected ND, found [88, 88]"));

  // Only the private part's CharStrings count; without them there is no font.
  EXPECT_FALSE(parse(program(kClear, private_with("/Subrs 0 array\n"))));
  EXPECT_FALSE(parse(
      program(kClear + "/CharStrings 1 dict dup begin\n" + glyph_a() + "end\n", private_with(""))));
  // A body that runs past the end of the data.
  EXPECT_FALSE(parse(program(kClear, private_with("/CharStrings 1 dict dup begin\n/A 900 RD xx"))));
}

TEST(Type1Program, ParseInt) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  };
  // The base must lie between 2 and 36 and may carry a plus but no minus; the sign of the value
  // goes after the '#', as in 16#-ff. Letters count in either case: 36#Zz is 35 * 36 + 35 = 1295.
  // The whole text has to be used up, which rules out "1.5". The lowest 64-bit value must parse
  // although its size without the sign does not fit, and one past the highest is refused, not
  // wrapped.
  const Case cases[] = {
      {"0", 0},
      {"-17", -17},
      {"+5", 5},
      {"16#FF", 255},
      {"16#-ff", -255},
      {"+8#17", 15},
      {"2#101", 5},
      {"36#Zz", 1295},
      {"1#0", {}},
      {"37#1", {}},
      {"+#1", {}},
      {"-8#1", {}},
      {"100#1", {}},
      {"8#8", {}},
      {"16#", {}},
      {"", {}},
      {"-", {}},
      {"1.5", {}},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(t1::parse_int(c.text), c.value) << c.text;
}

TEST(Type1Program, ManyEexecTokensStayLinear) {
  // Every `eexec` would decrypt the rest of the text; only the first few count.
  std::string clear = kClear;
  // At six bytes a token, deciphering the rest at every token would come to about 1.2 thousand
  // million bytes. No time limit is asserted, so a lapse would show only as a very slow test.
  for (int i = 0; i < 20000; ++i) clear += "eexec ";
  auto t =
      parse(program(clear, private_with("/CharStrings 1 dict dup begin\n" + glyph_a() + "end\n")));
  EXPECT_FALSE(t);  // the first eexec deciphers the other tokens: no charstrings
}

TEST(Type1Program, ArbitraryBytesDoNotCrash) {
  // Truncations and byte flips of a real program must give a table or none.
  Bytes base =
      program(kClear, private_with("/Subrs 1 array\n" + subr_entry(0, {11}) + "ND\n" +
                                   "/CharStrings 1 dict dup begin\n" + glyph_a() + "end\n"));
  // Starts with empty input. The step of 7 makes cuts fall inside tokens and cipher bytes as well
  // as between them.
  for (std::size_t cut = 0; cut < base.size(); cut += 7) {
    Bytes b(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(cut));
    if (auto t = parse(b)) (void)t->glyph_width("A");
  }
  // A fixed seed makes every run damage the same bytes, so a crash can be repeated.
  std::uint32_t seed = 7;
  for (int round = 0; round < 300; ++round) {
    // Each round starts from the intact program, so at most four bytes differ and many results
    // still get deep into the parser.
    Bytes b = base;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The lowest bits of such a generator repeat after few steps, so the position is taken from
      // bit 8 upwards and the new value from the top byte.
      b[(seed >> 8) % b.size()] = static_cast<std::uint8_t>(seed >> 24);
    }
    // Drawing the glyph also sends damaged charstrings through the interpreter. Its result is
    // ignored, since any answer will do as long as the call returns.
    if (auto t = parse(b)) {
      Recorder r;
      (void)t->outline("A", r);
    }
  }
}
