// The ToUnicode checks: the CMap text reading, presence, forbidden values,
// C0 controls and the two coverage checks.
#include <gtest/gtest.h>

#include "font_fixture.hpp"
#include "pdf-compliance/font/tounicode.hpp"

namespace {

using namespace pdf_compliance;
using font_fixture::Lines;
using font_fixture::object;
using font_fixture::stream_object;

constexpr PdfALevel kLevels[] = {PdfALevel::A1a, PdfALevel::A1b, PdfALevel::A2a, PdfALevel::A2b,
                                 PdfALevel::A2u, PdfALevel::A3a, PdfALevel::A3b, PdfALevel::A3u,
                                 PdfALevel::A4,  PdfALevel::A4f, PdfALevel::A4e};

bool unicode_level(PdfALevel l) {
  return l == PdfALevel::A2u || l == PdfALevel::A3u || part_of(l) == 4;
}

// --- the text reading -------------------------------------------------------

std::vector<std::string> value_lines(std::string_view text) {
  std::vector<std::string> out;
  check::read_tounicode_values(text, [&](const check::BfLine& l) {
    std::string s = l.kind == check::BfKind::Char ? "c" : "r";
    for (uint32_t v : l.values) s += fmt::format(" {:X}", v);
    out.push_back(s);
    return true;
  });
  return out;
}

TEST(ToUnicodeReading, ValuesAndSourceCodes) {
  struct Row {
    std::string text;
    std::vector<std::string> values;
    std::vector<uint32_t> in, out;  // codes in and not in the source-code set
  } rows[] = {
      {"1 beginbfchar\n<01> <0041>\nendbfchar\n", {"c 1 41"}, {1}, {0, 2, 0x41}},
      {"beginbfchar\n<01> <0041> <02> <0042>\nendbfchar", {"c 1 41 2 42"}, {1}, {2}},
      {"beginbfrange\n<0020> <007E> <0020>\n<0030> <0020> <0041>\nendbfrange",
       {"r 20 7E 20", "r 30 20 41"},
       {0x20, 0x7E},
       {0x1F, 0x7F}},
      {"beginbfrange\n<0000> <0005> [<0041> <0042>]\nendbfrange", {"r 0 5 41 42"}, {5}, {6}},
      // One-line blocks and CR-only lines are not read.
      {"1 beginbfchar <01> <0041> endbfchar\n", {}, {}, {1}},
      {"beginbfchar\r<01> <0041>\rendbfchar\r", {}, {}, {1}},
      // CRLF, trailing white space (NBSP too) and a comment after the end word.
      {"beginbfchar\r\n<01> <0041>\r\nendbfchar  \xC2\xA0\n<02> <0042>", {"c 1 41"}, {1}, {2}},
      {"beginbfchar\n<01> <0041>\nendbfchar % done\n<02> <0042>",
       {"c 1 41", "c", "c 2 42"},
       {1, 2},
       {}},
      // endbfrange closes a bfchar block in the source reading only.
      {"beginbfchar\n<01> <0041>\nendbfrange\n<02> <0042>", {"c 1 41", "c 2 42"}, {1}, {2}},
      // Inside both blocks a line is a bfchar line.
      {"beginbfrange\nbeginbfchar\n<05> <0010> <0041>\n", {"c 5 10 41"}, {5}, {6}},
      // Tokens: "+", spaces, ten digits, over 32 bits, three UTF-16 units.
      {"beginbfchar\n<+41> < 42 > <4 3> <0000000041> <100000000> <004100420043>\nendbfchar",
       {"c 41 41"},
       {0x41},
       {}},
      {"beginbfchar\n< 42 > <0041>\n<4 3> <0041>\nendbfchar", {"c 41", "c 41"}, {0x42}, {0x43}},
      {"beginbfchar\n<D835DC00> <00660066>\nendbfchar", {"c D835DC00 660066"}, {0xD835DC00}, {}},
      // All 32-bit codes in one entry; a range touching the top merges.
      {"beginbfrange\n<00000000> <FFFFFFFF> <0041>\n<FFFFFFF0> <FFFFFFFF> <0041>\nendbfrange",
       {"r 0 FFFFFFFF 41", "r FFFFFFF0 FFFFFFFF 41"},
       {0, 0x7FFFFFFF, 0xFFFFFFFF},
       {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(value_lines(r.text), r.values) << r.text;
    auto codes = check::parse_tounicode_source_codes(r.text);
    for (uint32_t c : r.in) EXPECT_TRUE(codes.contains(c)) << r.text << " " << c;
    for (uint32_t c : r.out) EXPECT_FALSE(codes.contains(c)) << r.text << " " << c;
  }
}

TEST(ToUnicodeReading, IntervalsMerge) {
  check::SourceCodes codes;
  codes.add(10, 20);
  codes.add(21, 30);
  codes.add(5, 12);
  codes.add(40, 40);
  codes.add(9, 3);  // high below low: nothing
  codes.finish();
  for (uint32_t c : {5u, 12u, 21u, 30u, 40u}) EXPECT_TRUE(codes.contains(c)) << c;
  for (uint32_t c : {3u, 4u, 31u, 39u, 41u}) EXPECT_FALSE(codes.contains(c)) << c;
}

// --- forbidden values -----------------------------------------------------------

// A page with /F1 of `subtype` whose ToUnicode holds `lines` (in a bfchar
// block when they start with "<01>"-style pairs, as the caller writes them).
std::string cmap_page(std::string_view body, std::string_view subtype = "TrueType",
                      const std::string& more = "") {
  return font_fixture::page_fonts(fmt::format("/F1 << /Subtype /{} /ToUnicode 100 0 R >>", subtype),
                                  stream_object(100, "", body) + more);
}

std::string bfchar(std::string_view line) {
  return fmt::format("1 beginbfchar\n{}\nendbfchar\n", line);
}
std::string bfrange(std::string_view line) {
  return fmt::format("1 beginbfrange\n{}\nendbfrange\n", line);
}

TEST(ToUnicodeValues, Probes) {
  const std::string pre = "Font F1 ToUnicode CMap ";
  struct Row {
    std::string body;
    PdfALevel level;
    std::string expected;  // rule|message tail, or empty
  } rows[] = {
      {bfchar("<01> <D835>"), PdfALevel::A2b, "6.2.11.7.3|" + pre + "contains surrogate U+D835"},
      {bfchar("<01> <D835DC00>"), PdfALevel::A2b,
       "6.2.11.7.3|" + pre + "contains surrogate pair encoding (U+D835DC00) which is forbidden"},
      {bfchar("<01> <00660066>"), PdfALevel::A2b, ""},
      {bfchar("<01> <E000>"), PdfALevel::A1a, "6.2.11.7.3|" + pre + "maps to PUA U+E000"},
      {bfchar("<01> <E000>"), PdfALevel::A3a, "6.2.11.7.3|" + pre + "maps to PUA U+E000"},
      {bfchar("<01> <E000>"), PdfALevel::A2u, ""},
      {bfchar("<01> <E000>"), PdfALevel::A4, ""},
      {bfchar("<01> <0041> <02> <0000>"), PdfALevel::A2b,
       "6.2.11.7.2|" + pre + "contains forbidden U+0000"},
      {bfchar("<01> <0041> <FFFE> <0041>"), PdfALevel::A2b, ""},
      {bfrange("<0000> <00FF> <FE00>"), PdfALevel::A2b,
       "6.2.11.7.2|" + pre + "contains forbidden U+FEFF"},
      {bfrange("<0000> <0010> <D7F8>"), PdfALevel::A2b,
       "6.2.11.7.3|" + pre + "contains surrogate U+D800"},
      {bfrange("<0000> <0001> <FFFF>"), PdfALevel::A2b,
       "6.2.11.7.3|" + pre + "contains forbidden U+FFFF"},
      {bfrange("<0000> <0010> <D000>"), PdfALevel::A2b, ""},
      {bfrange("<0000> <0020> <E000>"), PdfALevel::A2a, "6.2.11.7.3|" + pre + "maps to PUA U+E000"},
      // High below low: the start alone.
      {bfrange("<0010> <0000> <D7FF>"), PdfALevel::A2b, ""},
      {bfrange("<0010> <0000> <DFFF>"), PdfALevel::A2b,
       "6.2.11.7.3|" + pre + "contains surrogate U+DFFF"},
      // The end clamps at FFFFFFFF.
      {bfrange("<00000000> <FFFFFFFF> <00010000>"), PdfALevel::A2b, ""},
      {bfrange("<0000> <0005>"), PdfALevel::A2b, ""},
  };
  for (const Row& r : rows) {
    auto found = font_fixture::run(
        cmap_page(r.body), [&](RunContext& run) { check::check_tounicode_values(run, r.level); },
        r.level);
    Lines expected;
    if (!r.expected.empty()) expected.push_back(r.expected + "@page 1");
    EXPECT_EQ(found, expected) << r.body;
  }
}

TEST(ToUnicodeValues, FontsPagesAndOrphans) {
  const std::string two_bad = bfchar("<01> <0000>\n<02> <D800>");
  const std::string page = "/Resources << /Font << /F1 100 0 R >> >>";
  const std::string objects = object(100, "<< /Subtype /TrueType /ToUnicode 101 0 R >>") +
                              stream_object(101, "", two_bad) +
                              // Orphans: both forbidden, one finding for all; an image is not read.
                              stream_object(102, "", bfrange("<0000> <0010> <D7F8>")) +
                              stream_object(103, "", bfchar("<01> <FFFF>")) +
                              stream_object(104, "/Subtype /Image", bfchar("<01> <0000>"));
  auto found = font_fixture::run(font_fixture::pages({page, page}, objects), [](RunContext& run) {
    check::check_tounicode_values(run, PdfALevel::A2b);
  });
  EXPECT_EQ(found,
            (Lines{"6.2.11.7.2|Font F1 ToUnicode CMap contains forbidden U+0000@page 1",
                   "6.2.11.7.2|Font F1 ToUnicode CMap contains forbidden U+0000@page 2",
                   "6.2.11.7.3|ToUnicode CMap (via UseCMap chain) contains forbidden mapping to "
                   "U+D801"}));

  // A Type 0 font's CMap is read at 2u only; at 2b it counts as examined.
  for (PdfALevel level : {PdfALevel::A2b, PdfALevel::A2u}) {
    auto type0 = font_fixture::run(
        cmap_page(bfchar("<01> <D800>"), "Type0"),
        [&](RunContext& run) { check::check_tounicode_values(run, level); }, level);
    EXPECT_EQ(type0.size(), level == PdfALevel::A2u ? 1u : 0u);
  }
}

TEST(ToUnicodeValues, OrphanInteriorProbes) {
  struct Row {
    std::string body;
    std::string value;  // empty: nothing
  } rows[] = {
      {bfrange("<0000> <00FF> <FE80>"), "FEFF"},
      {bfrange("<0000> <0002> <FFFD>"), "FFFE"},
      {bfrange("<0000> <00FF> <DF80>"), "DF80"},
      {bfrange("<0000> <0001> <FFFF>"), "FFFF"},
      {bfrange("<0000> <0003> <0041>"), ""},
      {bfchar("<01> <FEFF>"), "FEFF"},
      {bfchar("<01> <E000>"), ""},  // PUA allowed at 2b
  };
  for (const Row& r : rows) {
    auto found = font_fixture::run(
        font_fixture::page_fonts("", stream_object(100, "", r.body)),
        [](RunContext& run) { check::check_tounicode_values(run, PdfALevel::A2b); });
    ASSERT_EQ(found.size(), r.value.empty() ? 0u : 1u) << r.body;
    if (!r.value.empty()) EXPECT_TRUE(found[0].ends_with("U+" + r.value)) << found[0];
  }
}

TEST(ToUnicodeC0, TestedValues) {
  struct Row {
    std::string body;
    std::string value;  // empty: nothing
  } rows[] = {
      {bfchar("<01> <0001>"), "0001"},
      {bfchar("<01> <001F>"), "001F"},
      {bfchar("<01> <0009>\n<02> <000A>\n<03> <000D>\n<04> <0000>"), ""},
      {bfchar("<01> <000B>\n<02> <0002>"), "000B"},
      {bfrange("<00> <1F> <0000>"), ""},
      {bfrange("<00> <05> <0008>"), "0008"},
      {bfchar("<01> <0041> <02> <0001>"), ""},
  };
  for (const Row& r : rows) {
    auto found = font_fixture::run(
        cmap_page(r.body, "Type0"),
        [](RunContext& run) { check::check_tounicode_c0_forbidden(run); }, PdfALevel::A4);
    Lines expected;
    if (!r.value.empty())
      expected.push_back("6.2.10.9|Font F1 ToUnicode maps to forbidden C0 codepoint U+" + r.value +
                         "@page 1");
    EXPECT_EQ(found, expected) << r.body;
  }
}

// --- presence -------------------------------------------------------------------

TEST(ToUnicodePresence, EveryLevel) {
  const std::string japan =
      "/DescendantFonts [<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> >>]";
  const std::string identity =
      "/DescendantFonts [<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> >>]";
  // Expected outcome per level 1a 1b 2a 2b 2u 3a 3b 3u 4 4f 4e: "-" nothing,
  // "8" 6.3.8, "u" 6.2.11.7.2, "4" 6.2.10.7, "c" 6.3.4 with 6.3.5.
  struct Row {
    std::string font;
    std::string outcome;
  } rows[] = {
      {"/Subtype /TrueType /Encoding /WinAnsiEncoding", "-----------"},
      {"/Subtype /TrueType /Encoding << /BaseEncoding /MacRomanEncoding >>", "-----------"},
      {"/Subtype /TrueType /ToUnicode 100 0 R", "-----------"},
      {"/Subtype /TrueType", "88--u--u444"},
      {"/Subtype /Type1", "----u--u444"},
      {"/Subtype /Type1 /FontDescriptor << /Flags 4 >>", "88--u--u444"},
      {"/Subtype /TrueType /FontDescriptor << /Flags 4 >>", "88--u--u444"},
      {"/Subtype /Type0 /Encoding /Identity-H " + japan, "----u--u444"},
      {"/Subtype /Type0 /Encoding /Identity-H " + identity, "88uuuuuu444"},
      {"/Subtype /Type0 /Encoding 100 0 R", "cc--u--u444"},
      {"/Subtype /Type0 /Encoding /UniJIS-UCS2-H", "----u--u444"},
      {"/Subtype /Type3 /Encoding << /Differences [1 /a] >>", "----u--u---"},
      {"/Encoding /Custom", "88uuuuuu444"},
  };
  const std::string cmap = stream_object(100, "", "beginbfchar\n<01> <0041>\nendbfchar");
  for (const Row& r : rows) {
    ASSERT_EQ(r.outcome.size(), 11u) << r.font;
    for (size_t i = 0; i < 11; ++i) {
      const PdfALevel level = kLevels[i];
      auto found = font_fixture::run(
          font_fixture::page_fonts("/F1 << " + r.font + " >>", cmap),
          [&](RunContext& run) {
            check::check_tounicode_cmap(run, part_of(level), unicode_level(level));
          },
          level);
      Lines expected;
      switch (r.outcome[i]) {
        case '8':
          expected = {"6.3.8|Font F1 missing /ToUnicode CMap (§6.3.8)"};
          break;
        case 'u':
          expected = {"6.2.11.7.2|Font F1 missing /ToUnicode CMap (§6.2.11.7.2)"};
          break;
        case '4':
          expected = {"6.2.10.7|Font F1 missing /ToUnicode CMap (§6.2.10.7)"};
          break;
        case 'c':
          expected = {
              "6.3.4|Font F1 (Type0/CIDFont) missing /ToUnicode with non-predefined CMap",
              "6.3.5|Font F1 (Type0 composite) missing /ToUnicode with non-predefined CMap"};
          break;
        default:
          break;
      }
      EXPECT_EQ(found, expected) << r.font << " at level index " << i;
    }
  }
}

TEST(ToUnicodePresence, EveryPageAndInvalidName) {
  const std::string font = object(100, "<< /Subtype /TrueType >>");
  const std::string page = "/Resources << /Font << /F1 100 0 R /\xFF 100 0 R >> >>";
  auto found = font_fixture::run(
      font_fixture::pages({page, page, page}, font),
      [](RunContext& run) { check::check_tounicode_cmap(run, 1, false); }, PdfALevel::A1b);
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0], "6.3.8|Font F1 missing /ToUnicode CMap (§6.3.8)");
  EXPECT_EQ(found[1], "6.3.8|Font <invalid> missing /ToUnicode CMap (§6.3.8)");
}

}  // namespace
