// Search redaction takes out the glyphs the match covers and nothing else:
// turned lines, small punctuation, words set apart, hyphenated and letter-
// spaced words, names over a line break, words drawn out of order, glyph
// heights, and the cost of long matches on long strings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "doc.hpp"
#include "pdf-redact/error.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/search_redact.hpp"

namespace pdf_redact::search_redact {
namespace {

using namespace redact_test;
using pdf_redact::positioned_text::PositionedChar;

// Glyphs half an em wide from code 1 on, a descriptor with a descent; code 1
// is the "fi" ligature.
const std::string kFont =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 1 /LastChar 122 /Widths [" +
    [] {
      std::string w;
      for (int c = 1; c <= 122; ++c) w += c == 32 ? "250 " : "500 ";
      return w;
    }() +
    "] /Encoding << /Differences [1 /fi] >> /FontDescriptor << /Descent -200 >> >>";

// A CID font written top to bottom: codes are the characters' values.
const std::string kVertical =
    "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts [<< "
    "/Type /Font /Subtype /CIDFontType2 /DW 1000 >>] >>";

std::vector<PositionedChar> chars_of(const Document& doc) {
  auto r = pdf_redact::positioned_text::extract_positioned_chars(doc, 1);
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::vector<PositionedChar>{};
}

std::string text_of(const std::vector<PositionedChar>& cs) {
  std::string s;
  for (const auto& c : cs) s += static_cast<char>(c.ch);
  return s;
}

// The letter of three lines, turned about its origin.
std::string letter(double degrees) {
  const double r = degrees * M_PI / 180, c = std::cos(r), s = std::sin(r);
  return "q " + std::to_string(c) + " " + std::to_string(s) + " " + std::to_string(-s) + " " +
         std::to_string(c) +
         " 60 400 cm BT /F1 11 Tf 0 0 Td (Payment to Johnathan Alexander Smithson on 3 May) Tj "
         "0 -12.5 Td (the following line of the letter body text) Tj 0 25 Td (the preceding line "
         "of the letter body text) Tj ET Q";
}

TEST(SearchRedactGlyphs, OnlyTheMatchedGlyphsGo) {
  struct Row {
    const char* name;
    std::string content;
    const char* term;
    const char* left;  // the page's characters afterwards
    std::string font = kFont;
  };
  const std::string lines =
      "the following line of the letter body textthe preceding line of the letter body text";
  const Row rows[] = {
      {"a line turned 3 degrees", letter(3), "Johnathan Alexander Smithson",
       "Payment to  on 3 May"},
      {"a line turned 10 degrees", letter(10), "Johnathan Alexander Smithson",
       "Payment to  on 3 May"},
      {"a line turned 45 degrees", letter(45), "Johnathan Alexander Smithson",
       "Payment to  on 3 May"},
      {"a line turned 80 degrees", letter(80), "Johnathan Alexander Smithson",
       "Payment to  on 3 May"},
      {"5 pt text keeps the punctuation after the term",
       "BT /F1 5 Tf 100 700 Td (A SECRET, a SECRET. end) Tj ET", "SECRET", "A , a . end"},
      {"words set apart with no space between them",
       "BT /F1 10 Tf 100 700 Td (The) Tj ET BT /F1 10 Tf 118 700 Td (SEC) Tj ET "
       "BT /F1 10 Tf 136 700 Td (RETURNS) Tj ET BT /F1 10 Tf 174 700 Td (SECRET) Tj ET",
       "SECRET", "TheSECRETURNS"},
      {"a word hyphenated at a line's end",
       "BT /F1 10 Tf 12 TL 100 700 Td (the com-) Tj T* (pile step) Tj ET", "compile", "the  step"},
      {"a hyphenated word whose second half starts with a ligature",
       "BT /F1 10 Tf 12 TL 100 700 Td (so ef-) Tj T* (\\001ciently done) Tj ET", "efficient",
       "so ly done"},
      {"capitals hyphenated at a line's end",
       "BT /F1 10 Tf 12 TL 100 700 Td (STRICTLY CONFI-) Tj T* (DENTIAL AND) Tj ET", "CONFIDENTIAL",
       "STRICTLY  AND"},
      {"a blank after the hyphen",
       "BT /F1 10 Tf 12 TL 100 700 Td (so confi- ) Tj T* (dential too) Tj ET", "confidential",
       "so  too"},
      {"digits hyphenated at a line's end",
       "BT /F1 10 Tf 12 TL 100 700 Td (call 555-) Tj T* (0199 now) Tj ET", "5550199", "call  now"},
      {"letters spaced by character spacing, a few to a string",
       "BT /F1 10 Tf 100 700 Td (The ) Tj 2.2 Tc (CON) Tj 1.9 Tc (FID) Tj 2.4 Tc (ENTIAL) Tj "
       "0 Tc ( memo) Tj ET",
       "CONFIDENTIAL", "The  memo"},
      {"letters tracked by TJ numbers",
       "BT /F1 10 Tf 100 700 Td (The ) Tj [(C) -220 (O) -220 (N) -220 (F) -220 (I) -220 (D) -220 "
       "(E) -220 (N) -220 (T) -220 (I) -220 (A) -220 (L)] TJ ( memo) Tj ET",
       "CONFIDENTIAL", "The  memo"},
      {"tightly justified words stay apart", "BT /F1 10 Tf 100 700 Td [(the) -250 (rapist)] TJ ET",
       "therapist", "therapist"},
      {"a name over a line break and on one line",
       "BT /F1 10 Tf 12 TL 100 700 Td (from Jack) Tj T* (Valenti and Jack Valenti) Tj ET",
       "Jack Valenti", "from  and "},
      {"a word drawn in three pieces out of order",
       "BT /F1 10 Tf 100 700 Td (ASS) Tj ET BT /F1 10 Tf 95 700 Td (L) Tj ET "
       "BT /F1 10 Tf 115 700 Td (URE\\(E\\) QUI) Tj ET",
       "ASSURE", "L(E) QUI"},
      {"a kern back inside a word, read as one word",
       "BT /F1 12 Tf 20 100 Td [(A quan)400(tile copula)] TJ ET", "quantile", "A  copula"},
      {"a font without widths, laid out as readers lay it out",
       "BT /F1 12 Tf 70 50 Td (Hello world!) Tj ET", "Hello", " world!",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Tahoma >>"},
      {"a column of vertical writing", "BT /F1 20 Tf 300 600 Td <0041004200430044> Tj ET", "BC",
       "AD", kVertical},
  };
  for (const Row& r : rows) {
    Doc d;
    d.obj(5, r.font);
    Document doc = d.page(r.content, "/Resources << /Font << /F1 5 0 R >> >>");
    const auto before = chars_of(doc);
    auto s = search_and_redact(doc, r.term, {});
    ASSERT_TRUE(s) << r.name << ": " << error::to_string(s.error());
    const auto after = chars_of(doc);
    const bool letter_row = std::string_view(r.name).starts_with("a line turned");
    EXPECT_EQ(text_of(after), std::string(r.left) + (letter_row ? lines : "")) << r.name;
    // Every glyph left is one drawn before, where it was drawn.
    std::size_t i = 0;
    for (const PositionedChar& a : after) {
      while (i < before.size() &&
             !(before[i].ch == a.ch && std::abs(before[i].x0() - a.x0()) < 1e-3 &&
               std::abs(before[i].y0() - a.y0()) < 1e-3 &&
               std::abs(before[i].x1() - a.x1()) < 1e-3 &&
               std::abs(before[i].y1() - a.y1()) < 1e-3))
        ++i;
      ASSERT_LT(i, before.size()) << r.name << ": '" << static_cast<char>(a.ch) << "' moved";
      ++i;
    }
  }
}

TEST(SearchRedactGlyphs, StandardFontsWithoutDescriptorSpanDescentToAscent) {
  struct Row {
    const char* font;
    double y0, y1;  // of a glyph drawn at 10 pt on the baseline y = 700
  };
  const Row rows[] = {
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", 700 - 2.07, 700 + 7.18},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>", 700 - 2.17, 700 + 6.76},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 103 /LastChar 103 "
       "/Widths [600] >>",
       700 - 1.57, 700 + 6.29},
      // A descriptor keeps its descent and an em above it.
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor << /Descent -300 >> "
       ">>",
       697, 707},
  };
  for (const Row& r : rows) {
    Doc d;
    d.obj(5, r.font);
    Document doc =
        d.page("BT /F1 10 Tf 100 700 Td (g) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>");
    const auto cs = chars_of(doc);
    ASSERT_EQ(cs.size(), 1u) << r.font;
    EXPECT_NEAR(cs[0].y0(), r.y0, 1e-6) << r.font;
    EXPECT_NEAR(cs[0].y1(), r.y1, 1e-6) << r.font;
  }
}

// An invisible OCR layer in a standard font over a scanned word: the area
// covers the printed descenders and stays below the line above.
TEST(SearchRedactGlyphs, OcrLayerAreasSpanTheFontsHeights) {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  Document doc = d.page("BT 3 Tr /F1 20 Tf 100 700 Td (above) Tj 0 -24 Td (2017 gjpq) Tj ET",
                        "/Resources << /Font << /F1 5 0 R >> >>");
  auto s = search_and_redact(doc, "gjpq", {});
  ASSERT_TRUE(s) << error::to_string(s.error());
  ASSERT_EQ(s->areas.size(), 1u);
  const Rect& r = s->areas[0].second;
  EXPECT_NEAR(r[1], 676 - 4.14 - 1, 1e-6);   // Helvetica's descender, 207/1000 em
  EXPECT_NEAR(r[3], 676 + 14.36 + 1, 1e-6);  // its ascender, 718/1000 em
  EXPECT_LT(r[3], 700 - 4.14);               // the line above's descenders stay clear
}

// Long matches over one long string: every glyph goes, and the glyphs are
// sorted out once each, not against all the others taken before them.
TEST(SearchRedactGlyphs, LongMatchesOnALongStringFinish) {
  Doc d;
  d.obj(5, kFont);
  Document doc = d.page("BT /F1 1 Tf 0 0 Td (" + std::string(std::size_t{1} << 18, 'H') + ") Tj ET",
                        "/Resources << /Font << /F1 5 0 R >> >>");
  auto s = search_and_redact(doc, std::string(630, 'H'), {});
  ASSERT_TRUE(s) << error::to_string(s.error());
  EXPECT_EQ(s->matches_found, (std::size_t{1} << 18) / 630);
  EXPECT_EQ(text_of(chars_of(doc)), std::string((std::size_t{1} << 18) % 630, 'H'));
}

}  // namespace
}  // namespace pdf_redact::search_redact
