// Embedding: the driver's presence walk, the deep program test, the
// /FontFile3 subtype, and the CharSet and CIDSet of subsets.
#include <gtest/gtest.h>

#include "font_fixture.hpp"
#include "pdf-compliance/font/program.hpp"
#include "pdf-font/tests/cff_builder.hpp"
#include "truetype_fixture.hpp"

namespace {

using namespace pdf_compliance;
using font_fixture::Lines;
using font_fixture::object;
using font_fixture::page_fonts;
using font_fixture::stream_object;
using L = PdfALevel;

// Encodes bytes as hex with the closing ">" that marks the end of data, so the stream must be
// declared with /Filter /ASCIIHexDecode.
std::string hex(const std::vector<uint8_t>& b) {
  std::string out;
  for (uint8_t c : b) out += fmt::format("{:02X}", c);
  return out + ">";
}

// A bare CFF program with the glyphs .notdef, A, B and C.
std::string cff_abc() {
  // Four glyphs, each with a charstring that ends at once. Glyph names are what these tests need,
  // so outlines can stay empty.
  cff_test::Spec s;
  for (int i = 0; i < 4; ++i) s.glyphs.push_back(cff_test::cs("endchar"));
  // Format 0, then one two-byte string id for each glyph after .notdef: 34, 35 and 36 are A, B and
  // C among the CFF standard strings. Three ids for four glyphs is right, because .notdef is
  // implied and not listed.
  s.charset = cff_test::Bytes{0, 0, 34, 0, 35, 0, 36};
  return hex(cff_test::build(s));
}

// Calls for_each_font with no extra work per font, so the findings are those the walk itself
// reports.
Lines presence(const std::string& fonts, const std::string& objects = "") {
  return font_fixture::run(page_fonts(fonts, objects),
                           [](RunContext& r) { check::for_each_font(r); });
}

// A font without a descriptor gives two findings, even when it is Helvetica. /FontFile2 has to be
// a stream, so a plain dictionary under that key does not count. An empty stream does count, since
// this walk asks for presence and not content. Type 3 fonts are exempt with or without a
// descriptor.
TEST(FontEmbedding, PresenceTest) {
  // A PostScript start placed under /FontFile2 in one row: it counts as embedded there, which
  // shows that the signature is not examined at this stage.
  const std::string prog = stream_object(110, "", "%!PS");
  struct Row {
    std::string fonts, objects;
    Lines expected;
  } rows[] = {
      {"/F1 << /Subtype /Type1 /BaseFont /Helvetica >>",
       "",
       {"6.3.3|Font F1 is not embedded (no FontDescriptor)@page 1",
        "6.3.3-nd|Font F1 has no FontDescriptor; cannot verify embedding@page 1"}},
      {"/F1 << /Type /Font >>",
       "",
       {"6.3.3|Font F1 is not embedded (no FontDescriptor)@page 1",
        "6.3.3-nd|Font F1 has no FontDescriptor; cannot verify embedding@page 1"}},
      {"/F1 << /Subtype /TrueType /FontDescriptor << /FontFile2 << /Length 0 >> >> >>",
       "",
       {"6.3.3|Font F1 is not embedded@page 1"}},
      {"/F1 << /Subtype /Type1 /FontDescriptor << /FontFile 111 0 R >> >>",
       stream_object(111, "", ""),
       {}},
      {"/F1 << /Subtype /Type3 >>", "", {}},
      {"/F1 << /Subtype /Type3 /FontDescriptor << >> >>", "", {}},
      // Two descendants, the second without a program: one finding.
      {"/F1 << /Subtype /Type0 /DescendantFonts [<< /FontDescriptor << /FontFile2 110 0 R >> >> "
       "<< /FontDescriptor << >> >>] >>",
       prog,
       {"6.3.3|Font F1 (CIDFont) is not embedded@page 1"}},
      {"/F1 << /Subtype /Type0 /DescendantFonts [7 << /FontDescriptor << >> >>] >>", "", {}},
      {"/F1 << /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType2 >>] >>", "", {}},
      // A descriptor decides alone.
      {"/F1 << /FontDescriptor << /FontFile 110 0 R >> /DescendantFonts [<< /FontDescriptor << "
       ">> >>] >>",
       prog,
       {}},
  };
  // Descendants are walked until the first element that is not a dictionary, so the 7 in one row
  // hides the descendant behind it. A descendant without any descriptor gets no finding from this
  // walk. The font's source is printed on failure to identify the row.
  for (const auto& r : rows) EXPECT_EQ(presence(r.fonts, r.objects), r.expected) << r.fonts;
}

// At every part, a font the page shows only in text rendering mode 3 is not
// used for rendering and needs no program.
TEST(FontEmbedding, InvisibleTextNeedsNoProgram) {
  // The descriptor is there but holds no program, so a row without findings can be explained just
  // by how the page uses the font.
  const std::string font = "/F1 << /Subtype /TrueType /FontDescriptor << >> >>";
  const Lines missing = {"6.3.3|Font F1 is not embedded@page 1"};
  struct Row {
    std::string content;
    L level;
    Lines expected;
  } rows[] = {
      {"BT 3 Tr /F1 1 Tf (A) Tj ET", L::A2b, {}},
      {"BT 3 Tr /F1 1 Tf (A) Tj ET", L::A4, {}},
      {"BT 3 Tr /F1 1 Tf (A) Tj ET", L::A1b, {}},
      {"BT /F1 1 Tf 3 Tr (A) Tj 0 Tr [(B)] TJ ET", L::A2b, missing},
      {"q BT 3 Tr /F1 1 Tf (A) Tj ET Q BT /F1 1 Tf (B) Tj ET", L::A2b, missing},
      {"BT 7 Tr /F1 1 Tf (A) Tj ET", L::A2b, missing},  // clipping uses the glyphs
      {"", L::A2b, missing},
  };
  // The mode is part of the graphics state. In the fourth row "0 Tr" makes the second string
  // visible, and in the fifth Q brings back the visible mode that q saved. One visible use is
  // enough to require the program. A page that never shows the font requires it as well, as the
  // row with empty content says.
  for (const auto& r : rows) {
    auto found = font_fixture::run(
        page_fonts(font, stream_object(101, "", r.content), "/Contents 101 0 R"),
        [](RunContext& run) { check::for_each_font(run); }, r.level);
    EXPECT_EQ(found, r.expected) << r.content << " " << level_name(r.level);
  }
}

// Calls the signature test directly on a descriptor, without the walk over fonts. Literals with
// zero bytes are given an explicit length, because a plain C string would end at the first zero.
TEST(FontEmbedding, ProgramSignatures) {
  struct Row {
    std::string keys;  // stream keys of the descriptor, each holding `data`
    std::string data;
    bool ok;
  } rows[] = {
      {"FontFile2", std::string("\0\1\0\0xxxx", 8), true},
      {"FontFile2", "true....", true},
      {"FontFile2", "OTTO....", true},
      {"FontFile2", "typ1", true},
      {"FontFile2", "wOFF....", false},
      {"FontFile2", std::string(1000, '\0'), false},
      {"FontFile2", "%!", true},  // short: judged as a Type 1 start
      {"FontFile3", std::string("\1\0\4\1", 4), true},
      {"FontFile3", "OTTO", true},
      {"FontFile3", std::string("\2\0\4\1", 4), false},
      {"FontFile3", "abc", true},
      {"FontFile", "%!PS-AdobeFont", true},
      {"FontFile", "\x80\x01rest", true},
      {"FontFile", "x", true},
      {"FontFile", "xy", false},
      {"FontFile", "", false},
      // The keys present choose the signature: a Type 1 program beside a
      // /FontFile2 is judged as TrueType.
      {"FontFile FontFile2", "%!PS-AdobeFont", false},
      {"FontFile2 FontFile3", "OTTOxxxx", true},
      {"", "", true},
  };
  // Data under four bytes is not held to the TrueType or CFF signature, so "%!" and "abc" pass.
  // Under /FontFile a single byte passes, but "xy" and an empty stream fail. A bare CFF program
  // must start with major version 1, so the one starting with 2 fails. A descriptor without any
  // program key passes, since absence is reported elsewhere.
  for (const auto& r : rows) {
    std::string entries;
    // Each word becomes a key pointing to the same stream 110, so rows with two keys test which
    // key decides and not which data.
    for (const auto& k : cff_test::words(r.keys)) entries += "/" + k + " 110 0 R ";
    // No font refers to descriptor 100. It is an object of its own, so the test can fetch it by
    // number and pass it on.
    auto pdf = pdfa_fixture::open(
        page_fonts("", object(100, "<< " + entries + " >>") + stream_object(110, "", r.data)));
    RunContext run(pdf, L::A2b);
    auto descriptor = pdf.xref().get<pdf_syntax::Dict>({100, 0});
    EXPECT_EQ(check::font_program_ok(run, *descriptor), r.ok) << r.keys << " " << r.data;
  }
  // A program that does not decode is not judged.
  auto pdf = pdfa_fixture::open(
      page_fonts("", object(100, "<< /FontFile 110 0 R >>") +
                         stream_object(110, "/Filter /DCTDecode", "not a JPEG")));
  // DCTDecode fails on this text, so there are no bytes to judge, and the result is true. A false
  // here would call a program corrupt on no evidence.
  RunContext run(pdf, L::A2b);
  EXPECT_TRUE(check::font_program_ok(run, *pdf.xref().get<pdf_syntax::Dict>({100, 0})));
}

// Runs the deep check on its own, taking the part from the context so that it agrees with `level`.
Lines deep(const std::string& fonts, const std::string& objects, L level = L::A2b) {
  return font_fixture::run(
      page_fonts(fonts, objects),
      [](RunContext& r) { check::check_font_embedding_deep(r, r.part()); }, level);
}

TEST(FontEmbedding, DeepFindings) {
  // Sixteen zero bytes form a stream that exists but has no valid signature. This separates the
  // corrupt finding from the missing one. Used by a descendant, it also brings a second finding
  // that glyph metrics cannot be verified.
  const std::string zeros = stream_object(110, "", std::string(16, '\0'));
  // Used by a descendant under /FontFile, where it gets no finding although composite fonts
  // normally use the other two keys.
  const std::string type1 = stream_object(111, "", "%!PS-AdobeFont");
  // Four bytes forming a CFF header (version 1.0, header size 4, offset size 1) with nothing after
  // it. The signature passes, so the missing /Subtype is the one finding.
  const std::string bare3 = stream_object(112, "", std::string("\1\0\4\1", 4));
  // Messages name the font by /BaseFont where there is one and by the resource key otherwise,
  // hence Arial and F2.
  EXPECT_EQ(deep("/F1 << /Subtype /TrueType /BaseFont /Arial /FontDescriptor << >> >> "
                 "/F2 << /Subtype /TrueType /FontDescriptor << >> >>",
                 ""),
            (Lines{"6.3.4|Font Arial is not embedded (missing FontFile/FontFile2/FontFile3)@page 1",
                   "6.3.4|Font F2 is not embedded (missing FontFile/FontFile2/FontFile3)@page 1"}));
  // The rule for a corrupt program depends on the part: 6.3.3 at part 1 and 6.3.4 later. The
  // finding for a missing program stays at 6.3.4 at part 1 too, as the MMType1 case below shows.
  for (auto [level, rule] : {std::pair{L::A1b, "6.3.3"}, {L::A2b, "6.3.4"}, {L::A4, "6.3.4"}})
    EXPECT_EQ(
        deep("/F1 << /Subtype /TrueType /FontDescriptor << /FontFile2 110 0 R >> >>", zeros, level),
        Lines{std::string(rule) +
              "|Font F1 has corrupt/null font program (invalid or empty stream)@page 1"});
  // /FontFile3 without /Subtype; a Type 3 font is never looked at.
  EXPECT_EQ(deep("/F1 << /Subtype /Type1 /FontDescriptor << /FontFile3 112 0 R >> >> "
                 "/T3 << /Subtype /Type3 /FontDescriptor << >> >>",
                 bare3),
            Lines{"6.3.3|Font F1 /FontFile3 missing required /Subtype@page 1"});
  // Descendants: not embedded names the Type 0 font's resource; the others
  // the descendant's /BaseFont.
  EXPECT_EQ(
      deep("/F1 << /Subtype /Type0 /DescendantFonts [<< /BaseFont /Desc /FontDescriptor << "
           ">> >> << /BaseFont /Bad /FontDescriptor << /FontFile2 110 0 R >> >> << "
           "/FontDescriptor << /FontFile 111 0 R >> >>] >>",
           zeros + type1),
      (Lines{"6.3.4|CIDFont F1 is not embedded@page 1",
             "6.3.4|CIDFont Bad has corrupt/null font program (invalid or empty stream)@page 1",
             "6.3.5|CIDFont Bad: glyph metrics unverifiable (corrupt font program)@page 1"}));
}

// The CharSet of a subset is compared with the glyph names in its CFF program. The comparison runs
// one way: each glyph of the program should be listed, while listed names the program lacks, such
// as /D in one row, are ignored.
TEST(FontEmbedding, CharSetAgainstCffGlyphs) {
  // The program holds A, B and C besides .notdef, and .notdef is not asked for in the CharSet.
  const std::string program =
      stream_object(110, "/Subtype /Type1C /Filter /ASCIIHexDecode", cff_abc());
  // `charset` is a whole descriptor entry, so an empty argument leaves the key out, which differs
  // from "/CharSet ()".
  auto font = [](std::string_view base, std::string_view charset) {
    return fmt::format(
        "/F1 << /Subtype /Type1 /BaseFont /{} /FontDescriptor << /FontFile3 110 0 R {} >> >>", base,
        charset);
  };
  // The list is cut at the slashes, so "(/A /B /C)" gives "A " and "B " with their spaces, and
  // neither matches. Just the first missing glyph is reported, here A. The double slash in another
  // row yields an empty piece that does no harm.
  struct Row {
    std::string fonts;
    L level;
    Lines expected;
  } rows[] = {
      {font("ABCDEF+Times", "/CharSet (/A/B)"),
       L::A1b,
       {"6.3.5|CFF font ABCDEF+Times: /CharSet missing '/C' (glyph present in font program)@page "
        "1"}},
      {font("ABCDEF+Times", "/CharSet (/A/B)"),
       L::A2b,
       {"6.2.11.4.2|CFF font ABCDEF+Times: /CharSet missing '/C' (glyph present in font "
        "program)@page 1"}},
      {font("ABCDEF+Times", "/CharSet (/A//B/C/D)"), L::A2b, {}},
      // Pieces keep their spaces.
      {font("ABCDEF+Times", "/CharSet (/A /B /C)"),
       L::A1b,
       {"6.3.5|CFF font ABCDEF+Times: /CharSet missing '/A' (glyph present in font program)@page "
        "1"}},
      // Not UTF-8: an empty set.
      {font("ABCDEF+Times", "/CharSet <2F41FF>"),
       L::A1b,
       {"6.3.5|CFF font ABCDEF+Times: /CharSet missing '/A' (glyph present in font program)@page "
        "1"}},
      {font("ABCDEF+Times", ""),
       L::A1b,
       {"6.3.5|Type1 font subset ABCDEF+Times missing or empty /CharSet@page 1"}},
      {font("ABCDEF+Times", "/CharSet ()"),
       L::A1b,
       {"6.3.5|Type1 font subset ABCDEF+Times missing or empty /CharSet@page 1"}},
      // Later parts need no CharSet; one that is there must be complete.
      {font("ABCDEF+Times", ""), L::A2b, {}},
      {font("ABCDEF+Times", ""), L::A4, {}},
      {font("ABCDEF+Times", "/CharSet ()"),
       L::A4,
       {"6.2.11.4.2|CFF font ABCDEF+Times: /CharSet missing '/A' (glyph present in font "
        "program)@page 1"}},
      // Not subsets.
      {font("AbCDEF+Times", ""), L::A1b, {}},
      {font("ABCDEF+", ""), L::A1b, {}},
      {font("Times", "/CharSet (/A)"), L::A1b, {}},
  };
  // At part 1 an empty CharSet counts as missing and ends the matter with one finding. At part 4
  // the empty string is compared like any other, and A is the first glyph not listed. The subset
  // prefix needs six capitals and something after the plus sign, so "ABCDEF+" is no subset.
  for (const auto& r : rows)
    EXPECT_EQ(deep(r.fonts, program, r.level), r.expected) << r.fonts << " " << level_name(r.level);
  // Part 1 asks the CharSet to list the glyphs the text uses: with the
  // page's text read, a glyph the program keeps but no text shows may be
  // missing from it.
  for (auto [content, expected] :
       {std::pair{"BT /F1 1 Tf (AB) Tj ET", Lines{}},
        std::pair{"BT /F1 1 Tf [(A) 5 (C)] TJ ET",
                  Lines{"6.3.5|CFF font ABCDEF+Times: /CharSet missing '/C' (glyph present in "
                        "font program)@page 1"}}}) {
    // The CharSet lacks C in both cases. The text (AB) does not use it, so nothing is reported;
    // the array shows C and brings the finding back. The table above has no page content, so there
    // the program's glyphs are compared without regard to use. The part passed as 1 must match the
    // level A1b.
    EXPECT_EQ(font_fixture::run(
                  page_fonts(font("ABCDEF+Times", "/CharSet (/A/B)"),
                             program + stream_object(101, "", content), "/Contents 101 0 R"),
                  [](RunContext& r) { check::check_font_embedding_deep(r, 1); }, L::A1b),
              expected)
        << content;
  }
  // Only a Type1 subtype is compared; a Type 1 /FontFile program is not.
  EXPECT_EQ(
      deep("/F1 << /Subtype /MMType1 /BaseFont /ABCDEF+T /FontDescriptor << >> >>", "", L::A1b),
      Lines{"6.3.4|Font ABCDEF+T is not embedded (missing FontFile/FontFile2/FontFile3)@page 1"});
  EXPECT_EQ(deep("/F1 << /Subtype /Type1 /BaseFont /ABCDEF+T /FontDescriptor << /FontFile 111 0 R "
                 "/CharSet (/A) >> >>",
                 stream_object(111, "", "%!PS-AdobeFont"), L::A1b),
            Lines{});
}

// A CID counts as declared when it is listed one by one in /W with a width other than zero. Such a
// CID must be in the CIDSet, and the first one missing is reported.
TEST(FontEmbedding, CidSetAgainstListedWidths) {
  // `descriptor` and `w` are pasted in as whole entries, so a case can leave out the set or supply
  // it under another key.
  auto font = [](std::string_view base, std::string_view descriptor, std::string_view w) {
    return fmt::format(
        "/F1 << /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType0 /BaseFont /{} "
        "/FontDescriptor << /FontFile3 111 0 R {} >> {} >>] >>",
        base, descriptor, w);
  };
  // The program is a bare CFF header without glyph data. The byte 40 is 0100 0000, which sets the
  // bit of CID 1 and leaves CID 0 clear. Object 121 is a set with no bit on.
  const std::string objects =
      stream_object(111, "/Subtype /CIDFontType0C", std::string("\1\0\4\1", 4)) +
      stream_object(120, "/Filter /ASCIIHexDecode", "40>") +  // CID 1 only
      stream_object(121, "", std::string(4, '\0'));
  // In /W [1 [500 0 600]] CID 1 is in the set, CID 2 has width 0 and is passed over, and CID 3 is
  // missing. In the second row CID 0 needs no bit and the range 10 to 20 is not an individual
  // listing, so nothing is reported.
  struct Row {
    std::string fonts;
    L level;
    Lines expected;
  } rows[] = {
      {font("ABCDEF+Foo", "/CIDSet 120 0 R", "/W [1 [500 0 600]]"),
       L::A2b,
       {"6.2.11.4.2|CIDFont ABCDEF+Foo: CIDSet missing CID 3 (individually declared in /W "
        "array)@page 1"}},
      {font("ABCDEF+Foo", "/CIDSet 120 0 R", "/W [0 [500] 10 20 500 1 [7]]"), L::A1b, {}},
      {font("ABCDEF+Foo", "/CIDSet 121 0 R", "/W [5 [300]]"),
       L::A1b,
       {"6.3.5|Subset CIDFont ABCDEF+Foo has empty /CIDSet stream@page 1",
        "6.2.11.4.2|CIDFont ABCDEF+Foo: CIDSet missing CID 5 (individually declared in /W "
        "array)@page 1"}},
      {font("ABCDEF+Foo", "/XIDSet 120 0 R", "/W [1 [9 9]]"),
       L::A2b,
       {"6.2.11.4.2|CIDFont ABCDEF+Foo: CIDSet missing CID 2 (individually declared in /W "
        "array)@page 1"}},
      {font("ABCDEF+Foo", "", "/W [1 [9]]"),
       L::A1b,
       {"6.3.5|Subset CIDFont ABCDEF+Foo missing required /CIDSet@page 1"}},
      // Later parts need no CIDSet.
      {font("ABCDEF+Foo", "", "/W [1 [9]]"), L::A2b, {}},
      {font("ABCDEF+Foo", "", "/W [1 [9]]"), L::A4, {}},
      {font("Foo", "", "/W [1 [9]]"), L::A1b, {}},
      {font("ABCDEF+Foo", "/CIDSet 120 0 R", "/W [8 [9]]"),
       L::A4,
       {"6.2.11.4.2|CIDFont ABCDEF+Foo: CIDSet missing CID 8 (individually declared in /W "
        "array)@page 1"}},
  };
  // An all-zero set gives two findings at part 1, one for being empty and one for CID 5. A set
  // under /XIDSet is read in the same way, and there CID 2 is missing. CID 8 in the last row lies
  // past the single byte of the map and counts as absent.
  for (const auto& r : rows)
    EXPECT_EQ(deep(r.fonts, objects, r.level), r.expected) << r.fonts << " " << level_name(r.level);
}

// The CIDSet describes the CIDs the program has: a CID /W lists whose glyph
// a TrueType subset keeps empty need not be in it.
TEST(FontEmbedding, CidSetAgainstProgramGlyphs) {
  // Glyphs 0 and 2 have outlines, 1 and 3 are empty slots.
  const std::string program =
      stream_object(111, "/Filter /ASCIIHexDecode",
                    truetype_fixture::hex(truetype_fixture::truetype(1000, {500, 500, 500, 500}, {},
                                                                     {0, 10, 10, 20, 20})));
  const std::string objects = program +
                              stream_object(120, "/Filter /ASCIIHexDecode", "80>") +  // CID 0
                              stream_object(121, "", std::string("\0\3\0\2", 4));     // 0->3, 1->2
  // `map` is the whole /CIDToGIDMap entry, or empty for none. /W lists CIDs 1, 2 and 3 with width
  // 500 each, so the outlines decide which of them must be in the set.
  auto font = [](std::string_view map) {
    return fmt::format(
        "/F1 << /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType2 /BaseFont "
        "/ABCDEF+Foo {} /FontDescriptor << /FontFile2 111 0 R /CIDSet 120 0 R >> /W [1 [500 "
        "500 500]] >>] >>",
        map);
  };
  // One finding is expected in each case, and just the CID in it changes with the map.
  auto missing = [](int cid) {
    return Lines{fmt::format(
        "6.2.11.4.2|CIDFont ABCDEF+Foo: CIDSet missing CID {} (individually declared in /W "
        "array)@page 1",
        cid)};
  };
  // Under Identity CID 1 is glyph 1, which is empty and excused. CID 2 is glyph 2, which has an
  // outline, and the set 80 holds just CID 0, so 2 is missing. The glyph offsets 0, 10, 10, 20, 20
  // give lengths 10, 0, 10 and 0.
  EXPECT_EQ(deep(font("/CIDToGIDMap /Identity"), objects), missing(2));
  // Without a map the CID is taken as the glyph number, so the result is the same as with
  // Identity.
  EXPECT_EQ(deep(font(""), objects), missing(2));
  // The stream has two bytes per CID, high byte first, and sends CID 1 to glyph 2. That glyph has
  // an outline, so CID 1 is now the one missing. CIDs 2 and 3 lie past the end of the map and are
  // not reported.
  EXPECT_EQ(deep(font("/CIDToGIDMap 121 0 R"), objects), missing(1));
}

}  // namespace
