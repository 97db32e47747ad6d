// The appearance stream builder, the annotation builder and page attachment,
// checked on the bytes the editable model writes.
#include "pdf-annot/builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mardo/writer.hpp"
#include "pdf-annot/builder/page_attach.hpp"
#include "pdf-manip/tests/doc.hpp"

using namespace pdf_annot;
using namespace pdf_annot::builder;
using appearance_writer::AppearanceStreamBuilder;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

namespace {

// Takes the builder by value because encode() is called on an rvalue, so a const table row is
// copied and stays intact. A failed encode is recorded as a test failure here and yields "", which
// keeps the caller's comparison from reading an empty result.
std::string encoded(AppearanceStreamBuilder b) {
  auto bytes = std::move(b).encode();
  EXPECT_TRUE(bytes);
  return bytes ? manip_test::text(*bytes) : "";
}

// For a stream only the dictionary is written, so the data has to be checked separately with
// stream_data. A missing object gives a marker text, which makes the comparison fail with a
// readable message instead of dereferencing nothing.
std::string object_text(const Document& doc, ObjectId id) {
  auto o = doc.get_object(id);
  if (!o) return "<missing>";
  if (const auto* s = (*o)->stream()) return tarnwick_mardo::writer::object_bytes(Object(s->dict));
  return tarnwick_mardo::writer::object_bytes(**o);
}

// The marker text keeps a missing or non-stream object distinct from a stream that is really
// empty, which some tests below expect.
std::string stream_data(const Document& doc, ObjectId id) {
  auto o = doc.get_object(id);
  return o && (*o)->stream() ? manip_test::text((*o)->stream()->content) : "<no stream>";
}

// The content of the appearance stream of the annotation `id`.
std::string appearance_of(const Document& doc, ObjectId id) {
  auto annot = doc.get_dictionary(id);
  if (!annot) return "<no annotation>";
  // The normal appearance must be reached through an indirect reference: a stream or dictionary
  // placed directly under /N ends in the marker text, as does a missing /AP.
  const Object* ap = (*annot)->find("AP");
  const Object* n = ap && ap->dict() ? ap->dict()->find("N") : nullptr;
  return n && n->reference() ? stream_data(doc, *n->reference()) : "<no /AP /N>";
}

// New objects are numbered from max_id + 1, so the argument fixes the ids a test can expect: with
// 12 the first object written is 13, with 0 it is 1.
Document empty_document(std::uint32_t max_id) {
  Document doc;
  doc.max_id = max_id;
  return doc;
}

}  // namespace

