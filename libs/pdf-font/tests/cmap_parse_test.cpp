// The text CMap parser and its helpers.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "pdf-font/cmap/parse.hpp"
#include "pdf-font/cmap/to_unicode_blocks.hpp"

using namespace pdf_font::cmap;
using pdf_font::postscript::Scanner;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Feeds short CMap texts to two readers and checks the tables they fill. The strict one,
// parse_inner, gives no map at all once an entry is bad; parse_to_unicode skips what it cannot use
// and keeps the rest. Base maps named by usecmap come through a resolver, which FakeResolver plays
// from a table of texts, and the depth argument bounds how far such a chain may go. Results are
// mostly checked through lookups, and through the stored ranges where filing or splitting matters.
// The last tests call the parsing helpers directly.
Bytes str(std::string_view s) { return {s.begin(), s.end()}; }
// Views the text without copying it, so the string must live at least until the parse returns.
std::span<const std::uint8_t> span_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A resolver over named texts that records what it was asked for.
struct FakeResolver {
  std::map<std::string, std::string> store;
  // Names in the order they were requested, including those not found in store.
  std::vector<CMapName> asked;
  // The returned function captures this object by pointer, so it must not be called after the
  // resolver is gone.
  CMapResolver fn() {
    return [this](const CMapName& n) -> std::optional<CMapBytes> {
      asked.push_back(n);
      auto it = store.find(std::string(n.text()));
      if (it == store.end()) return std::nullopt;
      // The bytes come from a span over the stored string; do not change that entry while a parse
      // is using it.
      return CMapBytes(span_of(it->second));
    };
  }
};

// Strict read at depth 0 with a resolver that knows no names, so a text that reaches usecmap fails
// here.
std::optional<CMap> read(std::string_view text) {
  FakeResolver none;
  return parse::parse_inner(span_of(text), none.fn(), 0);
}

// Looks at the tables as well as the metadata and base, to tell a successful read of nothing from
// one that left something behind.
bool is_empty(const CMap& m) {
  return m.metadata == Metadata{} && m.codespace_ranges.empty() && m.cid_ranges.empty() &&
         m.notdef_ranges.empty() && m.bf_ranges.empty() && !m.base;
}

}  // namespace

TEST(CMapParse, ReadsAWholeCMap) {
  auto m = read(R"(%!PS-Adobe-3.0 Resource-CMap
/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> def
/CMapName /Test-H def
/WMode 0 def
2 begincodespacerange
<00> <80>
<8140> <9FFC>
endcodespacerange
1 begincidchar
<81> 34
endcidchar
2 begincidrange
<8140> <817e> 633
<20> <7e> 1
endcidrange
1 beginnotdefrange
<00> <1f> 1
endnotdefrange
1 beginnotdefchar
<9000> 2
endnotdefchar
2 beginbfchar
<0001> <0041>
<0002> (AB)
endbfchar
1 beginbfrange
<0010> <0012> [<0061> <D83DDE00> <00410042>]
endbfrange
endcmap
CMapName currentdict /CMap defineresource pop
end
end
)");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->metadata.name, str("Test-H"));
  EXPECT_EQ(m->metadata.writing_mode, WritingMode::Horizontal);
  EXPECT_EQ(m->metadata.character_collection,
            (CharacterCollection{{CidFamily::Kind::AdobeJapan1, {}, {}}, 6}));
  EXPECT_EQ(m->codespace_ranges,
            (std::vector<CodespaceRange>{{0x00, 0x80, 1}, {0x8140, 0x9FFC, 2}}));
  // 0x81 is outside the one-byte codespace <00> to <80>, yet its cidchar entry answers: the CID
  // lookup does not check the codespace.
  EXPECT_EQ(m->lookup_cid_code(0x81, 1), 34u);
  // Offset 0x42 - 0x20 = 34 is added to the first CID, 1.
  EXPECT_EQ(m->lookup_cid_code(0x42, 1), 35u);
  EXPECT_EQ(m->lookup_cid_code(0x8141, 2), 634u);
  // No cid range covers 0x10, so the notdef range supplies its fixed CID.
  EXPECT_EQ(m->lookup_cid_code(0x10, 1), 1u);
  EXPECT_EQ(m->lookup_cid_code(0x9000, 2), 2u);
  EXPECT_EQ(m->lookup_bf_string(0x0001), BfValue::make_char(U'A'));
  // The two bytes of the string (AB) form one big-endian UTF-16 unit, 0x4142, not two letters.
  EXPECT_EQ(m->lookup_bf_string(0x0002), BfValue::make_char(0x4142));
  EXPECT_EQ(m->lookup_bf_string(0x0010), BfValue::make_char(U'a'));
  // An array gives each code its own destination: the second element is a surrogate pair and reads
  // as one character, the third holds two units and reads as a string.
  EXPECT_EQ(m->lookup_bf_string(0x0011), BfValue::make_char(0x1F600));
  EXPECT_EQ(m->lookup_bf_string(0x0012), BfValue::make_string(U"AB"));
}

