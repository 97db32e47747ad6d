// CMap lookups, Identity maps, names and character collections.
#include <gtest/gtest.h>

#include "pdf-font/cmap/cmap.hpp"
#include "pdf-font/cmap/name.hpp"

using namespace pdf_font::cmap;

namespace {

// Builds CMaps directly in memory, with no parser involved, and checks what the lookups by CID and
// by Unicode string answer. Two helpers fill the cid or bf table, and a test adds notdef ranges or
// a base map where it needs them. The CID tests pin the order of sources: cid ranges come before
// notdef ranges, and a map's own Unicode mappings come before its base. Other tests cover names,
// character collections and clones, and the last checks that destinations keep their units through
// copies and moves.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

CMap with_cid_ranges(std::initializer_list<CidRange> ranges, std::uint8_t len = 1) {
  CMap m;
  for (const auto& r : ranges) m.cid_ranges.push(len, r);
  // Lookup takes the last range that starts at or below the code, so the table must be ordered by
  // start before it is searched.
  m.cid_ranges.sort();
  return m;
}

// Stores the ranges in the order given, without sorting, so tests list them by ascending start
// code.
CMap with_bf(std::vector<BfRange> ranges) {
  CMap m;
  m.bf_ranges = std::move(ranges);
  return m;
}

}  // namespace

TEST(CMapModel, IdentityMapsTwoByteCodesOnly) {
  CMap h = CMap::identity_h();
  EXPECT_EQ(h.lookup_cid_code(0x1234, 2), 0x1234u);
  EXPECT_EQ(h.lookup_cid_code(0x0041, 2), 65u);
  // The code 0x41 would fit in any of these lengths; the length alone decides, and 0 and 5 lie
  // outside the supported one to four bytes.
  for (std::uint8_t len : {0, 1, 3, 4, 5}) EXPECT_EQ(h.lookup_cid_code(0x41, len), std::nullopt);
  EXPECT_TRUE(h.codespace_ranges.empty());
  EXPECT_EQ(h.metadata.name, bytes("Identity-H"));
  EXPECT_EQ(h.metadata.writing_mode, WritingMode::Horizontal);
  EXPECT_EQ(h.metadata.character_collection,
            (CharacterCollection{{CidFamily::Kind::AdobeIdentity, {}, {}}, 0}));
  CMap v = CMap::identity_v();
  EXPECT_EQ(v.metadata.name, bytes("Identity-V"));
  EXPECT_EQ(v.metadata.writing_mode, WritingMode::Vertical);
}

TEST(CMapModel, CidSearchTestsOnlyTheLastRangeStartingAtOrBelowTheCode) {
  // 0x40 finds the range starting at 0x20, which ends before it; the earlier,
  // wider range is not consulted.
  CMap m = with_cid_ranges({{0x10, 0x50, 100}, {0x20, 0x30, 500}});
  // The offset into the range is added to its first CID: 0x25 - 0x20 = 5, and 500 + 5 = 505.
  EXPECT_EQ(m.lookup_cid_code(0x25, 1), 505u);
  EXPECT_EQ(m.lookup_cid_code(0x40, 1), std::nullopt);
  // 0x15 lies below 0x20, so here the wider range is the last one starting at or below the code:
  // 100 + 5 = 105.
  EXPECT_EQ(m.lookup_cid_code(0x15, 1), 105u);
  EXPECT_EQ(m.lookup_cid_code(0x25, 2), std::nullopt);  // other code length

  m.notdef_ranges.push(1, {0x40, 0x40, 7});
  EXPECT_EQ(m.lookup_cid_code(0x40, 1), 7u);  // falls through to notdef
}