TEST(AppearanceStreamBuilder, EncodesEachCall) {
  struct Row {
    const char* what;
    AppearanceStreamBuilder built;
    const char* expected;
  };
  // Operators are joined by newlines with none at the end, and whole numbers keep their ".0". A
  // stroked rectangle is inset by half the line width on each side: width 2 on 100 x 50 gives 1 1
  // 98 48. The inset isn't clamped, so width 6 on 4 x 4 gives 3 3 with sides 4 - 6 = -2. The
  // ellipse runs counterclockwise from the middle of the right side, with control points 0.5523 of
  // the radius away: 50 + 50 * 0.5523 = 77.615 and 25 + 25 * 0.5523 = 38.8075.
  const Row rows[] = {
      {"nothing drawn", AppearanceStreamBuilder(10, 10), ""},
      {"filled_rect", AppearanceStreamBuilder(100, 20).filled_rect({1, 1, 0}),
       "q\n1.0 1.0 0.0 rg\n0.0 0.0 100.0 20.0 re\nf\nQ"},
      {"stroked_rect inset", AppearanceStreamBuilder(100, 50).stroked_rect({0, 0, 1}, 2),
       "q\n0.0 0.0 1.0 RG\n2.0 w\n1.0 1.0 98.0 48.0 re\nS\nQ"},
      {"filled_stroked_rect",
       AppearanceStreamBuilder(10, 10).filled_stroked_rect({1, 1, 1}, {0, 0, 0}, 1),
       "q\n1.0 1.0 1.0 rg\n0.0 0.0 0.0 RG\n1.0 w\n0.5 0.5 9.0 9.0 re\nB\nQ"},
      {"line wider than the box", AppearanceStreamBuilder(4, 4).stroked_rect({0, 0, 0}, 6),
       "q\n0.0 0.0 0.0 RG\n6.0 w\n3.0 3.0 -2.0 -2.0 re\nS\nQ"},
      {"empty dash", AppearanceStreamBuilder(1, 1).set_dash_pattern({}, 0), "[] 0.0 d"},
      {"dash", AppearanceStreamBuilder(1, 1).set_dash_pattern({3, 1.5}, 2), "[3.0 1.5] 2.0 d"},
      {"text", AppearanceStreamBuilder(200, 50).text("Hello", "Helv", {0, 0, 0}, 12, 3, 35),
       "q\n0.0 0.0 0.0 rg\nBT\n/Helv 12.0 Tf\n3.0 35.0 Td\n(Hello) Tj\nET\nQ"},
      {"unbalanced parenthesis",
       AppearanceStreamBuilder(1, 1).text("a(b", "Helv", {0, 0, 0}, 1, 0, 0),
       "q\n0.0 0.0 0.0 rg\nBT\n/Helv 1.0 Tf\n0.0 0.0 Td\n(a\\(b) Tj\nET\nQ"},
      {"single-precision shortest", AppearanceStreamBuilder(1, 1).move_to(0.1, -2).line_to(1e-3, 7),
       "0.1 -2.0 m\n0.001 7.0 l"},
      {"ellipse", AppearanceStreamBuilder(100, 50).ellipse(),
       "100.0 25.0 m\n100.0 38.8075 77.615 50.0 50.0 50.0 c\n"
       "22.385 50.0 0.0 38.8075 0.0 25.0 c\n0.0 11.1925 22.385 0.0 50.0 0.0 c\n"
       "77.615 0.0 100.0 11.1925 100.0 25.0 c\nh"},
      {"curve and primitives",
       AppearanceStreamBuilder(1, 1)
           .save_state()
           .curve_to(1, 2, 3, 4, 5, 6)
           .close_path()
           .fill_and_stroke(),
       "q\n1.0 2.0 3.0 4.0 5.0 6.0 c\nh\nB"},
  };
  for (const Row& r : rows) EXPECT_EQ(encoded(r.built), r.expected) << r.what;
}

// The objects are written in the order they are referred to: graphics state 13, form 14,
// annotation 15. The id returned is the annotation's, the last one, and max_id ends on it.
TEST(AnnotationBuilder, HighlightWritesTheThreeObjects) {
  Document doc = empty_document(12);
  auto id = build(highlight({100, 700, 300, 720}), doc);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, (ObjectId{15, 0}));
  EXPECT_EQ(doc.max_id, 15u);
  EXPECT_EQ(object_text(doc, {13, 0}), "<</Type/ExtGState/ca 0.4/CA 0.4/BM/Multiply>>");
  // The form's box starts at the origin and has only the size of the rectangle, 300 - 100 by 720 -
  // 700. /Length is the byte count of the content compared next, so a change to that content
  // changes both expectations.
  EXPECT_EQ(object_text(doc, {14, 0}),
            "<</Type/XObject/Subtype/Form/BBox[0.0 0.0 200.0 20.0]"
            "/Resources<</ExtGState<</GS0 13 0 R>>>>/Length 54>>");
  EXPECT_EQ(stream_data(doc, {14, 0}),
            "q\n/GS0 gs\nq\n1.0 1.0 0.0 rg\n0.0 0.0 200.0 20.0 re\nf\nQ\nQ");
  EXPECT_EQ(object_text(doc, {15, 0}),
            "<</Type/Annot/Subtype/Highlight/Rect[100.0 700.0 300.0 720.0]/F 4/C[1.0 1.0 0.0]"
            "/CA 0.4/AP<</N 14 0 R>>>>");
}

