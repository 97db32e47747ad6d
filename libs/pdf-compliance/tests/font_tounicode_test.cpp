// The ToUnicode checks: the CMap text reading, presence, forbidden values,
// C0 controls and the two coverage checks.
#include <gtest/gtest.h>

#include "font_fixture.hpp"
#include "pdf-compliance/font/tounicode.hpp"
#include "truetype_fixture.hpp"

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
    if (!r.value.empty()) {
      EXPECT_TRUE(found[0].ends_with("U+" + r.value)) << found[0];
    }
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

// --- coverage -------------------------------------------------------------------

TEST(ToUnicodeGlyphCoverage, CodesWithGlyphs) {
  // Glyphs: A (1229 units), B (advance 0), Ä; in a (3,1) subtable.
  using truetype_fixture::Cmap;
  const Cmap windows{3, 1, {{0x41, 0x42, 1}, {0xC4, 0xC4, 3}}};
  const std::string program = stream_object(
      110, "/Filter /ASCIIHexDecode",
      truetype_fixture::hex(truetype_fixture::truetype(2048, {1024, 1229, 0, 900}, {windows})));
  const std::string win = "/Encoding /WinAnsiEncoding ";
  const std::string ascii = bfrange("<20> <40> <0020>\n<42> <7E> <0042>");
  auto both = [](std::string_view code, std::string_view ch) {
    return Lines{fmt::format("6.2.10.7|Font F1 code {} (U+{}) has valid glyph but no ToUnicode "
                             "CMap mapping@page 1",
                             code, ch),
                 fmt::format("6.2.10.9|Font F1 code {} (U+{}) not covered by ToUnicode CMap@page 1",
                             code, ch)};
  };
  struct Row {
    std::string keys, cmap;
    Lines expected;
    uint8_t part = 4;
  } rows[] = {
      {win + "/FirstChar 32 /LastChar 126", ascii, both("65", "0041")},
      {win + "/FirstChar 32 /LastChar 126", ascii, {}, 2},
      {win + "/FirstChar 32 /LastChar 126", bfrange("<20> <7E> <0020>"), {}},
      // B has no advance: not wanted.
      {win + "/FirstChar 32 /LastChar 126", bfrange("<20> <41> <0020>\n<43> <7E> <0043>"), {}},
      // Only the first source of a bfchar line counts.
      {win + "/FirstChar 65 /LastChar 65", bfchar("<40> <0040> <41> <0041>"), both("65", "0041")},
      {"/Encoding /MacRomanEncoding /FirstChar 128 /LastChar 128", "", both("128", "00C4")},
      {win + "/FirstChar 128 /LastChar 200", "", both("196", "00C4")},
      {win + "/FirstChar 40 /LastChar 30", "", {}},
      {win + "/FirstChar 0 /LastChar -1", "", {}},
      // Codes past 255 use their low byte's character but are looked up whole.
      {win + "/FirstChar 65 /LastChar 330", bfrange("<00> <FF> <0000>"), both("321", "0041")},
      {win + "/FirstChar 0 /LastChar 2147483647", bfrange("<0000> <FFFF> <0000>"),
       both("65601", "0041")},
      {win + "/FirstChar 0 /LastChar 2147483647", bfrange("<00000000> <7FFFFFFF> <0000>"), {}},
      {win + "/FirstChar -300 /LastChar -1", "", both("18446744073709551425", "0041")},
      // Not examined: no encoding, an encoding dictionary, no program.
      {"/FirstChar 65 /LastChar 65 /FontDescriptor << /Flags 4 /FontFile2 110 0 R >>", "", {}},
      {"/Encoding << /BaseEncoding /WinAnsiEncoding >> /FirstChar 65 /LastChar 65", "", {}},
      {win + "/FirstChar 65", "", {}},
  };
  for (const Row& r : rows) {
    const std::string fonts =
        "/F1 << /Subtype /TrueType /ToUnicode 100 0 R /FontDescriptor << /FontFile2 110 0 R >> " +
        r.keys + " >>";
    auto found = font_fixture::run(
        font_fixture::page_fonts(fonts, stream_object(100, "", r.cmap) + program),
        [&](RunContext& run) { check::check_tounicode_glyph_coverage(run, r.part); },
        PdfALevel::A4);
    EXPECT_EQ(found, r.expected) << r.keys << " | " << r.cmap;
  }
  // A ToUnicode that is not UTF-8 is not read.
  auto found = font_fixture::run(
      font_fixture::page_fonts("/F1 << /Subtype /TrueType /ToUnicode 100 0 R /FontDescriptor << "
                               "/FontFile2 110 0 R >> " +
                                   win + "/FirstChar 65 /LastChar 65 >>",
                               stream_object(100, "", "\xFF") + program),
      [&](RunContext& run) { check::check_tounicode_glyph_coverage(run, 4); }, PdfALevel::A4);
  EXPECT_EQ(found, Lines{});
}