TEST(CMapModel, CidOverflowStopsTheSearchWithoutAskingTheBase) {
  // Offset 0x0F just reaches the largest 32-bit value, while 0x20 would wrap. The base would
  // answer 0x21 for that code, so nullopt shows that a matching range ends the search even when it
  // yields no CID.
  CMap m = with_cid_ranges({{0, 0xFF, 0xFFFFFFF0}});
  m.base = std::make_unique<CMap>(with_cid_ranges({{0, 0xFF, 1}}));
  EXPECT_EQ(m.lookup_cid_code(0x0F, 1), 0xFFFFFFFFu);
  EXPECT_EQ(m.lookup_cid_code(0x20, 1), std::nullopt);
  EXPECT_EQ(m.lookup_cid_code(0x20, 2), std::nullopt);
}

TEST(CMapModel, SortIsStableSoTheRangeReadLastWins) {
  // Sorting gives 0x30, then the two entries for 0x41 in reading order. Index 1 must therefore
  // hold CID 1, and the search settles on the later entry with CID 2.
  CMap m = with_cid_ranges({{0x41, 0x41, 1}, {0x30, 0x30, 9}, {0x41, 0x41, 2}});
  EXPECT_EQ(m.cid_ranges.ranges[0][1].cid, 1u);
  EXPECT_EQ(m.lookup_cid_code(0x41, 1), 2u);
  EXPECT_EQ(m.lookup_cid_code(0x30, 1), 9u);
}

TEST(CMapModel, NotdefRangeGivesOneCidForAllItsCodes) {
  CMap m;
  // Unlike a cid range, no offset is added: 0x1F gives 1, not 32.
  m.notdef_ranges.push(1, {0x00, 0x1F, 1});
  m.notdef_ranges.push(5, {0x00, 0x1F, 2});  // dropped: no such code length
  for (std::uint32_t c : {0x00u, 0x10u, 0x1Fu}) EXPECT_EQ(m.lookup_cid_code(c, 1), 1u);
  EXPECT_EQ(m.lookup_cid_code(0x20, 1), std::nullopt);
}

TEST(CMapModel, SingleCharacterUnicodeMappingServesAsCid) {
  // Bf ranges carry no code length, so code 0x10 answers for one byte and for three alike.
  CMap m = with_bf({{{0x4E00}, 0x10, 0x10}, {{0x0041, 0x0042}, 0x11, 0x11}});
  EXPECT_EQ(m.lookup_cid_code(0x10, 1), 0x4E00u);
  EXPECT_EQ(m.lookup_cid_code(0x10, 3), 0x4E00u);
  EXPECT_EQ(m.lookup_cid_code(0x11, 1), std::nullopt);  // a String falls through
}

TEST(CMapModel, BfLookups) {
  // The destination as a list: rows holding vectors trip GCC 12's
  // -Wmaybe-uninitialized at -O3 in the array's clean-up path.
  struct Row {
    const char* what;
    std::initializer_list<std::uint16_t> dst;
    std::uint32_t start, end;
    std::uint32_t code;
    std::optional<BfValue> expected;
  };
  // The code's offset goes onto the last unit only and must fit 16 bits: 0x22 - 0x20 = 2 turns
  // 0x0041 into 0x0043, while 0xFFFF + 1 gives nullopt instead of carrying. A valid surrogate pair
  // counts as one character, so 0xD83D, 0xDE00 is U+1F600.
  const Row rows[] = {
      {"start of range", {0x0041}, 0x20, 0x7E, 0x20, BfValue::make_char(U'A')},
      {"offset added to last unit", {0x0041}, 0x20, 0x7E, 0x22, BfValue::make_char(U'C')},
      {"last unit FFFF at start", {0xFFFF}, 0x20, 0x7E, 0x20, BfValue::make_char(0xFFFF)},
      {"16-bit carry", {0xFFFF}, 0x20, 0x7E, 0x21, std::nullopt},
      {"offset 65536", {0x0041}, 0, 0x20000, 0x10000, std::nullopt},
      {"offset 65535", {0x0000}, 0, 0x20000, 0xFFFF, BfValue::make_char(0xFFFF)},
      {"surrogate pair", {0xD83D, 0xDE00}, 5, 5, 5, BfValue::make_char(0x1F600)},
      {"lone high surrogate", {0xD83D}, 5, 5, 5, std::nullopt},
      {"lone low surrogate", {0xDE00}, 5, 5, 5, std::nullopt},
      {"two units", {0x0041, 0x0042}, 5, 5, 5, BfValue::make_string(U"AB")},
      {"pair then char", {0xD83D, 0xDE00, 0x0041}, 5, 5, 5, BfValue::make_string(U"\U0001F600A")},
      {"unpaired surrogate later", {0x0041, 0xD800}, 5, 5, 5, std::nullopt},
      {"empty destination", {}, 5, 5, 5, std::nullopt},
      {"outside", {0x0041}, 0x20, 0x7E, 0x7F, std::nullopt},
  };
  for (const Row& row : rows) {
    CMap m = with_bf({BfRange{std::vector<std::uint16_t>(row.dst), row.start, row.end}});
    EXPECT_EQ(m.lookup_bf_string(row.code), row.expected) << row.what;
  }
}