// Text that is set but empty still produces /Contents and a text block showing (). A FreeText
// whose contents were never set has no text block, as a row of EveryKindAppearance checks. No
// opacity is set, so there is no graphics state and the font takes object 1.
TEST(AnnotationBuilder, FreeTextWithEmptyText) {
  Document doc = empty_document(0);
  auto id = build(free_text({0, 0, 200, 50}, "", 12), doc);
  ASSERT_TRUE(id);
  EXPECT_EQ(object_text(doc, {1, 0}), "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  EXPECT_EQ(object_text(doc, {2, 0}),
            "<</Type/XObject/Subtype/Form/BBox[0.0 0.0 200.0 50.0]"
            "/Resources<</Font<</Helv 1 0 R>>>>/Length 120>>");
  // The text starts 3 from the left, and its baseline is the height less the font size less 3: 50
  // - 12 - 3 = 35.
  EXPECT_EQ(stream_data(doc, {2, 0}),
            "q\n1.0 1.0 1.0 rg\n0.0 0.0 0.0 RG\n1.0 w\n0.5 0.5 199.0 49.0 re\nB\nQ\n"
            "q\n0.0 0.0 0.0 rg\nBT\n/Helv 12.0 Tf\n3.0 35.0 Td\n() Tj\nET\nQ");
  EXPECT_EQ(object_text(doc, *id),
            "<</Type/Annot/Subtype/FreeText/Rect[0.0 0.0 200.0 50.0]/F 4/Contents()"
            "/DA(/Helv 12 Tf 0 g)/AP<</N 2 0 R>>>>");
}

// Unlike the content stream, /DA writes a whole size without ".0". Large sizes are spelled out
// digit by digit, because PDF numbers have no exponent form.
TEST(AnnotationBuilder, DefaultAppearanceFontSize) {
  for (auto [size, da] : {std::pair{12.0, "/Helv 12 Tf 0 g"},
                          {10.5, "/Helv 10.5 Tf 0 g"},
                          {0.1, "/Helv 0.1 Tf 0 g"},
                          {1e21, "/Helv 1000000000000000000000 Tf 0 g"}})
    EXPECT_EQ(free_text({0, 0, 1, 1}, "", size).default_appearance, da) << size;
}

// Non-ASCII text: /Contents as a text string our readers and others read back,
// the appearance in WinAnsi with the font's encoding named.
TEST(AnnotationBuilder, NonAsciiText) {
  struct Row {
    const char* text;
    const char* contents;  // as written
    const char* shown;     // the Tj line
    bool winansi;
  };
  // The two strings use different encodings. The euro sign is A0 in PDFDocEncoding for /Contents
  // but 80 in WinAnsi for the appearance. Omega is in neither, so /Contents switches to UTF-16BE
  // behind the FE FF mark and the appearance shows "?". The font names its encoding for any
  // non-ASCII input here, even when only "?" is shown.
  const Row rows[] = {
      {"abc", "(abc)", "(abc) Tj", false},
      {"\xc3\xa9", "(\xe9)", "(\xe9) Tj", true},
      {"\xe2\x82\xac", "(\xa0)", "(\x80) Tj", true},
      {"\xce\xa9", "(\xfe\xff\x03\xa9)", "(?) Tj", true},
  };
  for (const Row& r : rows) {
    // A new document for each row keeps the font at object 1, where the last check looks for it.
    Document doc = empty_document(0);
    auto id = build(free_text({0, 0, 100, 40}, r.text, 12), doc);
    ASSERT_TRUE(id) << r.text;
    const std::string annot = object_text(doc, *id);
    EXPECT_NE(annot.find(std::string("/Contents") + r.contents), std::string::npos) << annot;
    EXPECT_NE(appearance_of(doc, *id).find(r.shown), std::string::npos) << r.text;
    EXPECT_EQ(object_text(doc, {1, 0}),
              std::string("<</Type/Font/Subtype/Type1/BaseFont/Helvetica") +
                  (r.winansi ? "/Encoding/WinAnsiEncoding" : "") + ">>")
        << r.text;
  }
}

