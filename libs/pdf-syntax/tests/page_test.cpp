// Pages: boxes and rotation, size and base transform, content assembly,
// annotations; resource scopes and their fall-back through ancestors.
#include "pdf-syntax/page/page.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

using namespace pdf_syntax;
using support::log::CaptureSink;
using support::log::Level;

namespace {

// Checks how a page's dictionary, its inherited values and the document's objects become boxes, a
// transform, content bytes, annotations and resource lookups. Cases about boxes and transforms
// parse a dictionary literal and build a Page straight from it, with no document behind it. Cases
// that follow references open a small PDF made from a text template and take their pages from it.
// The Pdf stays in scope while those pages and their resources are used, as they are held by
// reference.
Dict dict_of(const char* text) {
  Reader r(as_bytes(text));
  auto d = Dict::read(r, ReaderContext::detached(false));
  EXPECT_TRUE(d) << text;
  // A literal that does not parse is recorded as a failure, and the test goes on with an empty
  // dictionary, so there is no dereference of a missing one.
  return d ? *d : Dict::empty();
}

// The parent resources are empty and, by default, nothing is inherited, so a result comes from the
// row's dictionary or from the defaults.
Page page_of(const char* text, InheritedAttributes inherited = {}) {
  return *Page::create(dict_of(text), inherited, std::make_shared<const Resources>(), false);
}

// A document whose single page (object 3) has the given entries; objects
// from 4 on are added by `extra`.
std::expected<Pdf, LoadPdfError> one_page(const std::string& page, const std::string& extra = "") {
  // The page's entries are spliced into object 3, and the extra objects go before the xref marker.
  // The result may hold an error, so callers test it before asking for pages.
  return fixture::open(
      "%PDF-1.7\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "{{obj 2 0}} << /Type /Pages /Kids [3 0 R] >> endobj\n"
      "{{obj 3 0}} << /Type /Page " +
      page + " >> endobj\n" + extra +
      "{{xref}}trailer\n<< /Root 1 0 R >>\nstartxref\n{{startxref}}\n");
}

std::string content_of(const Page& p) {
  auto b = p.page_stream();
  return b ? std::string(as_text(*b)) : "<none>";
}

}  // namespace

TEST(Page, BoxesAndSize) {
  struct Row {
    const char* name;
    const char* dict;
    Rect media, crop;
    Rotation rotation;
    float w, h;
  };
  const Rect letter{0, 0, 612, 792};
  // crop_box() returns the box as written, and only the size is limited: a crop from 100 to 2000
  // on a 612 by 792 page measures 512 by 692. A crop starting at -10 is measured whole, 710 by
  // 910. Without any overlap, or with a media box of zero width, the size is 612 by 792, swapped
  // when the page is turned by 90 degrees. Rotations are taken modulo 360, so -90 becomes 270 and
  // 450 becomes 90, while 45 counts as 0.
  const Row rows[] = {
      {"defaults", "<< >>", letter, letter, Rotation::Deg0, 612, 792},
      {"crop clipped",
       "<< /CropBox [100 100 2000 2000] >>",
       letter,
       {100, 100, 2000, 2000},
       Rotation::Deg0,
       512,
       692},
      {"crop below-left kept",
       "<< /CropBox [-10 -10 700 900] >>",
       letter,
       {-10, -10, 700, 900},
       Rotation::Deg0,
       710,
       910},
      {"crop outside",
       "<< /CropBox [700 0 800 792] >>",
       letter,
       {700, 0, 800, 792},
       Rotation::Deg0,
       612,
       792},
      {"half point",
       "<< /MediaBox [0 0 0.5 0.5] >>",
       {0, 0, 0.5, 0.5},
       {0, 0, 0.5, 0.5},
       Rotation::Deg0,
       1,
       1},
      {"corners normalised", "<< /MediaBox [612 792 0 0] >>", letter, letter, Rotation::Deg0, 612,
       792},
      {"rotate 45", "<< /Rotate 45 >>", letter, letter, Rotation::Deg0, 612, 792},
      {"rotate 270", "<< /Rotate 270 >>", letter, letter, Rotation::Deg270, 792, 612},
      {"rotate -90", "<< /Rotate -90 >>", letter, letter, Rotation::Deg270, 792, 612},
      {"rotate 450", "<< /Rotate 450 >>", letter, letter, Rotation::Deg90, 792, 612},
      {"rotate 180", "<< /Rotate 180 >>", letter, letter, Rotation::Deg180, 612, 792},
      {"degenerate rotated",
       "<< /MediaBox [0 0 0 5] /Rotate 90 >>",
       {0, 0, 0, 5},
       {0, 0, 0, 5},
       Rotation::Deg90,
       792,
       612},
      {"unreadable entries", "<< /MediaBox [0 0 1] /CropBox /X /Rotate (r) >>", letter, letter,
       Rotation::Deg0, 612, 792},
  };
  for (const auto& row : rows) {
    Page p = page_of(row.dict);
    EXPECT_EQ(p.media_box(), row.media) << row.name;
    EXPECT_EQ(p.crop_box(), row.crop) << row.name;
    EXPECT_EQ(p.rotation(), row.rotation) << row.name;
    EXPECT_EQ(p.render_dimensions(), std::make_pair(row.w, row.h)) << row.name;
  }
  // Inherited values stand where the page has none of its own.
  InheritedAttributes inh{Rect{0, 0, 100, 200}, Rect{10, 10, 50, 50}, 180};
  Page p = page_of("<< >>", inh);
  EXPECT_EQ(p.media_box(), (Rect{0, 0, 100, 200}));
  EXPECT_EQ(p.crop_box(), (Rect{10, 10, 50, 50}));
  EXPECT_EQ(p.rotation(), Rotation::Deg180);
  Page own = page_of("<< /MediaBox [0 0 30 40] /Rotate 0 >>", {Rect{0, 0, 100, 200}, {}, 90});
  EXPECT_EQ(own.crop_box(), (Rect{0, 0, 30, 40}));  // the page's own media box, not inherited crop
  // An explicit 0 is a value of the page's own and beats the inherited 90.
  EXPECT_EQ(own.rotation(), Rotation::Deg0);
}