TEST(CMapParse, TolerantInputsGiveAnEmptyCMap) {
  // Unknown operators and unused operands are passed over, and so is an end operator with no open
  // block. "bcma" is one letter short of the binary marker that the next test refuses.
  for (std::string_view text : {"", "  % only a comment\n", "1 2 3 def foo bar", "bcma",
                                "(str) <41> [1 2] /Lit 4.5 endcidrange"}) {
    auto m = read(text);
    ASSERT_TRUE(m) << text;
    EXPECT_TRUE(is_empty(*m)) << text;
  }
}

TEST(CMapParse, RefusedInputs) {
  // One bad entry refuses the whole text. Codes take one to four bytes, both ends of a codespace
  // entry need the same length, and an array must cover its whole range, so two elements for
  // <0000> to <0002> fail. A block ends only at its own end operator written as a bare name;
  // /endcidrange with a slash does not close it.
  const char* rows[] = {
      // "bcmap" is always binary, never text
      "bcmap 1 begincidrange <00> <ff> 1 endcidrange",
      // blocks
      "1 begincidchar <41> -1 endcidchar",
      "1 begincidchar <41> /One endcidchar",
      "1 begincidchar <41> 2147483648 endcidchar",
      "1 begincidchar 41 1 endcidchar",
      "1 begincidchar <> 1 endcidchar",
      "1 begincidchar <0102030405> 1 endcidchar",
      "1 begincidrange <00> <ff> 1",
      "1 begincidrange <00> <ff> 1 endbfrange",
      "1 begincidrange <00> <ff> 1 /endcidrange",
      "1 begincodespacerange <00> <ffff> endcodespacerange",
      "1 beginbfchar <01> <> endbfchar",
      "1 beginbfchar <01> /A endbfchar",
      "1 beginbfrange <0000> <0002> [<41> <42>] endbfrange",
      "1 beginbfrange <0000> <0002> [<41> /B <43>] endbfrange",
      "1 beginbfrange <0000> <0002> /A endbfrange",
      "1 beginbfrange <0000> <0002> <> endbfrange",
      "1 beginnotdefrange <00> <1f> endnotdefrange",
      // scanner errors
      "{ 1 } def",
      "1 begincidrange <00> <ff> { endcidrange",
      "/A <<",
      "/A >> % trailing comment\n",
      ") def",
      "(unterminated",
      // usecmap without a usable name
      "usecmap",
      "/Unknown usecmap",
  };
  for (const char* text : rows) EXPECT_FALSE(read(text)) << text;
}

