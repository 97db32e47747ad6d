// Narrowed ToUnicode maps on private copies of a redacted page's fonts, and
// the document metadata scrub.
#include <fmt/core.h>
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

// Holds the centre of the first glyph at the origin, A of shared_font.
RedactionArea area(std::uint32_t page = 1) {
  return RedactionArea{std::nullopt, {2, 4, 4, 6}, {0, 0, 0}, page};
}

// Pages 3 and 6 share resources 7 with font 5 (ToUnicode 8, 0.6 em a
// glyph); each shows `content` (A then B at size 10: A's box is [0 6]).
Document shared_font(std::string_view tounicode = "8 0 R",
                     std::string_view content = "BT /F1 10 Tf (AB) Tj ET") {
  Doc d;
  d.obj(5,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /Widths [600 600] "
        "/FontDescriptor << /Flags 32 >> /ToUnicode " +
            std::string(tounicode) + " >>");
  d.stream(8, "<<>>", kCmap);
  d.obj(7, "<< /Font << /F1 5 0 R >> >>");
  d.stream(4, "<<>>", content);
  d.stream(10, "<<>>", content);
  d.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources 7 0 R >>");
  d.obj(6, "<< /Type /Page /Parent 2 0 R /Contents 10 0 R /Resources 7 0 R >>");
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
  // Only the removed code loses its text; B keeps its own.
  const std::string cmap = data_of(doc.objects.at(stub));
  EXPECT_NE(cmap.find("<41> <FFFD>"), std::string::npos) << cmap;
  EXPECT_NE(cmap.find("<42> <0065>"), std::string::npos) << cmap;
  EXPECT_EQ(cmap.find("<41> <0053>"), std::string::npos) << cmap;
  // The other page keeps the shared objects and their full map.
  EXPECT_EQ(ref(doc, id(6), "Resources"), id(7));
  for (const std::uint32_t n : {5, 7, 8}) EXPECT_EQ(at(doc, n), before.objects.at(id(n))) << n;

  // A second run removes nothing more and copies no font again.
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  EXPECT_EQ(ref(doc, id(3), "Resources"), resources);
  EXPECT_EQ(ref(doc, ref(doc, resources, "Font"), "F1"), font);
}

TEST(ToUnicodeStrip, WhichCodesLoseTheirText) {
  // Page 3's A is under the area; what the stub maps, by what else is shown.
  struct Row {
    const char* name;
    std::string tounicode, content;
    std::optional<std::vector<std::string>> lines;  // none: the font keeps its map
  };
  const Row rows[] = {
      {"A shown again outside the area keeps its text", "8 0 R",
       "BT /F1 10 Tf (AB) Tj 100 100 Td (A) Tj ET", std::nullopt},
      {"nothing of the font under the area", "8 0 R", "BT /F1 10 Tf 100 100 Td (AB) Tj ET",
       std::nullopt},
      {"a map the careful reader refuses is read as the extraction reads it", "9 0 R",
       "BT /F1 10 Tf (AB) Tj ET", std::vector<std::string>{"<41> <FFFD>", "<42> <0065>"}},
      {"a cidrange's code points are kept", "11 0 R", "BT /F1 10 Tf (AB) Tj ET",
       std::vector<std::string>{"<41> <FFFD>", "<42> <0054>"}},
      {"a named map holds no text to take out", "/Identity-H", "BT /F1 10 Tf (AB) Tj ET",
       std::nullopt},
      {"a reference to nothing", "99 0 R", "BT /F1 10 Tf (AB) Tj ET", std::nullopt},
  };
  for (const Row& r : rows) {
    Document doc = shared_font(r.tounicode, r.content);
    // Map 9: entries without a code space, which the careful reader refuses.
    const auto refused = bytes("2 beginbfchar <41> <0053> <42> <0065> endbfchar");
    doc.objects[id(9)] = Object(Stream::make({}, Bytes(refused.begin(), refused.end())));
    // Map 11: code points by number (S and T), which the careful reader does not list.
    const auto cid = bytes(
        "1 begincodespacerange <00> <FF> endcodespacerange "
        "1 begincidrange <41> <42> 83 endcidrange");
    doc.objects[id(11)] = Object(Stream::make({}, Bytes(cid.begin(), cid.end())));
    doc.max_id = std::max(doc.max_id, 11u);
    ASSERT_TRUE((Redactor{{area()}}.apply(doc))) << r.name;
    const tarnwick_mardo::Dictionary& resources = dict_of(doc, ref(doc, id(3), "Resources"));
    const Object* fonts = resources.find("Font");
    const ObjectId font = *(fonts->reference() ? dict_of(doc, *fonts->reference()) : *fonts->dict())
                               .find("F1")
                               ->reference();
    if (!r.lines) {
      EXPECT_EQ(font, id(5)) << r.name;
      continue;
    }
    ASSERT_NE(font, id(5)) << r.name;
    const std::string cmap = data_of(doc.objects.at(ref(doc, font, "ToUnicode")));
    for (const std::string& line : *r.lines)
      EXPECT_NE(cmap.find(line), std::string::npos) << r.name << ": " << line << "\n" << cmap;
  }
}

