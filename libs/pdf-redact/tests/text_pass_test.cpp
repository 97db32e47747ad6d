// Which glyphs the area redactor takes out: each is placed through the text
// state and the CTM, and goes when an area holds the centre of its box.
#include <gtest/gtest.h>

#include "doc.hpp"
#include "pdf-redact/error.hpp"
#include "pdf-redact/redact.hpp"

namespace pdf_redact::redact {
namespace {

using namespace redact_test;

// F1's glyphs advance one em, their boxes an em tall from the baseline.
constexpr std::string_view kFontPage = "/Resources << /Font << /F1 5 0 R >> >>";
// Widths for codes 32 to 126, so at size 10 each glyph of this font moves the next 10 units along.
const std::string kEmFont =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /Widths [" +
    [] {
      std::string w;
      for (int c = 32; c < 127; ++c) w += "1000 ";
      return w;
    }() +
    "] /FontDescriptor << /Flags 32 >> >>";

Document font_page(std::string_view content) {
  Doc d;
  d.obj(5, kEmFont);
  return d.page(content, kFontPage);
}

RedactionArea area(double x0, double y0, double x1, double y1, std::uint32_t page = 1) {
  return RedactionArea{std::nullopt, {x0, y0, x1, y1}, {0, 0, 0}, page};
}

// Some rows come in pairs, one area where the glyph is drawn and one where a misread operator
// would put it, so a row that removes nothing is as telling as one that does.
TEST(TextPass, OperationsPlacedThroughTextStateAndCtm) {
  struct Row {
    const char* name;
    std::string content;
    std::array<double, 4> rect;
    std::size_t removed;
    const char* shown;  // the string operand of the operation under test
  };
  // At size 10 from (100, 700), glyph n, counted from zero, has its centre at (105 + 10n, 705).
  // For the e of (Name) that is (135, 705), the very corner of its row's area, so an area's edge
  // counts as inside.
  const std::string td = "BT /F1 10 Tf 100 700 Td ";
  // Leading 14 puts the next line at 700 - 14 = 686, its centre at 691. The flipped page maps y 92
  // to 792 - 92 = 700 and draws the glyph downwards, box 690 to 700, centre 695. Doubling takes
  // (50, 350) to (100, 700) with a box of 20, centre (110, 710). A TJ number is subtracted in
  // thousandths of an em, so -1000 adds 10 and B's centre is at 125. At 50 percent scaling B's
  // centre is at 107.5, short of the area.
  const Row rows[] = {
      // N's box is [100 110] x [700 710], its centre (105, 705).
      {"an area holding the first glyph's centre",
       td + "(Name) Tj ET",
       {104, 704, 106, 706},
       1,
       "(Name)"},
      {"far from the area", td + "(Name) Tj ET", {300, 300, 310, 310}, 0, "(Name)"},
      {"a later glyph's centre", td + "(Name) Tj ET", {135, 705, 136, 706}, 1, "(Name)"},
      {"an area only touching a glyph", td + "(Name) Tj ET", {140, 710, 150, 720}, 0, "(Name)"},
      {"right after BT at the origin", "BT /F1 10 Tf (A) Tj ET", {4, 4, 6, 6}, 1, "(A)"},
      {"outside a text object at the origin", "/F1 10 Tf (A) Tj", {4, 4, 6, 6}, 1, "(A)"},
      {"T* moves down by the leading", td + "14 TL T* (A) Tj ET", {104, 690, 106, 692}, 1, "(A)"},
      {"T* leaves the old line", td + "14 TL T* (A) Tj ET", {104, 704, 106, 706}, 0, "(A)"},
      {"' moves down before showing", td + "14 TL (A) ' ET", {104, 690, 106, 692}, 1, "(A)"},
      {"' leaves the old line", td + "14 TL (A) ' ET", {104, 704, 106, 706}, 0, "(A)"},
      {"\" moves down and sets spacing",
       td + "14 TL 0 0 (A) \" ET",
       {104, 690, 106, 692},
       1,
       "(A)"},
      {"TD sets the leading",
       "BT /F1 10 Tf 100 714 Td 0 -14 TD T* (A) Tj ET",
       {104, 690, 106, 692},
       1,
       "(A)"},
      {"Tm replaces the position",
       td + "1 0 0 1 300 300 Tm (A) Tj ET",
       {304, 304, 306, 306},
       1,
       "(A)"},
      {"Tm scale sizes the box",
       "BT /F1 1 Tf 10 0 0 10 100 700 Tm (AB) Tj ET",
       {114, 704, 116, 706},
       1,
       "(AB)"},
      {"flipped page: found at its drawn place",
       "1 0 0 -1 0 792 cm BT /F1 10 Tf 100 92 Td (A) Tj ET",
       {104, 694, 106, 696},
       1,
       "(A)"},
      {"flipped page: not at the unflipped place",
       "1 0 0 -1 0 792 cm BT /F1 10 Tf 100 92 Td (A) Tj ET",
       {104, 96, 106, 98},
       0,
       "(A)"},
      {"scaled page",
       "2 0 0 2 0 0 cm BT /F1 10 Tf 50 350 Td (A) Tj ET",
       {109, 709, 111, 711},
       1,
       "(A)"},
      {"a restored CTM",
       "q 2 0 0 2 0 0 cm Q BT /F1 10 Tf 50 350 Td (A) Tj ET",
       {109, 709, 111, 711},
       0,
       "(A)"},
      {"TJ kerning moves the next glyph",
       td + "[(A) -1000 (B)] TJ ET",
       {124, 704, 126, 706},
       1,
       "(B)"},
      {"the advance moves the next operation",
       td + "(AB) Tj (C) Tj ET",
       {124, 704, 126, 706},
       1,
       "(C)"},
      {"rise lifts the box",
       "BT /F1 10 Tf 5 Ts 100 700 Td (A) Tj ET",
       {104, 709, 106, 711},
       1,
       "(A)"},
      {"horizontal scaling narrows the box",
       "BT /F1 10 Tf 50 Tz 100 700 Td (AB) Tj ET",
       {114, 704, 116, 706},
       0,
       "(AB)"},
      {"Q restores the font size",
       "/F1 10 Tf q /F1 30 Tf Q BT 100 700 Td (A) Tj ET",
       {114, 714, 116, 716},
       0,
       "(A)"},
      {"corners in either order", td + "(Name) Tj ET", {106, 706, 104, 704}, 1, "(Name)"},
  };
  for (const Row& r : rows) {
    Document doc = font_page(r.content);
    Redactor redactor{{RedactionArea{std::nullopt, r.rect, {0, 0, 0}, 1}}};
    auto summary = redactor.apply(doc);
    ASSERT_TRUE(summary) << r.name << ": " << error::to_string(summary.error());
    EXPECT_EQ(summary->text_ops_removed, r.removed) << r.name;
    const std::string after = data_of(at(doc, 4));
    // A cut operation is written again as a TJ array, such as [-1000(ame)], so the full operand is
    // gone even when a single glyph was taken; with nothing removed it must still be found.
    EXPECT_EQ(after.find(r.shown) == std::string::npos, r.removed == 1) << r.name << ": " << after;
  }
}

TEST(TextPass, KeepsNonTextOperationsAndRewritesStreams) {
  Document doc = font_page("BT /F1 10 Tf 100 700 Td (Name) Tj ET");
  ASSERT_TRUE((Redactor{{area(104, 704, 106, 706)}}.apply(doc)));
  // The -1000 stands in for the missing N: it moves the text position one em, 10 units at size 10,
  // so that ame still starts at x 110.
  EXPECT_EQ(data_of(at(doc, 4)), "BT\n/F1 10 Tf\n100 700 Td\n[-1000(ame)] TJ\nET");
  // A few bytes that Flate would lengthen are stored plain.
  EXPECT_EQ(entry(doc, 4, "Filter"), "absent");

  // Fifty repeats give Flate enough to shorten. The area takes only the first K, as the rest of
  // the text runs on to its right.
  std::string long_content = "BT /F1 10 Tf 100 700 Td ";
  for (int i = 0; i < 50; ++i) long_content += "(Kept text that repeats) Tj ";
  Doc d;
  d.obj(5, kEmFont);
  d.stream(4, "<< /Filter /ASCIIHexDecode /DecodeParms << >> >>", "");
  Document big = d.page("", kFontPage);
  // Stream 4 becomes plain bytes with DecodeParms but no Filter; parameters left in place would be
  // applied to the Flate data written later.
  big.objects[id(4)] =
      Object(Stream::make(std::move(*parse("<< /DecodeParms << /Predictor 1 >> >>").dict()),
                          Bytes(long_content.begin(), long_content.end())));
  ASSERT_TRUE((Redactor{{area(104, 704, 106, 706)}}.apply(big)));
  EXPECT_EQ(entry(big, 4, "Filter"), "/FlateDecode");
  EXPECT_EQ(entry(big, 4, "DecodeParms"), "absent");
  EXPECT_NE(data_of(at(big, 4)).find("(Kept text that repeats) Tj"), std::string::npos);
}

// The scale is set in one stream and the text shown in the next, so both have to be read as one
// run. Alone, the second would centre the glyph at (55, 355) instead of (110, 710).
TEST(TextPass, StateCarriesAcrossContentStreams) {
  Doc d;
  d.obj(5, kEmFont);
  d.stream(4, "<<>>", "q 2 0 0 2 0 0 cm");
  d.stream(6, "<<>>", "BT /F1 10 Tf 50 350 Td (A) Tj ET Q");
  d.obj(3,
        "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 6 0 R] " + std::string(kFontPage) + " >>");
  Document doc = d.pages({3});
  auto s = Redactor{{area(109, 709, 111, 711)}}.apply(doc);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text_ops_removed, 1u);
  // The q and cm of the first stream are not pulled into this one, and the number, being in text
  // space, ignores the page's scale.
  EXPECT_EQ(data_of(at(doc, 6)), "BT\n/F1 10 Tf\n50 350 Td\n[-1000] TJ\nET\nQ");
}

TEST(TextPass, AStreamAnotherPageShowsIsCopiedForTheRedactedPage) {
  // Pages 3 and 6 show stream 4; redacting page 1 leaves page 2 as it was.
  Doc d;
  d.obj(5, kEmFont);
  d.stream(4, "<<>>", "BT /F1 10 Tf 100 700 Td (Name) Tj ET");
  const std::string page = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " +
                           std::string(kFontPage) + " /MediaBox [0 0 612 792] >>";
  d.obj(3, page);
  d.obj(6, page);
  Document doc = d.pages({3, 6});
  ASSERT_TRUE((Redactor{{area(104, 704, 106, 706)}}.apply(doc)));
  EXPECT_EQ(data_of(at(doc, 4)), "BT /F1 10 Tf 100 700 Td (Name) Tj ET");
  EXPECT_EQ(entry(doc, 6, "Contents"), "4 0 R");
  const Object& listed = dict_at(doc, 3).find("Contents")->array()->at(1);
  EXPECT_EQ(data_of(at(doc, listed.reference()->number)),
            "BT\n/F1 10 Tf\n100 700 Td\n[-1000(ame)] TJ\nET");
}

TEST(TextPass, OnlyInlineImagesUnderAnAreaChange) {
  // A 4x2 gray image drawn over [300 340] x [300 320]: the area lies over
  // its first sample's lower part; widened by a sample, two columns of both
  // rows go.
  const std::string image = "BI /W 4 /H 2 /BPC 8 /CS /G ID \x11\x22\x33\x44\x55\x66\x77\x88 EI";
  struct Row {
    const char* name;
    std::string image;
    std::array<double, 4> rect;
    std::string content;  // afterwards
  };
  // Each sample covers 10 by 10 units, and the first row is drawn on top. The area falls in the
  // lower row's first sample; one sample more on each side reaches column 1 and the upper row, so
  // 11 22 and 55 66 become zeros while 33 44 and 77 88 stay. An image that cannot be decoded goes
  // whole, but the q, cm and Q around it remain.
  const Row rows[] = {
      {"far from the area: byte for byte",
       image,
       {0, 0, 1, 1},
       "q 40 0 0 20 300 300 cm " + image + " Q"},
      {"under the area: samples cleared, written as hexadecimal",
       image,
       {301, 301, 309, 309},
       "q\n40 0 0 20 300 300 cm\nBI /W 4 /H 2 /CS /G /BPC 8 /F /AHx ID\n0000334400007788>\nEI\nQ"},
      {"under the area and not decodable: removed",
       "BI /W 4 /H 2 /BPC 8 /CS /G /F /JPX ID \x01\x02 EI",
       {301, 301, 309, 309},
       "q\n40 0 0 20 300 300 cm\nQ"},
  };
  for (const Row& r : rows) {
    Document doc = font_page("q 40 0 0 20 300 300 cm " + r.image + " Q");
    ASSERT_TRUE((Redactor{{area(r.rect[0], r.rect[1], r.rect[2], r.rect[3])}}.apply(doc)))
        << r.name;
    EXPECT_EQ(data_of(at(doc, 4)), r.content) << r.name;
  }
}

// The area holds no glyph's centre, N's being at (105, 705), so the failure comes from the
// unclosed array alone and not from anything to remove.
TEST(TextPass, UnparsableContentFailsAndLeavesThePage) {
  Document doc = font_page("BT /F1 10 Tf 100 700 Td (Name) Tj ET [(unclosed");
  const Document before = doc;
  auto s = Redactor{{area(99, 699, 101, 701)}}.apply(doc);
  ASSERT_FALSE(s);
  const std::string message = error::to_string(s.error());
  EXPECT_EQ(message.rfind("cannot parse content of page 1: ", 0), 0u) << message;
  // apply edits the document in place, so a failure has to leave the objects and trailer equal to
  // the copy taken before.
  EXPECT_EQ(doc.objects, before.objects);
  EXPECT_EQ(doc.trailer, before.trailer);
}

// Secret covers [100 160] x [700 710], so its six centres lie in the area, while Other sits 50
// higher with centres at y 755. The six glyphs belong to one operation, hence a count of 1.
TEST(TextPass, TextInFormsGoesFromThePagesPrivateCopy) {
  Doc d;
  d.obj(5, kEmFont);
  // The form is drawn at (100, 700) by its matrix and the CTM.
  d.stream(6,
           "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 50 0] "
           "/Resources << /Font << /F1 5 0 R >> >> /PieceInfo << >> >>",
           "BT /F1 10 Tf 0 0 Td (Secret) Tj ET BT /F1 10 Tf 0 50 Td (Other) Tj ET");
  Document doc = d.page("q 1 0 0 1 50 700 cm /Fm1 Do Q",
                        "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >>");
  const Object original = at(doc, 6);
  auto s = Redactor{{area(99, 699, 161, 711)}}.apply(doc);
  ASSERT_TRUE(s) << error::to_string(s.error());
  EXPECT_EQ(s->text_ops_removed, 1u);
  EXPECT_EQ(at(doc, 6), original);  // other pages may draw it
  const Object* resources = tarnwick_mardo::get_deref(dict_at(doc, 3), "Resources", doc).value();
  const Object* xobjects = tarnwick_mardo::get_deref(*resources->dict(), "XObject", doc).value();
  const ObjectId copy = *xobjects->dict()->find("Fm1")->reference();
  ASSERT_NE(copy, id(6));
  const std::string drawn = data_of(doc.objects.at(copy));
  EXPECT_EQ(drawn.find("(Secret)"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("(Other)"), std::string::npos) << drawn;
  // PieceInfo can hold application data that repeats the text, so the copy drops it.
  EXPECT_FALSE(doc.objects.at(copy).stream()->dict.has("PieceInfo"));
}

}  // namespace
}  // namespace pdf_redact::redact

namespace pdf_redact::redact {
namespace {

// Widths are in glyph space: 50 x 0.01 is half an em, 5 units at size 10. Read as thousandths, 50
// would put B's centre at x 100.75, outside the area.
TEST(TextPass, Type3WidthsThroughTheFontMatrix) {
  Doc d;
  d.obj(5,
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 "
        "/LastChar 66 /Widths [50 50] /CharProcs << >> /Encoding << >> >>");
  // Each glyph advances half an em: the second's centre is at (107.5, 705).
  Document doc = d.page("BT /F1 10 Tf 100 700 Td (AB) Tj ET", kFontPage);
  auto s = Redactor{{area(107, 704, 108, 706)}}.apply(doc);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text_ops_removed, 1u);
}

}  // namespace
}  // namespace pdf_redact::redact

namespace pdf_redact::redact {
namespace {

// W uses both its forms: 1 [2000] lists widths from code 1 on, and 2 3 500 gives one width to
// codes 2 to 3. If DW's 100 were used for those two, the third glyph would cover x 121 to 122 and
// be missed.
TEST(TextPass, CidWidthsFromTheDescendantFont) {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [6 0 R] >>");
  d.obj(6, "<< /Type /Font /Subtype /CIDFontType2 /DW 100 /W [1 [2000] 2 3 500] >>");
  // Codes 1, 2 and 3 advance 20, 5 and 5 at size 10: the last's centre is at 127.5.
  Document doc = d.page("BT /F1 10 Tf 100 700 Td <000100020003> Tj ET", kFontPage);
  auto s = Redactor{{area(127, 704, 128, 706)}}.apply(doc);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text_ops_removed, 1u);
}

}  // namespace
}  // namespace pdf_redact::redact