TEST(CMapParse, NumbersOfCidsAndSupplements) {
  // Reals are cut toward zero and clamped to the signed 32-bit range, so -0.5 becomes 0 and 3e9
  // becomes 2147483647, while the integer 2147483648 is refused in RefusedInputs. 16#10 is a radix
  // number, 1 * 16 + 0 = 16.
  auto m = read(
      "1 begincidchar <01> 3e9 endcidchar 1 begincidchar <02> -0.5 endcidchar "
      "1 begincidchar <03> 16#10 endcidchar");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->lookup_cid_code(1, 1), 2147483647u);
  EXPECT_EQ(m->lookup_cid_code(2, 1), 0u);
  EXPECT_EQ(m->lookup_cid_code(3, 1), 16u);

  // Values are taken straight after their keys, with no def needed. The ordering may be a name
  // instead of a string, and 6.7 is cut to 6.
  auto real = read("/Registry (Adobe) /Ordering /Japan1 /Supplement 6.7");
  ASSERT_TRUE(real);
  EXPECT_EQ(real->metadata.character_collection,
            (CharacterCollection{{CidFamily::Kind::AdobeJapan1, {}, {}}, 6}));
  // A collection needs registry, ordering and supplement; with one missing, none is reported.
  auto none = read("/Registry (Adobe) /Ordering (Japan1)");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->metadata.character_collection);
  // The second /Registry has an unusable value, which discards the good one read before it and the
  // collection with it.
  auto dropped = read("/Registry (Adobe) /Ordering (Japan1) /Supplement 6 /Registry 5");
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->metadata.character_collection);
  auto custom = read("/Registry <4d65> /Ordering (x\\)y) /Supplement 0");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->metadata.character_collection->family.registry, str("Me"));
  EXPECT_EQ(custom->metadata.character_collection->family.ordering, str("x)y"));
}

TEST(CMapParse, WritingModes) {
  struct Row {
    const char* text;
    std::optional<WritingMode> mode;
  };
  // Reals count as numbers, so 1.0 means vertical. In the last row the unusable 7 clears the mode
  // that the first /WMode had set.
  const Row rows[] = {{"/WMode 1", WritingMode::Vertical},   {"/WMode 1.0", WritingMode::Vertical},
                      {"/WMode 0", WritingMode::Horizontal}, {"/WMode 2", std::nullopt},
                      {"/WMode /One", std::nullopt},         {"/WMode 1 /WMode 7", std::nullopt}};
  for (const Row& row : rows) {
    auto m = read(row.text);
    ASSERT_TRUE(m) << row.text;
    EXPECT_EQ(m->metadata.writing_mode, row.mode) << row.text;
  }
}

TEST(CMapParse, RangesAreFiledByTheirFirstCode) {
  auto m = read(
      "2 begincidrange <00> <FFFF> 5 <20> <10> 9 endcidrange "
      "2 beginbfrange <0005> <0001> [<41>] <0010> <0011> <FFFF> endbfrange "
      "1 beginbfchar <41> <004142> endbfchar 1 beginbfchar <42> <41> endbfchar");
  ASSERT_TRUE(m);
  // The first code's length picks the table: <00> <FFFF> goes under one byte and the two-byte
  // table stays empty. The reversed range 0x20 to 0x10 is kept as read.
  EXPECT_EQ(m->cid_ranges.ranges[0], (std::vector<CidRange>{{0x00, 0xFFFF, 5}, {0x20, 0x10, 9}}));
  EXPECT_TRUE(m->cid_ranges.ranges[1].empty());
  // The reversed array entry stores nothing; the overflowing one is kept as read.
  ASSERT_EQ(m->bf_ranges.size(), 3u);
  EXPECT_EQ(m->bf_ranges[0], (BfRange{{0xFFFF}, 0x10, 0x11}));
  // The offset of 1 would push 0xFFFF past 16 bits, so the fault shows at lookup and not while
  // parsing.
  EXPECT_EQ(m->lookup_bf_string(0x11), std::nullopt);
  // With an odd number of bytes the first stands alone: 00 | 41 42 gives 0x0000, 0x4142.
  EXPECT_EQ(m->bf_ranges[1].dst, (std::vector<std::uint16_t>{0x0000, 0x4142}));
  EXPECT_EQ(m->bf_ranges[2].dst, (std::vector<std::uint16_t>{0x0041}));

  // Three codes take the first three elements and the spare fourth is ignored. Each element
  // becomes a range of a single code.
  auto arr = read("1 beginbfrange <0000> <0002> [<41> (B) <43> <44>] endbfrange");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->bf_ranges, (std::vector<BfRange>{{{0x41}, 0, 0}, {{0x42}, 1, 1}, {{0x43}, 2, 2}}));
}

