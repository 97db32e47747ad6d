// Text that shows the .notdef glyph: the raw byte scan of PDF/A-2/3 and the
// token walk of PDF/A-4 with composite fonts.
#include <gtest/gtest.h>

#include "font_fixture.hpp"
#include "truetype_fixture.hpp"

namespace {

using namespace pdf_compliance;
using font_fixture::Lines;
using font_fixture::object;
using font_fixture::stream_object;

// Expected lines read as rule id, "|", message, "@page " and the page number. The {} is filled in
// by at(), so one pattern serves findings on different pages.
const std::string kPageFinding =
    "6.2.11.8|Content stream contains reference to .notdef glyph (code 0 / CID 0)@page {}";
const std::string kFormFinding =
    "6.2.11.8|Form XObject content stream contains reference to .notdef glyph@page {}";

// The pattern is known only at run time, so fmt::runtime is needed to get past fmt's compile-time
// check of format strings. A pattern with a second {} would throw here, as only the page is
// passed.
std::string at(const std::string& f, int page) { return fmt::format(fmt::runtime(f), page); }

Lines reference(const std::string& doc) {
  return font_fixture::run(doc, [](RunContext& r) { check::check_notdef_glyph_reference(r); });
}

// No row selects a font with Tf: what decides how bytes are read is whether the page's fonts
// include a Type 0 font. In one-byte mode a hit is the escape \000 or an aligned 00 pair in a hex
// string, so <4100> counts but <1001>, whose zeros straddle two bytes, does not. In two-byte mode
// the hits are hex strings of zeros alone: <0> and <0000> count, <00000001> does not.
TEST(NotdefReference, ByteScan) {
  const std::string simple = "/F1 << /Subtype /Type1 >>";
  const std::string composite = simple + " /F0 << /Subtype /Type0 >>";
  struct Row {
    std::string fonts, content;
    bool found;
  } rows[] = {
      {simple, "BT (\\000) Tj ET", true},
      {simple, "BT (A\\000B) Tj ET", true},
      {simple, "BT (\\0) Tj ET", false},
      {simple, "BT (\\00) Tj ET", false},
      {simple, "BT (\\(\\000) Tj ET", true},
      {simple, "BT <0041> Tj ET", true},
      {simple, "BT <4100> Tj ET", true},
      {simple, "BT <00 41> Tj ET", true},
      {simple, "BT <1001> Tj ET", false},
      {simple, "BT <0> Tj ET", false},
      {simple, "BT [(\\000) 120 (A)] TJ ET", true},
      {simple, "<0041> pop (\\000) show", false},
      {composite, "BT <0000> Tj ET", true},
      {composite, "BT <00000001> Tj ET", false},
      {composite, "BT <0> Tj ET", true},
      {composite, "BT <0041> Tj ET", false},
      {composite, "BT (\\000\\000) Tj ET", false},
      {"", "(\\000) Tj", true},
  };
  for (const Row& r : rows) {
    auto found = reference(
        font_fixture::page_fonts(r.fonts, stream_object(100, "", r.content), "/Contents 100 0 R"));
    EXPECT_EQ(found, r.found ? Lines{at(kPageFinding, 1)} : Lines{})
        << r.fonts << " | " << r.content;
  }
}

TEST(NotdefReference, FirstFindingEndsAndForms) {
  const std::string fonts = "/Font << /F1 << /Subtype /Type1 >> >>";
  const std::string form = stream_object(101, "/Subtype /Form", "BT (\\000) Tj ET");
  const std::string clean = stream_object(102, "", "BT (A) Tj ET");
  const std::string dirty = stream_object(103, "", "BT (\\000) Tj ET");
  // Page 2 content and page 3 form: one finding, for page 2.
  EXPECT_EQ(reference(font_fixture::pages(
                {"/Resources << " + fonts + " >> /Contents 102 0 R",
                 "/Resources << " + fonts + " >> /Contents 103 0 R",
                 "/Resources << " + fonts + " /XObject << /X 101 0 R >> >> /Contents 102 0 R"},
                form + clean + dirty)),
            (Lines{at(kPageFinding, 2)}));
  // A form on the page's own resources is scanned; one met only through
  // resources inherited from the page tree is not.
  EXPECT_EQ(reference(font_fixture::pages(
                {"/Resources << " + fonts + " >> /Contents 102 0 R",
                 "/Resources << " + fonts + " /XObject << /X 101 0 R >> >> /Contents 102 0 R"},
                form + clean)),
            (Lines{at(kFormFinding, 2)}));
  EXPECT_EQ(reference(font_fixture::pages({"/Contents 102 0 R"}, form + clean,
                                          "/Resources << /XObject << /X 101 0 R >> >>")),
            Lines{});
}

// The program has 1000 units per em, so glyph 0's advance is already in thousandths. A difference
// of one passes (501 or 499 against 500) and two is reported (502). The width compared with is the
// descriptor's /MissingWidth, then the font dictionary's, then 0, so with neither an advance of 2
// is a finding and 1 is not. The message names the font by /BaseFont, or by its resource key F2
// without one.
TEST(NotdefReference, Glyph0Width) {
  const std::string width =
      "6.3.5-fw|Font {} .notdef (GID 0) advance {} != MissingWidth/0 {}@page 1";
  struct Row {
    uint16_t advance;
    std::string descriptor, font, others;
    Lines expected;
  } rows[] = {
      {501, "/MissingWidth 500", "/BaseFont /Tt", "", {}},
      {499, "/MissingWidth 500", "/BaseFont /Tt", "", {}},
      {502,
       "/MissingWidth 500",
       "/BaseFont /Tt",
       "",
       {fmt::format(fmt::runtime(width), "Tt", 502, 500)}},
      {502, "", "/MissingWidth 502", "", {}},
      {502,
       "/MissingWidth 500",
       "/MissingWidth 502",
       "",
       {fmt::format(fmt::runtime(width), "F2", 502, 500)}},
      {2, "", "/BaseFont /Tt", "", {fmt::format(fmt::runtime(width), "Tt", 2, 0)}},
      {1, "", "", "", {}},
      // A Type 0 font on the page scans in two-byte mode: no finding at all.
      {502, "", "", "/F0 << /Subtype /Type0 >>", {}},
  };
  for (const Row& r : rows) {
    const std::string fonts = "/F1 << /Subtype /Type1 >> /F2 << /Subtype /TrueType " + r.font +
                              " /FontDescriptor << /FontFile2 110 0 R " + r.descriptor + " >> >> " +
                              r.others;
    const std::string objects =
        stream_object(100, "", "BT (\\000) Tj ET") +
        stream_object(110, "/Filter /ASCIIHexDecode",
                      truetype_fixture::hex(truetype_fixture::truetype(1000, {r.advance}, {})));
    // The (\000) on the page is itself a finding in one-byte mode and comes first in the list,
    // before a width finding.
    Lines expected = r.others.empty() ? Lines{at(kPageFinding, 1)} : Lines{};
    expected.insert(expected.end(), r.expected.begin(), r.expected.end());
    EXPECT_EQ(reference(font_fixture::page_fonts(fonts, objects, "/Contents 100 0 R")), expected)
        << r.advance << " | " << r.descriptor << " | " << r.font;
  }
}

// Page i gets content object 100 + i, and each page lists both a composite F0 and a simple F1, so
// which kind is in force depends on the content alone. The check is run at level A4.
Lines usage(const std::vector<std::string>& contents) {
  std::vector<std::string> pages;
  std::string objects;
  for (size_t i = 0; i < contents.size(); ++i) {
    pages.push_back(fmt::format(
        "/Resources << /Font << /F0 << /Subtype /Type0 >> /F1 << /Subtype /Type1 >> >> >> "
        "/Contents {} 0 R",
        100 + i));
    objects += stream_object(static_cast<int>(100 + i), "", contents[i]);
  }
  return font_fixture::run(
      font_fixture::pages(pages, objects),
      [](RunContext& r) { check::check_notdef_glyph_usage(r); }, PdfALevel::A4);
}

// A hit needs the font last set by Tf to be composite and a hex string with a 0000 code on a
// two-byte boundary, as in <00410000>. Neither <000> nor the literal (\000\000) is reported. The
// font operand of Tf must be a name, so F0 without its slash selects nothing.
TEST(NotdefUsage, CompositeTokens) {
  const std::string finding =
      "6.2.10.9|Text operator references .notdef glyph (CID 0x0000)@page {}";
  struct Row {
    std::string content;
    bool found;
  } rows[] = {
      {"/F0 12 Tf <00000041> Tj", true},
      {"/F0 12 Tf <00410000> Tj", true},
      {"/F0 12 Tf <0041> Tj", false},
      {"/F0 12 Tf <000> Tj", false},
      {"/F0 12 Tf <0000 0041> Tj", true},
      {"/F0 12 Tf [<0041> 100 <0000>] TJ", true},
      {"/F0 12 Tf [(\\000\\000)] TJ", false},
      {"/F1 12 Tf <0000> Tj", false},
      {"/F0 12 Tf BT ET /F1 12 Tf <0000> Tj", false},
      {"/F1 12 Tf BT ET /F0 12 Tf ET <0000> '", true},
      {"/F0 12 Tf 1 2 <0000> \"", true},
      {"F0 12 Tf <0000> Tj", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(usage({r.content}), r.found ? Lines{at(finding, 1)} : Lines{}) << r.content;
  // One finding per page, each with its own location.
  EXPECT_EQ(usage({"/F0 1 Tf <0000> Tj <0000> Tj", "/F1 1 Tf (A) Tj", "/F0 1 Tf <0000> Tj"}),
            (Lines{at(finding, 1), at(finding, 3)}));
  // Many TJ with no "[" share the start as their array start: each string
  // is tested once, and a late zero is still found.
  std::string many = "/F0 1 Tf ";
  // Each turn adds 10 bytes, about 900,000 in all, which keeps the content below the size past
  // which it is not read. Over that size the empty result would prove nothing.
  for (int k = 0; k < 90'000; ++k) many += "<0041> TJ ";
  EXPECT_EQ(usage({many}), Lines{});
  EXPECT_EQ(usage({many + "<0000> TJ"}), Lines{at(finding, 1)});
  // Content over a million bytes is not read.
  std::string big = "/F0 12 Tf <0000> Tj ";
  // The padding brings the content to exactly 1,000,000 bytes, the largest size still read; with
  // one space more the same zero code goes unreported.
  EXPECT_EQ(usage({big + std::string(1'000'000 - big.size(), ' ')}), Lines{at(finding, 1)});
  EXPECT_EQ(usage({big + std::string(1'000'001 - big.size(), ' ')}), Lines{});
}

}  // namespace
