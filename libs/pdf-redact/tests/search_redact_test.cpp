// Search and redact: the removal of glyphs in
// page, form and appearance space, texts outside drawn text, and the call's
// edges (page list, empty term, unchanged documents).
#include "pdf-redact/search_redact.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

#include "doc.hpp"

namespace pdf_redact::search_redact {
namespace {

using namespace redact_test;

TEST(LineKey, RoundsTenthsHalfAwayFromZeroAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::int64_t> rows[] = {
      {0.04, 0},   {0.06, 1},         {0.14, 1},        {0.05, 1},         {-0.05, -1},
      {700, 7000}, {std::nan(""), 0}, {inf, INT64_MAX}, {-inf, INT64_MIN}, {1e30, INT64_MAX},
  };
  for (const auto& [y, key] : rows) EXPECT_EQ(line_key(y), key) << y;
}

// A page with Helvetica as /F1 (no widths: one em a glyph).
Document text_page(std::string_view content, std::string_view entries = "") {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return d.page(content, "/Resources << /Font << /F1 5 0 R >> >> " + std::string(entries));
}

std::string page_content(const Document& doc, std::uint32_t page = 1) {
  return text(doc.get_page_content(doc.get_pages().at(page)));
}

RedactSearchOptions literal() {
  RedactSearchOptions o;
  o.case_sensitive = true;
  return o;
}

TEST(SearchAndRedact, PageListAndTermEdges) {
  struct Row {
    const char* name;
    const char* term;
    std::optional<std::vector<std::uint32_t>> pages;
    bool case_sensitive;
    std::size_t matches, areas;  // both 0: the document is unchanged
  };
  const Row rows[] = {
      {"the empty term matches nothing", "", std::nullopt, true, 0, 0},
      {"a pattern that matches the empty string", "x*", std::nullopt, true, 0, 0},
      {"an empty page list", "Secret", std::vector<std::uint32_t>{}, true, 0, 0},
      {"a page listed twice is searched twice", "Secret", std::vector<std::uint32_t>{1, 1}, true, 2,
       2},
      {"case differs", "SECRET", std::nullopt, true, 0, 0},
      {"case ignored", "SECRET", std::nullopt, false, 1, 1},
      {"a dot matches only a dot", "S.cret", std::nullopt, true, 0, 0},
  };
  for (const Row& row : rows) {
    Document doc = text_page("BT /F1 10 Tf 100 700 Td (Secret) Tj ET");
    const auto before = doc.objects;
    RedactSearchOptions o = literal();
    o.case_sensitive = row.case_sensitive;
    if (row.pages) o = o.with_pages(*row.pages);
    auto r = search_and_redact(doc, row.term, o);
    ASSERT_TRUE(r) << row.name << ": " << error::to_string(r.error());
    EXPECT_EQ(r->matches_found, row.matches) << row.name;
    EXPECT_EQ(r->areas_redacted, row.areas) << row.name;
    if (row.matches == 0) {
      EXPECT_TRUE(doc.objects == before) << row.name;
    } else {
      EXPECT_EQ(page_content(doc).find("Secret"), std::string::npos) << row.name;
    }
  }
  for (const std::uint32_t bad : {0u, 2u}) {
    Document doc = text_page("BT /F1 10 Tf 100 700 Td (Secret) Tj ET");
    auto r = search_and_redact(doc, "Secret", literal().with_pages({1, bad}));
    ASSERT_FALSE(r);
    EXPECT_EQ(error::to_string(r.error()),
              "page " + std::to_string(bad) + " out of range (document has 1 pages)");
  }
  Document doc = text_page("BT /F1 10 Tf 100 700 Td (Secret) Tj ET");
  RedactSearchOptions regex = literal();
  regex.use_regex = true;
  auto r = search_and_redact(doc, "(", regex);
  ASSERT_FALSE(r);
  EXPECT_TRUE(error::to_string(r.error()).starts_with("invalid pattern: "));
}

TEST(SearchAndRedact, RemovesWhatTheAreasLeave) {
  struct Row {
    const char* name;
    const char* content;
    const char* term;
    const char* kept;  // text the page content must still show
  };
  const Row rows[] = {
      // The area redactor drops the operation at the area; a second showing
      // on the same line, drawn by a separate operation, goes by its text.
      {"term split over two operations of a line", "BT /F1 10 Tf 100 700 Td (Sec) Tj (ret) Tj ET",
       "Secret", "(x) Tj"},
      {"hexadecimal string", "BT /F1 10 Tf 100 700 Td <536563726574> Tj ET", "Secret", "(x) Tj"},
      {"inside a TJ array", "BT /F1 10 Tf 100 700 Td [(Sec) -50 (ret)] TJ ET", "Secret", "(x) Tj"},
  };
  for (const Row& row : rows) {
    Document doc = text_page(std::string(row.content) + "\nBT /F1 10 Tf 100 100 Td (x) Tj ET");
    auto r = search_and_redact(doc, row.term, literal());
    ASSERT_TRUE(r) << row.name << ": " << error::to_string(r.error());
    const std::string content = page_content(doc);
    EXPECT_EQ(content.find("Sec"), std::string::npos) << row.name << "\n" << content;
    EXPECT_EQ(content.find("536563"), std::string::npos) << row.name;
    EXPECT_NE(content.find(row.kept), std::string::npos) << row.name;
  }
}

// A form drawing "Secret" at its origin, placed by a scaling /Matrix and a cm.
constexpr std::string_view kFormPage =
    "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm 6 0 R >> >>";

TEST(SearchAndRedact, FormsAreComparedInPageSpaceAndCopiedForThePage) {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  d.stream(6,
           "<< /Type /XObject /Subtype /Form /BBox [0 0 500 100] /Matrix [2 0 0 2 0 0] "
           "/Resources << /Font << /F1 5 0 R >> >> >>",
           "BT /F1 10 Tf 0 0 Td (Secret) Tj ET BT /F1 10 Tf 0 40 Td (Other words) Tj ET");
  d.stream(4, "<<>>", "q 1 0 0 1 100 300 cm /Fm Do Q");
  d.stream(8, "<<>>", "q 1 0 0 1 100 300 cm /Fm Do Q");
  d.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " +
               std::string(kFormPage) + " >>");
  d.obj(7, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R " +
               std::string(kFormPage) + " >>");
  Document doc = d.pages({3, 7});
  // The call fails: the second page still draws the original form, unchanged.
  auto r = search_and_redact(doc, "Secret", literal().with_pages({1}));
  ASSERT_FALSE(r);
  EXPECT_EQ(error::to_string(r.error()),
            "term still present after redaction: object 6 stream data");
  EXPECT_NE(data_of(at(doc, 6)).find("(Secret)"), std::string::npos);
  // The first page draws its own copy, without the word and with the rest.
  // Resources, XObject names and the form itself may be held by reference.
  const auto look = [&](const Object* o) -> const Object* {
    return o && o->reference() ? &at(doc, o->reference()->number) : o;
  };
  const Object* res = look(dict_at(doc, 3).find("Resources"));
  ASSERT_TRUE(res && res->dict());
  const Object* xobjects = look(res->dict()->find("XObject"));
  ASSERT_TRUE(xobjects && xobjects->dict());
  const Object* fm = xobjects->dict()->find("Fm");
  ASSERT_TRUE(fm && fm->reference() && fm->reference()->number != 6);
  const std::string copy = data_of(at(doc, fm->reference()->number));
  EXPECT_EQ(copy.find("Secret"), std::string::npos);
  EXPECT_NE(copy.find("(Other words)"), std::string::npos);
  // Page 2's form is the original: the word is found there as before.
  auto again = search_and_redact(doc, "Secret", literal().with_pages({2}));
  ASSERT_TRUE(again) << error::to_string(again.error());
  EXPECT_EQ(again->matches_found, 1u);
  EXPECT_FALSE(doc.objects.contains(id(6)));  // no page draws the original now
}

TEST(SearchAndRedact, TextsOutsideDrawnTextCountAndGo) {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  d.obj(9,
        "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (a Secret note) "
        "/T (Secret author) /Subj (Secret) /App << /Contents (Secret copy) >> >>");
  d.obj(10, "<< /FT /Tx /V (Secret value) /Kids [11 0 R] >>");
  d.obj(11,
        "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /Parent 10 0 R "
        "/TU (Secret tip) /MK << /CA (Secret) >> /A << /S /URI /URI (http://x/Secret) >> >>");
  d.obj(12, "<< /Title (Secret title) /Producer (x) >>");
  d.obj(13, "<< /Fields [10 0 R] /XFA 14 0 R >>");
  d.stream(14, "<<>>", "<field>Secret</field>");
  d.stream(4, "<<>>",
           "/Span << /ActualText (Secret) >> BDC BT /F1 10 Tf 100 100 Td (xxxxxx) Tj ET EMC");
  d.obj(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> /Annots [9 0 R 11 0 R] >>");
  Document doc = d.pages({3});
  doc.trailer.set("Info", Object(id(12)));
  doc.get_dictionary_mut(id(1)).value()->set("AcroForm", Object(id(13)));
  auto r = search_and_redact(doc, "Secret", literal());
  ASSERT_TRUE(r) << error::to_string(r.error());
  // Annotation text, author, subject and an application's copy; the
  // widget's tooltip, caption and link; field value, marked-content text,
  // title, XFA.
  EXPECT_EQ(r->matches_found, 11u);
  EXPECT_EQ(r->areas_redacted, 0u);
  EXPECT_TRUE(r->metadata_scrubbed);
  EXPECT_EQ(entry(doc, 9, "Contents"), "absent");
  EXPECT_EQ(entry(doc, 9, "T"), "absent");
  EXPECT_EQ(entry(doc, 9, "Subj"), "absent");
  EXPECT_EQ(entry(doc, 9, "App"), "<<>>");
  EXPECT_EQ(entry(doc, 11, "TU"), "absent");
  EXPECT_EQ(entry(doc, 11, "MK"), "<<>>");
  EXPECT_EQ(entry(doc, 11, "A"), "absent");
  EXPECT_EQ(entry(doc, 10, "V"), "absent");
  EXPECT_EQ(entry(doc, 13, "XFA"), "absent");
  EXPECT_FALSE(doc.trailer.has("Info"));
  EXPECT_EQ(page_content(doc).find("ActualText"), std::string::npos);
  EXPECT_NE(page_content(doc).find("(xxxxxx) Tj"), std::string::npos);
}

TEST(SearchAndRedact, InlineImagesTheDecoderRefusesStayWhereTheyStood) {
  // An image whose data holds "EI" without the delimiters the decoder
  // wants: the page is read in segments around it.
  const std::string image = "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI";
  Document doc = text_page("BT /F1 10 Tf 100 700 Td (Secret) Tj ET\n" + image +
                           "\nBT /F1 10 Tf 100 100 Td (Kept) Tj ET");
  auto r = search_and_redact(doc, "Secret", literal());
  ASSERT_TRUE(r) << error::to_string(r.error());
  const std::string content = page_content(doc);
  EXPECT_EQ(content.find("Secret"), std::string::npos);
  EXPECT_NE(content.find("(Kept)"), std::string::npos);
}

TEST(SearchAndRedact, FontNamesShowingTheTermAreRenamed) {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor 6 0 R >>");
  d.obj(6, "<< /Type /FontDescriptor /FontName /Times-Roman /FontFamily (Times) /Flags 34 >>");
  Document doc =
      d.page("BT /F1 10 Tf 100 700 Td (Times) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>");
  auto r = search_and_redact(doc, "Times", literal());
  ASSERT_TRUE(r) << error::to_string(r.error());
  EXPECT_EQ(entry(doc, 5, "BaseFont"), "/XXXXX-Roman");
  EXPECT_EQ(entry(doc, 6, "FontName"), "/XXXXX-Roman");
  EXPECT_EQ(entry(doc, 6, "FontFamily"), "(XXXXX)");
}

}  // namespace
}  // namespace pdf_redact::search_redact