TEST(Page, InitialTransform) {
  const double r = 6.123233995736766e-17;  // the cosine of 90 degrees
  struct Row {
    int rotate;
    bool y_down;
    // Order a, b, c, d, e, f: x' = a*x + c*y + e and y' = b*x + d*y + f.
    std::array<double, 6> m;
  };
  // Crop box (10, 20)-(210, 320): W 200, H 300.
  const Row rows[] = {
      {0, false, {1, 0, 0, 1, -10, -20}},     {0, true, {1, 0, 0, -1, -10, 320}},
      {90, false, {r, -1, 1, r, -20, 210}},   {90, true, {r, 1, 1, -r, -20, -10}},
      {180, false, {-1, 0, 0, -1, 210, 320}}, {180, true, {-1, 0, 0, 1, 210, -20}},
      {270, false, {r, 1, -1, r, 320, -10}},  {270, true, {r, -1, -1, -r, 320, 210}},
  };
  for (const auto& row : rows) {
    std::string d = "<< /MediaBox [0 0 612 792] /CropBox [10 20 210 320] /Rotate " +
                    std::to_string(row.rotate) + " >>";
    auto m = page_of(d.c_str()).initial_transform(row.y_down).m;
    // Magnitudes are compared exactly, so the tiny cosine left over at 90 and 270 degrees must be
    // there and not be rounded to 0. Signs are checked separately, because a zero may carry either
    // sign.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(std::fabs(m[i]), std::fabs(row.m[i]))
          << row.rotate << " " << row.y_down << " " << i;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(std::signbit(m[i]) && m[i] != 0, std::signbit(row.m[i]) && row.m[i] != 0)
          << row.rotate << " " << row.y_down << " sign of " << i;
    // The offsets include the box's coordinates multiplied by that tiny cosine, so they can only
    // be compared approximately.
    EXPECT_NEAR(m[4], row.m[4], 1e-12) << row.rotate << " " << row.y_down;
    EXPECT_NEAR(m[5], row.m[5], 1e-12) << row.rotate << " " << row.y_down;
  }
  // The corners of the crop box land on the device's corners.
  auto p0 = page_of("<< /CropBox [10 20 210 320] >>").initial_transform(true);
  // With y pointing down, the top left corner (10, 320) gives 10 - 10 = 0 and -320 + 320 = 0. The
  // opposite corner gives 210 - 10 = 200 and -20 + 320 = 300.
  EXPECT_EQ(p0.apply({10, 320}), (support::Point{0, 0}));
  EXPECT_EQ(p0.apply({210, 20}), (support::Point{200, 300}));
  // A quarter turn swaps the axes: the lower left corner becomes the origin, and (210, 320) maps
  // to 320 - 20 = 300 and 210 - 10 = 200.
  auto p90 = page_of("<< /CropBox [10 20 210 320] /Rotate 90 >>").initial_transform(true);
  auto a = p90.apply({10, 20}), b = p90.apply({210, 320});
  EXPECT_NEAR(a.x, 0, 1e-12);
  EXPECT_NEAR(a.y, 0, 1e-12);
  EXPECT_NEAR(b.x, 300, 1e-12);
  EXPECT_NEAR(b.y, 200, 1e-12);
}