TEST(CMapParse, NamesAndUsecmap) {
  FakeResolver r;
  r.store["Foo"] = "1 begincidrange <00> <ff> 100 endcidrange";
  // /CMapName takes /Bar as its value, so /Foo is still the last free name when usecmap is
  // reached.
  auto m = parse::parse_inner(span_of("/Foo /CMapName /Bar def usecmap"), r.fn(), 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->metadata.name, str("Bar"));  // the name entry leaves the pending base alone
  ASSERT_EQ(r.asked.size(), 1u);
  EXPECT_EQ(r.asked[0].value(), CMapName::kOther);
  EXPECT_EQ(r.asked[0].text(), "Foo");
  EXPECT_EQ(m->lookup_cid_code(0x01, 1), 101u);

  // #6f is 'o' and #42 is 'B', so the resolver is asked for "Foo" and the map is named "AB".
  auto decoded = parse::parse_inner(span_of("/F#6fo usecmap /CMapName /A#42"), r.fn(), 0);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->metadata.name, str("AB"));
  EXPECT_EQ(r.asked.back().text(), "Foo");
  // The escape #6 lacks its second digit. The bad name does not let usecmap fall back on the
  // earlier /Foo.
  EXPECT_FALSE(parse::parse_inner(span_of("/Foo /F#6 usecmap"), r.fn(), 0));

  // Predefined names reach the resolver as themselves.
  auto v = parse::parse_inner(span_of("/Identity-H usecmap"), 0);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->base->metadata.name, str("Identity-H"));
  EXPECT_EQ(v->lookup_cid_code(0x1234, 2), 0x1234u);
}

TEST(CMapParse, BaseChainDepthLimit) {
  FakeResolver r;
  // L0 holds the only mapping and each later text names the one before it, so reading L15 builds
  // 16 maps and L16 would need 17.
  for (int i = 0; i < 20; ++i)
    r.store[fmt::format("L{}", i)] =
        i == 0 ? "1 begincidchar <01> 7 endcidchar" : fmt::format("/L{} usecmap", i - 1);
  // A map that names itself as its base would recurse without end but for the depth limit.
  r.store["Self"] = "/Self usecmap";
  auto sixteen = parse::parse_inner(span_of(r.store["L15"]), r.fn(), 0);
  ASSERT_TRUE(sixteen);
  EXPECT_EQ(sixteen->chain_length(), 16u);
  EXPECT_EQ(sixteen->lookup_cid_code(1, 1), 7u);
  EXPECT_FALSE(parse::parse_inner(span_of(r.store["L16"]), r.fn(), 0));
  EXPECT_FALSE(parse::parse_inner(span_of(r.store["Self"]), r.fn(), 0));
  // The depth is tested before the text matters: even empty input fails at 16, while 15 is the
  // deepest level that still reads.
  EXPECT_FALSE(parse::parse_inner(span_of(""), r.fn(), 16));
  EXPECT_TRUE(parse::parse_inner(span_of(""), r.fn(), 15));
}