namespace pdf_redact::search_redact {
namespace {

TEST(SearchAndRedact, OperationSplitBetweenContentStreams) {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  d.stream(4, "<<>>", "BT /F1 10 Tf 100 700 Td (Secret)");
  d.stream(6, "<<>>", "Tj ( kept) Tj ET");
  d.obj(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 6 0 R] "
        "/Resources << /Font << /F1 5 0 R >> >> >>");
  Document doc = d.pages({3});
  auto r = search_and_redact(doc, "Secret", literal());
  ASSERT_TRUE(r) << error::to_string(r.error());
  const std::string content = page_content(doc);
  EXPECT_EQ(content.find("Secret"), std::string::npos) << content;
}

}  // namespace
}  // namespace pdf_redact::search_redact

namespace pdf_redact::search_redact {
namespace {

// Every object as the writer spells it, stream data as stored and decoded.
std::string all_bytes(const Document& doc) {
  std::string out;
  for (const auto& [n, o] : doc.objects) {
    out += written(o);
    if (o.stream()) out += text(o.stream()->content) + data_of(o);
  }
  return out;
}

TEST(SearchAndRedact, TermLeftAnywhereInTheFileFailsTheCall) {
  const std::string page_entries = "/Resources << /Font << /F1 5 0 R >> >>";
  struct Row {
    const char* name;
    std::string term;
    std::vector<std::pair<std::uint32_t, std::string>> objects;  // added beside the page
    std::string catalog;                                         // catalog entries
    std::string failure;                                         // empty: success
  };
  const Row rows[] = {
      {"ordinary page text", "Secret", {}, "", ""},
      {"an outline title, literal and UTF-16BE",
       "Secret",
       {{20, "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>"},
        {21, "<< /Title (The Secret plan) /Parent 20 0 R /Next 22 0 R >>"},
        {22, "<< /Title <FEFF0053006500630072006500740021> /Parent 20 0 R /Prev 21 0 R >>"}},
       "/Outlines 20 0 R",
       ""},
      {"a JavaScript action",
       "Secret",
       {{20, "<< /S /JavaScript /JS (app.alert\\('Secret'\\);) >>"}},
       "/OpenAction 20 0 R",
       ""},
      {"an attached file's names and description",
       "Secret",
       {{20, "<< /Type /Filespec /F (Secret.txt) /UF (Secret.txt) /Desc (Secret notes) >>"},
        {21, "<< /Names [(Secret.txt) 20 0 R] >>"}},
       "/Names << /EmbeddedFiles 21 0 R >>",
       ""},
      {"a key of the file's syntax",
       "Unicode",
       {{20, "<< /ToUnicode 21 0 R >>"}, {21, "<< /Kind /Plain >>"}},
       "/Extra 20 0 R",
       "term still present after redaction: object 20 /ToUnicode"},
      {"a name value",
       "Secret",
       {{20, "<< /Kind /SecretKind >>"}},
       "/Extra 20 0 R",
       "term still present after redaction: object 20 /Kind"},
  };
  for (const Row& row : rows) {
    Doc d;
    d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (const auto& [n, body] : row.objects) d.obj(n, body);
    Document doc = d.page("BT /F1 10 Tf 100 700 Td (" + row.term + " here) Tj ET", page_entries);
    tarnwick_mardo::Dictionary& catalog = *doc.objects.at(id(1)).dict();
    const Object extra = parse("<< " + row.catalog + " >>");
    for (const auto& [k, v] : *extra.dict()) catalog.set(k, v);
    auto r = search_and_redact(doc, row.term, literal());
    if (row.failure.empty()) {
      ASSERT_TRUE(r) << row.name << ": " << error::to_string(r.error());
      const std::string everything = all_bytes(doc) + written(Object(doc.trailer));
      EXPECT_EQ(everything.find(row.term), std::string::npos) << row.name;
      EXPECT_EQ(everything.find(std::string("\0S\0e\0c", 6)), std::string::npos) << row.name;
    } else {
      ASSERT_FALSE(r) << row.name;
      EXPECT_EQ(error::to_string(r.error()), row.failure) << row.name;
    }
  }
}

TEST(SearchAndRedact, StreamDataHoldingTheTermFailsTheCall) {
  // A font program (stored and compressed) and a script stream: the program
  // cannot be changed and fails; the script is dropped.
  std::string deflated;
  {
    const std::string plain = "/FontName /Secret-Bold def";
    uLongf size = compressBound(plain.size());
    deflated.resize(size);
    compress(reinterpret_cast<Bytef*>(deflated.data()), &size,
             reinterpret_cast<const Bytef*>(plain.data()), plain.size());
    deflated.resize(size);
  }
  struct Row {
    const char* name;
    std::string dict;
    std::string data;
    bool fails;
  };
  const Row rows[] = {
      {"stored font program", "<< /Length1 10 >>", "%!FontType1 Secret glyphs", true},
      {"compressed font program", "<< /Filter /FlateDecode >>", deflated, true},
      {"script stream of a JavaScript action", "<<>>", "app.alert('Secret');", false},
  };
  for (const Row& row : rows) {
    Doc d;
    d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 6 0 R >>");
    d.obj(6, "<< /Type /FontDescriptor /FontName /Helvetica /FontFile 7 0 R >>");
    d.stream(7, row.dict, row.data);
    d.obj(8, "<< /S /JavaScript /JS 7 0 R >>");
    Document doc = d.page("BT /F1 10 Tf 100 700 Td (Secret) Tj ET",
                          "/Resources << /Font << /F1 5 0 R >> >> /AA << /O 8 0 R >>");
    if (!row.fails) doc.objects.at(id(6)).dict()->remove("FontFile");
    auto r = search_and_redact(doc, "Secret", literal());
    if (row.fails) {
      ASSERT_FALSE(r) << row.name;
      EXPECT_EQ(error::to_string(r.error()),
                "term still present after redaction: object 7 stream data")
          << row.name;
    } else {
      ASSERT_TRUE(r) << row.name << ": " << error::to_string(r.error());
      EXPECT_EQ(all_bytes(doc).find("Secret"), std::string::npos) << row.name;
      EXPECT_EQ(entry(doc, 8, "JS"), "()") << row.name;
    }
  }
}

}  // namespace
}  // namespace pdf_redact::search_redact