TEST(Page, Content) {
  // The data of object 6, "zz", is not hexadecimal, so its filter cannot decode it.
  const std::string streams =
      "{{obj 4 0}} << /Length 1 >> stream\nq\nendstream endobj\n"
      "{{obj 5 0}} << /Length 1 >> stream\nQ\nendstream endobj\n"
      "{{obj 6 0}} << /Length 2 /Filter /ASCIIHexDecode >> stream\nzz\nendstream endobj\n";
  struct Row {
    const char* contents;
    const char* expected;
  };
  // Streams from an array each get a space behind them, so that tokens at the joins stay apart,
  // while a single stream is passed on unchanged. An undecodable stream in an array is left out
  // and the rest kept. A number ends the list: in "[4 0 R 5 5 0 R]" the elements are object 4, the
  // number 5 and object 5, and only the first contributes.
  const Row rows[] = {
      {"/Contents [4 0 R 5 0 R]", "q Q "},
      {"/Contents 4 0 R", "q"},
      {"/Contents [4 0 R 6 0 R 5 0 R]", "q Q "},
      {"/Contents [4 0 R 5 5 0 R]", "q "},
      {"/Contents []", ""},
      {"/Contents 6 0 R", "<none>"},
      {"/Contents 99 0 R", "<none>"},
  };
  for (const auto& row : rows) {
    auto pdf = one_page(row.contents, streams);
    ASSERT_TRUE(pdf) << row.contents;
    EXPECT_EQ(content_of(pdf->pages().get(0)), row.expected) << row.contents;
  }
  // No /Contents: nothing, and the warning only on the first request.
  auto pdf = one_page("");
  ASSERT_TRUE(pdf);
  CaptureSink sink(Level::Warn);
  EXPECT_FALSE(pdf->pages().get(0).page_stream());
  EXPECT_FALSE(pdf->pages().get(0).page_stream());
  size_t warnings = 0;
  for (const auto& rec : sink.records())
    warnings += rec.message == "contents entry of page was neither stream nor array of streams";
  // Two requests and one warning: the page has to remember that there was no content, not only
  // content it found.
  EXPECT_EQ(warnings, 1u);
  EXPECT_FALSE(pdf->pages().get(0).typed_operations().next());

  auto ops = one_page("/Contents [4 0 R 5 0 R]", streams);
  auto it = ops->pages().get(0).typed_operations();
  size_t count = 0;
  while (it.next()) ++count;
  // The space added between the streams matters here, as "qQ" run together would be a single
  // unknown operator.
  EXPECT_EQ(count, 2u);  // q and Q
}

TEST(Page, AnnotsPassOverWhatIsNoDictionary) {
  // 4 and 5 are annotations, 6 a stream, 99 missing; each row lists /N of the
  // annotations found, with their 1-based positions in the array.
  const std::string objects =
      "{{obj 4 0}} << /Subtype /Text /N 1 >> endobj\n"
      "{{obj 5 0}} << /Subtype /Text /N 2 >> endobj\n"
      "{{obj 6 0}} << /Subtype /Text /N 3 /Length 0 >> stream\n\nendstream endobj\n"
      "{{obj 7 0}} [99 0 R 5 0 R] endobj\n";
  struct Row {
    const char* annots;
    std::vector<std::pair<int32_t, size_t>> found;  // (N, position)
  };
  // Positions count every element, including those passed over, so in "[4 0 R 12 5 0 R]" object 5
  // is third. The stream is left out although it has an /N of its own. An array given by reference
  // works the same way, while a plain number in its place gives no annotations.
  const Row rows[] = {
      {"[99 0 R 4 0 R 5 0 R]", {{1, 2}, {2, 3}}},
      {"[4 0 R 99 0 R 5 0 R]", {{1, 1}, {2, 3}}},
      {"[4 0 R 5 0 R 99 0 R]", {{1, 1}, {2, 2}}},
      {"[null 4 0 R 5 0 R]", {{1, 2}, {2, 3}}},
      {"[4 0 R 12 5 0 R]", {{1, 1}, {2, 3}}},
      {"[6 0 R 4 0 R << /N 9 >> 5 0 R]", {{1, 2}, {9, 3}, {2, 4}}},
      {"7 0 R", {{2, 2}}},
      {"[]", {}},
      {"[null 99 0 R]", {}},
      {"7", {}},
  };
  for (const Row& row : rows) {
    auto pdf = one_page(std::string("/Annots ") + row.annots, objects);
    ASSERT_TRUE(pdf) << row.annots;
    const Page& page = pdf->pages().get(0);
    std::vector<std::pair<int32_t, size_t>> found;
    // position() belongs to the annotation returned last, so it is read after next(). A missing /N
    // would appear as -1 and break the comparison.
    AnnotIter it = page.annot_iter();
    while (auto d = it.next()) found.emplace_back(d->get<int32_t>("N").value_or(-1), it.position());
    EXPECT_EQ(found, row.found) << row.annots;
    EXPECT_EQ(page.annots().size(), row.found.size()) << row.annots;
  }
}

