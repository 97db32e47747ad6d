/*
 * Checks the reading side of CFF from the bottom up: numbers and operators in DICT data, INDEX
 * structures, whole programs, and then the lookups a parsed Table answers by name, character code,
 * CID and FDSelect. The low-level tests feed bytes straight to a Stream or parser. The Table tests
 * usually take a Spec from three_glyphs() or cid_spec(), change a few fields, turn it into bytes
 * with cff_test::build() and pass those to parse(). Refused input shows as an empty result, which
 * the tables of cases compare with an expected flag.
 */
#include <gtest/gtest.h>

#include "pdf-font/font/cff/dict.hpp"
#include "pdf-font/font/cff/index.hpp"
#include "pdf-font/font/cff/table.hpp"
#include "pdf-font/tests/cff_builder.hpp"

namespace {

using pdf_font::font::cff::Table;
namespace dict = pdf_font::font::cff::dict;
using cff_test::Bytes;
using cff_test::cs;

Bytes simple_glyph() { return cs("100 200 rmoveto 50 0 rlineto endchar"); }

cff_test::Spec three_glyphs() {
  cff_test::Spec s;
  s.glyphs = {cs("endchar"), simple_glyph(), simple_glyph()};
  return s;
}

// A Table views the bytes it was parsed from, so the buffer is moved into the returned Parsed
// object instead of dying with a local.
cff_test::Parsed<Table> parse(Bytes b) { return cff_test::Parsed<Table>(std::move(b)); }

TEST(CffDict, RealNumbers) {
  // Each byte after 30 holds two nibbles, high one first: 0x1a 0x5c 0x3f reads 1, point, 5, E-, 3,
  // end, which is 0.0015. In 0x12 0xf9 the high nibble f ends the number, so the 9 plays no part.
  struct Row {
    const char* name;
    Bytes bytes;  // 30 and the nibbles
    std::optional<double> value;
  } rows[] = {
      {"1.5E-3", {30, 0x1a, 0x5c, 0x3f}, 0.0015},
      {"-2.25", {30, 0xe2, 0xa2, 0x5f}, -2.25},
      {"high nibble 15 ends at once", {30, 0x12, 0xf9}, 12.0},
      {"only nibble 15", {30, 0xff}, std::nullopt},
      {"nibble 13", {30, 0x1d, 0xff}, std::nullopt},
      {"unterminated", {30, 0x12, 0x34}, std::nullopt},
      {"E without exponent", {30, 0x1b, 0xff}, std::nullopt},
  };
  for (const auto& r : rows) {
    // Starts at offset 1 because parse_float_nibble() expects the leading 30 to have been
    // consumed.
    pdf_font::font::cff::Stream s(r.bytes, 1);
    auto v = dict::parse_float_nibble(s);
    ASSERT_EQ(v.has_value(), r.value.has_value()) << r.name;
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *r.value) << r.name;
    }
  }
  // 64 characters fit; the 65th fails. "E-" needs two places.
  Bytes full = {30};
  for (int i = 0; i < 32; ++i) full.push_back(0x11);
  full.push_back(0xff);
  pdf_font::font::cff::Stream s64(full, 1);
  EXPECT_TRUE(dict::parse_float_nibble(s64));
  // The new byte goes in front of the closing 0xff: its high nibble is the 65th digit and its low
  // nibble would end the number. s65 is made after the insert, which may move the buffer under an
  // older Stream.
  full.insert(full.end() - 1, 0x1f);
  pdf_font::font::cff::Stream s65(full, 1);
  EXPECT_FALSE(dict::parse_float_nibble(s65));
}

TEST(CffDict, OperandsAndOperators) {
  Bytes b = cff_test::dict("-1131 1131 -108 108 -107 107 100000 -100000");
  b.insert(b.end(), {28, 0x80, 0x00, 12, 7, 17});
  dict::DictionaryParser p(b);
  auto op = p.parse_next();
  // Two-byte operators come back as one number, 1200 plus the second byte: 12 7 gives 1207.
  // parse_next() finds the operator; parse_operands() then decodes the operands in front of it,
  // before the next parse_next().
  ASSERT_EQ(op, 1207);
  ASSERT_TRUE(p.parse_operands());
  std::vector<double> want = {-1131, 1131, -108, 108, -107, 107, 100000, -100000, -32768};
  EXPECT_EQ(std::vector<double>(p.operands().begin(), p.operands().end()), want);
  EXPECT_EQ(p.parse_next(), 17);
  ASSERT_TRUE(p.parse_operands());
  EXPECT_TRUE(p.operands().empty());
  EXPECT_EQ(p.parse_next(), std::nullopt);

  // 50 operands: the first 48 are decoded and the decode succeeds.
  Bytes many;
  for (int i = 0; i < 50; ++i) many.push_back(139 + 1);
  many.push_back(17);
  dict::DictionaryParser q(many);
  EXPECT_EQ(q.parse_next(), 17);
  ASSERT_TRUE(q.parse_operands());
  EXPECT_EQ(q.operands().size(), 48u);

  // A trailing number or a lone escape byte is no operator.
  for (Bytes tail : {Bytes{139}, Bytes{12}, Bytes{28, 1}}) {
    // A bare 139 is the operand 0 with no operator after it, and 28 1 is a 16-bit operand that is
    // one byte short.
    dict::DictionaryParser r(tail);
    EXPECT_EQ(r.parse_next(), std::nullopt);
  }
}

