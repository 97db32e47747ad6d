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
      // One-line blocks are not read; a CR alone ends a line (ISO 32000-1 7.2.2).
      {"1 beginbfchar <01> <0041> endbfchar\n", {}, {}, {1}},
      {"beginbfchar\r<01> <0041>\rendbfchar\r<02> <0042>", {"c 1 41"}, {1}, {2}},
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
      // A surrogate pair is how UTF-16BE writes U+1D400; halves out of order
      // or unpaired are not.
      {bfchar("<01> <D835DC00>"), PdfALevel::A2b, ""},
      {bfchar("<01> <DC00D835>"), PdfALevel::A2b,
       "6.2.11.7.3|" + pre + "contains surrogate pair encoding (U+DC00D835) which is forbidden"},
      {bfchar("<01> <D835D835>"), PdfALevel::A2b,
       "6.2.11.7.3|" + pre + "contains surrogate pair encoding (U+D835D835) which is forbidden"},
      {bfchar("<01> <00660066>"), PdfALevel::A2b, ""},
      // ISO 19005-1 sets no rule on the Private Use Area; at 3a the page,
      // whose content cannot be read, counts as showing it bare.
      {bfchar("<01> <E000>"), PdfALevel::A1a, ""},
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

TEST(ToUnicodeC0, ShownValues) {
  struct Row {
    std::string body;
    std::string content;  // none: the page has no content
    std::string value;    // empty: nothing
  } rows[] = {
      {bfchar("<01> <0001>"), "", "0001"},
      {bfchar("<01> <001F>"), "/F1 1 Tf <0001> Tj", "001F"},
      {bfchar("<01> <0009>\n<02> <000A>\n<03> <000D>\n<04> <0000>"), "", ""},
      {bfchar("<01> <000B>\n<02> <0002>"), "", "000B"},
      {bfrange("<00> <1F> <0000>"), "/F1 1 Tf <0000> Tj", ""},
      {bfrange("<00> <1F> <0000>"), "/F1 1 Tf [<0000> 5 <0003>] TJ", "0001"},
      {bfrange("<00> <05> <0008>"), "", "0008"},
      {bfchar("<01> <0041> <02> <0001>"), "", "0001"},
      // A code the text never shows needs no Unicode value.
      {bfchar("<01> <0041> <02> <0001>"), "/F1 1 Tf <0001> Tj", ""},
      {bfchar("<2230> <0016>"), "/F1 1 Tf <0029> Tj /F2 1 Tf <2230> Tj", ""},
  };
  for (const Row& r : rows) {
    const std::string content = r.content.empty() ? "" : stream_object(101, "", r.content);
    auto found = font_fixture::run(
        font_fixture::page_fonts("/F1 << /Subtype /Type0 /ToUnicode 100 0 R >>",
                                 stream_object(100, "", r.body) + content,
                                 r.content.empty() ? "" : "/Contents 101 0 R"),
        [](RunContext& run) { check::check_tounicode_c0_forbidden(run); }, PdfALevel::A4);
    Lines expected;
    if (!r.value.empty())
      expected.push_back("6.2.10.9|Font F1 ToUnicode maps to forbidden C0 codepoint U+" + r.value +
                         "@page 1");
    EXPECT_EQ(found, expected) << r.body << " | " << r.content;
  }
}