TEST(ToUnicodeStrip, WideRangesStayRanges) {
  // One range maps all 65,536 codes; the page shows codes 0x41 and 0x42 of a
  // CID font and the area takes the first.
  Doc d;
  d.stream(8, "<<>>",
           "1 begincodespacerange <0000> <FFFF> endcodespacerange "
           "1 beginbfrange <0000> <FFFF> <0000> endbfrange");
  d.obj(5,
        "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 8 0 R "
        "/DescendantFonts [<< /Subtype /CIDFontType2 /DW 600 >>] >>");
  Document doc = d.page("BT /F1 10 Tf <00410042> Tj ET", "/Resources << /Font << /F1 5 0 R >> >>");
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  const ObjectId resources = ref(doc, id(3), "Resources");
  const ObjectId font = ref(doc, ref(doc, resources, "Font"), "F1");
  const std::string cmap = data_of(doc.objects.at(ref(doc, font, "ToUnicode")));
  EXPECT_LT(cmap.size(), 1000u) << cmap;
  for (const char* line : {"<0000> <0040> <0000>", "<0042> <FFFF> <0042>", "<0041> <FFFD>"})
    EXPECT_NE(cmap.find(line), std::string::npos) << line << "\n" << cmap;
}

TEST(ToUnicodeStrip, CodesLeftToTheReadersFallbackKeepTheirReading) {
  // A map of nothing but a notdefrange gives no text: readers take an
  // Identity font's codes as the characters they number. The narrowed map
  // stands in for the whole map, so the code still shown is written out as read.
  Doc d;
  d.stream(8, "<<>>",
           "1 begincodespacerange <0000> <FFFF> endcodespacerange "
           "1 beginnotdefrange <0000> <00FF> 0 endnotdefrange");
  d.obj(5,
        "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 8 0 R "
        "/DescendantFonts [<< /Subtype /CIDFontType2 /DW 600 >>] >>");
  Document doc = d.page("BT /F1 10 Tf <00410042> Tj ET", "/Resources << /Font << /F1 5 0 R >> >>");
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  const ObjectId resources = ref(doc, id(3), "Resources");
  const ObjectId font = ref(doc, ref(doc, resources, "Font"), "F1");
  const std::string cmap = data_of(doc.objects.at(ref(doc, font, "ToUnicode")));
  for (const char* line : {"<0041> <FFFD>", "<0042> <0042>"})
    EXPECT_NE(cmap.find(line), std::string::npos) << line << "\n" << cmap;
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
  d.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  d.stream(4, "<<>>", "BT /F1 10 Tf (A) Tj ET");
  Document doc = d.pages({3},
                         "/Resources << /Font << /F1 << /Subtype /Type1 /FirstChar 65 /Widths "
                         "[600] /ToUnicode 8 0 R >> >> >>");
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

  // Through the redactor a form with nothing to change stays shared, its
  // inline image and XMP as they were.
  Document again = make();
  ASSERT_TRUE((Redactor{{area()}}.apply(again)));
  EXPECT_EQ(entry(again, 3, "Resources"), "<</XObject<</A 9 0 R/B 9 0 R>>>>");
  EXPECT_EQ(data_of(at(again, 9)), "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI");
  EXPECT_TRUE(dict_of(again, id(9)).has("Metadata"));
}