TEST(CffIndex, Reading) {
  namespace index = pdf_font::font::cff::index;
  Bytes b = cff_test::index({cff_test::str("ab"), cff_test::str(""), cff_test::str("cde")});
  pdf_font::font::cff::Stream s(b);
  auto idx = index::parse_index(s);
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->count(), 3u);
  EXPECT_EQ(idx->get(2)->size(), 3u);
  EXPECT_EQ(idx->get(1)->size(), 0u);
  EXPECT_FALSE(idx->get(3));
  // Reading must leave the stream just past the data, because the INDEXes of a CFF program follow
  // one another.
  EXPECT_TRUE(s.at_end());

  // The bytes are a 16-bit count, the offset size, count + 1 offsets and the data, with offsets
  // counted from 1. Offsets 1 and 9 therefore promise 8 data bytes where one is present. The huge
  // count of 65535 with 4-byte offsets needs 262144 bytes of offsets and has four.
  struct Row {
    const char* name;
    Bytes bytes;
    bool ok;
  } rows[] = {
      {"empty", {0, 0}, true},
      {"no count", {0}, false},
      {"offset size 0", {0, 1, 0, 1, 1}, false},
      {"offset size 5", {0, 1, 5}, false},
      {"offsets past end", {0, 2, 1, 1, 2}, false},
      {"data past end", {0, 1, 1, 1, 9, 'a'}, false},
      {"huge count, little data", {0xff, 0xff, 4, 0, 0, 0, 1}, false},
      {"last offset 0 is empty", {0, 1, 1, 1, 0}, true},
  };
  for (const auto& r : rows) {
    pdf_font::font::cff::Stream rs(r.bytes);
    EXPECT_EQ(index::parse_index(rs).has_value(), r.ok) << r.name;
  }
  // Objects with offsets of 0 or going backwards give nothing.
  Bytes bad = {0, 2, 1, 0, 3, 2, 'a', 'b'};
  pdf_font::font::cff::Stream bs(bad);
  auto bi = index::parse_index(bs);
  // The INDEX as a whole still parses; the broken offsets show only when an object is fetched.
  // Object 0 starts at offset 0, and object 1 would run from 3 back to 2.
  ASSERT_TRUE(bi);
  EXPECT_FALSE(bi->get(0));
  EXPECT_FALSE(bi->get(1));
}