TEST(AnnotationBuilder, BorderStyle) {
  struct Row {
    double width;
    std::optional<std::vector<double>> dash;
    const char* bs;  // "" for none
  };
  // /BS is left out only for a width of 1 without a dash. 1.0 + 1e-17 rounds to exactly 1.0 in a
  // double, so that row must behave like the first. A dash alone is enough to write the entry,
  // width included, and turns the style from S to D.
  const Row rows[] = {
      {1.0, std::nullopt, ""},
      {1.0 + 1e-17, std::nullopt, ""},
      {2.0, std::nullopt, "/BS<</W 2.0/S/S>>"},
      {1.0, std::vector<double>{3, 2}, "/BS<</W 1.0/S/D/D[3.0 2.0]>>"},
  };
  for (const Row& r : rows) {
    Document doc = empty_document(0);
    AnnotationBuilder b;
    b.kind = AnnotationKind::Square;
    b.rect = {0, 0, 10, 10};
    b.border_width = r.width;
    b.dash_pattern = r.dash;
    auto id = build(b, doc);
    ASSERT_TRUE(id);
    const std::string text = object_text(doc, *id);
    const auto at = text.find("/BS");
    // An empty expectation has to be tested as absence: searching for "" would succeed in any
    // text.
    if (*r.bs == 0)
      EXPECT_EQ(at, std::string::npos) << text;
    else
      EXPECT_NE(text.find(r.bs), std::string::npos) << text;
  }
}