// At 2a and 3a a Private Use Area value needs /ActualText over the text that
// shows it: in the marked-content property list, inline or named, or on the
// structure element its MCID names.
TEST(ToUnicodePua, ActualTextOverTheText) {
  const std::string tree =
      object(110, "<< /Type /StructTreeRoot /ParentTree << /Nums [0 [111 0 R 112 0 R]] >> >>") +
      object(111, "<< /Type /StructElem /S /Span /P 110 0 R /ActualText (A) >>") +
      object(112, "<< /Type /StructElem /S /Span /P 113 0 R >>") +
      object(113, "<< /Type /StructElem /S /P /P 110 0 R >>");
  const std::string pua = bfchar("<01> <0041>\n<02> <E000>\n<03> <DB80DC08>");
  struct Row {
    std::string content;
    std::string font;  // the font reported; empty: none
  } rows[] = {
      {"/F1 1 Tf <01> Tj", ""},
      {"/F1 1 Tf <02> Tj", "F1"},
      {"/F1 1 Tf <03> Tj", "F1"},  // U+F0008, plane 15
      {"/Span << /ActualText <FEFF0041> >> BDC /F1 1 Tf <0102> Tj EMC", ""},
      {"/Span /P1 BDC /F1 1 Tf [<01> 3 <02>] TJ EMC", ""},
      {"/Span << /MCID 0 >> BDC /F1 1 Tf <02> Tj EMC", ""},
      // MCID 1's element lacks it, and so does its parent.
      {"/Span << /MCID 1 >> BDC /F1 1 Tf <02> Tj EMC", "F1"},
      // The sequence with ActualText ends before the PUA character.
      {"/Span << /ActualText (A) >> BDC /F1 1 Tf <01> Tj EMC <02> Tj", "F1"},
      {"/Span << /ActualText (A) >> BDC /Span << /MCID 1 >> BDC /F1 1 Tf <02> Tj EMC EMC", ""},
      {"/Artifact BMC /F1 1 Tf <02> Tj EMC", "F1"},
      {"/F2 1 Tf <02> Tj", "F2"},
  };
  for (const Row& r : rows) {
    std::string doc = font_fixture::pages(
        {"/Resources << /Font << /F1 100 0 R /F2 100 0 R >> /Properties << /P1 << "
         "/ActualText (AB) >> >> >> /Contents 101 0 R /StructParents 0"},
        object(100, "<< /Subtype /TrueType /ToUnicode 102 0 R >>") +
            stream_object(101, "", r.content) + stream_object(102, "", pua) + tree);
    const std::string catalog = "/Type /Catalog /Pages 2 0 R";
    doc.replace(doc.find(catalog), catalog.size(), catalog + " /StructTreeRoot 110 0 R");
    auto found = font_fixture::run(
        doc, [](RunContext& run) { check::check_tounicode_values(run, PdfALevel::A2a); },
        PdfALevel::A2a);
    Lines expected;
    if (!r.font.empty())
      expected.push_back("6.2.11.7.3|Font " + r.font + " ToUnicode CMap maps to PUA U+E000@page 1");
    EXPECT_EQ(found, expected) << r.content;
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
  // Where the page's text can be read, only the codes it shows count.
  for (auto [content, expected] : {std::pair{"/F1 1 Tf (CD) Tj", Lines{}},
                                   std::pair{"/F1 1 Tf [(C) 4 (A)] TJ", both("65", "0041")}}) {
    auto found = font_fixture::run(
        font_fixture::page_fonts(
            "/F1 << /Subtype /TrueType /ToUnicode 100 0 R /FontDescriptor << /FontFile2 110 0 R "
            ">> " +
                win + "/FirstChar 32 /LastChar 126 >>",
            stream_object(100, "", ascii) + program + stream_object(101, "", content),
            "/Contents 101 0 R"),
        [&](RunContext& run) { check::check_tounicode_glyph_coverage(run, 4); }, PdfALevel::A4);
    EXPECT_EQ(found, expected) << content;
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
  const std::string japan4 =
      "/DescendantFonts [<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 4 "
      ">> >>]";
  const std::string symbolic = "/FontDescriptor << /Flags 4 >> ";
  // Expected outcome per level 1a 1b 2a 2b 2u 3a 3b 3u 4 4f 4e: "-" nothing,
  // "8" 6.3.8, "u" 6.2.11.7.2, "4" 6.2.10.7. The rule holds at levels A and
  // U of parts 1 to 3 and throughout part 4, never at 1b, 2b and 3b.
  struct Row {
    std::string font;
    std::string outcome;
  } rows[] = {
      {"/Subtype /TrueType /Encoding /WinAnsiEncoding", "-----------"},
      {"/Subtype /TrueType /Encoding << /BaseEncoding /MacRomanEncoding >>", "-----------"},
      {"/Subtype /TrueType /ToUnicode 100 0 R", "-----------"},
      // A non-symbolic TrueType font reaches Unicode through its cmap from
      // part 2 on.
      {"/Subtype /TrueType", "8----------"},
      {"/Subtype /TrueType " + symbolic, "8-u-uu-u444"},
      // Type 1 glyph names of the standard Latin or Symbol sets give Unicode.
      {"/Subtype /Type1", "-----------"},
      {"/Subtype /Type1 /Encoding << /Differences [32 /space /alpha /Aacute] >> /FirstChar 32 "
       "/LastChar 34",
       "-----------"},
      {"/Subtype /Type1 /Encoding << /Differences [32 /space /integraldisplay] >> /FirstChar 32 "
       "/LastChar 33",
       "8-u-uu-u444"},
      {"/Subtype /Type1 /Encoding << /Differences [32 /uni0041] >> /FirstChar 32 /LastChar 32",
       "8-u-uu-u444"},
      // Without a program StandardEncoding names the codes; a program whose
      // own encoding does not read leaves them to its CharSet.
      {"/Subtype /Type1 " + symbolic, "-----------"},
      {"/Subtype /Type1 /FontDescriptor << /Flags 4 /FontFile 104 0 R >>", "8-u-uu-u444"},
      {"/Subtype /Type1 /FontDescriptor << /Flags 4 /FontFile 104 0 R /CharSet (/angle/space) >>",
       "-----------"},
      {"/Subtype /Type1 /FontDescriptor << /Flags 4 /FontFile 104 0 R /CharSet (/sym00C/space) >>",
       "8-u-uu-u444"},
      // Adobe CJK collections are exempt when the CMap feeds them their own
      // CIDs: an identity, a predefined CMap of the collection, or an
      // embedded one naming it at a supplement no older than the CIDFont's.
      {"/Subtype /Type0 /Encoding /Identity-H " + japan, "-----------"},
      {"/Subtype /Type0 /Encoding /UniJIS-UCS2-H " + japan, "-----------"},
      {"/Subtype /Type0 /Encoding /UniGB-UCS2-H " + japan, "8-u-uu-u444"},
      {"/Subtype /Type0 /Encoding 101 0 R " + japan4, "-----------"},
      {"/Subtype /Type0 /Encoding 102 0 R " + japan4, "--u-uu-u444"},  // supplement 2 < 4
      {"/Subtype /Type0 /Encoding 103 0 R " + japan, "8-u-uu-u444"},   // Adobe-GB1
      {"/Subtype /Type0 /Encoding 100 0 R " + japan, "8-u-uu-u444"},   // no CIDSystemInfo
      {"/Subtype /Type0 /Encoding /Identity-H " + identity, "8-u-uu-u444"},
      {"/Subtype /Type0 /Encoding 100 0 R", "8-u-uu-u444"},
      // Type 3 fonts are judged at parts 2 and 3 only, by their glyph names.
      {"/Subtype /Type3 /Encoding << /Differences [1 /a] >>", "-----------"},
      {"/Subtype /Type3 /Encoding << /Differences [1 /square] >>", "--u-uu-u---"},
      {"/Encoding /Custom", "8-u-uu-u444"},
  };
  auto cid_cmap = [](int n, std::string_view info) {
    return stream_object(n, fmt::format("/Type /CMap /CIDSystemInfo << {} >>", info),
                         "begincidrange\n<00> <FF> 1\nendcidrange");
  };
  const std::string cmap = stream_object(100, "", "beginbfchar\n<01> <0041>\nendbfchar") +
                           cid_cmap(101, "/Registry (Adobe) /Ordering (Japan1) /Supplement 6") +
                           cid_cmap(102, "/Registry (Adobe) /Ordering (Japan1) /Supplement 2") +
                           cid_cmap(103, "/Registry (Adobe) /Ordering (GB1) /Supplement 6") +
                           stream_object(104, "", "%!PS-AdobeFont-1.0: Unread");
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
        default:
          break;
      }
      EXPECT_EQ(found, expected) << r.font << " at level index " << i;
    }
  }
}