TEST(CffTable, ParseStructure) {
  auto base = three_glyphs();
  ASSERT_TRUE(parse(cff_test::build(base)));
  EXPECT_EQ(parse(cff_test::build(base))->number_of_glyphs(), 3);

  struct Row {
    const char* name;
    std::function<void(cff_test::Spec&)> edit;
    bool ok;
  } rows[] = {
      {"header size 0 read as 4", [](auto& s) { s.header_size = 0; }, true},
      {"header size 6", [](auto& s) { s.header_size = 6; }, true},
      {"no glyphs", [](auto& s) { s.glyphs.clear(); }, false},
      {"charset -1 means none", [](auto& s) { s.charset_id = -1; }, true},
      {"FontMatrix with 5 operands ignored", [](auto& s) { s.top = "1 0 0 1 0 FontMatrix"; }, true},
      {"FontMatrix with nibble 13", [](auto& s) { s.top = "r:1d 0 0 1 0 0 FontMatrix"; }, false},
      {"overshooting format 1 charset",
       [](auto& s) {
         // The range covers SID 34 and 20 more, 21 glyphs where only two are left after .notdef.
         // The surplus is accepted.
         s.charset = Bytes{1, 0, 34, 20};
       },
       true},
      {"charset format 2 count 65535",
       [](auto& s) {
         // A range covers its count plus one, here 65536 glyphs, which no longer fits in 16 bits.
         s.charset = Bytes{2, 0, 34, 0xff, 0xff};
       },
       false},
      {"charset format 3",
       [](auto& s) {
         s.charset = Bytes{3, 0, 34, 0, 35};
       },
       false},
      {"short format 0 charset",
       [](auto& s) {
         s.charset = Bytes{0, 0, 34};
       },
       false},
      {"encoding format 2",
       [](auto& s) {
         s.encoding = Bytes{2, 0};
       },
       false},
      {"encoding with supplements", [](auto& s) { s.encoding = Bytes{0x80, 1, 65, 1, 66, 0, 35}; },
       true},
      {"truncated supplements", [](auto& s) { s.encoding = Bytes{0x80, 1, 65, 1, 66, 0}; }, false},
      {"encoding offset beyond program", [](auto& s) { s.encoding_id = 1 << 20; }, false},
      {"CID-keyed, encoding beyond program ignored",
       [](auto& s) {
         s.cid = true;
         s.charset = Bytes{2, 0, 1, 0, 1};
         // The same offset makes a name-keyed program fail in the row above; a CID-keyed one has
         // no use for an encoding.
         s.encoding_id = 1 << 20;
         s.fds = {{}};
         s.fd_select = {0, 0, 0, 0};
       },
       true},
      {"CID-keyed with predefined charset",
       [](auto& s) {
         s.cid = true;
         s.charset_id = 0;
         s.fds = {{}};
         s.fd_select = {0, 0, 0, 0};
       },
       false},
      {"CID-keyed without charset",
       [](auto& s) {
         s.cid = true;
         s.fds = {{}};
         s.fd_select = {0, 0, 0, 0};
       },
       false},
      {"CID-keyed FDSelect format 1",
       [](auto& s) {
         s.cid = true;
         s.charset = Bytes{2, 0, 1, 0, 1};
         s.fds = {{}};
         s.fd_select = {1, 0, 0, 0};
       },
       false},
      {"CID-keyed short FDSelect format 0",
       [](auto& s) {
         s.cid = true;
         s.charset = Bytes{2, 0, 1, 0, 1};
         s.fds = {{}};
         s.fd_select = {0, 0, 0};
       },
       false},
      {"Subrs offset beyond program", [](auto& s) { s.priv = "1000000 Subrs"; }, false},
  };
  for (const auto& r : rows) {
    // A fresh Spec for each row, so that edits do not add up.
    auto spec = three_glyphs();
    r.edit(spec);
    EXPECT_EQ(parse(cff_test::build(spec)).has_value(), r.ok) << r.name;
  }
}

TEST(CffTable, ParseDamagedBytes) {
  Bytes good = cff_test::build(three_glyphs());
  EXPECT_FALSE(parse(Bytes{1, 0}));
  Bytes v2 = good;
  v2[0] = 2;
  EXPECT_FALSE(parse(v2));
  // Every truncation fails cleanly (no partial Table).
  for (std::size_t n = 0; n + 1 < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    // A cut that still parses is not a failure in itself. Its outlines are then run, because
    // offsets that passed parsing may lead to charstrings that are cut short.
    if (auto t = parse(cut)) {
      for (std::uint16_t g = 0; g < t->number_of_glyphs(); ++g) {
        pdf_font::font::DummyOutline d;
        (void)t->outline(g, d);
      }
    }
  }
  // A Top DICT without CharStrings.
  Bytes no_cs = {1, 0, 4, 4};
  // The INDEXes follow the header in the fixed order names, Top DICTs, strings, global
  // subroutines. The Top DICT sets only a charset, so the missing CharStrings offset is what makes
  // parsing fail.
  cff_test::append(no_cs, cff_test::index({cff_test::str("X")}));
  cff_test::append(no_cs, cff_test::index({cff_test::dict("0 charset")}));
  cff_test::append(no_cs, cff_test::index({}));
  cff_test::append(no_cs, cff_test::index({}));
  EXPECT_FALSE(parse(no_cs));
}