TEST(Type0Coverage, ShownCids) {
  const std::string covered = bfrange("<0003> <0010> <0020>");
  struct Row {
    std::string content, cmap;
    std::string cid;  // empty: nothing
  } rows[] = {
      {"/F1 12 Tf <00030011> Tj", covered, "0011"},
      {"/F1 12 Tf <00030004> Tj", covered, ""},
      {"/F1 12 Tf [<0003> -250 <0012>] TJ", covered, "0012"},
      {"/F1 12 Tf [<0011> <0012>] TJ", covered, "0012"},
      {"/F1 12 Tf 0 0 (\\000\\003) \" <0011> ' ", covered, "0011"},
      {"/F1 12 Tf (\\000\\003) Tj", covered, ""},
      {"/F1 12 Tf (A) Tj", covered, "0041"},
      {"/F1 12 Tf (\\000A) Tj", covered, "0041"},
      {"/F1 12 Tf <000> Tj <0003001> Tj () Tj <> Tj", covered, ""},
      {"/F1 12 Tf <0011001> Tj <0012> Tj", covered, "0011"},
      {"/F2 12 Tf <0011> Tj /F#31 12 Tf <0011> Tj", covered, ""},
      {"BT /F1 12 Tf ET q Q BT <0011> Tj ET", covered, "0011"},
      {"/F1 12 Tf <0005> Tj", "no blocks", "0005"},
      {"/F1 12 Tf <0005> Tj", "\xFF", ""},
      {"/X1 Do", covered, ""},
  };
  for (const Row& r : rows) {
    auto found = font_fixture::run(
        font_fixture::page_fonts("/F1 << /Subtype /Type0 /ToUnicode 100 0 R >> /F2 << /Subtype "
                                 "/TrueType /ToUnicode 100 0 R >>",
                                 stream_object(100, "", r.cmap) + stream_object(101, "", r.content),
                                 "/Contents 101 0 R"),
        [](RunContext& run) { check::check_type0_cid_tounicode_coverage(run); }, PdfALevel::A4);
    Lines expected;
    if (!r.cid.empty())
      expected.push_back("6.2.10.9|Type0 font CID 0x" + r.cid + " not covered by ToUnicode@page 1");
    EXPECT_EQ(found, expected) << r.content;
  }
}

TEST(Type0Coverage, PagesAndBounds) {
  const std::string page = "/Resources << /Font << /F1 100 0 R >> >> /Contents {} 0 R";
  const std::string objects =
      object(100, "<< /Subtype /Type0 /ToUnicode 101 0 R >>") +
      stream_object(101, "", bfrange("<00000000> <FFFFFFFF> <0000>")) +
      stream_object(102, "", "/F1 1 Tf <0001> Tj") +
      stream_object(103, "", "/F1 1 Tf " + std::string(1'000'001, ' ') + "<0001> Tj");
  // Everything covered: nothing; a page past the content limit is not read.
  auto found = font_fixture::run(
      font_fixture::pages(
          {fmt::format(fmt::runtime(page), 102), fmt::format(fmt::runtime(page), 103)}, objects),
      [](RunContext& run) { check::check_type0_cid_tounicode_coverage(run); }, PdfALevel::A4);
  EXPECT_EQ(found, Lines{});
  const std::string empty_cmap =
      object(100, "<< /Subtype /Type0 /ToUnicode 101 0 R >>") + stream_object(101, "", "") +
      stream_object(102, "", "/F1 1 Tf <0001> Tj <0002> Tj") + stream_object(103, "", "");
  found = font_fixture::run(
      font_fixture::pages(
          {fmt::format(fmt::runtime(page), 102), fmt::format(fmt::runtime(page), 102),
           fmt::format(fmt::runtime(page), 103)},
          empty_cmap),
      [](RunContext& run) { check::check_type0_cid_tounicode_coverage(run); }, PdfALevel::A4);
  EXPECT_EQ(found, (Lines{"6.2.10.9|Type0 font CID 0x0001 not covered by ToUnicode@page 1",
                          "6.2.10.9|Type0 font CID 0x0001 not covered by ToUnicode@page 2"}));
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