// Only the glyphs the text references count: those of the codes the page
// shows with the font.
TEST(ToUnicodePresence, ShownGlyphsOnly) {
  const std::string font =
      "/F1 << /Subtype /Type1 /Encoding << /Differences [65 /A /integraldisplay] >> /FirstChar 65 "
      "/LastChar 66 >>";
  struct Row {
    std::string content;
    bool reported;
  } rows[] = {
      {"/F1 1 Tf (A) Tj", false},
      {"/F1 1 Tf [(A) 5 (B)] TJ", true},
      {"/F2 1 Tf (B) Tj", true},  // F1 shows nothing here: its whole range counts
  };
  for (const Row& r : rows) {
    auto found = font_fixture::run(
        font_fixture::page_fonts(font, stream_object(101, "", r.content), "/Contents 101 0 R"),
        [](RunContext& run) { check::check_tounicode_cmap(run, 2, true); }, PdfALevel::A2u);
    EXPECT_EQ(found.size(), r.reported ? 1u : 0u) << r.content;
  }
}

TEST(ToUnicodePresence, EveryPageAndInvalidName) {
  const std::string font = object(100, "<< /Subtype /TrueType >>");
  const std::string page = "/Resources << /Font << /F1 100 0 R /\xFF 100 0 R >> >>";
  auto found = font_fixture::run(
      font_fixture::pages({page, page, page}, font),
      [](RunContext& run) { check::check_tounicode_cmap(run, 1, false); }, PdfALevel::A1a);
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0], "6.3.8|Font F1 missing /ToUnicode CMap (§6.3.8)");
  EXPECT_EQ(found[1], "6.3.8|Font <invalid> missing /ToUnicode CMap (§6.3.8)");
  // Level B of part 1 asks for no Unicode mapping.
  found = font_fixture::run(
      font_fixture::pages({page}, font),
      [](RunContext& run) { check::check_tounicode_cmap(run, 1, false); }, PdfALevel::A1b);
  EXPECT_EQ(found, Lines{});
}

}  // namespace