TEST(CffTable, NameLookups) {
  auto spec = three_glyphs();
  // The second "Alpha" (SID 394) is never the answer: the first equal string is.
  spec.strings = {"Alpha", "space", "\xff\xfe", "Alpha"};
  spec.glyphs.push_back(simple_glyph());
  spec.glyphs.push_back(simple_glyph());
  // Glyphs 1..4 are SIDs 391 (Alpha), 392 (space), 393 (bad UTF-8), 34 (A).
  spec.charset = Bytes{0, 0x01, 0x87, 0x01, 0x88, 0x01, 0x89, 0, 34};
  // SIDs 0 to 390 are the standard strings, so the first entry of the String INDEX is SID 391. SID
  // 394 is not in the charset: settling on the second "Alpha" would find no glyph.
  auto t = parse(cff_test::build(spec));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->glyph_name(0), ".notdef");
  EXPECT_EQ(t->glyph_name(1), "Alpha");
  EXPECT_EQ(t->glyph_name(3), std::nullopt);
  EXPECT_EQ(t->glyph_name(4), "A");
  EXPECT_EQ(t->glyph_name(5), std::nullopt);
  // Both roads: the walk of the String INDEX and its positions made once.
  const auto positions = t->string_positions();
  const std::pair<std::string_view, std::optional<std::uint16_t>> names[] = {
      {"Alpha", 1},
      // Present in the String INDEX and among the standard strings: the String INDEX wins.
      {"space", 2},
      {"A", 4},
      {"B", std::nullopt},
      {"nothing", std::nullopt},
  };
  for (const auto& [name, gid] : names) {
    EXPECT_EQ(t->glyph_index_by_name(name), gid) << name;
    EXPECT_EQ(t->glyph_index_by_name(name, positions), gid) << name;
  }
  // Standard encoding through the stored charset.
  EXPECT_EQ(t->glyph_index(65), 4);
  EXPECT_EQ(t->glyph_index(66), std::nullopt);
  EXPECT_EQ(t->glyph_index(0), 0);
  EXPECT_EQ(t->glyph_index_by_cid(0), std::nullopt);
}

TEST(CffTable, EncodingsAndPredefinedCharsets) {
  // IsoAdobe: glyph = SID.
  auto iso = parse(cff_test::build(three_glyphs()));
  ASSERT_TRUE(iso);
  // Code 65 is SID 34, which IsoAdobe makes glyph 34; the answer is not held to the three glyphs
  // this program has.
  EXPECT_EQ(iso->glyph_index(65), 34);
  EXPECT_EQ(iso->glyph_index_by_name("A"), 34);
  EXPECT_EQ(iso->glyph_name(2), "exclam");
  EXPECT_EQ(iso->glyph_name(229), std::nullopt);

  // Format 0 encoding: code 65 -> glyph 1; absent codes fall back to the Standard Encoding.
  auto f0 = three_glyphs();
  f0.encoding = Bytes{0, 2, 65, 66};
  auto t0 = parse(cff_test::build(f0));
  ASSERT_TRUE(t0);
  EXPECT_EQ(t0->glyph_index(65), 1);
  EXPECT_EQ(t0->glyph_index(66), 2);
  EXPECT_EQ(t0->glyph_index(67), 36);  // "C" through Standard + IsoAdobe

  // Format 1 ranges and a supplement that wins over them.
  auto f1 = three_glyphs();
  // 0x81 is format 1 with the high bit announcing supplements. The one range starts at code 97 and
  // has one code more, so it gives 97 and 98 to glyphs 1 and 2. The supplement ties code 97 to SID
  // 1.
  f1.encoding = Bytes{0x81, 1, 97, 1, 1, 97, 0, 1};
  auto t1 = parse(cff_test::build(f1));
  ASSERT_TRUE(t1);
  EXPECT_EQ(t1->glyph_index(98), 2);
  EXPECT_EQ(t1->glyph_index(97), 1);  // supplement: SID 1 -> glyph 1 (IsoAdobe)

  // Expert charset: names from the table; no SID lookup.
  auto ex = three_glyphs();
  ex.charset_id = 1;
  ex.encoding_id = 1;
  auto te = parse(cff_test::build(ex));
  ASSERT_TRUE(te);
  EXPECT_EQ(te->glyph_name(2), "exclamsmall");
  EXPECT_EQ(te->glyph_index_by_name("exclamsmall"), std::nullopt);
  auto es = three_glyphs();
  es.charset_id = 2;
  auto ts = parse(cff_test::build(es));
  ASSERT_TRUE(ts);
  EXPECT_EQ(ts->glyph_name(2), "dollaroldstyle");

  // Format 2 charset lookups.
  auto f2 = three_glyphs();
  f2.charset = Bytes{2, 0, 34, 0, 1};
  auto t2 = parse(cff_test::build(f2));
  ASSERT_TRUE(t2);
  EXPECT_EQ(t2->glyph_name(2), "B");
  EXPECT_EQ(t2->glyph_index(66), 2);
}

