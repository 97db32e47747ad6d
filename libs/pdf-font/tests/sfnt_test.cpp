// The sfnt table reader: table directory, cmap subtables, post names, maxp.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "pdf-font/sfnt/cmap.hpp"
#include "pdf-font/sfnt/font.hpp"
#include "pdf-font/sfnt/post.hpp"

namespace pdf_font::sfnt {
namespace {

// Builds big-endian table data by chained appends. `u16` keeps only the low 16 bits of its
// argument, so an oversized value is cut without notice.
struct Buf {
  std::vector<std::uint8_t> b;
  Buf& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Buf& u16(std::uint32_t v) { return u8(std::uint8_t(v >> 8)).u8(std::uint8_t(v)); }
  Buf& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Buf& u16s(std::initializer_list<std::uint32_t> vs) {
    for (auto v : vs) u16(v);
    return *this;
  }
  Buf& str(std::string_view s) {
    for (char c : s) u8(std::uint8_t(c));
    return *this;
  }
  // The result borrows the vector's storage. Appending to the buffer or destroying it invalidates
  // the view and anything parsed from it.
  Bytes view() const { return b; }
};

// An sfnt holding the given tables, written after the directory.
std::vector<std::uint8_t> make_sfnt(std::vector<std::pair<std::string_view, Buf>> tables) {
  Buf out;
  out.u32(0x00010000).u16(std::uint32_t(tables.size())).u16s({0, 0, 0});
  // Bodies start after the 12-byte header and one 16-byte record per table, so a single table
  // begins at 28. The second loop must append the bodies in the order in which the first assigned
  // offsets. Checksums are written as zero and there is no padding between tables.
  std::uint32_t off = 12 + std::uint32_t(tables.size()) * 16;
  for (auto& [t, body] : tables) {
    out.u32(tag(t)).u32(0).u32(off).u32(std::uint32_t(body.b.size()));
    off += std::uint32_t(body.b.size());
  }
  for (auto& [t, body] : tables) out.b.insert(out.b.end(), body.b.begin(), body.b.end());
  return out.b;
}

TEST(SfntFont, DirectoryAndCollections) {
  auto single = make_sfnt({{"maxp", Buf().u32(0x00005000).u16(7)}});
  auto f = Font::parse(single);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->table(tag("maxp")));
  EXPECT_EQ(maxp_num_glyphs(*f->table(tag("maxp"))), 7);
  EXPECT_FALSE(f->table(tag("cmap")));

  // A collection of one face whose directory follows the header.
  Buf ttc;
  // The header takes 16 bytes, so the face offset of 16 points right behind it. The face is left
  // empty because `make_sfnt` counts table offsets from its own start, not from the start of the
  // collection.
  ttc.str("ttcf").u32(0x00010000).u32(1).u32(16);
  auto face = make_sfnt({});
  ttc.b.insert(ttc.b.end(), face.begin(), face.end());
  EXPECT_TRUE(Font::parse(ttc.view(), 0));
  EXPECT_FALSE(Font::parse(ttc.view(), 1));

  Buf bad;
  // Padded to the 12 bytes of a full header, so that the signature is what gets rejected and not
  // the length.
  bad.str("wOFF").u16s({0, 0, 0, 0});
  EXPECT_FALSE(Font::parse(bad.view()));
  // A directory promising more records than the data holds.
  Buf cut;
  cut.u32(0x00010000).u16(5).u16s({0, 0, 0});
  EXPECT_FALSE(Font::parse(cut.view()));

  // A table whose offset lies past the end is absent; one whose length overruns is clipped.
  Buf overrun;
  // The directory ends at 12 + 2 * 16 = 44, and four bytes follow. `post` starts at 44 and claims
  // 100 bytes, of which 4 remain.
  overrun.u32(0x00010000).u16(2).u16s({0, 0, 0});
  overrun.str("head").u32(0).u32(1000).u32(4);
  overrun.str("post").u32(0).u32(44).u32(100);
  overrun.u32(0xAABBCCDD);
  auto o = Font::parse(overrun.view());
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->table(tag("head")));
  ASSERT_TRUE(o->table(tag("post")));
  EXPECT_EQ(o->table(tag("post"))->size(), 4u);
}