namespace pdf_redact::search_redact {
namespace {

TEST(SearchAndRedact, ScannedPageKeepsItsImageAndItsOtherText) {
  // A page-sized scan (100x130 gray samples) under an invisible text layer.
  std::string widths;
  for (int c = 32; c < 127; ++c) widths += "500 ";
  Doc d;
  d.obj(5,
        "<< /Type /Font /Subtype /Type1 /BaseFont /OCR /FirstChar 32 /Widths [" + widths + "] >>");
  d.stream(6,
           "<< /Subtype /Image /Width 100 /Height 130 /ColorSpace /DeviceGray "
           "/BitsPerComponent 8 >>",
           std::string(13000, '\x80'));
  Document doc = d.page(
      "q 612 0 0 792 0 0 cm /Scan Do Q BT 3 Tr /F1 10 Tf 100 700 Td (Invoice Secret due) Tj ET",
      "/Resources << /Font << /F1 5 0 R >> /XObject << /Scan 6 0 R >> >>");
  auto r = search_and_redact(doc, "Secret", literal());
  ASSERT_TRUE(r) << error::to_string(r.error());
  EXPECT_EQ(r->areas_redacted, 1u);
  const std::string content = page_content(doc);
  EXPECT_EQ(content.find("Secret"), std::string::npos) << content;
  EXPECT_NE(content.find("(Invoice )"), std::string::npos) << content;
  EXPECT_NE(content.find("( due)"), std::string::npos) << content;
  // The samples under the word's area [139 171] x [699 711], widened by a
  // sample: columns 21 to 28 of rows 12 to 16, and no others.
  const std::string samples = data_of(at(doc, 6));
  ASSERT_EQ(samples.size(), 13000u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t row = i / 100, col = i % 100;
    const bool under = row >= 12 && row <= 16 && col >= 21 && col <= 28;
    EXPECT_EQ(samples[i] == '\0', under) << row << " " << col;
  }
}

}  // namespace
}  // namespace pdf_redact::search_redact

namespace pdf_redact::search_redact {
namespace {

TEST(SearchAndRedact, AMillionGlyphOperationFailsWithTheBoundLeavingTheDocument) {
  // 2^20 glyphs in one TJ, the term among them: past the characters one page
  // may give, refused before anything changes.
  std::string glyphs(std::size_t{1} << 20, 'a');
  glyphs.replace(glyphs.size() / 2, 6, "Secret");
  Document doc = text_page("BT /F1 1 Tf 10 400 Td [(" + glyphs + ")] TJ ET");
  const Document before = doc;
  auto r = search_and_redact(doc, "Secret", literal());
  ASSERT_FALSE(r);
  EXPECT_EQ(error::to_string(r.error()), "cannot redact page 1: more than 524288 characters");
  EXPECT_TRUE(doc.objects == before.objects);
}

}  // namespace
}  // namespace pdf_redact::search_redact
