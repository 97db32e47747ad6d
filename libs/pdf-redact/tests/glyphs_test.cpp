// Glyph-level removal: the glyphs under an area leave their operation and
// every other glyph stays exactly where it was drawn, whatever the text
// state, the matrices and the writing direction.
#include <gtest/gtest.h>

#include <cmath>

#include "doc.hpp"
#include "pdf-redact/error.hpp"
#include "pdf-redact/glyph_cut.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/redact.hpp"

namespace pdf_redact::redact {
namespace {

using namespace redact_test;
using pdf_redact::positioned_text::PositionedChar;

// A simple font whose glyphs are 0.5 em wide, space and 'i' narrower.
const std::string kSimple =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 122 /Widths [" +
    [] {
      // One width for each code from 32 to 122, 91 in all, to match /FirstChar and /LastChar. At
      // 10 points a space advances 2.5 points, an 'i' 2.2 and the others 5.
      std::string w;
      for (int c = 32; c <= 122; ++c) w += c == 32 ? "250 " : c == 'i' ? "220 " : "500 ";
      return w;
    }() +
    "] /FontDescriptor << /Descent -200 >> >>";
// A CID font written top to bottom: codes are the characters' values.
const std::string kVertical =
    "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts [<< "
    "/Type /Font /Subtype /CIDFontType2 /DW 1000 /W [65 [600 700]] /W2 [66 [-900 350 880]] >>] "
    ">>";

// A failed extraction marks the test as failed and gives an empty list; the search for the term
// then finds nothing and the test stops there.
std::vector<PositionedChar> chars_of(const Document& doc) {
  auto r = pdf_redact::positioned_text::extract_positioned_chars(doc, 1);
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::vector<PositionedChar>{};
}

// Gives one code point for each PositionedChar, so an index into this string is also an index into
// the list. The first test relies on that to get from a found term to its boxes.
std::u32string text_of(const std::vector<PositionedChar>& cs) {
  std::u32string s;
  for (const auto& c : cs) s.push_back(c.ch);
  return s;
}

// Widens byte by byte without decoding UTF-8, which is enough for the ASCII terms and texts of the
// rows.
std::u32string u32(std::string_view s) { return std::u32string(s.begin(), s.end()); }

// The page is read before and after the redaction with the same extractor; the characters that
// remain are paired in order and their boxes compared.
TEST(GlyphRemoval, OthersStayWhereTheyWere) {
  struct Row {
    const char* name;
    std::string font;
    std::string content;
    std::string term;  // its first occurrence goes: the area is its boxes widened by 1
    std::string left;  // the page's text afterwards
  };
  // Nothing is put between two shown strings, so cutting "secret" from "Keep", "secret", "tail"
  // leaves "Keeptail". The vertical row reads ABCABD: the area is built from its first B alone and
  // the second must stay, which gives ACABD.
  const Row rows[] = {
      {"middle of a Tj", kSimple, "BT /F1 10 Tf 100 700 Td (The secret word) Tj ET", "secret",
       "The  word"},
      {"middle of a kerned TJ with Tc, Tw and Tz", kSimple,
       "BT /F1 10 Tf 1.5 Tc 3 Tw 80 Tz 100 700 Td [(The) -120 ( sec) 37 (ret) 50 ( word)] TJ ET",
       "secret", "The  word"},
      {"under a CTM turned a quarter", kSimple,
       "q 0 1 -1 0 200 300 cm BT /F1 12 Tf 10 20 Td [(Keep) -200 (secret)(tail)] TJ ET Q", "secret",
       "Keeptail"},
      {"rise, a scaled text matrix and '", kSimple,
       "BT /F1 9 Tf 14 TL 2 Ts 1.2 0 0 0.9 50 600 Tm (first) ' (a secret b) ' (after) Tj ET",
       "secret", "firsta  bafter"},
      {"\" with its spacings", kSimple,
       "BT /F1 10 Tf 12 TL 100 500 Td 4 2 (is secret now) \" (tail) Tj ET", "secret",
       "is  nowtail"},
      {"a vertical CID font", kVertical,
       "BT /F1 20 Tf 300 600 Td <004100420043> Tj [<0041> 300 <00420044>] TJ ET", "B", "ACABD"},
      {"a standard font stating no widths",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
       "BT /F1 11 Tf 72 640 Td (Wide secret text) Tj ET", "secret", "Wide  text"},
      {"two text objects on one line: the far one is not touched", kSimple,
       "BT /F1 10 Tf 100 700 Td (Left part) Tj ET BT /F1 10 Tf 300 700 Td (secret here) Tj ET",
       "secret", "Left part here"},
  };
  for (const Row& r : rows) {
    Doc d;
    d.obj(5, r.font);
    Document doc = d.page(r.content, "/Resources << /Font << /F1 5 0 R >> >>");
    const auto before = chars_of(doc);
    const std::u32string all = text_of(before);
    const std::size_t at = all.find(u32(r.term));
    // Stops here because npos would otherwise serve as an index into the boxes below.
    ASSERT_NE(at, std::u32string::npos) << r.name;
    // Starts as an inside-out box, so the first character's box replaces all four bounds.
    std::array<double, 4> rect{INFINITY, INFINITY, -INFINITY, -INFINITY};
    // The widened area reaches one point into the neighbours as well. In the first row the spaces
    // around "secret" are 2.5 points wide and overlapped by 1, and they still have to stay.
    for (std::size_t i = at; i < at + r.term.size(); ++i)
      rect = {std::min(rect[0], before[i].x0() - 1), std::min(rect[1], before[i].y0() - 1),
              std::max(rect[2], before[i].x1() + 1), std::max(rect[3], before[i].y1() + 1)};
    auto s = Redactor{{RedactionArea{std::nullopt, rect, {0, 0, 0}, 1}}}.apply(doc);
    ASSERT_TRUE(s) << r.name << ": " << error::to_string(s.error());
    // The overlay stream has no text: the page's characters are the content's.
    const auto after = chars_of(doc);
    EXPECT_EQ(text_of(after), u32(r.left)) << r.name;
    // Index into the characters that remain. It does not advance over the removed range, so after
    // "secret" at 4 to 9 the old character 10 is compared with the new character 4.
    std::size_t k = 0;
    for (std::size_t i = 0; i < before.size() && k < after.size(); ++i) {
      if (i >= at && i < at + r.term.size()) continue;
      // The tolerance of a thousandth of a point leaves room for rounding in the numbers that
      // stand in for the cut glyphs.
      EXPECT_NEAR(after[k].x0(), before[i].x0(), 1e-3) << r.name << " char " << i;
      EXPECT_NEAR(after[k].y0(), before[i].y0(), 1e-3) << r.name << " char " << i;
      EXPECT_NEAR(after[k].x1(), before[i].x1(), 1e-3) << r.name << " char " << i;
      EXPECT_NEAR(after[k].y1(), before[i].y1(), 1e-3) << r.name << " char " << i;
      ++k;
    }
  }
}

// The six letters of "secret" are 5 points wide each and span x 300 to 330, inside the area from
// 299 to 331, while "Left part" starts at x 100.
TEST(GlyphRemoval, OperationsAwayFromTheAreasKeepTheirBytes) {
  Doc d;
  d.obj(5, kSimple);
  Document doc =
      d.page("BT /F1 10 Tf 100 700 Td (Left part) Tj ET BT /F1 10 Tf 300 700 Td (secret) Tj ET",
             "/Resources << /Font << /F1 5 0 R >> >>");
  ASSERT_TRUE(
      (Redactor{{RedactionArea{std::nullopt, {299, 697, 331, 711}, {0, 0, 0}, 1}}}.apply(doc)));
  const std::string content = data_of(at(doc, 4));
  // Looks for the operation as it was written. Had it been rewritten, it would be a TJ with an
  // array, even with no glyph lost.
  EXPECT_NE(content.find("(Left part) Tj"), std::string::npos) << content;
  EXPECT_EQ(content.find("secret"), std::string::npos) << content;
}

TEST(GlyphRemoval, TextThatClipsAndLosesEveryGlyphLeavesAnEmptyClip) {
  // With all of its glyphs gone the text would clip nothing, and readers that
  // then paint everything would fill the page: an empty clip stands instead.
  struct Row {
    const char* name;
    std::array<double, 4> rect;
    const char* content;
  };
  // At 10 points 'a' spans x 10 to 15 and 'b' 15 to 20. An area up to 100 takes both and leaves
  // -1000, the sum of two widths of 500; one up to 14 takes 'a' alone and leaves -500. The empty
  // clip path has to come before BT, since paths cannot be built inside a text object.
  const Row rows[] = {
      {"every glyph goes",
       {0, 0, 100, 100},
       "0 0 0 0 re\nW\nn\nBT\n7 Tr\n/F1 10 Tf\n10 20 Td\n[-1000] TJ\nET\n0 0 1 rg\n0 0 200 "
       "50 re\nf"},
      {"one glyph stays",
       {0, 0, 14, 100},
       "BT\n7 Tr\n/F1 10 Tf\n10 20 Td\n[-500(b)] TJ\nET\n0 0 1 rg\n0 0 200 50 re\nf"},
  };
  for (const Row& r : rows) {
    Doc d;
    d.obj(5, kSimple);
    Document doc = d.page("BT 7 Tr /F1 10 Tf 10 20 Td (ab) Tj ET 0 0 1 rg 0 0 200 50 re f",
                          "/Resources << /Font << /F1 5 0 R >> >>");
    ASSERT_TRUE((Redactor{{RedactionArea{std::nullopt, r.rect, {0, 0, 0}, 1}}}.apply(doc)));
    EXPECT_EQ(data_of(at(doc, 4)), r.content) << r.name;
  }
}

TEST(GlyphRemoval, FontsWithoutWidthsTakeTheMetricsOfTheFontReadersDrawInstead) {
  // No /Widths and no standard font's name: readers lay the text out with a
  // standard font chosen by the descriptor, so the cut glyph's number is its
  // width there and the glyphs after it stay where readers drew them.
  struct Row {
    const char* name;
    const char* font;
    const char* content;
  };
  // The numbers are the width of 'i' in Times (278), Helvetica (222) and Courier (600), negated
  // because a negative TJ number moves the following text forward.
  const Row rows[] = {
      {"no descriptor: Times", "<< /Type /Font /Subtype /TrueType /BaseFont /Tahoma >>",
       "BT\n/F1 10 Tf\n100 700 Td\n[-278(Kept)] TJ\nET"},
      {"sans serif: Helvetica",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Tahoma /FontDescriptor 6 0 R >>",
       "BT\n/F1 10 Tf\n100 700 Td\n[-222(Kept)] TJ\nET"},
      {"fixed pitch: Courier",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Mono /FontDescriptor 7 0 R >>",
       "BT\n/F1 10 Tf\n100 700 Td\n[-600(Kept)] TJ\nET"},
  };
  for (const Row& r : rows) {
    Doc d;
    d.obj(5, r.font);
    // /Flags 32 marks a nonsymbolic font without the serif bit; 33 adds bit 1, fixed pitch. Both
    // descriptors exist in each row, though the first font refers to neither.
    d.obj(6, "<< /Type /FontDescriptor /Flags 32 >>");
    d.obj(7, "<< /Type /FontDescriptor /Flags 33 >>");
    Document doc =
        d.page("BT /F1 10 Tf 100 700 Td (iKept) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>");
    // The right edge at 103.2 suits all three widths: it passes the middle of Courier's 6 point
    // 'i' at 103, yet enters the 'K' by less than a point in Times and Helvetica.
    auto s =
        Redactor{{RedactionArea{std::nullopt, {99, 699, 103.2, 705}, {0, 0, 0}, 1}}}.apply(doc);
    ASSERT_TRUE(s) << r.name;
    EXPECT_EQ(data_of(at(doc, 4)), r.content) << r.name;
  }
}

TEST(GlyphCut, RewrittenOperations) {
  // Parses a row's input, which has to hold exactly one operation because cut_glyphs rewrites one
  // at a time.
  const auto op = [](std::string_view text) {
    auto c = tarnwick_mardo::Content::decode(bytes(text));
    EXPECT_TRUE(c && c->operations.size() == 1) << text;
    return c->operations.front();
  };
  const auto encoded = [](const std::vector<tarnwick_mardo::Operation>& ops) {
    return text(*tarnwick_mardo::encode_operations(ops));
  };
  using Cuts = std::vector<glyph_cut::Cut>;
  struct Row {
    const char* input;
    Cuts cuts;
    const char* output;  // empty: none
  };
  const double nan = std::nan("");
  // A cut names the array element, the first byte, the byte after the last, and the number that
  // replaces them; offsets count bytes, so the second two-byte code is 2 to 4. Neighbouring
  // numbers are added up, those already in the array included: -500 + 100 - 500 gives -900. The
  // operators ' and " first become the line move and spacings they imply.
  const Row rows[] = {
      {"(abcd) Tj", {{0, 1, 2, -500}, {0, 2, 3, -500}}, "[(a) -1000(d)] TJ"},
      {"(ab) Tj", {{0, 0, 1, -500}, {0, 1, 2, -250.5}}, "[-750.5] TJ"},
      {"<00410042> Tj", {{0, 2, 4, -1000}}, "[<0041> -1000] TJ"},
      {"(ab) '", {{0, 0, 1, -500}}, "T*\n[-500(b)] TJ"},
      {"1 2 (ab) \"", {{0, 1, 2, -600}}, "1 Tw\n2 Tc\nT*\n[(a) -600] TJ"},
      {"[(ab) 100 (cd)] TJ", {{0, 1, 2, -500}, {2, 0, 1, -500}}, "[(a) -900(d)] TJ"},
      {"(ab) Tj", {{0, 0, 1, nan}}, ""},
  };
  for (const Row& r : rows) {
    auto out = glyph_cut::cut_glyphs(op(r.input), r.cuts);
    // An empty output stands for a refusal, as for a cut whose number is NaN, and not for an empty
    // list of operations.
    if (std::string_view(r.output).empty()) {
      EXPECT_FALSE(out) << r.input;
    } else {
      ASSERT_TRUE(out) << r.input;
      EXPECT_EQ(encoded(*out), r.output) << r.input;
    }
  }
}

}  // namespace
}  // namespace pdf_redact::redact