// The default appearance of every kind, on a 10 x 10 box at (200, 100) given
// upper-right first: points are translated by (-210, -110), the first corner.
TEST(AnnotationBuilder, EveryKindAppearance) {
  struct Row {
    AnnotationKind kind;
    void (*setup)(AnnotationBuilder&);
    const char* content;
  };
  // Lambdas without captures convert to the plain function pointer in Row, so none can be shared
  // by the rows that keep the defaults.
  auto none = [](AnnotationBuilder&) {};
  // Defaults that show only here: an underline of width 0.2 is drawn at 0.5, the squiggle steps by
  // 4 between heights 2 and 0 with its last point cut to the width of 10, and a Line without end
  // points crosses the middle of the box.
  const Row rows[] = {
      {AnnotationKind::Square, none, "q\n0.0 0.0 0.0 RG\n1.0 w\n0.5 0.5 9.0 9.0 re\nS\nQ"},
      {AnnotationKind::Square,
       [](AnnotationBuilder& b) {
         // An interior colour adds the rg line and turns the final S into B, fill and stroke.
         b.interior_colour = {{0, 1, 0}};
       },
       "q\n0.0 1.0 0.0 rg\n0.0 0.0 0.0 RG\n1.0 w\n0.5 0.5 9.0 9.0 re\nB\nQ"},
      {AnnotationKind::Circle, none,
       "q\n0.0 0.0 0.0 RG\n1.0 w\n10.0 5.0 m\n10.0 7.7615 7.7615 10.0 5.0 10.0 c\n"
       "2.2385 10.0 0.0 7.7615 0.0 5.0 c\n0.0 2.2385 2.2385 0.0 5.0 0.0 c\n"
       "7.7615 0.0 10.0 2.2385 10.0 5.0 c\nh\nS\nQ"},
      {AnnotationKind::Line,
       [](AnnotationBuilder& b) {
         // Given in page coordinates: 211 - 210 and 112 - 110 become 1 2 in the stream, and 219,
         // 118 become 9 8.
         b.line = {{211, 112, 219, 118}};
         b.dash_pattern = {{2}};
       },
       "q\n0.0 0.0 0.0 RG\n1.0 w\n[2.0] 0.0 d\n1.0 2.0 m\n9.0 8.0 l\nS\nQ"},
      {AnnotationKind::Line, none, "q\n0.0 0.0 0.0 RG\n1.0 w\n0.0 5.0 m\n10.0 5.0 l\nS\nQ"},
      {AnnotationKind::Highlight,
       [](AnnotationBuilder& b) {
         // No opacity is set, yet the content selects /GS0: the Highlight kind brings its own
         // graphics state.
         b.colour = {{0, 0, 1}};
       },
       "q\n/GS0 gs\nq\n0.0 0.0 1.0 rg\n0.0 0.0 10.0 10.0 re\nf\nQ\nQ"},
      {AnnotationKind::Underline, [](AnnotationBuilder& b) { b.border_width = 0.2; },
       "q\n0.0 0.0 0.0 RG\n0.5 w\n0.0 0.0 m\n10.0 0.0 l\nS\nQ"},
      {AnnotationKind::StrikeOut,
       [](AnnotationBuilder& b) {
         b.colour = {{1, 0, 0}};
       },
       "q\n1.0 0.0 0.0 RG\n1.0 w\n0.0 5.0 m\n10.0 5.0 l\nS\nQ"},
      {AnnotationKind::Squiggly, none,
       "q\n0.0 0.0 0.0 RG\n1.0 w\n0.0 2.0 m\n4.0 0.0 l\n8.0 2.0 l\n10.0 0.0 l\nS\nQ"},
      {AnnotationKind::FreeText, [](AnnotationBuilder& b) { b.contents = "Hi"; },
       "q\n1.0 1.0 1.0 rg\n0.0 0.0 0.0 RG\n1.0 w\n0.5 0.5 9.0 9.0 re\nB\nQ\n"
       "q\n0.0 0.0 0.0 rg\nBT\n/Helv 12.0 Tf\n3.0 -5.0 Td\n(Hi) Tj\nET\nQ"},
      {AnnotationKind::FreeText, none,
       "q\n1.0 1.0 1.0 rg\n0.0 0.0 0.0 RG\n1.0 w\n0.5 0.5 9.0 9.0 re\nB\nQ"},
      {AnnotationKind::Text, none,
       "q\n1.0 1.0 0.6 rg\n0.0 0.0 0.0 RG\n1.0 w\n0.5 0.5 9.0 9.0 re\nB\nQ"},
      {AnnotationKind::Stamp, [](AnnotationBuilder& b) { b.icon_name = "OK"; },
       "q\n1.0 0.0 0.0 RG\n2.0 w\n1.0 1.0 8.0 8.0 re\nS\nQ\n"
       "q\n1.0 0.0 0.0 rg\nBT\n/Helv 18.0 Tf\n4.0 -4.0 Td\n(OK) Tj\nET\nQ"},
      {AnnotationKind::Ink,
       [](AnnotationBuilder& b) {
         // A trailing coordinate without a partner (220) is dropped, and a stroke with fewer than
         // one full point ({1}) draws nothing. The remaining strokes are painted separately, each
         // with its own S.
         b.ink_list = {{{210, 110, 215, 115, 220}, {1}, {211, 111, 212, 112}}};
       },
       "q\n0.0 0.0 0.0 RG\n1.0 w\n0.0 0.0 m\n5.0 5.0 l\nS\n1.0 1.0 m\n2.0 2.0 l\nS\nQ"},
      {AnnotationKind::Polygon,
       [](AnnotationBuilder& b) {
         // A polygon is closed with h before it is filled and stroked.
         b.interior_colour = {{1, 1, 1}};
         b.vertices = {{210, 110, 220, 110, 215, 120}};
       },
       "q\n1.0 1.0 1.0 rg\n0.0 0.0 0.0 RG\n1.0 w\n0.0 0.0 m\n10.0 0.0 l\n5.0 10.0 l\nh\nB\nQ"},
      {AnnotationKind::PolyLine,
       [](AnnotationBuilder& b) {
         // An open polyline is only stroked: the interior colour is still set by rg, but the path
         // ends in S.
         b.interior_colour = {{1, 1, 1}};
         b.vertices = {{210, 110, 220, 120}};
       },
       "q\n1.0 1.0 1.0 rg\n0.0 0.0 0.0 RG\n1.0 w\n0.0 0.0 m\n10.0 10.0 l\nS\nQ"},
      {AnnotationKind::Link, none, ""},
      {AnnotationKind::Link, [](AnnotationBuilder& b) { b.opacity = 0.5; }, "q\n/GS0 gs\nQ"},
  };
  for (const Row& r : rows) {
    Document doc = empty_document(0);
    AnnotationBuilder b;
    b.kind = r.kind;
    b.rect = {210, 110, 200, 100};
    // Runs after kind and rect are set, so a row could override either.
    r.setup(b);
    auto id = build(b, doc);
    ASSERT_TRUE(id) << kind_name(r.kind);
    EXPECT_EQ(appearance_of(doc, *id), r.content) << kind_name(r.kind);
    const std::string annot = object_text(doc, *id);
    // /Rect keeps the corners in the order given, upper right first. Only the appearance works on
    // the normalized size.
    EXPECT_NE(
        annot.find("/Subtype/" + std::string(kind_name(r.kind)) + "/Rect[210.0 110.0 200.0 100.0]"),
        std::string::npos)
        << annot;
  }
}

