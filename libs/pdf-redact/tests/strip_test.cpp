// Stub ToUnicode maps on private copies of a redacted page's fonts, and the
// document metadata scrub.
#include <gtest/gtest.h>

#include "doc.hpp"
#include "pdf-redact/error.hpp"
#include "pdf-redact/redact.hpp"
#include "pdf-redact/tounicode.hpp"
#include "pdf-redact/tounicode_strip.hpp"

namespace pdf_redact::redact {
namespace {

using namespace redact_test;

constexpr std::string_view kCmap =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "1 begincodespacerange <00> <FF> endcodespacerange\n"
    "2 beginbfchar <41> <0053> <42> <0065> endbfchar\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

const tarnwick_mardo::Dictionary& dict_of(const Document& doc, ObjectId i) {
  const Object& o = doc.objects.at(i);
  return o.stream() ? o.stream()->dict : *o.dict();
}

// The id a page's or dictionary's entry names, following the private path.
ObjectId ref(const Document& doc, ObjectId holder, std::string_view key) {
  return *dict_of(doc, holder).find(key)->reference();
}

RedactionArea area(std::uint32_t page = 1) {
  return RedactionArea{std::nullopt, {0, 0, 1, 1}, {0, 0, 0}, page};
}

// Pages 3 and 6 share resources 7 with font 5 (ToUnicode 8).
Document shared_font(std::string_view tounicode = "8 0 R") {
  Doc d;
  d.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " +
               std::string(tounicode) + " >>");
  d.stream(8, "<<>>", kCmap);
  d.obj(7, "<< /Font << /F1 5 0 R >> >>");
  d.stream(4, "<<>>", "");
  d.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources 7 0 R >>");
  d.obj(6, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources 7 0 R >>");
  return d.pages({3, 6});
}

TEST(ToUnicodeStrip, PrivateFontCopyWithStub) {
  Document doc = shared_font();
  const Document before = doc;
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  const ObjectId resources = ref(doc, id(3), "Resources");
  ASSERT_NE(resources, id(7));
  const ObjectId fonts = ref(doc, resources, "Font");
  const ObjectId font = ref(doc, fonts, "F1");
  ASSERT_NE(font, id(5));
  const ObjectId stub = ref(doc, font, "ToUnicode");
  EXPECT_EQ(entry(doc, stub.number, "XfaRedactionStub"), "true");
  const std::string cmap = data_of(doc.objects.at(stub));
  EXPECT_TRUE(tounicode::is_safe_stub_cmap(bytes(cmap))) << cmap;
  EXPECT_NE(cmap.find("<41> <FFFD>"), std::string::npos);
  EXPECT_EQ(entry(doc, stub.number, "Filter"), "/FlateDecode");
  // The other page keeps the shared objects and their full map.
  EXPECT_EQ(ref(doc, id(6), "Resources"), id(7));
  for (const std::uint32_t n : {5, 7, 8}) EXPECT_EQ(at(doc, n), before.objects.at(id(n))) << n;

  // A second run finds the stub and copies no font again.
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  EXPECT_EQ(ref(doc, id(3), "Resources"), resources);
  EXPECT_EQ(ref(doc, ref(doc, resources, "Font"), "F1"), font);
}

TEST(ToUnicodeStrip, Refusals) {
  struct Row {
    const char* tounicode;
    const char* reason;
  };
  const Row rows[] = {
      {"99 0 R", "could not read /ToUnicode stream bytes"},
      {"9 0 R", "no codespacerange declared"},
  };
  for (const Row& r : rows) {
    Document doc = shared_font(r.tounicode);
    doc.objects[id(9)] = Object(Stream::make({}, Bytes{'x'}));
    auto s = Redactor{{area()}}.apply(doc);
    ASSERT_FALSE(s) << r.tounicode;
    EXPECT_EQ(error::to_string(s.error()),
              "unsupported /ToUnicode CMap on redacted page (font F1): redaction strip refuses to "
              "silently drop /ToUnicode; CMap shape not understood by the conservative pdf-redact "
              "parser (" +
                  std::string(r.reason) + ")");
    EXPECT_EQ(ref(doc, id(3), "Resources"), id(7));  // the page's own copies come after the plans
  }
  // A name there is no map of the font's own: nothing to stub, nothing refused.
  Document doc = shared_font("/Identity-H");
  EXPECT_TRUE(Redactor{{area()}}.apply(doc));
}

TEST(ToUnicodeStrip, PagesWithoutMapsOrFormsStayShared) {
  Document doc = shared_font();
  doc.objects[id(5)] = parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  EXPECT_EQ(ref(doc, id(3), "Resources"), id(7));
}

TEST(ToUnicodeStrip, InheritedResourcesAndDirectFonts) {
  Doc d;
  d.stream(8, "<<>>", kCmap);
  d.stream(4, "<<>>", "");
  d.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  Document doc =
      d.pages({3}, "/Resources << /Font << /F1 << /Subtype /Type1 /ToUnicode 8 0 R >> >> >>");
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  const ObjectId resources = ref(doc, id(3), "Resources");
  const ObjectId font = ref(doc, ref(doc, resources, "Font"), "F1");
  EXPECT_EQ(entry(doc, ref(doc, font, "ToUnicode").number, "XfaRedactionStub"), "true");
  EXPECT_NE(entry(doc, 2, "Resources").find("8 0 R"), std::string::npos);
}

TEST(ToUnicodeStrip, FormsCopiedOncePerPage) {
  const auto make = [] {
    Doc d;
    d.obj(5, "<< /Type /Font /Subtype /Type1 /ToUnicode 8 0 R >>");
    d.stream(8, "<<>>", kCmap);
    // Form 9 names itself and draws the font; the page names it twice.
    d.stream(9,
             "<< /Subtype /Form /Resources << /Font << /F1 5 0 R >> /XObject << /Me 9 0 R >> >> "
             "/Metadata 8 0 R >>",
             "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI");
    return d.page("", "/Resources << /XObject << /A 9 0 R /B 9 0 R >> >>");
  };
  Document doc = make();
  FormMap forms;
  auto stubbed = strip_tounicode_for_container(doc, id(3), false, forms);
  ASSERT_TRUE(stubbed);
  EXPECT_EQ(*stubbed, 1u);
  ASSERT_EQ(forms.size(), 1u);
  const ObjectId copy = forms.at(id(9));
  const ObjectId xobjects = ref(doc, ref(doc, id(3), "Resources"), "XObject");
  EXPECT_EQ(ref(doc, xobjects, "A"), copy);
  EXPECT_EQ(ref(doc, xobjects, "B"), copy);
  EXPECT_EQ(ref(doc, ref(doc, ref(doc, copy, "Resources"), "XObject"), "Me"), copy);

  // Through the redactor the undrawn copy also loses its inline image and XMP.
  Document again = make();
  ASSERT_TRUE((Redactor{{area()}}.apply(again)));
  const ObjectId c = ref(again, ref(again, ref(again, id(3), "Resources"), "XObject"), "A");
  EXPECT_EQ(data_of(again.objects.at(c)), "\n");
  EXPECT_FALSE(dict_of(again, c).has("Metadata"));
  EXPECT_EQ(data_of(at(again, 9)), "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI");
}

TEST(MetadataScrub, InfoXmpAndThumbnails) {
  Document doc = shared_font();
  doc.objects[id(10)] = parse("<< /Title (Secret report) >>");
  doc.trailer.set("Info", Object(id(10)));
  doc.objects[id(11)] = Object(Stream::make(std::move(*parse("<< /Type /Metadata /Subtype /XML "
                                                             "/Filter /ASCIIHexDecode >>")
                                                           .dict()),
                                            Bytes{'4', '1', '>'}));
  doc.objects[id(1)].dict()->set("Metadata", Object(id(11)));
  doc.objects[id(6)].dict()->set("Thumb", Object(id(11)));
  doc.max_id = 11;
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  EXPECT_FALSE(doc.trailer.has("Info"));
  EXPECT_TRUE(doc.objects.contains(id(10)));  // unlinked, left for pruning
  EXPECT_EQ(kScrubbedXmp.size(), 344u);
  EXPECT_EQ(text(at(doc, 11).stream()->content), kScrubbedXmp);
  EXPECT_EQ(entry(doc, 11, "Length"), "344");
  EXPECT_EQ(entry(doc, 11, "Filter"), "absent");
  EXPECT_EQ(entry(doc, 11, "Subtype"), "/XML");
  EXPECT_EQ(entry(doc, 6, "Thumb"), "absent");  // a page without areas too
}

TEST(MetadataScrub, NewPacketOnceAndOddMetadataLeft) {
  Document doc = shared_font();
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  const ObjectId metadata = ref(doc, id(1), "Metadata");
  EXPECT_EQ(written(dict_of(doc, metadata)), "<</Type/Metadata/Subtype/XML/Length 344>>");
  const std::size_t objects = doc.objects.size();
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  EXPECT_EQ(ref(doc, id(1), "Metadata"), metadata);
  EXPECT_EQ(text(doc.objects.at(metadata).stream()->content), kScrubbedXmp);
  EXPECT_EQ(doc.objects.size(), objects + 3);  // wrap and overlay streams only

  Document odd = shared_font();
  odd.objects[id(10)] = parse("<< /Not (a stream) >>");
  odd.objects[id(1)].dict()->set("Metadata", Object(id(10)));
  odd.max_id = 10;
  ASSERT_TRUE((Redactor{{area()}}.apply(odd)));
  EXPECT_EQ(ref(odd, id(1), "Metadata"), id(10));
  EXPECT_EQ(written(at(odd, 10)), "<</Not(a stream)>>");
}

}  // namespace
}  // namespace pdf_redact::redact
