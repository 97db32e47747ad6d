/*
 * Checks the way from a character code to a Unicode character in three layers: glyph names, the
 * named base encodings, and a font's /Encoding entry with its /Differences. The later layers build
 * on the earlier ones, so a wrong glyph name can also fail the font rows. An empty optional in a
 * table means that the code or name must have no mapping at all, and the sizes catch entries that
 * no row asks for.
 */
#include "pdf-manip/encoding_utils.hpp"

#include <gtest/gtest.h>

#include <set>

#include "doc.hpp"
#include "pdf-manip/glyph_names.hpp"

namespace pdf_manip::encoding_utils {
namespace {

// Each listed name must come back through the lookup with its own value. The set finds duplicates:
// a repeated name would leave fewer than 232 distinct ones. Names of a single character are not in
// the list, as the lower bound of 2 shows; the lookup resolves them by itself.
TEST(GlyphNames, Table) {
  const auto names = glyph_names();
  EXPECT_EQ(names.size(), 232u);
  std::set<std::string_view> distinct;
  for (const GlyphName& g : names) {
    distinct.insert(g.name);
    EXPECT_GE(g.name.size(), 2u);
    EXPECT_LE(g.name.size(), 14u);
    EXPECT_EQ(glyph_name_to_char(g.name), g.value) << g.name;
  }
  EXPECT_EQ(distinct.size(), 232u);
}

TEST(GlyphNames, Lookups) {
  // The "uni" form takes exactly four hexadecimal digits in either case, and surrogates are
  // refused. A name of one character stands for that character, counted in characters and not in
  // bytes. Other names must match in full and in case.
  const std::vector<std::pair<std::string, std::optional<char32_t>>> rows = {
      {"uni0041", U'A'},
      {"uni00e9", 0xE9},
      {"uniD800", std::nullopt},
      {"uniDFFF", std::nullopt},
      {"uni00G9", std::nullopt},  // not hexadecimal: looked up in the table
      {"uni004", std::nullopt},
      {"uni00410", std::nullopt},
      {"A", U'A'},
      {"7", U'7'},
      {"\xC3\xA9", 0xE9},  // one character, two bytes
      {"\xC3", std::nullopt},
      {"space", 0x20},
      {"visiblespace", 0x20},
      {"mu", 0xB5},
      {"Delta", 0x2206},
      {"Omega", 0x3A9},
      {"dotlessj", 0x237},
      {"ffl", 0xFB04},
      {"compwordmark", std::nullopt},
      {"Ydieresis", std::nullopt},
      {"brokenbar", std::nullopt},
      {"Eth", std::nullopt},
      {"eth", std::nullopt},
      {"SPACE", std::nullopt},
      {"guillemotleftguillemotright", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, want] : rows) EXPECT_EQ(glyph_name_to_char(name), want) << name;
}

TEST(StandardTables, BaseEncodings) {
  struct Row {
    std::string table;
    int code;
    std::optional<char32_t> want;
  };
  // Codes at the edges of each table and at its gaps. An unknown table name falls back to
  // printable ASCII, whereas MacExpertEncoding is known and stays empty.
  const std::vector<Row> rows = {
      {"StandardEncoding", 32, std::nullopt},
      {"StandardEncoding", 33, U'!'},
      {"StandardEncoding", 39, 0x2019},
      {"StandardEncoding", 96, 0x2018},
      {"StandardEncoding", 123, U'{'},
      {"StandardEncoding", 124, std::nullopt},
      {"StandardEncoding", 125, U'}'},
      {"StandardEncoding", 126, std::nullopt},
      {"StandardEncoding", 0xE9, std::nullopt},
      {"WinAnsiEncoding", 31, std::nullopt},
      {"WinAnsiEncoding", 32, U' '},
      {"WinAnsiEncoding", 127, std::nullopt},
      {"WinAnsiEncoding", 0x80, 0x20AC},
      {"WinAnsiEncoding", 0x81, 0x81},
      {"WinAnsiEncoding", 0x8D, 0x8D},
      {"WinAnsiEncoding", 0x9F, 0x178},
      {"WinAnsiEncoding", 0xA0, 0xA0},
      {"WinAnsiEncoding", 0xFF, 0xFF},
      {"MacRomanEncoding", 31, std::nullopt},
      {"MacRomanEncoding", 127, 127},
      {"MacRomanEncoding", 0x80, 0xC4},
      {"MacRomanEncoding", 0xDB, 0x20AC},
      {"MacRomanEncoding", 0xF0, 0xF8FF},
      {"MacRomanEncoding", 0xFF, 0x2C7},
      {"MacExpertEncoding", 65, std::nullopt},
      {"Bogus", 31, std::nullopt},
      {"Bogus", 65, U'A'},
      {"Bogus", 127, std::nullopt},
  };
  for (const Row& r : rows) {
    const EncodingTable t = build_standard_table(r.table);
    const auto it = t.find(static_cast<std::uint8_t>(r.code));
    const std::optional<char32_t> got =
        it == t.end() ? std::nullopt : std::optional<char32_t>(it->second);
    EXPECT_EQ(got, r.want) << r.table << " " << r.code;
  }
  // WinAnsi has the codes 32 to 255 without 127, which makes 223, and MacRoman has all 224. The
  // empty name gives 32 to 126, 95 codes. 92 is what 33 to 126 leaves without 124 and 126.
  const std::vector<std::pair<std::string, std::size_t>> sizes = {{"StandardEncoding", 92},
                                                                  {"WinAnsiEncoding", 223},
                                                                  {"MacRomanEncoding", 224},
                                                                  {"MacExpertEncoding", 0},
                                                                  {"", 95}};
  for (const auto& [name, n] : sizes) EXPECT_EQ(build_standard_table(name).size(), n) << name;
}

TEST(FontEncoding, Differences) {
  struct Row {
    std::string encoding;
    std::vector<std::pair<int, std::optional<char32_t>>> checks;
    std::size_t size;
  };
  // Without a usable /BaseEncoding the differences apply to the 92 standard codes. An unknown
  // glyph name deletes its code yet still advances, so 66 goes and 91 remain. A start of 300 is
  // held to 255 and one of -4 to 0, while counting on from 255 wraps to 0. Strings and fractional
  // numbers in the list are skipped without advancing, so /b lands on 1 and the size is 92 + 2 =
  // 94.
  const std::vector<Row> rows = {
      {"", {{65, std::nullopt}}, 0},
      {"/Encoding/WinAnsiEncoding", {{0x80, 0x20AC}}, 223},
      {"/Encoding 5 0 R", {{0x80, 0xC4}}, 224},  // a reference to a name
      {"/Encoding 99 0 R", {}, 0},               // unresolvable
      {"/Encoding 6 0 R", {}, 0},                // a stream (a CMap)
      {"/Encoding 7", {}, 0},
      {"/Encoding<</Differences[65/Alpha/bogus]>>",
       {{65, 0x391}, {66, std::nullopt}, {67, U'C'}},
       91},
      {"/Encoding<</Differences[300/a]>>", {{255, U'a'}}, 93},
      {"/Encoding<</Differences[255/a/b]>>", {{255, U'a'}, {0, U'b'}}, 94},
      {"/Encoding<</Differences[-4/a (x) 1.5 /b]>>", {{0, U'a'}, {1, U'b'}}, 94},
      {"/Encoding<</BaseEncoding/MacExpertEncoding/Differences[32/space]>>", {{32, U' '}}, 1},
      {"/Encoding<</BaseEncoding/WinAnsiEncoding/Differences[128/uni20AD]>>",
       {{128, 0x20AD}, {129, 0x81}},
       223},
      {"/Encoding<</BaseEncoding 3>>", {{39, 0x2019}}, 92},
      {"/Encoding<</BaseEncoding/Bogus/Differences 5 0 R>>", {{31, std::nullopt}}, 95},
  };
  for (const Row& r : rows) {
    // Object 2 is the font dictionary under test; objects 5 and 6 are the name and the stream that
    // some rows refer to, and 99 does not exist.
    auto doc =
        manip_test::load_as_stored({"<</Type/Catalog>>", "<<" + r.encoding + ">>", "null", "null",
                                    "/MacRomanEncoding", manip_test::stream("", "cmap"), "null"});
    const EncodingTable t = build_font_encoding(doc, *doc.objects.at({2, 0}).dict());
    EXPECT_EQ(t.size(), r.size) << r.encoding;
    for (const auto& [code, want] : r.checks) {
      // Looked up with find, so a code that is absent differs from one mapped to character 0.
      const auto it = t.find(static_cast<std::uint8_t>(code));
      const std::optional<char32_t> got =
          it == t.end() ? std::nullopt : std::optional<char32_t>(it->second);
      EXPECT_EQ(got, want) << r.encoding << " " << code;
    }
  }
}

}  // namespace
}  // namespace pdf_manip::encoding_utils
