// The ToUnicode readings of the positioned-text decoder: the read side's, and
// the tolerant one.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "doc.hpp"

namespace pdf_redact::positioned_text {
namespace {

using extract_test::bytes;
using extract_test::Doc;

ToUnicodeMap read(std::string_view cmap) { return parse_to_unicode_cmap(bytes(cmap)); }

TEST(ToUnicode, Destinations) {
  struct Row {
    const char* hex;
    std::u32string want;
  };
  const Row rows[] = {
      {"0020", U" "},
      {"00660069", U"fi"},
      {"0041004", U"A\u0004"},  // bytes 00 41 00 and the lone digit 4
      {"004100", U""},          // three bytes
      {"41", U"A"},             // one byte: Latin-1
      {"E9", U"\u00E9"},
      {"", U""},
      {"D83DDE00", U"\U0001F600"},
      {"D800", U"\uFFFD"},
      {"+4+1", U"\u0401"},  // a leading "+" per piece: bytes 04 01
      {"-1", U""},
      {"zz0041", U"A"},  // failed pieces are skipped
      {"\xC3\xA9"
       "0041",
       U"A"},  // a piece holding a two-byte character fails
      {"0\xC3\xA9"
       "41",
       U"\u0001"},  // pieces cutting a character are skipped
  };
  for (const Row& r : rows) EXPECT_EQ(hex_to_unicode_string(r.hex), r.want) << r.hex;
}

TEST(ToUnicode, Blocks) {
  struct Row {
    const char* what;
    const char* cmap;
    std::vector<std::pair<std::uint32_t, std::u32string>> want;  // the whole map
  };
  const Row rows[] = {
      {"single code", "1 beginbfchar <0003> <0020> endbfchar", {{3, U" "}}},
      {"ligature destination", "beginbfchar <0003> <00660069> endbfchar", {{3, U"fi"}}},
      {"three-byte destination", "beginbfchar <03> <004100> endbfchar", {{3, U""}}},
      {"range",
       "beginbfrange <0010> <0012> <0041> endbfrange",
       {{16, U"A"}, {17, U"B"}, {18, U"C"}}},
      {"range of a two-unit destination",
       "beginbfrange <0010> <0012> <00410042> endbfrange",
       {{16, U"AB"}, {17, U"AC"}, {18, U"AD"}}},
      {"range with an array, extra element dropped",
       "beginbfrange <0001> <0003> [<0041> <0042> <0043> <0044>] endbfrange",
       {{1, U"A"}, {2, U"B"}, {3, U"C"}}},
      {"lo above hi", "beginbfrange <0005> <0003> <0041> endbfrange", {}},
      {"non-hex lo starts at 0",
       "beginbfrange <00x1> <0001> <0041> endbfrange",
       {{0, U"A"}, {1, U"B"}}},
      {"codespace and header strings give nothing",
       "/CIDSystemInfo << /Registry (Adobe) >> def 1 begincodespacerange <0000> <FFFF> "
       "endcodespacerange 1 beginbfchar <01> <0041> endbfchar",
       {{1, U"A"}}},
      {"spaces inside brackets", "beginbfchar < 00 0 1 > <00\n41> endbfchar", {{1, U"A"}}},
      {"unicode white space inside brackets",
       "beginbfchar <00\xC2\xA0"
       "01> <0041> endbfchar",
       {{1, U"A"}}},
      {"odd last token ignored", "beginbfchar <01> <0041> <02> endbfchar", {{1, U"A"}}},
      {"nested < restarts a token", "beginbfchar <<01> <0041> endbfchar", {{1, U"A"}}},
      {"ranges win over single codes",
       "beginbfrange <01> <01> <0042> endbfrange beginbfchar <01> <0041> endbfchar",
       {{1, U"B"}}},
      {"later entries win", "beginbfchar <01> <0041> <01> <0043> endbfchar", {{1, U"C"}}},
      {"a block without end runs to the end of the text", "beginbfchar <01> <0041>", {{1, U"A"}}},
      {"] without [ closes an empty array",
       "beginbfrange <01> <02> ] <05> <05> [<0058>] endbfrange",
       {{5, U"X"}}},
      {"placeholder without an array left does nothing",
       "beginbfrange <01> <02> <> endbfrange",
       {}},
      {"a non-scalar short destination gives empty text",
       "beginbfrange <01> <01> <D800> endbfrange",
       {{1, U""}}},
      {"a code that does not fit reads as 0",
       "beginbfchar <100000000> <0041> endbfchar",
       {{0, U"A"}}},
      {"long destinations read as 0 then pad",
       "beginbfrange <01> <02> <0066006600690069> endbfrange",
       {{1, std::u32string(4, 0)}, {2, std::u32string(U"\0\0\0\1", 4)}}},
      {"a block ends at the next begin keyword",
       "beginbfchar <01> beginbfchar <02> <0042> endbfchar",
       {{2, U"B"}}},
  };
  for (const Row& r : rows) {
    const ToUnicodeMap got = read(r.cmap);
    ToUnicodeMap want(r.want.begin(), r.want.end());
    EXPECT_EQ(got, want) << r.what;
  }
}

// A font's map as the read side reads it, base maps included; a stream that
// reader refuses read tolerantly, as other readers read it.
TEST(ToUnicode, FromFonts) {
  Doc d;
  d.stream(6, "<<>>", "beginbfchar <01> <0041> endbfchar");
  d.stream(7, "<< /Filter /NoSuchDecode >>", "beginbfchar <01> <0042> endbfchar");  // raw bytes
  d.obj(8, "6 0 R");
  // Its own entries first, then the base's (CID 34 of the Korean collection is A).
  d.stream(9, "<<>>", "/Adobe-Korea1-UCS2 usecmap 1 beginbfchar <01> <0043> endbfchar");
  // An empty destination the CMap reader refuses; the code reads as nothing.
  d.stream(10, "<<>>", "2 beginbfchar <01> <> <02> <0044> endbfchar");
  auto doc = d.page("");
  const struct {
    const char* font;
    bool read_side;  // the read side reads the map (else it is read tolerantly or absent)
    std::optional<std::u32string> code_1, code_34;
  } rows[] = {
      {"<< /ToUnicode 6 0 R >>", true, U"A", std::nullopt},
      {"<< /ToUnicode 7 0 R >>", false, U"B", std::nullopt},
      {"<< /ToUnicode 8 0 R >>", true, U"A", std::nullopt},
      {"<< /ToUnicode /Identity-H >>", true, std::nullopt, std::nullopt},  // of CIDs only
      {"<< /ToUnicode 9 0 R >>", true, U"C", U"A"},
      {"<< /ToUnicode 10 0 R >>", false, U"", std::nullopt},
      {"<< /ToUnicode 99 0 R >>", false, std::nullopt, std::nullopt},
      {"<< >>", false, std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    const Object font = extract_test::parse(r.font);
    const FontUnicode map = read_to_unicode(doc, *font.dict());
    EXPECT_EQ(map.map != nullptr, r.read_side) << r.font;
    EXPECT_EQ(map.text(1), r.code_1) << r.font;
    EXPECT_EQ(map.text(34), r.code_34) << r.font;
  }
}

TEST(ToUnicode, HostileMapsEndQuicklyInBoundedMemory) {
  // A range 0–FFFFFFFF expands to its first 65,536 codes.
  EXPECT_EQ(read("beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange").size(), 65536u);
  // 10^6 single codes are all held; past 2^20 entries nothing more is.
  std::string many = "beginbfchar\n";
  for (std::uint32_t i = 0; i < 1'100'000; ++i)
    many += fmt::format("<{:X}><{:04X}>", i, i % 0xD000);
  many += "endbfchar";
  EXPECT_EQ(read(many).size(), kMaxToUnicodeEntries);
  // The same range over and over replaces entries without end unless bounded.
  std::string repeated = "beginbfrange\n";
  for (int i = 0; i < 20000; ++i) repeated += "<0000><FFFF><0041>";
  repeated += "endbfrange";
  EXPECT_EQ(read(repeated).size(), 65536u);
  // Very long destinations in ranges: the text held is bounded.
  std::string wide = "beginbfrange\n";
  for (int i = 0; i < 64; ++i)
    wide += fmt::format("<{:02X}0000><{:02X}FFFF><{}41>", i, i, std::string(4000, '0'));
  wide += "endbfrange";
  std::size_t held = 0;
  for (const auto& [code, text] : read(wide)) held += text.size();
  EXPECT_LE(held, kMaxToUnicodeChars);
  // Blocks left open: each would otherwise be scanned to the end.
  std::string open;
  for (int i = 0; i < 100000; ++i) open += "beginbfchar <01> <0041> ";
  EXPECT_EQ(read(open).size(), 1u);
}

}  // namespace
}  // namespace pdf_redact::positioned_text
