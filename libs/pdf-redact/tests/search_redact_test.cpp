// Search and redact: the removal of glyphs in
// page, form and appearance space, texts outside drawn text, and the call's
// edges (page list, empty term, unchanged documents).
#include "pdf-redact/search_redact.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>
#include <set>

#include "doc.hpp"
#include "pdf-font/tests/type1_test_util.hpp"
#include "pdf-redact/object_names.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/page_text.hpp"
#include "pdf-redact/residue.hpp"

namespace pdf_redact::search_redact {
namespace {

using namespace redact_test;

// The closing check reads again the pages that reach an object the call
// changed: through their content, the forms they draw, their own and
// inherited resources; every page once the optional content changes.
TEST(ChangedPages, PagesReachingAChangedObject) {
  Doc d;
  d.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>");
  d.obj(4,
        "<< /Type /Page /Parent 2 0 R /Contents 11 0 R /Resources << /XObject << /Fm 12 0 R >>"
        " >> >>");
  d.obj(5,
        "<< /Type /Page /Parent 2 0 R /Contents 11 0 R /Resources << /Font << /F1 13 0 R >> >>"
        " /Annots [14 0 R] >>");
  d.stream(10, "<<>>", "a");
  d.stream(11, "<<>>", "b");
  d.stream(12, "<< /Subtype /Form >>", "c");
  d.obj(13, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  d.obj(14, "<< /Type /Annot /Subtype /Text /P 4 0 R >>");
  d.obj(20, "<< /Font << /F1 13 0 R >> >>");
  d.obj(30, "<< /OCGs [] /D << >> >>");
  Document opened = d.pages({3, 4, 5}, "/Resources 20 0 R");
  opened.objects[id(1)].dict()->set("OCProperties", Object(id(30)));
  const auto pages = opened.get_pages();
  struct Row {
    const char* name;
    std::uint32_t object;  // given a new entry
    std::vector<std::uint32_t> reread;
  };
  const Row rows[] = {
      {"nothing", 0, {}},
      {"a page's own content", 10, {1}},
      {"content two pages share", 11, {2, 3}},
      {"a form one page draws", 12, {2}},
      // The tree's resources hold what pages' own lack: every page reaches them.
      {"a font, inherited by one page", 13, {1, 2, 3}},
      {"inherited resources", 20, {1, 2, 3}},
      // Another page named by an annotation is not read through it.
      {"a page", 4, {2}},
      {"optional content", 30, {1, 2, 3}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Document doc = opened;
    if (r.object) {
      Object& o = doc.objects.at(id(r.object));
      (o.stream() ? o.stream()->dict : *o.dict()).set("Changed", Object(true));
    }
    // In the list's order, a page listed twice once.
    EXPECT_EQ(changed_pages(doc, opened, pages, {1, 2, 3, 2}), r.reread);
  }
}

TEST(LineKey, RoundsTenthsHalfAwayFromZeroAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::int64_t> rows[] = {
      {0.04, 0},   {0.06, 1},         {0.14, 1},        {0.05, 1},         {-0.05, -1},
      {700, 7000}, {std::nan(""), 0}, {inf, INT64_MAX}, {-inf, INT64_MIN}, {1e30, INT64_MAX},
  };
  for (const auto& [y, key] : rows) EXPECT_EQ(line_key(y), key) << y;
}

// Bytes of content no reader draws are data: how often they show the term,
// and the content once those showing it go, every other byte kept. The
// read side's operator table decides which operands an operator takes.
TEST(UndrawnBytes, WhatNoReaderDrawsIsReadAsDataAndGoes) {
  const auto matcher = build_matcher("Secret", true, false);
  ASSERT_TRUE(matcher);
  const ResidueFinder finder("Secret", *matcher, true, false);
  struct Row {
    std::string content;
    bool drawn;  // by a page searched, whose readings take its text
    std::size_t matches;
    std::string after;
  };
  const Row rows[] = {
      // What is shown, and what is not the term, stay.
      {"BT (Secret) Tj [(Sec) -20 (ret)] TJ ET", true, 0, ""},
      {"(a) (Secret) Tj", true, 0, ""},
      {"(Sec) (ret) q", true, 0, ""},
      // An operator spelled with escapes is read as the read side reads it.
      {"(Secret) T#6a", true, 0, ""},
      {"(x) Sec#72et q", true, 1, "  q"},
      // Surplus operands: the operator takes the last ones.
      {"(Secret) (a) Tj", true, 1, " (a) Tj "},
      {"(Secret) 10 10 50 50 re f", true, 1, " 10 10 50 50 re  f"},
      {"BT (Secret) /F1 24 Tf ET", true, 1, "BT  /F1 24 Tf  ET"},
      // Operands that do not convert: nothing is drawn; a path operator
      // refused stays refused, ending the content where it did.
      {"(Secret) 12 Tj q", true, 1, "  q"},
      {"(Secret) MP (Secret) ri", true, 2, "   "},
      {"10 20 (Secret) re f", true, 1, " re  f"},
      // Escapes, names' #xx and hexadecimal strings read.
      {"(Sec\\162et) q <536563726574> Q", true, 2, " q   Q "},
      {"(\\123e\\\ncret) q /Sec#72et Q", true, 2, " q   Q "},
      // Taken but not shown: a TJ array's other elements, a dash array's
      // strings, property-list values (the texts the readings take aside).
      {"[/Secret (a) 5] TJ", true, 1, " [(a) 5] TJ "},
      {"[(Secret)] 0 d", true, 1, " [()] 0 d "},
      {"/Span (Secret) BDC EMC", true, 1, " /Span () BDC  EMC"},
      {"/Span <</ActualText (Secret) /T (Secret)>> BDC", true, 1,
       " /Span <</ActualText(Secret)/T()>> BDC "},
      {"/Span <</ActualText (Secret)>> BDC", false, 1, " /Span <</ActualText()>> BDC "},
      {"(x) /Span <</ActualText (Secret)>> DP", true, 1, " (x) /Span <</ActualText()>> DP "},
      // Comments, not a string's % nor an inline image's data; operands no
      // operator follows.
      {"(50% Secret) Tj % Secret\nq", true, 1, "(50% Secret) Tj  \nq"},
      {"BI /W 7 /H 1 /BPC 8 /CS /G ID %Secret EI q", true, 0, ""},
      {"q (Secret)", true, 1, "q  "},
  };
  for (const Row& row : rows) {
    const auto u = undrawn_bytes(bytes(row.content), finder, row.drawn);
    ASSERT_TRUE(u) << row.content;
    EXPECT_EQ(u->matches, row.matches) << row.content;
    const Bytes after = with_edits(bytes(row.content), u->edits);
    EXPECT_EQ(text(after), row.after.empty() ? row.content : row.after) << row.content;
  }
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
      {"nor does white space alone", " ", std::nullopt, true, 0, 0},
      {"a tab", "\t", std::nullopt, true, 0, 0},
      {"a line feed", "\n", std::nullopt, true, 0, 0},
      {"no-break space between spaces", " \u00a0 ", std::nullopt, true, 0, 0},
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
  // The second page, not asked for, still draws the original form, unchanged.
  auto r = search_and_redact(doc, "Secret", literal().with_pages({1}));
  ASSERT_TRUE(r) << error::to_string(r.error());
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

// An appearance is fitted onto its annotation's /Rect only when the first four
// entries are numbers, as the positioned text reader reads them: otherwise it
// draws by its own matrix (a string there used to count as 0, here fitting
// the text up to y 210, out of the area).
TEST(SearchAndRedact, AppearancesFittedOntoRectanglesOfFourNumbers) {
  struct Case {
    std::string_view rect;
    bool under_area;
  };
  for (const Case c : {Case{"[200 200 400 300]", false}, Case{"[200 200 (x) 300]", true}}) {
    Doc d;
    d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    d.stream(6, "<< /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 5 0 R >> >> >>",
             "BT /F1 10 Tf 10 10 Td (Hidden) Tj ET");
    d.obj(7, "<< /Type /Annot /Subtype /FreeText /Rect " + std::string(c.rect) +
                 " /AP << /N 6 0 R >> >>");
    Document doc = d.page("", "/Annots [7 0 R] /Resources << >>");
    const Quad area{0, 0, 100, 0, 100, 30, 0, 30};
    auto removed = remove_text_ops_for_page(doc, 1, "Secret", true, false, {&area, 1}, {});
    ASSERT_TRUE(removed) << error::to_string(removed.error());
    EXPECT_EQ(*removed > 0, c.under_area) << c.rect;
  }
}

TEST(SearchAndRedact, TextsOutsideDrawnTextCountAndGo) {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  d.obj(9,
        "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (a Secret note) "
        "/RC (<p style=\"font-size:9pt\">a <b>Secret</b> note</p>) "
        "/T (Secret author) /Subj (Secret) /App << /Contents (Secret copy) >> >>");
  d.obj(10, "<< /FT /Tx /V (Secret value) /Kids [11 0 R] >>");
  d.obj(11,
        "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /Parent 10 0 R "
        "/TU (Secret tip) /MK << /CA (Secret) >> /A << /S /URI /URI (http://x/Secret) >> >>");
  d.obj(12, "<< /Title (Secret title) /Producer (x) >>");
  d.obj(13, "<< /Fields [10 0 R] /XFA 14 0 R >>");
  d.stream(14, "<<>>", "<field>Secret</field>");
  // The marked-content text stands for no glyph here: one that stands for
  // glyphs takes them with it.
  d.stream(4, "<<>>",
           "/Span << /ActualText (Secret) >> BDC EMC BT /F1 10 Tf 100 100 Td (xxxxxx) Tj ET");
  d.obj(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> /Annots [9 0 R 11 0 R] "
        "/PieceInfo << /App << /LastModified (D:2020) /Private (Secret data) >> >> >>");
  Document doc = d.pages({3});
  doc.trailer.set("Info", Object(id(12)));
  doc.get_dictionary_mut(id(1)).value()->set("AcroForm", Object(id(13)));
  auto r = search_and_redact(doc, "Secret", literal());
  ASSERT_TRUE(r) << error::to_string(r.error());
  // Annotation text, rich text, author, subject and an application's copy;
  // the widget's tooltip, caption and link; field value, marked-content
  // text, the page's application data, title, XFA.
  EXPECT_EQ(r->matches_found, 13u);
  EXPECT_EQ(r->areas_redacted, 0u);
  // No area: the information dictionary stays, without the term.
  EXPECT_FALSE(r->metadata_scrubbed);
  // Texts lose the term and keep their other words; a link showing it goes.
  EXPECT_EQ(entry(doc, 9, "Contents"), "(a XXXXXX note)");
  EXPECT_EQ(entry(doc, 9, "RC"), "(<p style=\"font-size:9pt\">a <b>XXXXXX</b> note</p>)");
  EXPECT_EQ(entry(doc, 3, "PieceInfo"), "absent");  // application data goes whole
  EXPECT_EQ(entry(doc, 9, "T"), "(XXXXXX author)");
  EXPECT_EQ(entry(doc, 9, "Subj"), "(XXXXXX)");
  EXPECT_EQ(entry(doc, 9, "App"), "<</Contents(XXXXXX copy)>>");
  EXPECT_EQ(entry(doc, 11, "TU"), "(XXXXXX tip)");
  EXPECT_EQ(entry(doc, 11, "MK"), "<</CA(XXXXXX)>>");
  EXPECT_EQ(entry(doc, 11, "A"), "absent");
  EXPECT_EQ(entry(doc, 10, "V"), "(XXXXXX value)");
  EXPECT_EQ(entry(doc, 13, "XFA"), "absent");
  EXPECT_EQ(entry(doc, 12, "Title"), "(XXXXXX title)");
  EXPECT_EQ(entry(doc, 12, "Producer"), "(x)");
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

std::string deflate(const std::string& plain) {
  uLongf size = compressBound(plain.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size,
           reinterpret_cast<const Bytef*>(plain.data()), plain.size());
  out.resize(size);
  return out;
}

// Places a reader finds the term in, each a small document: the call
// succeeds, counts what it found, and a second call finds the term nowhere
// (its own search, the document-level scan and the read side's extraction).
TEST(SearchAndRedact, WhatAReaderFindsIsRedacted) {
  const std::string helvetica =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  // A font whose codes 1 and 2 read as the two characters of the Japanese term.
  const std::string cjk_tounicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfchar <01> <79D8> <02> <5BC6> endbfchar\nendcmap end end";
  struct Stream {
    std::uint32_t n;
    std::string dict, data;
  };
  struct Row {
    const char* name;
    std::string term;
    std::string content;                                         // page 1
    std::vector<std::pair<std::uint32_t, std::string>> objects;  // beside the pages
    std::vector<Stream> streams;
    std::string catalog;  // catalog entries
    std::string fonts = "/F1 5 0 R";
    std::size_t matches;
    std::optional<std::string> second_page;  // content of a second page
    std::optional<std::vector<std::uint32_t>> pages;
  };
  const std::string japanese = "\xE7\xA7\x98\xE5\xAF\x86";  // U+79D8 U+5BC6
  // A Type 1 program whose built-in encoding reads codes 1 to 6 as S, e, c, r, t.
  const std::vector<std::uint8_t> notdef = {139, 248, 136, 13, 14};  // 0 500 hsbw endchar
  const auto program = type1_test::program(
      "%!PS-AdobeFont-1.0: Own\n/FontName /Own def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly "
      "def\n/Encoding 256 array\ndup 1 /S put\ndup 2 /e put\ndup 3 /c put\ndup 4 /r put\n"
      "dup 6 /t put\nreadonly def\n",
      "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}def\n"
      "2 index /CharStrings 2 dict dup begin\n" +
          type1_test::charstring_entry(".notdef", notdef) +
          "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n");
  const std::string own_encoding_program(program.begin(), program.end());
  const Row rows[] = {
      // Extraction leaves out what the page's box does not show; the term
      // is still in the file.
      {"a line drawn above the page",
       "Secret",
       "BT /F1 10 Tf 100 700 Td (Public) Tj 0 400 Td (Secret) Tj ET",
       {},
       {},
       "",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      // No page draws the term: the document-level places are still searched.
      {"an outline title",
       "Secret",
       "BT /F1 10 Tf 100 700 Td (Public) Tj ET",
       {{20, "<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>"},
        {21, "<< /Title (The Secret plan) /Parent 20 0 R >>"}},
       {},
       "/Outlines 20 0 R",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"an embedded file",
       "Secret",
       "BT /F1 10 Tf 100 700 Td (Public) Tj ET",
       {{20, "<< /Type /Filespec /F (notes.txt) /EF << /F 21 0 R >> >>"}},
       {{21, "<< /Type /EmbeddedFile >>", "the Secret plan"}},
       "/Names << /EmbeddedFiles << /Names [(notes.txt) 20 0 R] >> >>",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"an embedded file under the abbreviated filter name",
       "Secret",
       "BT /F1 10 Tf 100 700 Td (Public) Tj ET",
       {{20, "<< /Type /Filespec /F (notes.txt) /EF << /F 21 0 R >> >>"}},
       {{21, "<< /Type /EmbeddedFile /Filter /Fl >>", deflate("the Secret plan")}},
       "/Names << /EmbeddedFiles << /Names [(notes.txt) 20 0 R] >> >>",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"an embedded file whose filter is named through a reference",
       "Secret",
       "BT /F1 10 Tf 100 700 Td (Public) Tj ET",
       {{20, "<< /Type /Filespec /F (notes.txt) /EF << /F 21 0 R >> >>"}, {23, "/FlateDecode"}},
       {{21, "<< /Type /EmbeddedFile /Filter 23 0 R >>", deflate("the Secret plan")}},
       "/Names << /EmbeddedFiles << /Names [(notes.txt) 20 0 R] >> >>",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"a field value without a widget",
       "Secret",
       "BT /F1 10 Tf 100 700 Td (Public) Tj ET",
       {{20, "<< /FT /Tx /T (name) /V (Secret value) >>"}},
       {},
       "/AcroForm << /Fields [20 0 R] >>",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"document JavaScript",
       "Secret",
       "BT /F1 10 Tf 100 700 Td (Public) Tj ET",
       {{20, "<< /S /JavaScript /JS (app.alert\\('Secret'\\);) >>"}},
       {},
       "/Names << /JavaScript << /Names [(init) 20 0 R] >> >>",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"an XMP packet of an object other than the catalog",
       "Secret",
       "BT /F1 10 Tf 100 700 Td (Public) Tj ET",
       {{20, "<< /Kind /Part /Metadata 21 0 R >>"}},
       {{21, "<< /Type /Metadata /Subtype /XML >>",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><dc:title>Secret</dc:title></x:xmpmeta>"}},
       "/Extra 20 0 R",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"an object an incremental update left unused",
       "Secret",
       "BT /F1 10 Tf 100 700 Td (Public) Tj ET",
       {{20, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (Secret note) >>"}},
       {},
       "",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"an em dash in a PDFDocEncoded title",
       "Smith\xE2\x80\x94Jones",
       "BT /F1 10 Tf 100 700 Td (Public) Tj ET",
       {{20, "<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>"},
        {21, "<< /Title (Smith\\204Jones) /Parent 20 0 R >>"}},
       {},
       "/Outlines 20 0 R",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      // Keys, operators and PDF's own names are syntax: terms that are also
      // part of it can be redacted.
      {"\"Page\"",
       "Page",
       "BT /F1 10 Tf 100 700 Td (Page 1) Tj ET",
       {},
       {},
       "",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"\"Font\"",
       "Font",
       "BT /F1 10 Tf 100 700 Td (Font size) Tj ET",
       {},
       {},
       "",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"\"Contents\"",
       "Contents",
       "BT /F1 10 Tf 100 700 Td (Contents) Tj ET",
       {},
       {},
       "",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"\"Form\" drawn by a form XObject",
       "Form",
       "q 1 0 0 1 100 600 cm /Fm Do Q",
       {},
       {{22,
         "<< /Type /XObject /Subtype /Form /BBox [0 0 300 50] /Resources << /Font << /F1 5 0 R >> "
         ">> >>",
         "BT /F1 10 Tf 0 0 Td (Form 1040) Tj ET"}},
       "",
       "/F1 5 0 R >> /XObject << /Fm 22 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"\"(USD)\" beside a kept (USD) Tj",
       "(USD)",
       "BT /F1 10 Tf 100 700 Td (Total \\(USD\\)) Tj ET BT /F1 10 Tf 100 600 Td (USD) Tj ET",
       {},
       {},
       "",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"70 [ in a string beside the term",
       "Secret",
       "BT /F1 10 Tf 100 700 Td (Secret) Tj 0 -100 Td (" + std::string(70, '[') + ") Tj ET",
       {},
       {},
       "",
       "/F1 5 0 R",
       1,
       std::nullopt,
       std::nullopt},
      // A page filter: the other page keeps the term and does not fail the call.
      {"the term on two pages, one of them asked for",
       "Secret",
       "BT /F1 10 Tf 100 700 Td (Secret) Tj ET",
       {},
       {},
       "",
       "/F1 5 0 R",
       1,
       "BT /F1 10 Tf 100 700 Td (Secret) Tj ET",
       std::vector<std::uint32_t>{1}},
      // The decoder reads Type 0 fonts as the read side does.
      {"a Type 0 font with a UCS-2 CMap and no ToUnicode beside a mapped font",
       japanese,
       "BT /F1 10 Tf 100 700 Td <0102> Tj /F2 10 Tf 0 -100 Td <79D85BC6> Tj ET",
       {{6,
         "<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /UniJIS-UCS2-H "
         "/DescendantFonts [7 0 R] >>"},
        {7,
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Mincho /CIDSystemInfo "
         "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> >>"},
        {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Glyphs /ToUnicode 8 0 R >>"}},
       {{8, "<<>>", cjk_tounicode}},
       "",
       "/F1 9 0 R /F2 6 0 R",
       2,
       std::nullopt,
       std::nullopt},
      {"a ToUnicode given as the name Identity-H",
       japanese,
       "BT /F2 10 Tf 100 700 Td <79D85BC6> Tj ET",
       {{6,
         "<< /Type /Font /Subtype /Type0 /BaseFont /Any /Encoding /Identity-H "
         "/ToUnicode /Identity-H /DescendantFonts [7 0 R] >>"},
        {7,
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Any /CIDSystemInfo "
         "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"}},
       {},
       "",
       "/F2 6 0 R",
       1,
       std::nullopt,
       std::nullopt},
      // The same name over an embedded CMap whose CIDs are not the codes:
      // the codes are the text, as other readers take them.
      {"a ToUnicode named Identity-H over CIDs that are not the codes",
       "Secret",
       "BT /F2 10 Tf 100 700 Td <005300650063007200650074> Tj ET",
       {{6,
         "<< /Type /Font /Subtype /Type0 /BaseFont /Any /Encoding 8 0 R "
         "/ToUnicode /Identity-H /DescendantFonts [7 0 R] >>"},
        {7,
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Any /CIDSystemInfo "
         "<< /Registry (Own) /Ordering (Identity) /Supplement 0 >> >>"}},
       {{8, "<< /Type /CMap /CMapName /Own >>",
         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
         "1 begincidrange <0020> <007E> 3 endcidrange\nendcmap end end"}},
       "",
       "/F2 6 0 R",
       1,
       std::nullopt,
       std::nullopt},
      // Simple fonts without a ToUnicode map read as the read side reads them.
      {"a Type 1 font without /Encoding reads StandardEncoding",
       "it\xE2\x80\x99s",
       "BT /F2 10 Tf 100 700 Td (it's here) Tj ET",
       {{6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
       {},
       "",
       "/F2 6 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"a TrueType font without /Encoding names its codes by StandardEncoding",
       "it\xE2\x80\x99s",
       "BT /F2 10 Tf 100 700 Td (it's here) Tj ET",
       {{6, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>"}},
       {},
       "",
       "/F2 6 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"Differences through the whole glyph list",
       "\xE2\x88\x86\xD0\x90\xC3\xA9",  // U+2206 U+0410 U+00E9
       "BT /F2 10 Tf 100 700 Td <808182> Tj ET",
       {{6,
         "<< /Type /Font /Subtype /MMType1 /BaseFont /Helvetica "
         "/Encoding << /Differences [128 /Delta /afii10017 /eacute.sc] >> >>"}},
       {},
       "",
       "/F2 6 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"an embedded Type 1 program's own encoding",
       "Secret",
       "BT /F2 10 Tf 100 700 Td <010203040206> Tj ET",
       {{6, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Own /FontDescriptor 7 0 R >>"},
        {7, "<< /Type /FontDescriptor /FontName /ABCDEF+Own /Flags 4 /FontFile 8 0 R >>"}},
       {{8, "<<>>", own_encoding_program}},
       "",
       "/F2 6 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"a Type 3 font's Differences and StandardEncoding",
       "\xD0\x90"
       "e\xE2\x80\x99",  // U+0410 e U+2019
       "BT /F2 10 Tf 100 700 Td <010227> Tj ET",
       {{6,
         "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
         "/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 1 /LastChar 39 /Widths [500 500] "
         "/CharProcs << >> /Encoding << /Differences [1 /afii10017 /e.alt] >> >>"}},
       {},
       "",
       "/F2 6 0 R",
       1,
       std::nullopt,
       std::nullopt},
      {"a CID font without ToUnicode: Unicode through its collection",
       "Secret",
       // The Japan1 CIDs of S, e, c, r, e, t.
       "BT /F2 10 Tf 100 700 Td <003400460044005300460055> Tj ET",
       {{6,
         "<< /Type /Font /Subtype /Type0 /BaseFont /Gothic /Encoding /Identity-H "
         "/DescendantFonts [7 0 R] >>"},
        {7,
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Gothic /CIDSystemInfo "
         "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> >>"}},
       {},
       "",
       "/F2 6 0 R",
       1,
       std::nullopt,
       std::nullopt},
  };
  for (const Row& row : rows) {
    Doc d;
    d.obj(5, helvetica);
    for (const auto& [n, body] : row.objects) d.obj(n, body);
    for (const Stream& st : row.streams) d.stream(st.n, st.dict, st.data);
    const std::string entries = "/Resources << /Font << " + row.fonts + " >> >>";
    Document doc = [&] {
      if (!row.second_page) return d.page(row.content, entries);
      d.stream(4, "<<>>", row.content);
      d.stream(11, "<<>>", *row.second_page);
      d.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + entries +
                   " >>");
      d.obj(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 11 0 R " + entries +
                    " >>");
      return d.pages({3, 10});
    }();
    tarnwick_mardo::Dictionary& catalog = *doc.objects.at(id(1)).dict();
    const Object extra = parse("<< " + row.catalog + " >>");
    for (const auto& [k, v] : *extra.dict()) catalog.set(k, v);
    RedactSearchOptions options = literal();
    if (row.pages) options = options.with_pages(*row.pages);
    auto r = search_and_redact(doc, row.term, options);
    ASSERT_TRUE(r) << row.name << ": " << error::to_string(r.error());
    EXPECT_EQ(r->matches_found, row.matches) << row.name;
    auto again = search_and_redact(doc, row.term, options);
    ASSERT_TRUE(again) << row.name << ": " << error::to_string(again.error());
    EXPECT_EQ(again->matches_found, 0u) << row.name;
    if (row.second_page) {
      EXPECT_NE(page_content(doc, 2).find("(Secret)"), std::string::npos) << row.name;
      auto rest = search_and_redact(doc, row.term, literal());
      ASSERT_TRUE(rest) << row.name << ": " << error::to_string(rest.error());
      EXPECT_EQ(rest->matches_found, 1u) << row.name;
    }
  }
}

TEST(SearchAndRedact, KeepsWhatIsNotTheTerm) {
  // Kept text that merely contains the term's letters stays; kept syntax too.
  Document doc = text_page(
      "BT /F1 10 Tf 100 700 Td (Total \\(USD\\)) Tj ET BT /F1 10 Tf 100 600 Td (USD) Tj ET",
      "/Extra << /ToUnicode /Unicode >>");
  auto r = search_and_redact(doc, "(USD)", literal());
  ASSERT_TRUE(r) << error::to_string(r.error());
  const std::string content = page_content(doc);
  EXPECT_EQ(content.find("\\(USD"), std::string::npos) << content;
  EXPECT_NE(content.find("(USD) Tj"), std::string::npos) << content;
  auto key = search_and_redact(doc, "Unicode", literal());
  ASSERT_TRUE(key) << error::to_string(key.error());
  EXPECT_EQ(key->matches_found, 0u);
  EXPECT_EQ(entry(doc, 3, "Extra"), "<</ToUnicode/Unicode>>");
  // The markup of an XMP packet is not its text.
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  d.stream(6, "<< /Type /Metadata /Subtype /XML >>",
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description pdf:Producer=\"Kept\"/>"
           "</x:xmpmeta>");
  Document xmp =
      d.page("BT /F1 10 Tf 100 700 Td (Public) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>");
  xmp.objects.at(id(1)).dict()->set("Metadata", Object(id(6)));
  // Private data that declares itself XML reads the same way.
  const auto declared = bytes("<?xml?><PageRange odd=\"1\"/>");
  xmp.objects[id(7)] = Object(Stream::make({}, Bytes(declared.begin(), declared.end())));
  xmp.objects.at(id(1)).dict()->set("Extra", Object(id(7)));
  const auto before = xmp.objects;
  for (const char* markup : {"Description", "xmpmeta", "adobe", "PageRange"}) {
    auto m = search_and_redact(xmp, markup, literal());
    ASSERT_TRUE(m) << markup << ": " << error::to_string(m.error());
    EXPECT_EQ(m->matches_found, 0u) << markup;
  }
  EXPECT_TRUE(xmp.objects == before);
  auto producer = search_and_redact(xmp, "Kept", literal());
  ASSERT_TRUE(producer) << error::to_string(producer.error());
  EXPECT_EQ(producer->matches_found, 1u);
  EXPECT_EQ(data_of(at(xmp, 6)).find("Kept"), std::string::npos);
}

TEST(SearchAndRedact, NamedDestinationsStayLinked) {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  d.obj(20, "<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>");
  d.obj(21, "<< /Title (Chapter) /Parent 20 0 R /Dest /SecretPart >>");
  d.obj(22, "<< /SecretPart [3 0 R /Fit] >>");
  Document doc =
      d.page("BT /F1 10 Tf 100 700 Td (Public) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>");
  tarnwick_mardo::Dictionary& catalog = *doc.objects.at(id(1)).dict();
  catalog.set("Outlines", Object(id(20)));
  catalog.set("Dests", Object(id(22)));
  auto r = search_and_redact(doc, "Secret", literal());
  ASSERT_TRUE(r) << error::to_string(r.error());
  EXPECT_EQ(r->matches_found, 2u);
  EXPECT_EQ(entry(doc, 21, "Dest"), "/XXXXXXPart");
  EXPECT_NE(entry(doc, 22, "XXXXXXPart"), "absent");
}

// The new XMP packet carries the PDF/A identification unless the term is
// one of its values: then it goes too.
TEST(SearchAndRedact, IdentificationStaysUnlessItShowsTheTerm) {
  for (const char* term : {"Plan", "B"}) {
    Document doc = text_page("BT /F1 10 Tf 100 700 Td (Plan B) Tj ET");
    const std::string packet =
        "<x xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='2' "
        "pdfaid:conformance='B'/>";
    doc.objects[id(9)] = Object(Stream::make(*parse("<< /Type /Metadata /Subtype /XML >>").dict(),
                                             Bytes(packet.begin(), packet.end())));
    doc.max_id = 9;
    doc.get_dictionary_mut(id(1)).value()->set("Metadata", Object(id(9)));
    auto r = search_and_redact(doc, term, literal());
    ASSERT_TRUE(r) << term << ": " << error::to_string(r.error());
    const std::string written_packet = data_of(at(doc, 9));
    EXPECT_EQ(written_packet.find("<pdfaid:part>2</pdfaid:part>") != std::string::npos,
              std::string_view(term) == "Plan")
        << term;
  }
}

TEST(SearchAndRedact, GlyphsTheModelsReadOtherwiseAreRefused) {
  // The read side draws a font without a subtype as Helvetica, whose
  // StandardEncoding reads byte 0x27 as a right quotation mark; the
  // positioned decoder, reading the dictionary's encoding, takes it as an
  // apostrophe: the glyph the term needs cannot be placed.
  Doc d;
  d.obj(5, "<< /Type /Font /BaseFont /Helvetica /Encoding /StandardEncoding >>");
  Document doc =
      d.page("BT /F1 10 Tf 100 700 Td (it's here) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>");
  const auto before = doc.objects;
  auto r = search_and_redact(doc, "it\xE2\x80\x99s", literal());
  ASSERT_FALSE(r);
  EXPECT_EQ(error::to_string(r.error()), "term found on page 1 by text extraction but not located");
  EXPECT_TRUE(doc.objects == before);
  // A term both read alike goes.
  auto here = search_and_redact(doc, "here", literal());
  ASSERT_TRUE(here) << error::to_string(here.error());
  EXPECT_EQ(page_content(doc).find("here"), std::string::npos);
}

// The closing check reads the saved file's text by the search's rules: a
// blank of the term over a line break, lines ending in a hyphen joined
// whatever their letters; words set apart stay apart.
TEST(SearchAndRedact, ClosingCheckReadsAsTheSearchReads) {
  struct Row {
    const char* content;
    const char* term;
    bool found;
  };
  const Row rows[] = {
      {"BT /F1 10 Tf 12 TL 100 700 Td (STRICTLY CONFI-) Tj T* (DENTIAL AND) Tj ET", "CONFIDENTIAL",
       true},
      {"BT /F1 10 Tf 12 TL 100 700 Td (call 555- ) Tj T* (0199 now) Tj ET", "5550199", true},
      {"BT /F1 10 Tf 12 TL 100 700 Td (from Jack) Tj T* (Valenti and) Tj ET", "Jack Valenti", true},
      {"BT /F1 10 Tf 100 700 Td [(The) -300 (SEC) -300 (RETURNS)] TJ ET", "SECRET", false},
      // Drawn wholly above the page: left out of the page's text, still found.
      {"BT /F1 10 Tf 100 1100 Td (SECRET) Tj ET", "SECRET", true},
  };
  for (const Row& r : rows) {
    Doc d;
    d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    Document doc = d.page(r.content, "/Resources << /Font << /F1 5 0 R >> >>");
    auto matcher = build_text_matcher(r.term, true, false);
    ASSERT_TRUE(matcher);
    auto seen = read_pages(doc, {1}, *matcher);
    ASSERT_TRUE(seen) << r.term;
    EXPECT_EQ(!seen->empty(), r.found) << r.term;
  }
}

// Error texts name what the redaction made by the opened file's numbers:
// a copy by what it stands for, a new object by the place that holds it.
TEST(ObjectNames, CopiesAndNewObjectsByThePlaceTheyHold) {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  d.stream(6, "<< /Subtype /Form /BBox [0 0 1 1] >>", "");
  const Document opened =
      d.page("", "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm 6 0 R >> >>");
  Document doc = opened;
  const auto add = [&](std::string_view text) { return doc.add_object(parse(text)); };
  // The page's resources become a new object whose /Font names a copy of font 5.
  const ObjectId font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const ObjectId fonts = doc.add_object(Object(tarnwick_mardo::Dictionary{}));
  doc.get_dictionary_mut(fonts).value()->set("F1", Object(font));
  tarnwick_mardo::Dictionary resources = *dict_at(doc, 3).find("Resources")->dict();
  resources.set("Font", Object(fonts));
  const ObjectId own = doc.add_object(Object(std::move(resources)));
  doc.get_dictionary_mut(id(3)).value()->set("Resources", Object(own));
  const ObjectId metadata = add("<< /Type /Metadata >>");
  doc.get_dictionary_mut(id(1)).value()->set("Metadata", Object(metadata));
  const ObjectId loose = add("<< >>");

  const ObjectNames names(opened);
  EXPECT_EQ(names(doc, id(5)), "object 5");
  EXPECT_EQ(names(doc, font), "object 5");
  EXPECT_EQ(names.number(doc, font), "5");
  EXPECT_EQ(names(doc, own), "object 3 /Resources");  // written into the page when opened
  EXPECT_EQ(names(doc, metadata), "object 1 /Metadata (added by the redaction)");
  EXPECT_EQ(names(doc, loose), "an object the redaction made");
  EXPECT_EQ(ObjectNames()(doc, font), "object " + std::to_string(font.number));
}

// Dropped attachments leave the embedded files' name tree valid: a node
// left empty leaves its parent's /Kids, /Limits name the keys that stay, and
// no other name tree is touched (the JavaScript leaf's /Limits are stale on
// purpose).
TEST(DropAttachments, EmbeddedFilesTreeStaysValid) {
  struct Row {
    const char* name;
    const char* root_kids;  // of the embedded files' root, as written
    std::set<ObjectId> dropped;
    const char* kids;        // the root's /Kids after
    const char* leaf_names;  // object 13's /Names after
    const char* leaf_limits;
  };
  const std::vector<Row> rows = {
      {"a leaf emptied",
       "[12 0 R 13 0 R]",
       {id(21)},
       "[13 0 R]",
       "[(b.txt) 22 0 R(c.txt) 24 0 R]",
       "[(b.txt)(c.txt)]"},
      {"a leaf's last key",
       "[12 0 R 13 0 R]",
       {id(25)},
       "[12 0 R 13 0 R]",
       "[(b.txt) 22 0 R]",
       "[(b.txt)(b.txt)]"},
      {"a node emptied below the root",
       "[14 0 R 13 0 R]",
       {id(21)},
       "[13 0 R]",
       "[(b.txt) 22 0 R(c.txt) 24 0 R]",
       "[(b.txt)(c.txt)]"},
      {"every file", "[14 0 R 13 0 R]", {id(21), id(23), id(25)}, "[]", "[]", "[(b.txt)(c.txt)]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Doc d;
    d.obj(10, "<< /EmbeddedFiles 11 0 R /JavaScript 15 0 R >>");
    d.obj(11, std::string("<< /Kids ") + row.root_kids + " >>");
    d.obj(12, "<< /Names [(a.txt) 20 0 R] /Limits [(a.txt) (a.txt)] >>");
    d.obj(13, "<< /Names [(b.txt) 22 0 R (c.txt) 24 0 R] /Limits [(b.txt) (c.txt)] >>");
    d.obj(14, "<< /Kids [12 0 R] /Limits [(a.txt) (a.txt)] >>");
    d.obj(15, "<< /Kids [16 0 R] >>");
    d.obj(16, "<< /Names [(init) 30 0 R] /Limits [(a) (z)] >>");
    for (const std::uint32_t n : {20u, 22u, 24u})
      d.obj(n, "<< /Type /Filespec /F (f) /EF << /F " + std::to_string(n + 1) + " 0 R >> >>");
    for (const std::uint32_t n : {21u, 23u, 25u}) d.stream(n, "<< /Type /EmbeddedFile >>", "data");
    d.obj(30, "<< /S /JavaScript /JS (x) >>");
    Document doc = d.page("");
    doc.get_dictionary_mut(id(1)).value()->set("Names", Object(id(10)));
    drop_attachments(doc, row.dropped);
    EXPECT_EQ(entry(doc, 11, "Kids"), row.kids);
    EXPECT_EQ(entry(doc, 11, "Limits"), "absent");
    EXPECT_EQ(entry(doc, 13, "Names"), row.leaf_names);
    EXPECT_EQ(entry(doc, 13, "Limits"), row.leaf_limits);
    EXPECT_EQ(entry(doc, 16, "Limits"), "[(a)(z)]");
  }
}

TEST(SearchAndRedact, AnIccProfileHoldingTheTermIsNamed) {
  // An sRGB profile's tags hold "Copyright": no scrub reaches profile data.
  std::string profile(128, '\0');
  profile.replace(36, 4, "acsp");
  profile += "textCopyright (c) a maker";
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  d.stream(7, "<< /N 3 >>", profile);
  Document doc = d.page("BT /F1 10 Tf 100 700 Td (Copyright) Tj ET",
                        "/Resources << /Font << /F1 5 0 R >> /ColorSpace << /CS0 [/ICCBased 7 0 R] "
                        ">> >>");
  const auto before = doc.objects;
  auto r = search_and_redact(doc, "Copyright", literal());
  ASSERT_FALSE(r);
  EXPECT_EQ(error::to_string(r.error()),
            "term cannot be redacted: object 7 stream data (an ICC colour profile)");
  EXPECT_TRUE(doc.objects == before);
}

TEST(SearchAndRedact, TheTableTagsOfAnSfntProgramAreNoText) {
  // Every TrueType program lists its tables by tag ("head", "name", "post"):
  // the page's word goes and the program stays whole. The same word past
  // the table directory is text the call cannot rewrite.
  const auto program = [](std::string_view after) {
    std::string sfnt("\0\1\0\0\0\2\0\0\0\0\0\0", 12);
    for (const char* tag : {"head", "name"}) sfnt += std::string(tag) + std::string(12, '\0');
    return sfnt + std::string(after);
  };
  for (const bool past : {false, true}) {
    Doc d;
    d.obj(5, "<< /Type /Font /Subtype /TrueType /BaseFont /Tt /FontDescriptor 6 0 R >>");
    d.obj(6, "<< /Type /FontDescriptor /FontName /Tt /FontFile2 7 0 R >>");
    const std::string data = program(past ? "the name" : "glyphs");
    d.stream(7, "<<>>", data);
    Document doc =
        d.page("BT /F1 10 Tf 100 700 Td (my name) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>");
    auto r = search_and_redact(doc, "name", literal());
    if (past) {
      ASSERT_FALSE(r);
      EXPECT_EQ(error::to_string(r.error()),
                "term cannot be redacted: object 7 stream data (font program of Tt)");
      continue;
    }
    ASSERT_TRUE(r) << error::to_string(r.error());
    EXPECT_EQ(page_content(doc).find("name"), std::string::npos);
    EXPECT_EQ(data_of(at(doc, 7)), data);
  }
}

TEST(SearchAndRedact, StreamDataHoldingTheTermFailsTheCall) {
  // A font program holds the term where no scrub reaches: the call fails
  // before anything changes. A script stream is dropped, and a stream that
  // does not decode could hold it.
  struct Row {
    const char* name;
    std::string font_program;  // stream 7, the font's /FontFile
    std::string script;        // stream 9, a JavaScript action's /JS
    std::string failure;       // empty: success
  };
  const std::string stored = "%!FontType1 Secret glyphs";
  const Row rows[] = {
      {"stored font program", "<< /Length1 10 >>|" + stored, "<<>>|app.alert(1);",
       "term cannot be redacted: object 7 stream data (font program of Helvetica)"},
      {"compressed font program", "<< /Filter /FlateDecode >>|" + deflate(stored),
       "<<>>|app.alert(1);",
       "term cannot be redacted: object 7 stream data (font program of Helvetica)"},
      {"script stream of a JavaScript action", "<<>>|%!FontType1 glyphs",
       "<<>>|app.alert('Secret');", ""},
      {"a stream that does not decode", "<< /Filter /NoSuchFilter >>|data", "<<>>|app.alert(1);",
       "term may still be present after redaction: object 7 stream data cannot be decoded"},
  };
  for (const Row& row : rows) {
    const auto split = [](const std::string& s) {
      const std::size_t bar = s.find('|');
      return std::pair{s.substr(0, bar), s.substr(bar + 1)};
    };
    Doc d;
    d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 6 0 R >>");
    d.obj(6, "<< /Type /FontDescriptor /FontName /Helvetica /FontFile 7 0 R >>");
    d.stream(7, split(row.font_program).first, split(row.font_program).second);
    d.stream(9, split(row.script).first, split(row.script).second);
    d.obj(8, "<< /S /JavaScript /JS 9 0 R >>");
    Document doc = d.page("BT /F1 10 Tf 100 700 Td (Secret) Tj ET",
                          "/Resources << /Font << /F1 5 0 R >> >> /AA << /O 8 0 R >>");
    const auto before = doc.objects;
    auto r = search_and_redact(doc, "Secret", literal());
    if (row.failure.empty()) {
      ASSERT_TRUE(r) << row.name << ": " << error::to_string(r.error());
      EXPECT_EQ(all_bytes(doc).find("Secret"), std::string::npos) << row.name;
      EXPECT_EQ(entry(doc, 8, "JS"), "()") << row.name;
    } else {
      ASSERT_FALSE(r) << row.name;
      EXPECT_TRUE(error::to_string(r.error()).starts_with(row.failure))
          << row.name << ": " << error::to_string(r.error());
      EXPECT_TRUE(doc.objects == before) << row.name;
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
  // The samples whose centres lie within a sample of the word's area
  // [139 171] x [699 711]: columns 22 to 28 of rows 12 to 15, and no others.
  const std::string samples = data_of(at(doc, 6));
  ASSERT_EQ(samples.size(), 13000u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t row = i / 100, col = i % 100;
    const bool under = row >= 12 && row <= 15 && col >= 22 && col <= 28;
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

using tarnwick_mardo::Dictionary;

const Dictionary* as_dict_of(const Document& doc, const Object* o) {
  return ::pdf_redact::objects::as_dict(doc, o);
}
const Object* resolve_in(const Document& doc, const Object* o) {
  return ::pdf_redact::objects::resolve(doc, o);
}

// The term in any object of the document, stream data decoded.
bool held_anywhere(const Document& doc, std::string_view term) {
  for (const auto& [n, o] : doc.objects) {
    const std::string text =
        o.stream() ? written(Object(o.stream()->dict)) + data_of(o) : written(o);
    if (text.find(term) != std::string::npos) return true;
  }
  return false;
}

TEST(SearchAndRedact, CellsGlyphProceduresAndContentNoPageDraws) {
  const std::string helvetica =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  const std::string form_dict =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 40] /Resources << /Font << /F1 5 0 R >> "
      ">> >>";
  struct Row {
    const char* name;
    std::string content;    // page 1
    std::string resources;  // the page's, inside << >>
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    std::vector<std::tuple<std::uint32_t, std::string, std::string>> streams;
    std::string catalog;
    std::size_t matches;
    const char* kept;  // still drawn by page 1 (its content or a stream it draws)
  };
  const Row rows[] = {
      {"a tiling pattern cell",
       "BT /F1 12 Tf 72 700 Td (A SECRET word) Tj ET /Pattern cs /P1 scn 72 300 300 60 re f",
       "/Font << /F1 5 0 R >> /Pattern << /P1 6 0 R >>",
       {},
       {{6,
         "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 20] /XStep 100 /YStep 20 "
         "/Resources << /Font << /F1 5 0 R >> >> >>",
         "BT /F1 12 Tf 0 5 Td (SECRET) Tj ( tile) Tj ET"}},
       "",
       2,
       "( tile)"},
      {"a Type 3 glyph procedure",
       "BT /T3 12 Tf 72 700 Td (a) Tj ET BT /F1 12 Tf 72 600 Td (Kept) Tj ET",
       "/Font << /F1 5 0 R /T3 7 0 R >>",
       {{7,
         "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
         "0] /CharProcs << /a 8 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
         "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /Font << /F1 5 0 R >> >> >>"}},
       {{8, "<<>>", "1000 0 d0 BT /F1 100 Tf 0 0 Td (SECRET) Tj ET"}},
       "",
       1,
       "(Kept)"},
      {"a form only the form dictionary's resources name",
       "BT /F1 12 Tf 72 700 Td (Public) Tj ET",
       "/Font << /F1 5 0 R >>",
       {},
       {{9, form_dict, "BT /F1 12 Tf 0 0 Td (SECRET) Tj ET"}},
       "/AcroForm << /Fields [] /DR << /XObject << /Fm 9 0 R >> >> >>",
       1,
       "(Public)"},
      {"the appearance of a widget no page lists",
       "BT /F1 12 Tf 72 700 Td (Public) Tj ET",
       "/Font << /F1 5 0 R >>",
       {{10, "<< /FT /Tx /T (f) /Kids [11 0 R] >>"},
        {11,
         "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [0 0 100 20] /AP << /N 12 0 R >> "
         ">>"}},
       {{12, form_dict, "/Tx BMC BT /F1 12 Tf 0 0 Td <534543524554> Tj ET EMC"}},
       "/AcroForm << /Fields [10 0 R] >>",
       1,
       "(Public)"},
      {"a property list written in the page's resources",
       "/Span /MC0 BDC BT /F1 12 Tf 72 700 Td (Public) Tj ET EMC",
       "/Font << /F1 5 0 R >> /Properties << /MC0 << /ActualText (SECRET) >> >>",
       {},
       {},
       "",
       1,
       "(Public)"},
  };
  for (const Row& row : rows) {
    Doc d;
    d.obj(5, helvetica);
    for (const auto& [n, body] : row.objects) d.obj(n, body);
    for (const auto& [n, dict, data] : row.streams) d.stream(n, dict, data);
    Document doc = d.page(row.content, "/Resources << " + row.resources + " >>");
    if (!row.catalog.empty()) {
      Dictionary& catalog = *doc.get_dictionary_mut(id(1)).value();
      const Object extra = parse("<< " + row.catalog + " >>");
      for (const auto& [k, v] : *extra.dict()) catalog.set(k, v);
    }
    auto r = search_and_redact(doc, "SECRET", literal());
    ASSERT_TRUE(r) << row.name << ": " << error::to_string(r.error());
    EXPECT_EQ(r->matches_found, row.matches) << row.name;
    EXPECT_FALSE(held_anywhere(doc, "SECRET")) << row.name;
    EXPECT_FALSE(held_anywhere(doc, "534543524554")) << row.name;
    EXPECT_TRUE(held_anywhere(doc, row.kept)) << row.name;
  }
}

TEST(SearchAndRedact, SharedCellsAndGlyphProceduresAreCopiedForThePage) {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  d.stream(6,
           "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 20] /XStep 100 /YStep 20 "
           "/Resources << /Font << /F1 5 0 R >> >> >>",
           "BT /F1 12 Tf 0 5 Td (SECRET) Tj ET");
  d.obj(7,
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /a 8 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
        "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /Font << /F1 5 0 R >> >> >>");
  d.stream(8, "<<>>", "1000 0 d0 BT /F1 100 Tf 0 0 Td (SECRET) Tj ET");
  d.obj(20, "<< /Font << /F1 5 0 R /T3 7 0 R >> /Pattern << /P1 6 0 R >> >>");
  const std::string content =
      "BT /T3 12 Tf 72 700 Td (a) Tj ET /Pattern cs /P1 scn 72 300 300 60 re f";
  d.stream(30, "<<>>", content);
  d.stream(31, "<<>>", content);
  d.obj(
      3,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 20 0 R /Contents 30 0 R >>");
  d.obj(
      4,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 20 0 R /Contents 31 0 R >>");
  Document doc = d.pages({3, 4});
  auto r = search_and_redact(doc, "SECRET", literal().with_pages({1}));
  ASSERT_TRUE(r) << error::to_string(r.error());
  EXPECT_EQ(r->matches_found, 2u);
  // Page 2 still draws the originals; page 1 draws copies without the term.
  EXPECT_NE(data_of(at(doc, 6)).find("SECRET"), std::string::npos);
  EXPECT_NE(data_of(at(doc, 8)).find("SECRET"), std::string::npos);
  EXPECT_EQ(entry(doc, 4, "Resources"), "20 0 R");
  const Dictionary* own = as_dict_of(doc, dict_at(doc, 3).find("Resources"));
  ASSERT_NE(own, nullptr);
  const Object* pattern = resolve_in(doc, as_dict_of(doc, own->find("Pattern"))->find("P1"));
  EXPECT_EQ(data_of(*pattern).find("SECRET"), std::string::npos);
  const Dictionary* t3 = as_dict_of(doc, as_dict_of(doc, own->find("Font"))->find("T3"));
  const Object* proc = resolve_in(doc, as_dict_of(doc, t3->find("CharProcs"))->find("a"));
  EXPECT_EQ(data_of(*proc).find("SECRET"), std::string::npos);
}

// Undrawn content whose operands cannot be read, holding the term: the
// call fails before anything changes.
Document unreadable_undrawn_form() {
  Document doc = text_page("BT /F1 10 Tf 100 700 Td (SECRET) Tj ET");
  doc.objects[id(9)] = Object(Stream::make(*parse("<< /Subtype /Form /BBox [0 0 9 9] >>").dict(),
                                           Bytes{'[', '(', 'S', 'E', 'C', 'R', 'E', 'T', ')'}));
  Dictionary& catalog = *doc.get_dictionary_mut(id(1)).value();
  catalog.set("AcroForm", parse("<< /Fields [] /DR << /XObject << /Fm 9 0 R >> >> >>"));
  return doc;
}

// The page's own line is redacted; then the closing check reads the note's
// appearance, whose two lines join into the term, and fails.
Document appearance_joining_lines() {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  d.stream(6, "<< /Subtype /Form /BBox [0 0 100 40] /Resources << /Font << /F1 5 0 R >> >> >>",
           "BT /F1 10 Tf 2 25 Td (SEC) Tj 0 -15 Td (RET) Tj ET");
  d.stream(8, "<< /Subtype /Form /BBox [0 0 100 40] >>", "");
  // The down appearance's lines, joined by the closing check, read the term.
  d.obj(7,
        "<< /Type /Annot /Subtype /Square /Rect [300 300 400 340] /AP << /N 8 0 R /D 6 0 R >> >>");
  return d.page("BT /F1 10 Tf 100 700 Td (SECRET) Tj ET",
                "/Resources << /Font << /F1 5 0 R >> >> /Annots [7 0 R]");
}

TEST(SearchAndRedact, FailureLeavesTheDocumentAsItWas) {
  struct Row {
    const char* name;
    Document doc;
    const char* term;
    std::string message;
  };
  const Row rows[] = {
      {"content no page draws that does not parse", unreadable_undrawn_form(), "SECRET",
       "term cannot be redacted: object 9 content stream"},
      {"the closing check fails after the page was edited", appearance_joining_lines(), "SECRET",
       "term still present on page 1 after redaction: appearance stream 6"},
  };
  for (const Row& row : rows) {
    Document doc = row.doc, before = row.doc;
    auto r = search_and_redact(doc, row.term, literal());
    ASSERT_FALSE(r) << row.name;
    EXPECT_EQ(error::to_string(r.error()), row.message) << row.name;
    // Saved, it is the file saving before the call writes.
    EXPECT_TRUE(doc.save_to_bytes().value() == before.save_to_bytes().value()) << row.name;
  }
}

}  // namespace
}  // namespace pdf_redact::search_redact

namespace pdf_redact::search_redact {
namespace {

TEST(SearchAndRedact, RefusalsComeInPageOrderAfterEverySearch) {
  // Two pages with the term over an image too large to clear (each of its own
  // size), the second page listed first; and a page whose content does not
  // parse after one with such an image: every page is searched before any
  // page's check speaks, and checks speak in page order.
  struct Row {
    const char* name;
    const char* second_content;
    std::vector<std::uint32_t> list;
    const char* error;
  };
  const std::string drawn = "q 612 0 0 792 0 0 cm /Im Do Q BT /F1 10 Tf 100 700 Td (Secret) Tj ET";
  const Row rows[] = {
      {"checks in page order", drawn.c_str(), {2, 1}, "image too large to redact: 20000x20000"},
      {"a search failure first", "BT (a) Tj ET ) ]", {1, 2}, "cannot parse content of page 2"},
  };
  for (const Row& row : rows) {
    Doc d;
    d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (const int n : {0, 1}) {
      d.stream(6 + 10 * n,
               "<< /Subtype /Image /Width " + std::to_string(20000 + n) +
                   " /Height 20000 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
               "x");
      d.stream(4 + 10 * n, "<<>>", n == 0 ? drawn : std::string(row.second_content));
      d.obj(3 + 10 * n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                            std::to_string(4 + 10 * n) +
                            " 0 R /Resources << /Font << /F1 5 0 R >> "
                            "/XObject << /Im " +
                            std::to_string(6 + 10 * n) + " 0 R >> >> >>");
    }
    Document doc = d.pages({3, 13});
    const Document before = doc;
    auto r = search_and_redact(doc, "Secret", literal().with_pages(row.list));
    ASSERT_FALSE(r) << row.name;
    EXPECT_TRUE(error::to_string(r.error()).starts_with(row.error))
        << row.name << ": " << error::to_string(r.error());
    EXPECT_TRUE(doc.objects == before.objects) << row.name;
  }
}

}  // namespace
}  // namespace pdf_redact::search_redact