// ToUnicode maps read tolerantly: junk outside the codespace and bf blocks is
// skipped, a short bfrange array maps what it lists; the same texts are
// refused by the strict reader. Each row maps code 1 to "A" unless noted.
TEST(ToUnicodeParse, SkipsWhatCannotBeReadOutsideTheBfBlocks) {
  // The leading space keeps the block apart from whatever junk a row puts before it.
  const std::string map = " 1 beginbfchar <01> <0041> endbfchar";
  struct Row {
    std::string text;
    std::vector<std::pair<std::uint32_t, std::optional<char32_t>>> codes{{1, U'A'}};
  };
  const Row rows[] = {
      {"/CMapName /Adobe-Identity-UC> def" + map},
      {"/CIDInit /ProcSet findresource begin { pop } bind" + map},
      {") def >" + map + " >"},
      {"(unterminated" + map},
      {"/Unknown usecmap" + map},
      {"1 begincidchar <41> /One endcidchar" + map},
      {"1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
       "1 beginbfrange <0000> <0003> [<0041> <0042>] endbfrange",
       {{0, U'A'}, {1, U'B'}, {2, std::nullopt}, {3, std::nullopt}}},
  };
  FakeResolver none;
  for (const Row& r : rows) {
    // The strict reader must refuse the row first; otherwise the row would say nothing about
    // tolerance.
    EXPECT_FALSE(read(r.text)) << r.text;
    auto m = parse::parse_to_unicode(span_of(r.text), none.fn());
    ASSERT_TRUE(m) << r.text;
    for (auto [code, want] : r.codes) {
      auto got = m->lookup_bf_string(code);
      EXPECT_EQ(got, want ? std::optional(BfValue::make_char(*want)) : std::nullopt)
          << r.text << " code " << code;
    }
  }
  // Unterminated strings are not rescanned byte after byte: reading stops.
  const std::string parens = std::string(1 << 18, '(') + map;
  // This is 262,144 open parentheses with no close. Rescanning to the end from each would take
  // about 34 billion byte steps. Only the return of a map is checked, not the mapping of code 1.
  EXPECT_TRUE(parse::parse_to_unicode(span_of(parens), none.fn()));
}

