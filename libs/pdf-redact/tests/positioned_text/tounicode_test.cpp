// The positioned-text decoder's ToUnicode reading, the read side's one
// reader, and the entries of a map listed code by code.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "doc.hpp"
#include "pdf-font/cmap/parse.hpp"
#include "pdf-font/cmap/resolver.hpp"

namespace pdf_redact::positioned_text {
namespace {

using extract_test::bytes;
using extract_test::Doc;

// A font's map as the read side reads it, base maps included, entry by
// entry: an entry that cannot be used leaves its code to the font's other
// sources (none here), and a stream whose filters fail gives no map.
TEST(ToUnicode, FromFonts) {
  Doc d;
  d.stream(6, "<<>>", "beginbfchar <01> <0041> endbfchar");
  d.stream(7, "<< /Filter /NoSuchDecode >>", "beginbfchar <01> <0042> endbfchar");
  d.obj(8, "6 0 R");
  // Its own entries first, then the base's (CID 34 of the Korean collection is A).
  d.stream(9, "<<>>", "/Adobe-Korea1-UCS2 usecmap 1 beginbfchar <01> <0043> endbfchar");
  d.stream(10, "<<>>", "2 beginbfchar <01> <> <22> <0044> endbfchar");
  d.stream(11, "<<>>", "2 beginbfchar <01> /space <22> <0044> endbfchar");
  d.stream(12, "<<>>", "1 begincidrange <01> <02> 97 endcidrange");
  auto doc = d.page("");
  const struct {
    const char* font;
    bool read;  // a map is read
    std::optional<std::u32string> code_1, code_34;
  } rows[] = {
      {"<< /ToUnicode 6 0 R >>", true, U"A", std::nullopt},
      {"<< /ToUnicode 7 0 R >>", false, std::nullopt, std::nullopt},
      {"<< /ToUnicode 8 0 R >>", true, U"A", std::nullopt},
      {"<< /ToUnicode /Identity-H >>", true, std::nullopt, std::nullopt},  // of CIDs only
      {"<< /ToUnicode 9 0 R >>", true, U"C", U"A"},
      {"<< /ToUnicode 10 0 R >>", true, std::nullopt, U"D"},
      {"<< /ToUnicode 11 0 R >>", true, std::nullopt, U"D"},
      {"<< /ToUnicode 12 0 R >>", true, U"a", std::nullopt},
      {"<< /ToUnicode 99 0 R >>", false, std::nullopt, std::nullopt},
      {"<< >>", false, std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    const Object font = extract_test::parse(r.font);
    const FontUnicode map = read_to_unicode(doc, *font.dict());
    EXPECT_EQ(map.map != nullptr, r.read) << r.font;
    EXPECT_EQ(map.text(1), r.code_1) << r.font;
    EXPECT_EQ(map.text(34), r.code_34) << r.font;
  }
}

std::map<std::uint32_t, std::u32string> entries(std::string_view cmap) {
  const auto map =
      pdf_font::cmap::parse::parse_to_unicode(bytes(cmap), pdf_font::cmap::embedded_resolver());
  return map ? to_unicode_entries(*map) : std::map<std::uint32_t, std::u32string>();
}

TEST(ToUnicode, EntriesCodeByCode) {
  using Map = std::map<std::uint32_t, std::u32string>;
  // As the lookup reads them: the later of two entries for a code, nothing
  // for an entry that cannot be used, the base's entries under this map's.
  EXPECT_EQ(entries("beginbfchar <01> <0041> <02> <> <03> <00660069> endbfchar "
                    "beginbfrange <04> <05> <0061> endbfrange beginbfchar <05> <0058> endbfchar "
                    "begincidchar <06> 98 endcidchar"),
            (Map{{1, U"A"}, {3, U"fi"}, {4, U"a"}, {5, U"X"}, {6, U"b"}}));
  const Map based = entries("/Adobe-Korea1-UCS2 usecmap 1 beginbfchar <22> <0043> endbfchar");
  EXPECT_EQ(based.at(34), U"C");
  EXPECT_EQ(based.at(35), U"B");
}

TEST(ToUnicode, HostileMapsListInBoundedTimeAndMemory) {
  // A range 0-FFFFFFFF gives its first 65,536 codes, but those whose text
  // falls among the surrogates or past FFFF.
  constexpr std::size_t kFirst = 65536 - 2048 - 65;
  EXPECT_EQ(entries("beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange").size(), kFirst);
  // 1.1 million single codes: past 2^20 entries nothing more is listed.
  std::string many = "beginbfchar\n";
  for (std::uint32_t i = 0; i < 1'100'000; ++i)
    many += fmt::format("<{:X}><{:04X}>", i, 0x41 + i % 26);
  many += "endbfchar";
  EXPECT_EQ(entries(many).size(), kMaxToUnicodeEntries);
  // The same range over and over: the codes visited are bounded.
  std::string repeated = "beginbfrange\n";
  for (int i = 0; i < 20000; ++i) repeated += "<0000><FFFF><0041>";
  repeated += "endbfrange";
  EXPECT_EQ(entries(repeated).size(), kFirst);
  // Long destinations: the text held is bounded.
  std::string wide = "beginbfrange\n";
  for (int i = 0; i < 64; ++i)
    wide += fmt::format("<{:02X}0000><{:02X}FFFF><{}41>", i, i, std::string(4000, '0'));
  wide += "endbfrange";
  std::size_t held = 0;
  for (const auto& [code, text] : entries(wide)) held += text.size();
  EXPECT_LE(held, kMaxToUnicodeChars);
}

}  // namespace
}  // namespace pdf_redact::positioned_text