TEST(Resources, LookupsFallBackThroughAncestors) {
  auto pdf = fixture::open(
      "%PDF-1.7\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Resources << /Font << /F1 10 0 R "
      "/F2 << /N 2 >> >> /XObject << /Im1 11 0 R /Im2 12 0 R >> /ColorSpace << /CS 13 0 R >> >> "
      ">> endobj\n"
      // Own resources without /F1; /F2 of its own; a font entry that is missing.
      "{{obj 3 0}} << /Type /Page /Resources << /Font << /F2 << /N 3 >> /F3 99 0 R >> /XObject "
      "<< /Im2 << /N 4 >> >> >> >> endobj\n"
      // Resources by a reference that does not resolve.
      "{{obj 4 0}} << /Type /Page /Resources 98 0 R >> endobj\n"
      // /Font of its resources refers to a missing object.
      "{{obj 5 0}} << /Type /Page /Resources << /Font 97 0 R >> >> endobj\n"
      "{{obj 10 0}} << /N 1 >> endobj\n"
      "{{obj 11 0}} << /Length 0 >> stream\n\nendstream endobj\n"
      "{{obj 12 0}} << /Length 0 >> stream\n\nendstream endobj\n"
      "{{obj 13 0}} /DeviceRGB endobj\n"
      "{{xref}}trailer\n<< /Root 1 0 R >>\nstartxref\n{{startxref}}\n");
  ASSERT_TRUE(pdf);
  ASSERT_EQ(pdf->pages().len(), 3u);
  const Resources& r = pdf->pages().get(0).resources();
  // The checks below rely on /N to tell which level answered: 1 is the parent's /F1, 2 the
  // parent's /F2 and 3 the page's own /F2.
  EXPECT_EQ(r.get_font(Name::from_text("F1"))->get<int32_t>("N"), 1);  // from the parent node
  EXPECT_EQ(r.get_font(Name::from_text("F2"))->get<int32_t>("N"),
            3);                                     // the page's own hides the parent's
  EXPECT_FALSE(r.get_font(Name::from_text("F3")));  // missing here and above
  EXPECT_TRUE(r.get_x_object(Name::from_text("Im1")));
  // The page's /Im2 is a dictionary, not a stream: the parent's stream answers.
  EXPECT_TRUE(r.get_x_object(Name::from_text("Im2")));
  EXPECT_EQ(r.get_color_space(Name::from_text("CS"))->as_name()->bytes_text(), "DeviceRGB");
  // Each kind of resource has its own names, so a colour space called /CS is not found as a
  // shading.
  EXPECT_FALSE(r.get_shading(Name::from_text("CS")));
  // Neither an unresolved /Resources nor an unresolved /Font stops the search: the page's own font
  // table is empty and the parent node answers.
  for (size_t i : {1u, 2u}) {
    const Resources& s = pdf->pages().get(i).resources();
    EXPECT_EQ(s.fonts().len(), 0u) << i;
    EXPECT_EQ(s.get_font(Name::from_text("F1"))->get<int32_t>("N"), 1) << i;
  }
  // A nested scope over an empty dictionary answers from its parent.
  Resources nested = Resources::from_parent(Dict::empty(), r);
  EXPECT_EQ(nested.get_font(Name::from_text("F2"))->get<int32_t>("N"), 3);
  Resources form = Resources::from_parent(dict_of("<< /XObject << /Im1 5 >> >>"), r);
  EXPECT_TRUE(form.get_x_object(Name::from_text("Im1")));  // not a stream here: asked upwards
  // x_objects() holds this scope's own entries only, so the one unusable /Im1 is counted and the
  // parent's are not.
  EXPECT_EQ(form.x_objects().len(), 1u);
}