// Without opacity the form has no /Resources and no content, but it is still written and named by
// /AP. The URI and the destination are independent, so setting both writes both /A and /Dest, and
// the lone parenthesis is escaped.
TEST(AnnotationBuilder, LinkWithoutOpacityHasAnEmptyStream) {
  Document doc = empty_document(0);
  AnnotationBuilder b;
  b.kind = AnnotationKind::Link;
  b.rect = {0, 0, 10, 10};
  b.uri = "https://example.org/a(b";
  b.destination = "chapter1";
  ASSERT_TRUE(build(b, doc));
  EXPECT_EQ(object_text(doc, {1, 0}),
            "<</Type/XObject/Subtype/Form/BBox[0.0 0.0 10.0 10.0]/Length 0>>");
  EXPECT_EQ(object_text(doc, {2, 0}),
            "<</Type/Annot/Subtype/Link/Rect[0.0 0.0 10.0 10.0]/F 4"
            "/A<</S/URI/URI(https://example.org/a\\(b)>>/Dest(chapter1)/AP<</N 1 0 R>>>>");
}

// Every optional entry, in the dictionary's fixed key order.
TEST(AnnotationBuilder, EntryOrder) {
  // The builder writes each entry that is set without asking whether it suits the kind, so a Line
  // carries /InkList and /Vertices here. The comparison covers the whole dictionary, so an added
  // or moved key fails it.
  Document doc = empty_document(0);
  AnnotationBuilder b;
  b.kind = AnnotationKind::Line;
  b.rect = {0, 0, 10, 10};
  b.colour = {{1, 0, 0}};
  b.interior_colour = {{0, 1, 0}};
  b.opacity = 0.5;
  b.contents = "c";
  b.quad_points = {{1, 2}};
  b.line = {{1, 2, 3, 4}};
  b.line_endings = {{LineEnding::OpenArrow, LineEnding::Slash}};
  b.ink_list = {{{1, 2}}};
  b.vertices = {{5, 6}};
  b.border_width = 3;
  b.default_appearance = "da";
  b.quadding = 2;
  b.icon_name = "Note";
  b.flags = 6;
  auto id = build(b, doc);
  ASSERT_TRUE(id);
  EXPECT_EQ(object_text(doc, *id),
            "<</Type/Annot/Subtype/Line/Rect[0.0 0.0 10.0 10.0]/F 6/C[1.0 0.0 0.0]"
            "/IC[0.0 1.0 0.0]/CA 0.5/Contents(c)/QuadPoints[1.0 2.0]/L[1.0 2.0 3.0 4.0]"
            "/LE[/OpenArrow/Slash]/InkList[[1.0 2.0]]/Vertices[5.0 6.0]/BS<</W 3.0/S/S>>"
            "/DA(da)/Q 2/Name/Note/AP<</N 2 0 R>>>>");
  // No /BM here, unlike the highlight: opacity alone doesn't bring a blend mode.
  EXPECT_EQ(object_text(doc, {1, 0}), "<</Type/ExtGState/ca 0.5/CA 0.5>>");
}