TEST(MetadataScrub, InfoXmpAndThumbnails) {
  Document doc = shared_font();
  doc.objects[id(10)] = parse("<< /Title (Secret report) >>");
  doc.trailer.set("Info", Object(id(10)));
  // The packet, hex-encoded, identifies a PDF/A-2B file and holds its title.
  const std::string packet =
      "<x xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='2' "
      "pdfaid:conformance='B'><dc:title>Secret report</dc:title></x>";
  std::string hex;
  for (const char c : packet) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
  doc.objects[id(11)] = Object(Stream::make(std::move(*parse("<< /Type /Metadata /Subtype /XML "
                                                             "/Filter /ASCIIHexDecode >>")
                                                           .dict()),
                                            Bytes(hex.begin(), hex.end())));
  doc.objects[id(1)].dict()->set("Metadata", Object(id(11)));
  doc.objects[id(6)].dict()->set("Thumb", Object(id(11)));
  doc.max_id = 11;
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  EXPECT_FALSE(doc.trailer.has("Info"));
  EXPECT_TRUE(doc.objects.contains(id(10)));  // unlinked, left for pruning
  const std::string written_packet = text(at(doc, 11).stream()->content);
  EXPECT_EQ(written_packet, scrubbed_xmp(packet));
  EXPECT_NE(written_packet.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
  EXPECT_EQ(written_packet.find("Secret"), std::string::npos);
  EXPECT_EQ(entry(doc, 11, "Length"), std::to_string(written_packet.size()));
  EXPECT_EQ(entry(doc, 11, "Filter"), "absent");
  EXPECT_EQ(entry(doc, 11, "Subtype"), "/XML");
  EXPECT_EQ(entry(doc, 6, "Thumb"), "absent");  // a page without areas too
}

// The packet written in place of the document's XMP keeps the PDF/A and
// PDF/UA identification as validation reads it, and nothing else.
TEST(MetadataScrub, PacketKeepsOnlyTheIdentification) {
  struct Row {
    const char* name;
    std::string original;
    std::vector<std::string> kept;  // empty: the bare packet
  };
  const std::string pdfa = "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"";
  const std::string pdfua = "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\"";
  const Row rows[] = {
      {"attributes, with the title beside them",
       "<rdf:Description " + pdfa +
           " pdfaid:part=\"2\" pdfaid:conformance=\"B\"><dc:title>Falcon</dc:title>",
       {"<pdfaid:part>2</pdfaid:part>", "<pdfaid:conformance>B</pdfaid:conformance>"}},
      {"elements, the part as a number",
       "<rdf:Description " + pdfa +
           "><pdfaid:part> +3 </pdfaid:part>"
           "<pdfaid:conformance>U</pdfaid:conformance><pdfaid:amd>2005</pdfaid:amd>"
           "<pdfaid:rev>2020</pdfaid:rev>",
       {"<pdfaid:part>3</pdfaid:part>", "<pdfaid:conformance>U</pdfaid:conformance>",
        "<pdfaid:amd>2005</pdfaid:amd>", "<pdfaid:rev>2020</pdfaid:rev>"}},
      {"a value that could be text is left",
       "<x " + pdfa + " pdfaid:part=\"4\" pdfaid:amd=\"Falcon launch\"/>",
       {"<pdfaid:part>4</pdfaid:part>"}},
      // Validation reads the pdfaid: names, whatever they are bound to.
      {"another prefix", "<x xmlns:id='http://www.aiim.org/pdfa/ns/id/' id:part='3'/>", {}},
      {"the prefix bound elsewhere",
       "<x xmlns:pdfaid=\"http://example.com/\" pdfaid:part=\"2\"/>",
       {"<pdfaid:part>2</pdfaid:part>"}},
      {"a part that is no number", "<x " + pdfa + " pdfaid:part=\"II\"/>", {}},
      {"a closing tag never opened", "<x " + pdfa + " pdfaid:part=\"2\"/></y>", {}},
      {"PDF/UA beside PDF/A-2 is described for it",
       "<x " + pdfa + " " + pdfua + " pdfaid:part=\"2\" pdfuaid:part=\"1\"/>",
       {"<pdfuaid:part>1</pdfuaid:part>", "<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>",
        "<pdfaProperty:name>part</pdfaProperty:name>"}},
      {"PDF/UA alone",
       "<x " + pdfua + " pdfuaid:part=\"2\" pdfuaid:rev=\"2024\"/>",
       {"<pdfuaid:part>2</pdfuaid:part>", "<pdfuaid:rev>2024</pdfuaid:rev>"}},
      {"no packet", "", {}},
  };
  const std::string bare = scrubbed_xmp({});
  EXPECT_EQ(bare.find("pdfaid"), std::string::npos);
  for (const Row& row : rows) {
    const std::string got = scrubbed_xmp(row.original);
    if (row.kept.empty()) {
      EXPECT_EQ(got, bare) << row.name;
    }
    for (const std::string& k : row.kept) EXPECT_NE(got.find(k), std::string::npos) << row.name;
    EXPECT_EQ(got.find("Falcon"), std::string::npos) << row.name;
    EXPECT_EQ(got.find("pdfaExtension") != std::string::npos,
              std::string_view(row.name).starts_with("PDF/UA beside"))
        << row.name;
  }
  // A UTF-16 packet is read as its text.
  std::string utf16 = "\xFE\xFF";
  for (const char c : "<x " + pdfa + " pdfaid:part=\"1\" pdfaid:conformance=\"A\"/>") {
    utf16 += '\0';
    utf16 += c;
  }
  EXPECT_NE(scrubbed_xmp(utf16).find("<pdfaid:conformance>A</pdfaid:conformance>"),
            std::string::npos);
}

// A packet naming an identification property many times in elements that
// never close is read in one pass, not once a name.
TEST(MetadataScrub, ManyUnclosedNamesReadInOnePass) {
  std::string packet = "<x xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">";
  for (int i = 0; i < 100000; ++i) packet += "<pdfaid:part ";
  EXPECT_EQ(scrubbed_xmp(packet), scrubbed_xmp({}));
}

TEST(MetadataScrub, NewPacketOnceAndOddMetadataLeft) {
  Document doc = shared_font();
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  const ObjectId metadata = ref(doc, id(1), "Metadata");
  EXPECT_EQ(written(dict_of(doc, metadata)), "<</Type/Metadata/Subtype/XML/Length 201>>");
  const std::size_t objects = doc.objects.size();
  ASSERT_TRUE((Redactor{{area()}}.apply(doc)));
  EXPECT_EQ(ref(doc, id(1), "Metadata"), metadata);
  EXPECT_EQ(text(doc.objects.at(metadata).stream()->content), scrubbed_xmp({}));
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