// A ToUnicode map read entry by entry: an entry that cannot be used is
// skipped alone (its code then reads as if the map lacked it, nullopt here),
// the other entries stand; cid blocks map codes to code points.
TEST(ToUnicodeParse, EntryByEntry) {
  using Want = std::vector<std::pair<std::uint32_t, std::optional<std::u32string>>>;
  // Wanted texts are whole strings, so one row type serves single characters and ligature-like
  // results; nullopt means the code has no mapping.
  struct Row {
    const char* what;
    std::string text;
    Want want;
  };
  const std::string x = " <49> <0058>";  // code 49 reads X in every row
  // Bf and cid entries share one table, and a later entry cuts its codes out of earlier ones. In
  // "ranges over ranges" 0x41 goes from 'a' to '1', while 0x42 keeps 'b' and 0x45 keeps 'e'. The
  // tail of a cut range must keep its old offsets: with <00> mapped to FFF0 and code 5 replaced,
  // code 6 still reads FFF6. Counts before a block are not relied on; some rows omit them or state
  // too many.
  const Row rows[] = {
      {"empty destination",
       "3 beginbfchar <47> <>" + x + " endbfchar",
       {{0x47, std::nullopt}, {0x49, U"X"}}},
      {"name destination",
       "2 beginbfchar <48> /space" + x + " endbfchar",
       {{0x48, std::nullopt}, {0x49, U"X"}}},
      {"number destination",
       "3 beginbfchar <47> 5 <48> <0042>" + x + " endbfchar",
       {{0x47, std::nullopt}, {0x48, U"B"}, {0x49, U"X"}}},
      {"code of five bytes",
       "2 beginbfchar <0000000047> <0041>" + x + " endbfchar",
       {{0x47, std::nullopt}, {0x49, U"X"}}},
      {"stray number before a code", "beginbfchar 7" + x + " endbfchar", {{0x49, U"X"}}},
      {"range to an empty string",
       "beginbfrange <47> <48> <> endbfrange beginbfchar" + x + " endbfchar",
       {{0x47, std::nullopt}, {0x48, std::nullopt}, {0x49, U"X"}}},
      {"range to a name",
       "beginbfrange <47> <48> /A endbfrange beginbfchar" + x + " endbfchar",
       {{0x47, std::nullopt}, {0x49, U"X"}}},
      {"range with a string and a name for a code",
       "beginbfrange <0000> <0002> [<0041> /B <0043>] endbfrange",
       {{0, U"A"}, {1, std::nullopt}, {2, U"C"}}},
      {"range array with an empty element",
       "beginbfrange <47> <49> [<0031> <> <0033>] endbfrange",
       {{0x47, U"1"}, {0x48, std::nullopt}, {0x49, U"3"}}},
      {"range whose second code is a name",
       "beginbfrange <41> /B <0061> <47> <48> <0067> endbfrange",
       {{0x41, std::nullopt}, {0x47, U"g"}, {0x48, U"h"}}},
      {"codespace entry of two lengths",
       "1 begincodespacerange <00> <ffff> endcodespacerange beginbfchar" + x + " endbfchar",
       {{0x49, U"X"}}},
      {"block left open", "beginbfchar <47> <0041>" + x, {{0x47, U"A"}, {0x49, U"X"}}},
      {"block run into by another",
       "beginbfchar" + x + " beginbfrange <41> <42> <0061> endbfrange",
       {{0x41, U"a"}, {0x42, U"b"}, {0x49, U"X"}}},
      {"unreadable string inside a block",
       "beginbfchar <47> <00G1>" + x + " endbfchar",
       {{0x47, std::nullopt}, {0x49, U"X"}}},
      {"cidrange", "1 begincidrange <41> <42> 97 endcidrange", {{0x41, U"a"}, {0x42, U"b"}}},
      {"cidchar", "1 begincidchar <0041> 98 endcidchar", {{0x41, U"b"}, {0x42, std::nullopt}}},
      {"cidrange past U+FFFF, across a low surrogate's span",
       "begincidrange <00> <03> 128510 endcidrange",  // U+1F5FE
       {{0, U"\U0001F5FE"}, {1, U"\U0001F5FF"}, {2, U"\U0001F600"}, {3, U"\U0001F601"}}},
      {"cidrange over the surrogates",
       "begincidrange <0000> <0900> 55294 endcidrange",  // U+D7FE
       {{0, U"\uD7FE"},
        {1, U"\uD7FF"},
        {2, std::nullopt},
        {0x801, std::nullopt},
        {0x802, U"\uE000"}}},
      {"cid numbers that are no code points",
       "begincidchar <41> -1 <42> 1114112 <43> /A <44> 100 endcidchar",
       {{0x41, std::nullopt}, {0x42, std::nullopt}, {0x43, std::nullopt}, {0x44, U"d"}}},
      {"a later cidrange over a bfchar",
       "beginbfchar <41> <0058> endbfchar "
       "begincidrange <41> <42> 97 endcidrange",
       {{0x41, U"a"}, {0x42, U"b"}}},
      // A later entry takes its codes from earlier ones, which keep the rest.
      {"a bfchar inside an earlier range",
       "beginbfrange <41> <4A> <0061> endbfrange beginbfchar <47> <0058> endbfchar",
       {{0x46, U"f"}, {0x47, U"X"}, {0x48, U"h"}, {0x4A, U"j"}}},
      {"a range over a bfchar",
       "beginbfchar <47> <0058> endbfchar "
       "beginbfrange <41> <4A> <0061> endbfrange",
       {{0x47, U"g"}}},
      {"ranges over ranges",
       "beginbfrange <41> <4A> <0061> <43> <44> <0031> <40> <41> <0030> <49> <4B> <0078> "
       "endbfrange",
       {{0x40, U"0"},
        {0x41, U"1"},
        {0x42, U"b"},
        {0x43, U"1"},
        {0x44, U"2"},
        {0x45, U"e"},
        {0x48, U"h"},
        {0x49, U"x"},
        {0x4B, U"z"}}},
      {"a cidrange over the middle of a range whose text runs past FFFF",
       "beginbfrange <00> <FF> <FFF0> endbfrange begincidrange <05> <05> 65 endcidrange",
       {{4, U"\uFFF4"}, {5, U"A"}, {6, U"\uFFF6"}, {0x0F, U"\uFFFF"}, {0x10, std::nullopt}}},
  };
  FakeResolver none;
  for (const Row& r : rows) {
    auto m = parse::parse_to_unicode(span_of(r.text), none.fn());
    ASSERT_TRUE(m) << r.what;
    for (const auto& [code, want] : r.want) {
      std::optional<std::u32string> got;
      // A value holds either one character or a text, so a single character is widened to a string
      // before comparing.
      if (auto v = m->lookup_bf_string(code))
        got = v->kind == BfValue::Kind::Char ? std::u32string(1, v->ch) : v->text;
      EXPECT_EQ(got, want) << r.what << ", code " << code;
    }
  }
  // A cidrange of code points past U+FFFF is stored in pieces of 1,024,
  // under a bound: a hostile map cannot make millions of them.
  std::string wide = "begincidrange";
  // Each range can reach 1,048,576 code points, U+10000 to U+10FFFF, or 1,024 pieces; a hundred of
  // them ask for 102,400.
  for (int i = 0; i < 100; ++i) wide += " <00000000> <ffffffff> 65536";
  // The joined text is a temporary that ends with this statement, so the map must own what the
  // lookups below read.
  const auto m = parse::parse_to_unicode(span_of(wide + " endcidrange"), none.fn());
  ASSERT_TRUE(m);
  EXPECT_LE(m->bf_ranges.size(), parse::kMaxCodePointPieces + 100);
  // 0x10000 + 0x1000 = 0x11000, so the bound does not cost this code its mapping.
  EXPECT_EQ(m->lookup_bf_string(0x1000), BfValue::make_char(0x11000));
}