TEST(AnnotationBuilder, CustomAppearanceReplacesTheDefault) {
  Document doc = empty_document(0);
  AnnotationBuilder b = highlight({0, 0, 5, 5});
  // The callback supplies the whole content. Even the q, /GS0 gs and Q around the default are
  // gone, although the graphics state object is still written.
  b.custom_appearance = [](AppearanceStreamBuilder& ap) { ap.move_to(1, 1); };
  auto id = build(b, doc);
  ASSERT_TRUE(id);
  EXPECT_EQ(appearance_of(doc, *id), "1.0 1.0 m");
  EXPECT_EQ(object_text(doc, {1, 0}), "<</Type/ExtGState/ca 0.4/CA 0.4/BM/Multiply>>");
}

TEST(AnnotationBuilder, QuadPointsFromRect) {
  auto b = quad_points_from_rect(highlight({1, 2, 3, 4}), {1, 2, 3, 4});
  // The corners go upper left, upper right, lower left, lower right, not around the outline.
  EXPECT_EQ(b.quad_points, (std::vector<double>{1, 4, 3, 4, 1, 2, 3, 2}));
  EXPECT_EQ(contents(b, "x").contents, "x");
}

TEST(AnnotationBuilder, InvalidRectWritesNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Besides zero width and non-finite values, a height of 1e-17 counts as none, and 1e39 is
  // refused although it is a finite double: it exceeds the single-precision range, which ends near
  // 3.4e38.
  for (const Rect& r : {Rect{10, 10, 10, 50}, Rect{0, 0, 10, 1e-17}, Rect{0, 0, nan, 10},
                        Rect{0, 0, 10, inf}, Rect{-inf, 0, 10, 10}, Rect{0, 0, 1e39, 10}}) {
    Document doc = empty_document(7);
    auto id = build(highlight(r), doc);
    ASSERT_FALSE(id);
    EXPECT_EQ(error::to_string(id.error()), "InvalidRect");
    // The rectangle must be checked before any object is allocated, so a refused build leaves
    // neither a new id nor an orphaned object behind.
    EXPECT_EQ(doc.max_id, 7u);
    EXPECT_TRUE(doc.objects.empty());
  }
  // Just above the threshold still builds.
  Document doc = empty_document(0);
  EXPECT_TRUE(build(highlight({0, 0, 1e-15, 1}), doc));
}

TEST(AnnotationBuilder, WideSquiggleIsBounded) {
  Document doc = empty_document(0);
  AnnotationBuilder b;
  b.kind = AnnotationKind::Squiggly;
  // At one point every 4 units this width would need about 2.5e29 segments, so the build can
  // finish only if their number is capped.
  b.rect = {0, 0, 1e30, 10};
  auto id = build(b, doc);
  ASSERT_TRUE(id);
  const std::string content = appearance_of(doc, *id);
  EXPECT_LT(std::count(content.begin(), content.end(), '\n'), 70000);
  // The cap must still leave a complete path: last segment, stroke, then the restore that matches
  // the opening q.
  EXPECT_TRUE(content.ends_with("l\nS\nQ"));
}

TEST(AnnotBuildError, DebugForms) {
  using error::AnnotBuildError;
  using error::AnnotBuildErrorKind;
  // to_string is found through the namespace of its argument, as pdf_annot::error isn't imported
  // here.
  EXPECT_EQ(to_string(AnnotBuildError::page_out_of_range(5, 3)), "PageOutOfRange(5, 3)");
  // The text is quoted and escaped, so quotes and line breaks in it stay on one line.
  EXPECT_EQ(to_string(AnnotBuildError::appearance_encode("IO error: \"x\"\n")),
            "AppearanceEncode(\"IO error: \\\"x\\\"\\n\")");
  EXPECT_EQ(to_string(AnnotBuildError::simple(AnnotBuildErrorKind::InvalidRect)), "InvalidRect");
  EXPECT_EQ(to_string(AnnotBuildError::simple(AnnotBuildErrorKind::PageMutationFailed)),
            "PageMutationFailed");
}
