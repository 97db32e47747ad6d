// Images drawn over an area, found through the CTM and inside forms; those
// whose data does not decode are blanked whole: one zero sample drawn over the
// same placement, no masks.
#include <gtest/gtest.h>

#include <algorithm>

#include "doc.hpp"
#include "pdf-redact/error.hpp"
#include "pdf-redact/redact.hpp"

namespace pdf_redact::redact {
namespace {

using namespace redact_test;

RedactionArea area(double x0, double y0, double x1, double y1) {
  return RedactionArea{std::nullopt, {x0, y0, x1, y1}, {0, 0, 0}, 1};
}

// The entries after the size describe data and a mask that no longer fit once the image is one
// zero sample, so blanking has to remove or replace them.
constexpr std::string_view kImage =
    "<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
    "/ColorSpace /DeviceRGB /Filter /DCTDecode /DecodeParms << /ColorTransform 0 >> "
    "/SMask 9 0 R >>";

// Page 3 draws image 6 with `content`; its resources name /Im1 and /Fm1 (form 7).
Document image_page(std::string_view content, std::string_view image = kImage,
                    std::string_view form_content = "", std::string_view form_entries = "") {
  Doc d;
  // These bytes are no JPEG, so an image found under the area cannot be cleared in part and is
  // blanked. That makes a hit easy to see from outside.
  d.stream(6, image, "jpeg bytes");
  // The /BBox is just one point wide, yet the rows expect hits on images drawn far beyond it: a
  // form's box does not narrow what counts as under the area.
  d.stream(7,
           "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] " + std::string(form_entries) + " >>",
           form_content);
  return d.page(content, "/Resources << /XObject << /Im1 6 0 R /Fm1 7 0 R >> >>");
}

// Tells a hit only for images that start with another filter, as kImage does with /DCTDecode.
bool blanked(const Document& doc) { return entry(doc, 6, "Filter") == "/FlateDecode"; }

TEST(ImagePass, BoxesThroughTheCtmAndForms) {
  // The flip maps y to 792 - y, so the image from y 600 to 650 ends up between 142 and 192.
  const std::string flipped = "1 0 0 -1 0 792 cm q 100 0 0 50 72 600 cm /Im1 Do Q";
  struct Row {
    const char* name;
    std::string content, form, form_entries;
    std::array<double, 4> rect;
    bool hit;
  };
  // Sharing a single corner point already counts as a hit. In the form rows the matrix moves up by
  // 300 and the CTM right by 100, so the image covers [100 300 150 350]; an area at y 20 to 30
  // would hit only if the matrix were ignored. The form that draws itself must end and still find
  // the image after that call.
  const Row rows[] = {
      // After the flip the image covers [72 142 172 192].
      {"inside the flipped box", flipped, "", "", {100, 150, 110, 160}, true},
      {"touching its corner", flipped, "", "", {172, 192, 180, 200}, true},
      {"where the unflipped box would be", flipped, "", "", {100, 610, 110, 640}, false},
      {"drawn by a form placed by its matrix and the CTM",
       "q 1 0 0 1 100 0 cm /Fm1 Do Q",
       "q 50 0 0 50 0 0 cm /Im1 Do Q",
       "/Matrix [1 0 0 1 0 300] /Resources << /XObject << /Im1 6 0 R >> >>",
       {120, 320, 130, 330},
       true},
      {"a form's image elsewhere",
       "q 1 0 0 1 100 0 cm /Fm1 Do Q",
       "q 50 0 0 50 0 0 cm /Im1 Do Q",
       "/Matrix [1 0 0 1 0 300] /Resources << /XObject << /Im1 6 0 R >> >>",
       {120, 20, 130, 30},
       false},
      {"a form drawing itself ends",
       "/Fm1 Do",
       "/Fm1 Do 10 0 0 10 0 0 cm /Im1 Do",
       "/Resources << /XObject << /Im1 6 0 R /Fm1 7 0 R >> >>",
       {5, 5, 6, 6},
       true},
      {"a form without resources uses the page's",
       "/Fm1 Do",
       "10 0 0 10 0 0 cm /Im1 Do",
       "",
       {5, 5, 6, 6},
       true},
  };
  for (const Row& r : rows) {
    Document doc = image_page(r.content, kImage, r.form, r.form_entries);
    auto s = Redactor{{RedactionArea{std::nullopt, r.rect, {0, 0, 0}, 1}}}.apply(doc);
    ASSERT_TRUE(s) << r.name << ": " << error::to_string(s.error());
    EXPECT_EQ(blanked(doc), r.hit) << r.name;
  }
}

// Two outcomes are told apart: data that decodes but is too short keeps the image's size and reads
// as zeros, while data or sizes that cannot be used give a 1 x 1 image.
TEST(ImagePass, UndecodableDataBlankedWhole) {
  struct Row {
    const char* name;
    std::string dict;
    std::size_t zeros;
    bool blanked;  // else read as zero samples
  };
  const std::string head = "<< /Type /XObject /Subtype /Image /Width 4 /Height 2 ";
  // For images that are kept the count is width x height x components x bytes: 4 x 2 x 3 x 2 is 48
  // at 16 bits, and 4 x 2 x 5 is 40 for five colorants. A blank has one sample, of three
  // components when no colour space is stated.
  const Row rows[] = {
      {"DCT RGB: one sample", std::string(kImage), 3, true},
      {"gray", head + "/BitsPerComponent 8 /ColorSpace /DeviceGray >>", 8, false},
      {"CMYK", head + "/BitsPerComponent 8 /ColorSpace /DeviceCMYK >>", 32, false},
      {"16 bits per component", head + "/BitsPerComponent 16 /ColorSpace /DeviceRGB >>", 48, false},
      {"ICCBased with four components",
       head + "/BitsPerComponent 8 /ColorSpace [/ICCBased 8 0 R] >>", 32, false},
      {"DeviceN with five colorants",
       head + "/BitsPerComponent 8 /ColorSpace [/DeviceN [/A /B /C /D /E] /DeviceCMYK 8 0 R] >>",
       40, false},
      {"stencil mask keeps the larger default count",
       head + "/ImageMask true /Filter /DCTDecode >>", 3, true},
      {"no width or height", "<< /Subtype /Image /ColorSpace /DeviceGray >>", 1, true},
      {"negative width", "<< /Subtype /Image /Width -3 /Height 2 >>", 3, true},
  };
  for (const Row& r : rows) {
    Doc d;
    // Flate data that inflates to nothing (the missing samples read as
    // zeros), or DCT data that does not decode.
    std::string dict = r.dict;
    std::string data = "samples";
    if (dict.find("/Filter") == std::string::npos) {
      dict.insert(dict.size() - 2, "/Filter /FlateDecode ");
      // The length is passed because the data contains zero bytes, at which a plain C string would
      // end.
      data = std::string("x\x9c\x03\x00\x00\x00\x00\x01", 8);
    }
    d.stream(6, dict, data);
    // Object 8 states the four components the ICCBased row counts on; object 9 is what the first
    // row's /SMask refers to.
    d.stream(8, "<< /N 4 >>", "profile");
    d.obj(9, "<< >>");
    Document doc =
        d.page("q 100 0 0 100 0 0 cm /Im1 Do Q", "/Resources << /XObject << /Im1 6 0 R >> >>");
    auto summary = Redactor{{area(10, 10, 20, 20)}}.apply(doc);
    ASSERT_TRUE(summary) << r.name;
    EXPECT_EQ(summary->images_blanked, r.blanked ? 1u : 0u) << r.name;
    EXPECT_EQ(data_of(at(doc, 6)), std::string(r.zeros, '\0')) << r.name;
    EXPECT_EQ(entry(doc, 6, "Filter"), "/FlateDecode") << r.name;
    // Width and height are joined into one string, so "11" means 1 by 1. Images that were merely
    // read as zeros keep their size and are not checked here.
    if (r.blanked) {
      EXPECT_EQ(entry(doc, 6, "Width") + entry(doc, 6, "Height"), "11") << r.name;
    }
    // Checked for all rows, whether or not the image had the entry: none may be left over or
    // added.
    for (const char* gone : {"DecodeParms", "SMask", "Mask", "SMaskInData"})
      EXPECT_EQ(entry(doc, 6, gone), "absent") << r.name << " " << gone;
  }
}

TEST(ImagePass, Refusals) {
  struct Row {
    const char* dict;
    const char* message;
  };
  // The filter is refused even as the second of two in an array. 100000 x 100000 is 10^10 samples,
  // past the bound. The sizes written as reals exceed 64 bits and are held at the largest value,
  // 2^64 - 1, as the message shows.
  const Row rows[] = {
      {"<< /Subtype /Image /Width 4 /Height 2 /Filter [/FlateDecode /JPXDecode] >>",
       "unsupported image filter: JPXDecode"},
      {"<< /Subtype /Image /Filter /JBIG2Decode >>", "unsupported image filter: JBIG2Decode"},
      {"<< /Subtype /Image /Filter /Crypt >>", "unsupported image filter: Crypt"},
      {"<< /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceGray >>",
       "image too large to blank: 100000x100000"},
      {"<< /Subtype /Image /Width 1000000000000000000000000000000.0 /Height "
       "1000000000000000000000000000000.0 >>",
       "image too large to blank: 18446744073709551615x18446744073709551615"},
  };
  for (const Row& r : rows) {
    Doc d;
    d.stream(6, r.dict, "samples");
    // The inline image ahead of the drawing gives the content something a rewrite could alter, so
    // the byte comparison below would show a page that was touched too early.
    Document doc = d.page("BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI q 100 0 0 100 0 0 cm /Im1 Do Q",
                          "/Resources << /XObject << /Im1 6 0 R >> >>");
    auto s = Redactor{{area(10, 10, 20, 20)}}.apply(doc);
    ASSERT_FALSE(s) << r.dict;
    EXPECT_EQ(error::to_string(s.error()), r.message);
    // Images are checked before anything of the page changes.
    EXPECT_EQ(data_of(at(doc, 4)),
              "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI q 100 0 0 100 0 0 cm /Im1 Do Q")
        << r.dict;
    EXPECT_EQ(data_of(at(doc, 6)), "samples") << r.dict;
  }
}

TEST(ImagePass, ARefusalOnALaterPageLeavesEveryPageAsItWas) {
  Doc d;
  d.stream(4, "<<>>", "q 100 0 0 100 0 0 cm /Im1 Do Q");
  d.obj(
      3,
      "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im1 6 0 R >> >> /Contents 4 0 R >>");
  // This image could be cleared without trouble, so page 1 would be changed first if the pages
  // were handled one after the other with no check of page 2.
  d.stream(6, "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray >>", "\x7f");
  d.stream(8, "<<>>", "q 100 0 0 100 0 0 cm /Im2 Do Q");
  d.obj(
      7,
      "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im2 9 0 R >> >> /Contents 8 0 R >>");
  d.stream(9, "<< /Subtype /Image /Width 1 /Height 1 /Filter /JPXDecode >>", "jpx");
  Document doc = d.pages({3, 7});
  const Document before = doc;
  // The helper makes areas for page 1; this one is moved to page 2, which is object 7.
  RedactionArea second = area(10, 10, 20, 20);
  second.page = 2;
  auto s = Redactor{{area(10, 10, 20, 20), second}}.apply(doc);
  ASSERT_FALSE(s);
  EXPECT_EQ(error::to_string(s.error()), "unsupported image filter: JPXDecode");
  // The trailer is compared along with the objects, so the refusal may leave no trace in either.
  EXPECT_TRUE(doc.objects == before.objects && doc.trailer == before.trailer);
}

TEST(ImagePass, BlankedImagesStaySmall) {
  // However large the image says it is, its blank is one sample: a corrupt
  // 7300 x 7600 JPEG among them.
  const char* rows[] = {
      "/Width 1048577 /Height 1 /ColorSpace /DeviceGray /Filter /FlateDecode",
      "/Width 1048577 /Height 4095 /ColorSpace /DeviceGray /Filter /FlateDecode",
      "/Width 7300 /Height 7600 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
  };
  // The second size alone would be 4,293,922,815 gray samples if the blank kept the image's
  // dimensions.
  for (const char* dict : rows) {
    Doc d;
    std::string corrupt = "\xFF\xD8\xFF\xC0\x00\x11\x08\x1D\xB0\x1C\x84\x03";
    corrupt += std::string(2000, '\x5A');
    d.stream(6, std::string("<< /Subtype /Image ") + dict + " >>", corrupt);
    Document doc =
        d.page("q 100 0 0 100 0 0 cm /Im1 Do Q", "/Resources << /XObject << /Im1 6 0 R >> >>");
    ASSERT_TRUE((Redactor{{area(10, 10, 20, 20)}}.apply(doc))) << dict;
    EXPECT_EQ(entry(doc, 6, "Width") + entry(doc, 6, "Height"), "11") << dict;
    // Measures the stored, compressed bytes and not the decoded sample.
    EXPECT_LT(at(doc, 6).stream()->content.size(), 32u) << dict;
    // The content still draws the image under its old name; blanking changes the image object and
    // leaves the placement.
    EXPECT_NE(data_of(at(doc, 4)).find("/Im1 Do"), std::string::npos) << dict;
  }
}

}  // namespace
}  // namespace pdf_redact::redact