Buf format4() {
  // Segments: 0x41..0x43 by delta (+3), 0x100..0x101 through the glyph array, end 0xFFFF.
  Buf s;
  // The 6 is twice the number of segments. The length stays zero here and is filled in at the end.
  s.u16(4).u16(0).u16(0).u16(6).u16s({4, 1, 0});
  s.u16s({0x43, 0x101, 0xFFFF}).u16(0);
  s.u16s({0x41, 0x100, 0xFFFF});
  // Deltas are added modulo 65536, so the closing segment's 0xFFFF + 1 becomes glyph 0, which
  // means unmapped.
  s.u16s({3, 0, 1});
  // idRangeOffset of segment 1 points at the glyph array right after the offsets.
  s.u16s({0, 4, 0});
  s.u16s({9, 0});  // 0x100 -> 9, 0x101 -> 0 (unmapped)
  s.b[2] = 0;
  // The table is 44 bytes long, so the low byte is enough. Growing it past 255 bytes would need
  // the high byte as well.
  s.b[3] = std::uint8_t(s.b.size());
  return s;
}

TEST(SfntCmap, SubtableLookups) {
  struct Case {
    const char* what;
    Buf table;
    std::uint32_t code;
    std::uint32_t glyph;
  };
  Buf f0;
  f0.u16(0).u16(262).u16(0);
  for (int i = 0; i < 256; ++i) f0.u8(std::uint8_t(i == 65 ? 7 : 0));
  Buf f6;
  f6.u16(6).u16(14).u16(0).u16(0x20).u16(2).u16s({5, 6});
  Buf f10;
  f10.u16(10).u16(0).u32(24).u32(0).u32(0x10000).u32(2).u16s({11, 12});
  Buf f12;
  // Each group is a first code, a last code and the glyph of the first code, so 0x21 gives 100 +
  // (0x21 - 0x20) = 101.
  f12.u16(12)
      .u16(0)
      .u32(40)
      .u32(0)
      .u32(2)
      .u32(0x20)
      .u32(0x22)
      .u32(100)
      .u32(0x1F600)
      .u32(0x1F600)
      .u32(200);
  // Format 13 has the same layout, but every code of a group shares one glyph: 0x22 gives 100 here
  // and would give 102 in format 12.
  Buf f13 = f12;
  f13.b[1] = 13;
  Buf f8;
  f8.u16(8).u16(0).u32(16 + 8192 + 4).u32(0);
  for (int i = 0; i < 8192; ++i) f8.u8(0);
  f8.u32(0);
  // Format 2: one-byte codes through sub-header 0; lead byte 0x81 through sub-header 1.
  Buf f2;
  f2.u16(2).u16(0).u16(0);
  // The keys are sub-header indexes times 8, so 8 selects sub-header 1 for lead byte 0x81 and 0
  // marks a one-byte code.
  for (int i = 0; i < 256; ++i) f2.u16(i == 0x81 ? 8 : 0);
  // The last field counts bytes from its own position. Here that is 2 for the field itself plus 8
  // for sub-header 1; the next line uses 2 plus 2 to skip one array entry.
  f2.u16s({0x41, 1, 0, 2 + 8});  // sub-header 0: code 0x41 -> glyph array[0]
  f2.u16s({0x40, 1, 0, 2 + 2});  // sub-header 1: 0x8140 -> glyph array[1]
  f2.u16s({21, 22});
  // Glyph 0 stands for an unmapped code. Two rows guard against truncation: 321 is 256 + 65 and
  // would hit glyph 7 if cut to a byte, and 0x10041 would match 0x41 if cut to 16 bits.
  Case cases[] = {
      {"format 0 hit", f0, 65, 7},
      {"format 0 past 255", f0, 321, 0},
      {"format 4 delta", format4(), 0x42, 0x45},
      {"format 4 glyph array", format4(), 0x100, 9},
      {"format 4 array zero", format4(), 0x101, 0},
      {"format 4 gap", format4(), 0x50, 0},
      {"format 4 wide code", format4(), 0x10041, 0},
      {"format 6", f6, 0x21, 6},
      {"format 6 outside", f6, 0x22, 0},
      {"format 10", f10, 0x10001, 12},
      {"format 12 range", f12, 0x21, 101},
      {"format 12 second group", f12, 0x1F600, 200},
      {"format 13 constant", f13, 0x22, 100},
      {"format 8 maps nothing", f8, 0x41, 0},
      {"format 2 single byte", f2, 0x41, 21},
      {"format 2 lead byte alone", f2, 0x81, 0},
      {"format 2 pair", f2, 0x8140, 22},
  };
  for (auto& c : cases) {
    auto st = CmapSubtable::parse(c.table.view());
    ASSERT_TRUE(st) << c.what;
    EXPECT_EQ(st->lookup(c.code), c.glyph) << c.what;
  }
  Buf unknown;
  unknown.u16(9).u16(0).u16(0);
  EXPECT_FALSE(CmapSubtable::parse(unknown.view()));
}