TEST(CMapParseHelpers, DecodeBeAndNameMatches) {
  // Empty input gives nullopt and not an empty list, which keeps a missing destination apart from
  // a real one.
  EXPECT_EQ(parse::decode_be({}), std::nullopt);
  // The odd byte goes first as its own unit: 01 | 02 03.
  EXPECT_EQ(parse::decode_be(str("\x01\x02\x03")), (std::vector<std::uint16_t>{0x0001, 0x0203}));
  EXPECT_EQ(parse::decode_be(str("\x41")), (std::vector<std::uint16_t>{0x0041}));
  EXPECT_EQ(parse::decode_be(str("\x41\x42")), (std::vector<std::uint16_t>{0x4142}));

  Scanner s(span_of("/endcidrange endcidrange (endcidrange)"));
  // Each check takes the next object from the scanner, so their order follows the text. Only the
  // bare name matches, not the literal name or the string with the same letters.
  EXPECT_FALSE(parse::name_matches(*s.parse_object(), "endcidrange"));
  EXPECT_TRUE(parse::name_matches(*s.parse_object(), "endcidrange"));
  EXPECT_FALSE(parse::name_matches(*s.parse_object(), "endcidrange"));
}

TEST(CMapParseHelpers, WritingModeAndStringOrName) {
  Scanner s(span_of("1 1.5 0 0.9 2 -1 /V {"));
  EXPECT_EQ(parse::parse_writing_mode(s), WritingMode::Vertical);
  EXPECT_EQ(parse::parse_writing_mode(s), WritingMode::Vertical);
  EXPECT_EQ(parse::parse_writing_mode(s), WritingMode::Horizontal);
  EXPECT_EQ(parse::parse_writing_mode(s), WritingMode::Horizontal);
  // These calls meet 2, -1, /V and the unreadable brace. An unusable value is consumed all the
  // same, or the next call would see it again.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(parse::parse_writing_mode(s), std::nullopt);

  // Covers a name escape, an octal escape (\101 is 'A') and a hex string, then a number and a name
  // whose escape is cut short, both of which give nullopt.
  Scanner t(span_of("/A#42 (x\\101) <4142> 5 /A#4"));
  EXPECT_EQ(parse::parse_string_or_name(t), str("AB"));
  EXPECT_EQ(parse::parse_string_or_name(t), str("xA"));
  EXPECT_EQ(parse::parse_string_or_name(t), str("AB"));
  EXPECT_EQ(parse::parse_string_or_name(t), std::nullopt);
  EXPECT_EQ(parse::parse_string_or_name(t), std::nullopt);
}