TEST(CMapModel, BaseAnsweredOnlyWhenNoRangeMatches) {
  CMap m = with_bf({{{0x0041}, 0, 0x20000}});
  m.base = std::make_unique<CMap>(with_bf({{{0x0061}, 0x20000, 0x30000}}));
  m.base->cid_ranges.push(1, {0, 0xFF, 3});
  EXPECT_EQ(m.lookup_bf_string(0x10000), std::nullopt);  // matched here: none decides
  // 0x20001 is one past this map's range, so the base answers with offset 1: 0x61 + 1 is 'b'.
  EXPECT_EQ(m.lookup_bf_string(0x20001), BfValue::make_char(U'b'));
  // 0x41 + 7 = 0x48, although the base has a cid range for this code.
  EXPECT_EQ(m.lookup_cid_code(0x7, 1), 0x48u);  // own Unicode mapping before the base
  EXPECT_EQ(m.lookup_cid_code(0x7, 2), 0x48u);
  CMap n;
  n.base = std::make_unique<CMap>(m.clone());
  EXPECT_EQ(n.lookup_cid_code(0x7, 1), 0x48u);
  // Asked directly, the innermost map uses its cid range first: 3 + 7 = 10.
  EXPECT_EQ(n.base->base->lookup_cid_code(0x7, 1), 10u);
}

TEST(CMapModel, CloneCopiesTheWholeChainIndependently) {
  CMap m = with_cid_ranges({{0, 9, 100}});
  m.metadata.name = bytes("Top");
  m.metadata.character_collection =
      CharacterCollection{CidFamily::from_registry_ordering(bytes("Me"), bytes("Mine")), 3};
  m.base = std::make_unique<CMap>(with_bf({{{0x41}, 0, 0}}));
  m.base->base = std::make_unique<CMap>(CMap::identity_h());
  CMap c = m.clone();
  EXPECT_EQ(c.chain_length(), 3u);
  EXPECT_EQ(c.metadata, m.metadata);
  EXPECT_EQ(c.base->bf_ranges, m.base->bf_ranges);
  EXPECT_NE(c.base.get(), m.base.get());
  // Assigning an empty map destroys the original's chain, so a clone that shared any link would
  // now read freed memory.
  m = CMap();  // dropping the original leaves the copy intact
  // The top map has only one-byte cid ranges and the middle one maps only code 0, so the answer
  // comes from Identity-H at the bottom of the copied chain.
  EXPECT_EQ(c.lookup_cid_code(0x1234, 2), 0x1234u);
  EXPECT_EQ(c.lookup_bf_string(0), BfValue::make_char(U'A'));
}