// Four glyphs over two Font DICTs with different scales, so a wrong FDSelect answer shows up in
// glyph_matrix(). The charset starts at CID 1000, which keeps CIDs and glyph ids clearly apart.
cff_test::Spec cid_spec() {
  cff_test::Spec s;
  s.cid = true;
  s.glyphs = {cs("endchar"), simple_glyph(), simple_glyph(), simple_glyph()};
  s.charset = Bytes{2, 0x03, 0xe8, 0, 2};  // CIDs 1000, 1001, 1002
  s.fds = {{"0.001 0 0 0.001 0 0 FontMatrix", "", {}}, {"0.002 0 0 0.002 0 0 FontMatrix", "", {}}};
  // Format 3: glyphs 0-1 -> FD 0, glyphs 2-3 -> FD 1, sentinel 4.
  s.fd_select = {3, 0, 2, 0, 0, 0, 0, 2, 1, 0, 4};
  return s;
}

TEST(CffTable, CidKeyed) {
  auto t = parse(cff_test::build(cid_spec()));
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->is_cid_keyed());
  EXPECT_EQ(t->glyph_index_by_cid(0), 0);
  EXPECT_EQ(t->glyph_index_by_cid(1001), 2);
  EXPECT_EQ(t->glyph_index_by_cid(999), std::nullopt);
  EXPECT_EQ(t->glyph_index(65), std::nullopt);
  EXPECT_EQ(t->glyph_index_by_name(".notdef"), std::nullopt);
  EXPECT_EQ(t->glyph_name(1), std::nullopt);
  EXPECT_EQ(t->glyph_width(1), std::nullopt);

  using M = pdf_font::font::cff::Matrix;
  // No Top DICT FontMatrix: the Font DICT's matrix is scaled by 1000 first.
  EXPECT_EQ(t->glyph_matrix(1), (M{0.001f, 0, 0, 0.001f, 0, 0}));
  // Glyph 3 belongs to FD 1: 0.002 times 1000, then times the default 0.001, is 0.002 again. The
  // comparison allows for float rounding in these products.
  auto m2 = t->glyph_matrix(3);
  EXPECT_FLOAT_EQ(m2[0], 0.002f);
  EXPECT_FLOAT_EQ(m2[3], 0.002f);
  // A glyph FDSelect does not cover gets the identity, hence the Table's matrix.
  EXPECT_EQ(t->glyph_matrix(7), (M{0.001f, 0, 0, 0.001f, 0, 0}));

  // With a Top DICT matrix the Font DICT matrix applies as is.
  auto s = cid_spec();
  s.top = "0.5 0 0 0.5 10 0 FontMatrix";
  s.fds[0].top = "2 0 0 2 0 1 FontMatrix";
  auto u = parse(cff_test::build(s));
  ASSERT_TRUE(u);
  // The Font DICT matrix applies first and the Top DICT matrix second. The scale is 2 * 0.5 = 1,
  // and the offset (0, 1) becomes (0 * 0.5 + 10, 1 * 0.5 + 0) = (10, 0.5). The other order would
  // give (20, 1).
  EXPECT_EQ(u->glyph_matrix(0), (M{1, 0, 0, 1, 10, 0.5f}));

  // Font DICT without a matrix: the Table's matrix.
  s.fds[0].top = "";
  auto v = parse(cff_test::build(s));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->glyph_matrix(0), (M{0.5f, 0, 0, 0.5f, 10, 0}));
}

TEST(CffTable, FdSelectFormat3Lookup) {
  using pdf_font::font::cff::FdSelectData;
  // The format byte is left out, as it is passed separately. After the count of 3 come pairs of
  // first glyph and FD, then the end glyph 30: 0-9 give FD 5, 10-19 give 6 and 20-29 give 7. The
  // end glyph itself is not covered.
  Bytes ranges = {0, 3, 0, 0, 5, 0, 10, 6, 0, 20, 7, 0, 30};
  FdSelectData fs{3, ranges};
  EXPECT_EQ(fs.font_dict_index(0), 5);
  EXPECT_EQ(fs.font_dict_index(9), 5);
  EXPECT_EQ(fs.font_dict_index(10), 6);
  EXPECT_EQ(fs.font_dict_index(29), 7);
  EXPECT_EQ(fs.font_dict_index(30), std::nullopt);
  Bytes zero = {0, 0, 0, 0, 0, 0, 5};
  EXPECT_EQ((FdSelectData{3, zero}.font_dict_index(0)), std::nullopt);
  // A count of 65535 with data for one range gives nothing, even for glyph 0, which that first
  // range would cover.
  Bytes all = {0xff, 0xff, 0, 0, 5, 0, 5};
  EXPECT_EQ((FdSelectData{3, all}.font_dict_index(0)), std::nullopt);
  Bytes cut = {0, 3, 0, 0, 5, 0, 10};  // ranges run past the data
  EXPECT_EQ((FdSelectData{3, cut}.font_dict_index(12)), std::nullopt);
}

}  // namespace
