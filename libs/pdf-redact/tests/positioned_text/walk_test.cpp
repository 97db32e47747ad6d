// The page walk: text state, glyph boxes, forms and annotation appearances.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "doc.hpp"

namespace pdf_redact::positioned_text {
namespace {

using extract_test::chars;
using extract_test::Doc;
using extract_test::text_of;

struct Box {
  double x0, y0, x1, y1;
};

void expect_box(const PositionedChar& c, Box b, const char* what) {
  EXPECT_DOUBLE_EQ(c.x0(), b.x0) << what;
  EXPECT_DOUBLE_EQ(c.y0(), b.y0) << what;
  EXPECT_DOUBLE_EQ(c.x1(), b.x1) << what;
  EXPECT_DOUBLE_EQ(c.y1(), b.y1) << what;
}

const char kFont[] = "/Resources << /Font << /F1 5 0 R >> >>";
// A /Widths array of `n` entries of 500: glyphs half an em wide.
std::string half_em_widths(int n) {
  std::string out = "/Widths [";
  for (int i = 0; i < n; ++i) out += " 500";
  return out + "]";
}

// Every glyph half an em wide, by its widths.
const std::string kWinAnsiFont =
    "<< /Type /Font /Subtype /Type1 /BaseFont /NoMetrics /FirstChar 0 /LastChar 255 " +
    half_em_widths(256) + " >>";

TEST(PositionedChars, TextStateAndBoxes) {
  struct Row {
    const char* what;
    const char* content;
    std::vector<Box> boxes;  // of the first characters
    std::u32string text;
  };
  const Row rows[] = {
      {"no Tf: size 12, advance 6",
       "BT 10 20 Td (ab) Tj ET",
       {{10, 20, 16, 32}, {16, 20, 22, 32}},
       U"ab"},
      {"Tf 10, Td, two glyphs",
       "BT /F1 10 Tf 100 700 Td (Ab) Tj ET",
       {{100, 700, 105, 710}, {105, 700, 110, 710}},
       U"Ab"},
      {"Tz 50 halves the advance",
       "BT /F1 10 Tf 50 Tz (ab) Tj ET",
       {{0, 0, 2.5, 10}, {2.5, 0, 5, 10}},
       U"ab"},
      {"Tc adds to the advance, not the width",
       "BT /F1 10 Tf 2 Tc (ab) Tj ET",
       {{0, 0, 5, 10}, {7, 0, 12, 10}},
       U"ab"},
      {"TJ -1000 moves one font size, scaled by Tz as the glyphs are",
       "BT 50 Tz [(a) -1000 (b)] TJ ET",
       {{0, 0, 3, 12}, {9, 0, 12, 12}},
       U"ab"},
      {"Tm scales the Td move and the box",
       "BT /F1 10 Tf 12 0 0 12 72 700 Tm 1 0 Td (a) Tj ET",
       {{84, 700, 144, 820}},
       U"a"},
      {"advance and box go through the text matrix",
       "BT 2 0 0 2 0 0 Tm (ab) Tj ET",
       {{0, 0, 12, 24}, {12, 0, 24, 24}},
       U"ab"},
      {"nested cm: inner applies first; a flip turns the box down",
       "1 0 0 -1 0 792 cm 1 0 0 1 0 100 cm BT (a) Tj ET",
       {{0, 680, 6, 692}},
       U"a"},
      {"Q restores font, size and CTM but not the text position; Q on an empty stack changes "
       "nothing",
       "Q q 2 0 0 2 0 0 cm BT /F1 10 Tf 5 5 Td Q (a) Tj ET",
       {{5, 5, 11, 17}},
       U"a"},
      {"Q restores the character spacing",
       "BT /F1 10 Tf q 3 Tc Q (ab) Tj ET",
       {{0, 0, 5, 10}, {5, 0, 10, 10}},
       U"ab"},
      {"font and matrices carry over ET and Q",
       "BT /F1 10 Tf 7 8 Td ET q Q (a) Tj",
       {{7, 8, 12, 18}},
       U"a"},
      {"TD sets the leading, T* and ' use it",
       "BT 0 100 Td 0 -20 TD T* (a) Tj (b) ' ET",
       {{0, 60, 6, 72}, {0, 40, 6, 52}},
       U"ab"},
      {"TL then T* moves through the line matrix",
       "BT 2 0 0 2 0 0 Tm 10 TL T* (a) Tj ET",
       {{0, -20, 12, 4}},
       U"a"},
      {"\" sets Tw and Tc and moves a line",
       "BT 15 TL 0 100 Td 1 3 (ab) \" ET",
       {{0, 85, 6, 97}, {9, 85, 15, 97}},
       U"ab"},
      {"\" with two operands is ignored",
       "BT 15 TL 0 100 Td 3 (ab) \" (c) Tj ET",
       {{0, 100, 6, 112}},
       U"c"},
      {"Tj, ' and TJ show their last operand, \" its last three",
       "BT 15 TL 0 100 Td 1 (x) (y) Tj [(x)] [(z)] TJ (x) (a) ' 9 1 3 (b) \" ET",
       {{0, 100, 6, 112}, {6, 100, 12, 112}, {0, 85, 6, 97}, {0, 70, 6, 82}},
       U"yzab"},
      {"a last operand that is not a string shows nothing", "BT (x) 1 Tj (y) [(z)] ' ET", {}, U""},
      {"operands that do not fit change nothing",
       "BT /F1 Tf (a) Tz 1 2 3 4 5 Tm /N 0 Td (b) Tj ET",
       {{0, 0, 6, 12}},
       U"b"},
      {"Td with a non-number counts it as 0", "BT /X 30 Td (a) Tj ET", {{0, 30, 6, 42}}, U"a"},
      {"BT resets the text matrix", "BT 50 50 Td ET BT (a) Tj ET", {{0, 0, 6, 12}}, U"a"},
  };
  for (const Row& r : rows) {
    Doc d;
    d.obj(5, kWinAnsiFont);
    const auto cs = chars(d.page(r.content, kFont));
    EXPECT_EQ(text_of(cs), r.text) << r.what;
    ASSERT_GE(cs.size(), r.boxes.size()) << r.what;
    for (std::size_t i = 0; i < r.boxes.size(); ++i) expect_box(cs[i], r.boxes[i], r.what);
    for (const auto& c : cs) EXPECT_EQ(c.page, 1u);
  }
}

TEST(PositionedChars, StandardFontsWithoutWidthsTakeTheStandardMetrics) {
  Doc d;
  d.obj(5,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  d.obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+TimesNewRomanPSMT >>");
  const auto cs = chars(d.page("BT /F1 10 Tf (Wi) Tj /F2 10 Tf (W) Tj ET",
                               "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >>"));
  ASSERT_EQ(text_of(cs), U"WiW");
  // Without a descriptor the standard fonts' own heights.
  expect_box(cs[0], {0, -2.07, 9.44, 7.18}, "W of Helvetica-Bold: 944");
  expect_box(cs[1], {9.44, -2.07, 12.22, 7.18}, "i of Helvetica-Bold: 278");
  expect_box(cs[2], {12.22, -2.17, 21.66, 6.83}, "W of Times-Roman by its built-in encoding: 944");
}

TEST(PositionedChars, LigaturesSplitIntoEqualBoxes) {
  Doc d;
  // 0xC0 is U+FB03 through the ToUnicode map; "ct" marks byte 0x80.
  d.stream(6, "<<>>", "1 beginbfchar <C0> <FB03> endbfchar 1 beginbfchar <C1> <E007> endbfchar");
  d.obj(5, "<< /Type /Font /Subtype /Type1 /ToUnicode 6 0 R /FirstChar 128 /LastChar 193 " +
               half_em_widths(66) + " /Encoding << /Differences [128 /ct /uniFB06] >> >>");
  const auto cs = chars(d.page("BT /F1 12 Tf (\xC0\x80\x81\xC1) Tj ET", kFont));
  EXPECT_EQ(text_of(cs), U"ffictst\uE007");
  const double third = 6.0 / 3;
  expect_box(cs[0], {0, 0, third, 12}, "f");
  expect_box(cs[1], {third, 0, 2 * third, 12}, "f");
  expect_box(cs[2], {2 * third, 0, 6, 12}, "i");
  expect_box(cs[3], {6, 0, 9, 12}, "marked c");
  expect_box(cs[4], {9, 0, 12, 12}, "marked t");
  expect_box(cs[5], {12, 0, 15, 12}, "s of U+FB06");
  expect_box(cs[7], {18, 0, 24, 12}, "unmarked U+E007 stays whole");
}

TEST(PositionedChars, PagesOutOfRangeAndUndecodableContent) {
  Doc d;
  const auto doc = d.page("BT (a) Tj ET");
  for (std::uint32_t page : {0u, 2u, 0xFFFFFFFFu}) {
    auto r = extract_positioned_chars(doc, page);
    ASSERT_FALSE(r.has_value());
    const auto* e = std::get_if<ExtractError::PageOutOfRange>(&r.error().v);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->page, page);
    EXPECT_EQ(e->page_count, 1u);
  }
  // Inline images the model refuses are cut out and the content decoded again.
  Doc images;
  const auto cs =
      chars(images.page("BT (a) Tj ET BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 00ff> EI "
                        "BI /W 1 /H 1 /BPC 8 /CS /CalRGB ID \x01\x02\x03 EI BT (b) Tj ET"));
  EXPECT_EQ(text_of(cs), U"ab");
  // Content the model cannot decode even so is an error naming the page and
  // its streams, not an empty list.
  Doc bad;
  auto r = extract_positioned_chars(bad.page("BT (a) Tj ET ) ]"), 1);
  ASSERT_FALSE(r.has_value());
  const auto* e = std::get_if<ExtractError::Content>(&r.error().v);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text.rfind("page 1: content streams 4 0 R: ", 0), 0u) << e->text;
}

TEST(PositionedChars, ContentStreamsJoinWithALineFeed) {
  Doc d;
  d.stream(6, "<<>>", "BT (b) Tj ET");
  d.stream(4, "<<>>", "BT (a) Tj ET");
  d.obj(3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 6 0 R] >>");
  EXPECT_EQ(text_of(chars(d.pages({3}))), U"ab");
}

TEST(PositionedChars, FormsDrawnByThePage) {
  Doc d;
  d.obj(5, kWinAnsiFont);
  // Form 7 has its own font resources (F2 decodes 0x93 as a quotation mark);
  // form 8 has none and uses the page's; form 9 draws itself and form 8.
  d.obj(10,
        "<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding /FirstChar 147 /LastChar 147 "
        "/Widths [500] >>");
  d.stream(7,
           "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [2 0 0 2 10 20] "
           "/Resources << /Font << /F2 10 0 R >> >> >>",
           "BT /F2 5 Tf 1 1 Td (\x93) Tj ET");
  d.stream(8, "<< /Subtype /Form /BBox [0 0 10 10] >>", "BT /F1 8 Tf (x) Tj ET");
  d.stream(
      9,
      "<< /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Me 9 0 R /F 8 0 R >> >> >>",
      "/Me Do 1 0 0 1 3 0 cm /F Do");
  const auto cs = chars(
      d.page("BT /F1 10 Tf (a) Tj ET /Fm Do q 1 0 0 1 100 0 cm /Fm Do Q /Img Do /G Do /Self Do "
             "BT (b) Tj ET",
             "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm 7 0 R /G 8 0 R /Self 9 0 R "
             "/Img 11 0 R >> >>"));
  EXPECT_EQ(text_of(cs), U"a\u201C\u201Cxxb");
  // The form's matrix, then the CTM at its Do: (1, 1) → (12, 22), then +100;
  // the matrix doubles the box.
  expect_box(cs[1], {12, 22, 17, 32}, "first drawing");
  expect_box(cs[2], {112, 22, 117, 32}, "second drawing");
  expect_box(cs[3], {0, 0, 4, 8}, "form without resources");
  expect_box(cs[4], {3, 0, 7, 8}, "nested form, not itself");
  // The page's state after the forms is its own: size 10 from before them.
  expect_box(cs[5], {0, 0, 5, 10}, "after the forms");
}

TEST(PositionedChars, AnnotationAppearances) {
  Doc d;
  d.obj(5, kWinAnsiFont);
  // A FreeText annotation whose appearance box is fitted onto its rectangle
  // (BBox 0 0 50 20 onto Rect 100 200 200 240: scale 2), a hidden one, one
  // with appearance states, and one without an appearance.
  d.stream(20, "<< /Subtype /Form /BBox [0 0 50 20] /Resources << /Font << /H 5 0 R >> >> >>",
           "BT /H 4 Tf 2 3 Td (T) Tj ET");
  d.obj(21, "<< /Type /Annot /Subtype /FreeText /Rect [200 240 100 200] /AP << /N 20 0 R >> >>");
  d.obj(22, "<< /Type /Annot /Subtype /FreeText /F 2 /Rect [0 0 50 20] /AP << /N 20 0 R >> >>");
  d.stream(23, "<< /BBox [0 0 10 10] /Matrix [0 1 -1 0 0 0] >>", "BT (on) Tj ET");
  d.stream(24, "<< /BBox [0 0 10 10] >>", "BT (off) Tj ET");
  d.obj(25,
        "<< /Type /Annot /Subtype /Widget /Rect [10 10 20 20] /AS /On "
        "/AP << /N << /On 23 0 R /Off 24 0 R >> >> >>");
  d.obj(26, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>");
  // Flags the read side reads as none (out of range, a real cut toward zero)
  // or as Hidden through a reference.
  d.stream(27, "<< /BBox [0 0 10 10] >>", "BT (x) Tj ET");
  d.obj(28, "<< /Type /Annot /Subtype /Square /F -1 /Rect [0 0 10 10] /AP << /N 27 0 R >> >>");
  d.obj(29, "<< /Type /Annot /Subtype /Square /F 2.5 /Rect [0 0 10 10] /AP << /N 27 0 R >> >>");
  d.obj(30, "<< /Type /Annot /Subtype /Square /F 31 0 R /Rect [0 0 10 10] /AP << /N 27 0 R >> >>");
  d.obj(31, "6");
  const auto cs =
      chars(d.page("BT (p) Tj ET",
                   "/Annots [21 0 R 22 0 R 25 0 R 26 0 R 28 0 R 29 0 R 30 0 R] /Resources << >>"));
  EXPECT_EQ(text_of(cs), U"pTonx");
  expect_box(cs[1], {104, 206, 108, 214}, "appearance fitted onto the rectangle");
  // Matrix rotates the bounding box to [-10 0 0 10], fitted at (20, 10); the
  // glyph's box turns with it.
  expect_box(cs[2], {8, 10, 20, 16}, "rotated appearance");
}

TEST(PositionedChars, FormChainsEndQuickly) {
  {
    // A chain of 10,000 forms, each drawing the next: entered 64 deep.
    Doc d;
    for (std::uint32_t i = 0; i < 10000; ++i)
      d.stream(10 + i,
               "<< /Subtype /Form /Resources << /XObject << /N " + std::to_string(11 + i) +
                   " 0 R >> >> >>",
               "BT (x) Tj ET /N Do");
    const auto cs = chars(d.page("/N Do", "/Resources << /XObject << /N 10 0 R >> >>"));
    EXPECT_EQ(cs.size(), 64u);
  }
  {
    // Forms drawing the next twice: walked 2^64 times unless bounded.
    Doc d;
    for (std::uint32_t i = 0; i < 64; ++i)
      d.stream(10 + i,
               "<< /Subtype /Form /Resources << /XObject << /N " + std::to_string(11 + i) +
                   " 0 R >> >> >>",
               "/N Do /N Do");
    auto r =
        extract_positioned_chars(d.page("/N Do", "/Resources << /XObject << /N 10 0 R >> >>"), 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(std::get_if<ExtractError::Limit>(&r.error().v), nullptr);
  }
}

TEST(PositionedChars, BoundsOfCharactersAndNumbers) {
  {
    // Characters past the page's bound are an error, not a silent cut.
    Doc d;
    const std::string s(300'000, 'a');
    auto r = extract_positioned_chars(d.page("BT (" + s + ") Tj (" + s + ") Tj ET"), 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(std::get_if<ExtractError::Limit>(&r.error().v), nullptr);
  }
  {
    // Huge scales and matrices give huge or non-finite boxes, nothing worse.
    Doc d;
    const std::string e38 = std::string(38, '0') + ".0", big = "1" + e38, huge = "3" + e38;
    const auto cs = chars(d.page("BT " + big + " Tz " + huge + " 0 0 " + huge + " " + huge + " " +
                                 huge + " Tm 99999999999 Tc (abc) Tj [" + big + " (d) -" + big +
                                 " (e)] TJ ET " + big + " 0 0 " + big + " 1 1 cm BT (f) Tj ET"));
    EXPECT_EQ(text_of(cs), U"abcdef");
  }
}

TEST(Breaks, PageReadAsTheReaderReadsGlyphByGlyph) {
  const auto glyph = [](double x, double y, double w) {
    PositionedChar c;
    c.quad = {x, y, x + w, y, x + w, y + 10, x, y + 10};
    c.origin_x = x;
    c.origin_y = y;
    c.size = 10;
    return c;
  };
  // Glyphs of 10 pt: fewer than the median's sample, so the word gap is
  // 0.15 em. A zero-advance glyph and one that is not finite break lines.
  const std::vector<PositionedChar> page = {
      glyph(0, 0, 10),     glyph(10, 0, 10),   glyph(24, 0, 10),
      glyph(35, 0, 10),    glyph(0, -20, 10),  glyph(0, -20, 0),
      glyph(NAN, -20, 10), glyph(10, -40, 10), glyph(20, -40, 10)};
  std::vector<Break> breaks;
  BreakWork work;
  read_breaks(page, breaks, work);
  const std::vector<Break> want_start = {Break::None, Break::None, Break::Word, Break::None,
                                         Break::Line};
  EXPECT_EQ(std::vector<Break>(breaks.begin(), breaks.begin() + 5), want_start);
  BreakReader reader(1.5);
  for (std::size_t i = 0; i < page.size(); ++i)
    EXPECT_EQ(breaks[i], reader.next(page[i].quad)) << "glyph " << i;
  // The room is reused: a shorter page after a longer one.
  read_breaks(std::span(page).first(2), breaks, work);
  EXPECT_EQ(breaks, (std::vector<Break>{Break::None, Break::None}));
}

}  // namespace
}  // namespace pdf_redact::positioned_text