TEST(CMapNames, FromBytesAndOrder) {
  // The value of a predefined name is its index in kPredefinedCMapNames, so inserting a name there
  // shifts the numbers expected here.
  EXPECT_EQ(CMapName::from_str("Identity-H").value(), 37);
  EXPECT_EQ(CMapName::from_str("83pv-RKSJ-H").value(), 0);
  EXPECT_EQ(CMapName::from_str("V").value(), 64);
  // Matching is exact: a change of case, an extra character or a cut name gives kOther, and the
  // text is kept so the name can still be looked up.
  for (const char* other : {"identity-h", "Identity-H2", "UniJIS-UTF8-H", "", "Identity-"}) {
    CMapName n = CMapName::from_str(other);
    EXPECT_EQ(n.value(), CMapName::kOther) << other;
    EXPECT_EQ(n.text(), other);
  }
  // Strict order also rules out duplicates, so a name has one index.
  for (std::size_t i = 0; i + 1 < kPredefinedCMapCount; ++i)
    EXPECT_LT(kPredefinedCMapNames[i], kPredefinedCMapNames[i + 1]);
  for (std::uint8_t i = 0; i < kPredefinedCMapCount; ++i)
    EXPECT_EQ(CMapName::from_str(kPredefinedCMapNames[i]).value(), i);
}

TEST(CMapNames, CidFamilies) {
  using K = CidFamily::Kind;
  EXPECT_EQ(CidFamily::from_registry_ordering(bytes("Adobe"), bytes("Japan1")).kind,
            K::AdobeJapan1);
  EXPECT_EQ(CidFamily::from_registry_ordering(bytes("Adobe"), bytes("GB1")).kind, K::AdobeGB1);
  EXPECT_EQ(CidFamily::from_registry_ordering(bytes("Adobe"), bytes("CNS1")).kind, K::AdobeCNS1);
  EXPECT_EQ(CidFamily::from_registry_ordering(bytes("Adobe"), bytes("Korea1")).kind,
            K::AdobeKorea1);
  EXPECT_EQ(CidFamily::from_registry_ordering(bytes("Adobe"), bytes("Identity")).kind,
            K::AdobeIdentity);
  // A known registry with an unknown ordering is still Custom and keeps its strings, as the kind
  // alone no longer tells them.
  CidFamily c = CidFamily::from_registry_ordering(bytes("Adobe"), bytes("Japan2"));
  EXPECT_EQ(c.kind, K::Custom);
  EXPECT_EQ(c.ordering, bytes("Japan2"));
  EXPECT_EQ(CidFamily::from_registry_ordering(bytes("adobe"), bytes("Japan1")).kind, K::Custom);
  EXPECT_EQ(CidFamily::from_registry_ordering({}, {}).kind, K::Custom);
}

// Destinations of up to four units are stored inline and longer ones on the
// heap: copies, moves, reassignment across the two and table growth keep the units.
TEST(CMapModel, BfDestinationsSurviveCopyMoveAndGrowth) {
  // Lengths 4 and 5 sit on either side of the inline limit; 0 and 255 are the extremes.
  const std::vector<std::vector<std::uint16_t>> cases = {
      {},           {0x41},          {0xD83D, 0xDE00},
      {1, 2, 3, 4}, {1, 2, 3, 4, 5}, std::vector<std::uint16_t>(255, 7)};
  std::vector<BfRange> ranges;
  for (std::size_t i = 0; i < cases.size(); ++i)
    ranges.push_back({cases[i], std::uint32_t(i), std::uint32_t(i)});  // grows: moves
  std::vector<BfRange> copy = ranges;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(copy[i].dst, cases[i]) << i;
    // Reassign every case onto every other: inline to heap, heap to inline, same kind.
    for (std::size_t j = 0; j < cases.size(); ++j) {
      // Fresh objects are made for each pair because the move below empties b; the copy assignment
      // has to come before it.
      Utf16Units a(cases[i]), b(cases[j]);
      a = b;
      EXPECT_EQ(a, cases[j]);
      Utf16Units c(cases[i]);
      c = std::move(b);
      EXPECT_EQ(c, cases[j]);
    }
  }
  ranges.clear();  // the copy owns its own heap blocks
  EXPECT_EQ(copy.back().dst, cases.back());
}
