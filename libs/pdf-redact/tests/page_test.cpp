// What a redacted page ends with: wrapped content, the overlay boxes,
// scrubbed annotations and page entries; and the refusals that come first.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <set>
#include <string>

#include "doc.hpp"
#include "pdf-interpret/color/icc.hpp"
#include "pdf-redact/error.hpp"
#include "pdf-redact/page_scan.hpp"
#include "pdf-redact/redact.hpp"

namespace pdf_redact::redact {
namespace {

using namespace redact_test;

RedactionArea area(double x0, double y0, double x1, double y1, std::uint32_t page = 1) {
  return RedactionArea{std::nullopt, {x0, y0, x1, y1}, {0, 0, 0}, page};
}

TEST(RedactPage, RefusedBeforeAnyChange) {
  struct Row {
    std::vector<RedactionArea> areas;
    const char* message;
  };
  const Row rows[] = {
      {{}, "no redaction areas specified"},
      {{area(0, 0, 1, 1, 1), area(0, 0, 1, 1, 0)}, "page 0 out of range (document has 1 pages)"},
      {{area(0, 0, 1, 1, 2), area(0, 0, 1, 1, 1)}, "page 2 out of range (document has 1 pages)"},
  };
  for (const Row& r : rows) {
    Document doc = Doc().page("BT 100 700 Td (x) Tj ET");
    doc.trailer.set("Info", Object(id(3)));
    const Document before = doc;
    auto s = Redactor{r.areas}.apply(doc);
    ASSERT_FALSE(s);
    EXPECT_EQ(error::to_string(s.error()), r.message);
    EXPECT_EQ(doc.objects, before.objects);
    EXPECT_EQ(doc.trailer, before.trailer);
  }
}

TEST(RedactPage, WrappedAndOverlaid) {
  Document doc = Doc().page("0 0 1 rg 0 0 612 792 re f");
  RedactionArea second = area(300, 300, 250, 280);
  second.fill_color = {1, 0.5, 0};
  auto s = Redactor{{area(10, 20, 30, 50), second}}.apply(doc);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->areas_redacted, 2u);
  EXPECT_EQ(s->pages_affected, 1u);
  EXPECT_TRUE(s->metadata_scrubbed);
  // Two wrap streams, then the overlay; the corners keep their order.
  EXPECT_EQ(entry(doc, 3, "Contents"), "[5 0 R 4 0 R 6 0 R 7 0 R]");
  EXPECT_EQ(data_of(at(doc, 5)), "q\n");
  EXPECT_EQ(data_of(at(doc, 6)), "\nQ\n");
  EXPECT_EQ(data_of(at(doc, 7)),
            "q\n0.0 0.0 0.0 rg\n10.0 20.0 20.0 30.0 re\nf\nQ\n"
            "q\n1.0 0.5 0.0 rg\n300.0 300.0 -50.0 -20.0 re\nf\nQ");
  EXPECT_EQ(entry(doc, 7, "Filter"), "absent");
}

// In a file that identifies itself as PDF/A, a box is painted in a colour its rules
// allow: the output intent's device black, else black of a device-independent space.
TEST(RedactPage, PdfaBoxesInAColourTheFileAllows) {
  // A profile header as far as its colour space.
  const auto profile = [](std::string_view space) {
    return std::string(16, ' ') + std::string(space) + std::string(108, ' ');
  };
  const std::string icc3 = "[/ICCBased 12 0 R]";
  struct Row {
    const char* name;
    std::string part;     // pdfaid:part, none when empty
    std::string intent;   // the output intent's profile space, none when empty
    std::string entries;  // of the page
    std::string paint;    // the box's fill operators
    std::string added;    // the page's /BoxCS afterwards; "profile": one made for it
  };
  const Row rows[] = {
      {"not PDF/A", "", "CMYK", "", "0.0 0.0 0.0 rg", "absent"},
      {"gray intent", "1", "GRAY", "", "0.0 g", "absent"},
      {"RGB intent", "2", "RGB ", "", "0.0 0.0 0.0 rg", "absent"},
      {"CMYK intent", "2", "CMYK", "", "0.0 0.0 0.0 1.0 k", "absent"},
      // PDF/A-4 lets a page name its own.
      {"a page's own intent", "4", "RGB ",
       "/OutputIntents [<< /S /GTS_PDFA1 /DestOutputProfile 13 0 R >>]", "0.0 0.0 0.0 1.0 k",
       "absent"},
      {"no intent, an ICC space of the page", "2", "",
       "/Resources << /ColorSpace << /DN 11 0 R /Cs1 " + icc3 + " >> >>", "/Cs1 cs\n0.0 0.0 0.0 sc",
       "absent"},
      {"a Lab intent, an ICC space an image draws in", "2", "Lab ",
       "/Resources << /XObject << /Im 14 0 R >> >>", "/BoxCS cs\n0.0 0.0 0.0 sc", icc3},
      {"no intent and no ICC space", "3", "", "", "/BoxCS cs\n0.0 sc", "profile"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Doc d;
    d.obj(11, "[/DeviceN [/Spot] /DeviceCMYK 5 0 R]");
    d.stream(12, "<< /N 3 >>", profile("RGB "));
    d.stream(13, "<< /N 4 >>", profile("CMYK"));
    d.stream(
        14, "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace " + icc3 + " >>",
        "abc");
    d.stream(15, "<<>>", profile(r.intent));
    d.stream(10, "<< /Type /Metadata /Subtype /XML >>",
             r.part.empty() ? "<x/>" : "<x pdfaid:part='" + r.part + "' pdfaid:conformance='B'/>");
    Document doc = d.page("BT 100 700 Td (x) Tj ET", r.entries);
    tarnwick_mardo::Dictionary& catalog = *doc.objects[id(1)].dict();
    catalog.set("Metadata", Object(id(10)));
    if (!r.intent.empty())
      catalog.set("OutputIntents",
                  parse("[<< /S /GTS_PDFX >> << /S /GTS_PDFA1 /DestOutputProfile 15 0 R >>]"));
    ASSERT_TRUE((Redactor{{area(10, 20, 30, 50)}}.apply(doc)));
    EXPECT_EQ(data_of(at(doc, 18)), "q\n" + r.paint + "\n10.0 20.0 20.0 30.0 re\nf\nQ");
    const auto resources = tarnwick_mardo::get_deref(dict_at(doc, 3), "Resources", doc);
    const auto spaces = resources && *resources
                            ? tarnwick_mardo::get_deref(*(*resources)->dict(), "ColorSpace", doc)
                            : resources;
    const Object* added = spaces && *spaces ? (*spaces)->dict()->find("BoxCS") : nullptr;
    if (r.added != "profile") {
      EXPECT_EQ(added ? written(*added) : "absent", r.added);
      continue;
    }
    // A gray profile of version 2, which every PDF/A part admits.
    ASSERT_TRUE(added && added->array() && added->array()->size() == 2);
    EXPECT_EQ(written(added->array()->front()), "/ICCBased");
    const tarnwick_mardo::Stream& icc = *doc.objects.at(*(*added->array())[1].reference()).stream();
    EXPECT_EQ(written(*icc.dict.find("N")), "1");
    const std::string bytes = data_of(Object(icc));
    ASSERT_GE(bytes.size(), 128u);
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(bytes.substr(16, 4), "GRAY");
    EXPECT_EQ(bytes.substr(36, 4), "acsp");
    // Black and white convert as they should, and the profile holds no words
    // beyond the signatures of its format: nothing a search could find.
    const auto parsed = pdf_interpret::color::ICCProfile::from_bytes(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 1);
    ASSERT_TRUE(parsed);
    std::array<std::uint8_t, 6> rgb{};
    ASSERT_TRUE(parsed->convert_u8(std::array<std::uint8_t, 2>{0, 255}, rgb));
    EXPECT_EQ(rgb, (std::array<std::uint8_t, 6>{0, 0, 0, 255, 255, 255}));
    std::set<std::string> words;
    std::string run;
    for (const char c : bytes + '\0') {
      if (std::isalpha(static_cast<unsigned char>(c))) {
        run += c;
        continue;
      }
      if (run.size() >= 3) words.insert(run);
      run.clear();
    }
    // The header's class, colour space and connection space stand side by side.
    EXPECT_EQ(words, (std::set<std::string>{"mntrGRAYXYZ", "acsp", "desc", "cprt", "wtpt", "kTRC",
                                            "text", "XYZ", "curv"}));
  }
}

TEST(RedactPage, WithoutContentsTheOverlayAlone) {
  Doc d;
  d.obj(3, "<< /Type /Page /Parent 2 0 R >>");
  Document doc = d.pages({3});
  ASSERT_TRUE((Redactor{{area(0, 0, 1, 1)}}.apply(doc)));
  EXPECT_EQ(entry(doc, 3, "Contents"), "4 0 R");
}

TEST(RedactPage, ContentsArraysFlattenedOnce) {
  Doc d;
  d.stream(4, "<<>>", "BT 100 700 Td (x) Tj ET");
  // Array 5 names itself and the stream; the page lists it inside another array.
  d.obj(5, "[4 0 R 5 0 R]");
  d.obj(3, "<< /Type /Page /Parent 2 0 R /Contents [[5 0 R] 4 0 R] >>");
  Document doc = d.pages({3});
  EXPECT_EQ(doc.get_page_contents(id(3)), (std::vector<ObjectId>{id(4), id(4)}));
  auto s = Redactor{{area(102, 705, 104, 707)}}.apply(doc);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text_ops_removed, 1u);  // the stream is rewritten once
  EXPECT_EQ(entry(doc, 3, "Contents"), "[6 0 R 4 0 R 4 0 R 7 0 R 8 0 R]");
}

TEST(RedactPage, AStreamAnotherPageShowsStaysForThatPage) {
  // Pages 3 and 5 show stream 4; only page 1 has an area.
  Doc d;
  d.stream(4, "<<>>", "BT 100 700 Td (x) Tj ET");
  d.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  d.obj(5, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  Document doc = d.pages({3, 5});
  auto s = Redactor{{area(102, 705, 104, 707)}}.apply(doc);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text_ops_removed, 1u);
  EXPECT_EQ(data_of(at(doc, 4)), "BT 100 700 Td (x) Tj ET");
  EXPECT_EQ(entry(doc, 5, "Contents"), "4 0 R");
  EXPECT_NE(entry(doc, 3, "Contents").find("6 0 R"), std::string::npos);
}
TEST(RedactPage, LabelSizesAndFont) {
  struct Row {
    double height;
    const char* size;
  };
  for (const Row r : {Row{10, "7.0"}, Row{2, "4.0"}, Row{40, "12.0"}, Row{-10, "7.0"}}) {
    Document doc = Doc().page("");
    RedactionArea a = area(100, 100, 200, 100 + r.height);
    a.label = "REDACTED";
    ASSERT_TRUE((Redactor{{a}}.apply(doc)));
    const std::string overlay = data_of(at(doc, 7));
    EXPECT_NE(overlay.find("BT\n1.0 1.0 1.0 rg\n/Helvetica " + std::string(r.size) +
                           " Tf\n102.0 102.0 Td\n(REDACTED) Tj\nET\nQ"),
              std::string::npos)
        << overlay;
    const Object* resources = tarnwick_mardo::get_deref(dict_at(doc, 3), "Resources", doc).value();
    const Object* fonts = tarnwick_mardo::get_deref(*resources->dict(), "Font", doc).value();
    const Object* font = tarnwick_mardo::get_deref(*fonts->dict(), "Helvetica", doc).value();
    EXPECT_EQ(written(*font->dict()->find("BaseFont")), "/Helvetica");
  }
}

TEST(RedactPage, AnnotationsMeetingAnAreaLoseTheirText) {
  Doc d;
  d.obj(5,
        "<< /Subtype /Text /Rect [300 300 50 50] /Contents (secret) /T (author) "
        "/RC (<p>secret</p>) /NM (keep) >>");
  d.obj(6, "<< /Subtype /Widget /Rect [60 60 70 70] /Contents (tip) /T (field) >>");
  d.obj(7, "<< /Subtype /Text /Rect [400 400 410 410] /Contents (elsewhere) /T (author) >>");
  d.obj(8, "<< /Subtype /Text /Rect [1 2] /Contents (no rect) >>");
  // A free-text note's text is what it shows: redacted as content, not here.
  const std::string note =
      "<</Subtype/FreeText/Rect[50 50 60 60]/Contents(note)/T(author)/RC(<p>note</p>)>>";
  d.obj(9, note);
  Document doc = d.page("",
                        "/Annots [5 0 R 6 0 R 7 0 R 8 0 R "
                        "<< /Subtype /Square /Rect [50 50 60 60] /Contents (direct) >> 9 0 R]");
  ASSERT_TRUE((Redactor{{area(55, 55, 65, 65)}}.apply(doc)));
  EXPECT_EQ(written(at(doc, 5)), "<</Subtype/Text/Rect[300 300 50 50]/NM(keep)>>");
  EXPECT_EQ(written(at(doc, 6)), "<</Subtype/Widget/Rect[60 60 70 70]/T(field)>>");
  EXPECT_EQ(entry(doc, 7, "Contents"), "(elsewhere)");
  EXPECT_EQ(entry(doc, 8, "Contents"), "(no rect)");
  EXPECT_EQ(written((*dict_at(doc, 3).find("Annots")->array())[4]),
            "<</Subtype/Square/Rect[50 50 60 60]>>");
  EXPECT_EQ(written(at(doc, 9)), note);
}

TEST(RedactPage, PageLosesApplicationDataAndXmp) {
  Document doc = Doc().page("",
                            "/PieceInfo << /App << /Private (text) >> >> /Metadata 9 0 R "
                            "/Thumb 9 0 R");
  ASSERT_TRUE((Redactor{{area(0, 0, 1, 1)}}.apply(doc)));
  for (const char* key : {"PieceInfo", "Metadata", "Thumb"})
    EXPECT_EQ(entry(doc, 3, key), "absent") << key;
}

TEST(RedactPage, TwiceWrapsAndOverlaysTwice) {
  Document doc = Doc().page("0 g");
  ASSERT_TRUE((Redactor{{area(0, 0, 1, 1)}}.apply(doc)));
  ASSERT_TRUE((Redactor{{area(0, 0, 1, 1)}}.apply(doc)));
  EXPECT_EQ(entry(doc, 3, "Contents"), "[9 0 R 5 0 R 4 0 R 6 0 R 7 0 R 10 0 R 11 0 R]");
}

// Kept operations go out in runs between the edited ones and the inline
// images: the bytes are those of the whole run encoded at once.
TEST(RedactPage, EditedContentEncodesAsOneRun) {
  const std::string_view text = "q 1 0 0 1 5 5 cm (a) Tj (b) Tj (c) Tj BI /W 1 /H 1 ID x EI Q";
  auto c =
      parse_content(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->ops.size(), 6u);
  ASSERT_EQ(c->images.size(), 1u);
  c->emptied_clips.insert(0);
  c->drop[2] = true;        // (a) Tj: the kept q and cm before it must stay
  c->renamed[4] = "Im_r1";  // a Do stands in for (c) Tj
  const auto op = [](std::string_view name, std::vector<Object> operands = {}) {
    return tarnwick_mardo::Operation::make(name, std::move(operands));
  };
  const auto& ops = c->ops.get();
  const std::vector<tarnwick_mardo::Operation> run{
      op("re", {Object(0), Object(0), Object(0), Object(0)}),
      op("W"),
      op("n"),
      ops[0],
      ops[1],
      ops[3],
      op("Do", {Object("Im_r1")})};
  Bytes want = *tarnwick_mardo::encode_operations(run);
  want.push_back('\n');
  want.insert(want.end(), c->images[0].begin(), c->images[0].end());
  want.push_back('\n');
  const Bytes tail = *tarnwick_mardo::encode_operations(std::span(ops).subspan(5));
  want.insert(want.end(), tail.begin(), tail.end());
  auto got = encode_content(*c);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->begin(), got->end()), std::string(want.begin(), want.end()));
}

}  // namespace
}  // namespace pdf_redact::redact
