// The font checks on fonts made by real producers (fixtures/fonts, made by
// make_fonts.py there): Ghostscript's PDF/A-2 CFF subsets, cairo's subsets of
// a URW font and of Noto Sans CJK, and a URW Type 1 program embedded whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "font_fixture.hpp"

namespace {

using namespace pdf_compliance;
using font_fixture::Lines;
using L = PdfALevel;

pdf_syntax::Pdf open_fixture(const std::string& name) {
  const char* root = std::getenv("TARNWICK_SOURCE");
  std::ifstream in(
      std::string(root ? root : ".") + "/libs/pdf-compliance/tests/fixtures/fonts/" + name,
      std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return pdfa_fixture::open_expanded(bytes);
}

// Every font check of this family on `name` at `level`.
Lines font_findings(const std::string& name, L level) {
  auto pdf = open_fixture(name);
  RunContext r(pdf, level);
  font_fixture::all_font_checks(r);
  return pdfa_fixture::lines(r.issues());
}

TEST(RealFonts, GhostscriptPdfA2SubsetsPass) {
  for (L level : {L::A1b, L::A2b, L::A4})
    EXPECT_EQ(font_findings("gs-pdfa2.pdf", level), Lines{}) << level_name(level);
}

TEST(RealFonts, CairoSubsetsWithoutGlyphLists) {
  // PDF/A-1 wants the lists; later parts do not.
  EXPECT_EQ(
      font_findings("cairo-subsets.pdf", L::A1b),
      (Lines{"6.3.5|Type1 font subset WFZWMS+NimbusRoman-Regular missing or empty "
             "/CharSet@page 1",
             "6.3.5|Subset CIDFont SVTTPF+NotoSansCJKjp-Regular missing required /CIDSet@page 1"}));
  EXPECT_EQ(font_findings("cairo-subsets.pdf", L::A2b), Lines{});
}

TEST(RealFonts, CairoSubsetsWithIncompleteGlyphLists) {
  const std::string shown = "CID 0x0001 used in content stream but absent from CIDSet@page 1";
  EXPECT_EQ(
      font_findings("cairo-subsets-marked.pdf", L::A2b),
      (Lines{"6.2.11.4.1|" + shown, "6.2.11.8|" + shown,
             "6.2.11.4.2|CFF font WFZWMS+NimbusRoman-Regular: /CharSet missing '/p' (glyph present "
             "in font program)@page 1",
             "6.2.11.4.2|CIDFont SVTTPF+NotoSansCJKjp-Regular: CIDSet missing CID 1 (individually "
             "declared in /W array)@page 1"}));
}

TEST(RealFonts, UrwType1Program) {
  // The whole program passes as /FontFile; under /FontFile2 it is judged as
  // TrueType and fails.
  EXPECT_EQ(font_findings("urw-type1.pdf", L::A2b),
            Lines{"6.3.4|Font D050000L has corrupt/null font program (invalid or empty "
                  "stream)@page 1"});
}

}  // namespace