TEST(SfntCmap, RecordsAndEnumeration) {
  Buf cmap;
  // The header takes 4 bytes and the two records 8 each, so offset 20 is where the format 4
  // subtable is appended. A bad offset does not fail `Cmap::parse`; it only shows when that
  // record's subtable is requested.
  cmap.u16(0).u16(2).u16(3).u16(1).u32(20).u16(1).u16(0).u32(9999);
  auto f4 = format4();
  cmap.b.insert(cmap.b.end(), f4.b.begin(), f4.b.end());
  auto c = Cmap::parse(cmap.view());
  ASSERT_TRUE(c);
  ASSERT_EQ(c->records().size(), 2u);
  EXPECT_EQ(c->records()[0].platform_id, 3);
  EXPECT_FALSE(c->subtable(c->records()[1]));  // offset past the table
  auto st = c->subtable(c->records()[0]);
  ASSERT_TRUE(st);
  std::vector<std::uint32_t> codes;
  st->for_each_code([&](std::uint32_t code) {
    // The closing 0xFFFF segment may be reported too, so it is left out of the comparison.
    if (code < 0xFFFF) codes.push_back(code);
  });
  // 0x101 is listed although its glyph is 0: enumeration reports the codes that segments cover,
  // not only those that map to a glyph.
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{0x41, 0x42, 0x43, 0x100, 0x101}));

  // Groups covering the whole code space stay within the enumeration bound.
  Buf huge;
  huge.u16(12).u16(0).u32(16 + 36).u32(0).u32(3);
  for (int i = 0; i < 3; ++i) huge.u32(0).u32(0xFFFFFFFF).u32(1);
  std::uint32_t n = 0;
  CmapSubtable::parse(huge.view())->for_each_code([&](std::uint32_t) { ++n; });
  // Unbounded, the three groups would call back 3 * 2^32 times. The limit applies to the whole
  // subtable, not to each group.
  EXPECT_EQ(n, CmapSubtable::kMaxEnumerated);
}

TEST(SfntPost, VersionsAndNames) {
  struct V {
    std::uint32_t version;
    bool accepted;
  };
  for (V v : {V{0x00010000, true}, V{0x00020000, true}, V{0x00025000, true}, V{0x00030000, true},
              V{0x00040000, false}, V{0x00035000, false}, V{0x00020800, true}, V{0, false}}) {
    Buf p;
    p.u32(v.version);
    p.b.resize(32);
    // `parse` has to return a table even for a refused version, since the verdict is read from
    // that table.
    EXPECT_EQ(PostTable::parse(p.view())->version_accepted(), v.accepted) << std::hex << v.version;
  }

  Buf v2;
  v2.u32(0x00020000);
  v2.b.resize(32);
  // Indexes below 258 select standard Macintosh names, and 258 onwards count through the
  // length-prefixed strings that follow. So 258 is `alpha` and 259 is `beta`.
  v2.u16(4).u16s({0, 36, 258, 259}).u8(5).str("alpha").u8(4).str("beta");
  auto p2 = PostTable::parse(v2.view());
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->glyph_name(0), ".notdef");
  EXPECT_EQ(p2->glyph_name(1), "A");
  EXPECT_EQ(p2->glyph_name(2), "alpha");
  EXPECT_EQ(p2->glyph_name(3), "beta");
  EXPECT_EQ(p2->glyph_name(4), std::nullopt);

  Buf v25;
  v25.u32(0x00025000);
  v25.b.resize(32);
  // Version 2.5 stores a signed distance from the glyph's own index: glyph 0 + 36 gives name 36,
  // `A`, and glyph 1 - 1 gives name 0, `.notdef`.
  v25.u16(2).u8(36).u8(std::uint8_t(-1));
  auto p25 = PostTable::parse(v25.view());
  EXPECT_EQ(p25->glyph_name(0), "A");
  EXPECT_EQ(p25->glyph_name(1), ".notdef");

  Buf v3;
  v3.u32(0x00030000);
  v3.b.resize(32);
  EXPECT_EQ(PostTable::parse(v3.view())->glyph_name(0), std::nullopt);
  Buf v1;
  v1.u32(0x00010000);
  v1.b.resize(32);
  // 257 is the last of the 258 standard names.
  EXPECT_EQ(PostTable::parse(v1.view())->glyph_name(257), "dcroat");
  EXPECT_FALSE(PostTable::parse(Buf().u32(0x00020000).view()));
}

}  // namespace
}  // namespace pdf_font::sfnt
