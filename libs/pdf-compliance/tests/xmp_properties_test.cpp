// The XMP validator's property blocks: date formats, the identification
// properties, deprecated properties, value forms by kind and schema
// membership; then whole packets with their complete, ordered findings.
#include <gtest/gtest.h>

#include "check_util.hpp"
#include "pdf-compliance/metadata/validator.hpp"
#include "xmp_fixture.hpp"

namespace {

using namespace pdf_compliance;
using namespace pdf_compliance::xmp;
using pdfa_fixture::Lines;
using xmp_fixture::packet;
using xmp_fixture::validate;

// Runs one property block by itself on a fragment of packet text, which need not be a whole packet
// or even well-formed XML. The extension-schema tests run first on the same PacketRun, because the
// membership tests have to know which properties the fragment declares; what those tests
// themselves report is dropped.
template <class F>
Lines block(F&& f, std::string_view text, PdfALevel level) {
  // Empty document information, so that no Info value has a part in a block's findings.
  const pdf_syntax::Metadata info;
  Issues issues;
  // The run writes its findings into `issues`, which is why the list can be cleared and read from
  // outside while the run goes on.
  PacketRun run{text, level, info, issues};
  extension_schema_tests(run);
  // Clears the findings but not what the run has learnt about declared extension properties.
  // Without this step, faults in a shortened schema declaration would mix with the findings of the
  // block under test.
  issues.clear();
  f(run);
  return pdfa_fixture::lines(issues);
}

// The rule number follows the part: 6.7.9 at part 1, 6.6.2.3.1 at part 2 and 6.5.2 at part 4. A
// date is read both from an element and from an attribute, and a bare year such as 2020 is valid,
// while 2020-13-01 fails on its month.
TEST(XmpProperties, DateFormats) {
  struct Row {
    std::string text;
    PdfALevel level;
    // A dc:date sequence is reported once, at its first bad item: of "2020", "x" and "y", "x" is
    // named and "y" is not. An item whose tag has an attribute, and a value that is markup, draw
    // no finding here. In the last row 59 letters and a two-byte character make 61 bytes; a cut at
    // 60 would split that character, so 59 bytes are shown.
    Lines issues;
  } rows[] = {
      {"<xmp:CreateDate>2020-13-01</xmp:CreateDate>",
       PdfALevel::A2b,
       {"6.6.2.3.1|XMP date property 'xmp:CreateDate' value '2020-13-01' is not valid ISO 8601 "
        "format"}},
      {"xmp:ModifyDate=\"soon\"",
       PdfALevel::A1b,
       {"6.7.9|XMP date property 'xmp:ModifyDate' value 'soon' is not valid ISO 8601 format"}},
      {"<dc:date><rdf:Seq><rdf:li>2020</rdf:li><rdf:li>x</rdf:li><rdf:li>y</rdf:li></rdf:Seq>"
       "</dc:date>",
       PdfALevel::A4,
       {"6.5.2|XMP dc:date seq item 'x' is not valid ISO 8601 date"}},
      {"<dc:date><rdf:Seq><rdf:li a=\"1\">x</rdf:li></rdf:Seq></dc:date>", PdfALevel::A2b, {}},
      {"<tiff:DateTime><rdf:Description>x</rdf:Description></tiff:DateTime>", PdfALevel::A2b, {}},
      // A shown item is cut at 60 bytes, never inside a character.
      {"<dc:date><rdf:Seq><rdf:li>" + std::string(59, 'x') + "\xC3\xA9" +
           "</rdf:li></rdf:Seq></dc:date>",
       PdfALevel::A2b,
       {"6.6.2.3.1|XMP dc:date seq item '" + std::string(59, 'x') +
        "' is not valid ISO 8601 date"}},
  };
  for (const auto& r : rows) EXPECT_EQ(block(date_format_tests, r.text, r.level), r.issues);
}

// The part is judged before the conformance. With part 2 in a 3u run both findings concern the
// part, and the missing conformance is not mentioned; with the right part, the missing or wrong
// conformance is reported. Parts 2 and 3 add a second, summarising line under 6.7.11, while part 1
// gives a single line.
TEST(XmpProperties, Identification) {
  // Binds the usual prefix to the identification namespace. The closing space lets an attribute
  // follow directly. A row without this binding is reported for its namespace instead of for its
  // values.
  const std::string uri = "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" ";
  // The summary that follows the detailed finding at part 2. The comparison is case-sensitive: "b"
  // does not satisfy a run at 2B.
  const std::string conformance_mismatch =
      "6.7.11|XMP pdfaid identification schema conformance value does not match PDF/A level";
  // The rows fall into groups: wrong or missing part and conformance, a wrong or missing namespace
  // binding, the optional amendment, corrigendum and revision, and the number form of the part. In
  // the namespace group the level decides the result: 6.6.4 at part 3, 6.7.9 at part 1, and at
  // part 4 a further line saying that the identification cannot be verified.
  struct Row {
    // Fragments mix elements and bare attributes freely, and the block reads the properties in
    // either form. The order does not matter: in several part 4 rows pdfaid:part comes after the
    // other properties.
    std::string text;
    PdfALevel level;
    // A revision must be four digits: "+202" has four characters but three digits, and "20" is too
    // short. The corrigendum has no such form, so "+3", "-1" and "2011/Cor.1" all pass, and markup
    // in its place is the fault. The part is read as a number, so "+02" equals 2, whereas "2.0" is
    // refused as no Integer before any comparison with the level.
    Lines issues;
  } rows[] = {
      {uri + "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>b</pdfaid:conformance>",
       PdfALevel::A2b,
       {"6.6.4|XMP pdfaid:conformance is 'b' but expected 'B' (PDF/A-2B)", conformance_mismatch}},
      {uri + "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance>",
       PdfALevel::A1a,
       {"6.7.11|XMP pdfaid:part is '2' but document is being validated as PDF/A-1"}},
      {uri + "<pdfaid:part>2</pdfaid:part>",
       PdfALevel::A3u,
       {"6.6.4|XMP pdfaid:part is '2' but document is being validated as PDF/A-3",
        "6.7.11|XMP pdfaid identification schema part value does not match PDF/A level"}},
      {uri + "pdfaid:part=\"1\"",
       PdfALevel::A1b,
       {"6.7.11|XMP pdfaid:conformance is absent (expected 'B' for PDF/A-1B)"}},
      {uri + "pdfaid:part=\"2\"",
       PdfALevel::A2u,
       {"6.6.4|XMP pdfaid:conformance is absent (expected 'U' for PDF/A-2U)",
        "6.7.11|XMP pdfaid identification schema conformance property is absent"}},
      // The identification URI misspelt: the properties identify nothing.
      {"pdfaid:part=\"3\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/ID/\"",
       PdfALevel::A3u,
       {"6.6.4|XMP pdfaid namespace URI is wrong or missing (must be "
        "'http://www.aiim.org/pdfa/ns/id/')"}},
      {"pdfaid:part=\"1\"",
       PdfALevel::A1b,
       {"6.7.9|XMP pdfaid namespace URI is wrong or missing (must be "
        "'http://www.aiim.org/pdfa/ns/id/')"}},
      {"pdfaid:part=\"4\"",
       PdfALevel::A4,
       {"6.7.9|XMP pdfaid namespace URI is wrong or missing (must be "
        "'http://www.aiim.org/pdfa/ns/id/')",
        "6.7.11|XMP pdfaid namespace invalid; PDF/A identification cannot be verified"}},
      // An amendment is optional Text at every part; only markup is a fault.
      {uri + "pdfaid:part=\"4\" pdfaid:amd=\"1\"", PdfALevel::A4, {}},
      {uri + "pdfaid:part=\"2\" pdfaid:conformance=\"B\"<pdfaid:amd>2005</pdfaid:amd>",
       PdfALevel::A2b,
       {}},
      {uri + "pdfaid:part=\"2\" pdfaid:conformance=\"B\"<pdfaid:amd><rdf:Seq/></pdfaid:amd>",
       PdfALevel::A2b,
       {"6.6.4|pdfaid:amd must be a Text value, not markup"}},
      {uri + "pdfaid:part=\"1\" pdfaid:amd=\"1\" pdfaid:conformance=\"B\"", PdfALevel::A1b, {}},
      {uri + "<pdfaid:corr>+3</pdfaid:corr><pdfaid:rev>2020</pdfaid:rev>pdfaid:part=\"4\"",
       PdfALevel::A4,
       {}},
      // A corrigendum is Text too.
      {uri + "<pdfaid:corr>-1</pdfaid:corr><pdfaid:rev>+202</pdfaid:rev>pdfaid:part=\"4\"",
       PdfALevel::A4,
       {"6.7.3|pdfaid:rev value '+202' is not a valid four-digit year"}},
      {uri + "pdfaid:corr=\"2011/Cor.1\" pdfaid:rev=\"20\" pdfaid:part=\"4\"",
       PdfALevel::A4,
       {"6.7.3|pdfaid:rev value '20' is not a valid four-digit year"}},
      {uri + "<pdfaid:corr><rdf:Bag/></pdfaid:corr>pdfaid:part=\"4\"",
       PdfALevel::A4,
       {"6.5.2|pdfaid:corr must be a Text value, not markup"}},
      // The part is an Integer: a sign and leading zeros are its own forms.
      {uri + "pdfaid:part=\"+02\" pdfaid:conformance=\"B\"", PdfALevel::A2b, {}},
      {uri + "pdfaid:part=\"2.0\" pdfaid:conformance=\"B\"",
       PdfALevel::A2b,
       {"6.6.4|XMP pdfaid:part value '2.0' is not an Integer"}},
      {uri,
       PdfALevel::A2b,
       {"6.6.4|XMP does not contain pdfaid:part (PDF/A Identification Schema is absent)"}},
      // Named only in a comment: present, but with no value the conformance is read.
      {uri + "<!-- pdfaid:part --><pdfaid:conformance>B</pdfaid:conformance>", PdfALevel::A2b, {}},
  };
  // The fragment labels a failure, since the rows have no names.
  for (const auto& r : rows)
    EXPECT_EQ(block(identification_tests, r.text, r.level), r.issues) << r.text;
}

// Each property has a kind, and the kind decides which form its value may take: plain text, a
// certain rdf container, or a structure. A finding says how the form departs from that, so a
// property in the wrong container and one written as plain text get different messages.
TEST(XmpProperties, ValueFormsByKind) {
  // The part common to the findings of the whole table, which runs at level 2b; the rows give just
  // the rest of the message.
  const std::string_view rule = "6.6.2.3.1|XMP property ";
  // One string is enough for a row because no fragment here gives more than one finding, not even
  // the one that writes dc:creator twice.
  struct Row {
    // Numbers are held to their kind. A Real may be "120.5", ".25" or "-0.5", but a lone "-"
    // fails, and "1/2" gets its own remark about Rational notation. An Integer refuses "12.0"
    // although its value is whole. Container names are case-sensitive, so rdf:bag in lower case
    // counts as a wrong container for dc:rights.
    std::string text;
    // Values are shown in a tidied form. The 70 nines of the MetadataDate row are cut to 60, and
    // the BitsPerSample item " 8.5 " appears without its spaces. In that same sequence "8" passes
    // and the item that holds markup is skipped, so the third item is the one named.
    std::string issue;  // after the rule and "XMP property "; empty for none
  } rows[] = {
      // Properties of the 2005 edition are predefined at parts 2 and 3.
      {"<xmp:Rating><rdf:Seq/></xmp:Rating>",
       "'xmp:Rating' is a scalar type but is wrapped in an rdf container"},
      {"<xmpDM:loop>True</xmpDM:loop>", ""},
      {"<xmpDM:loop>true</xmpDM:loop>",
       "'xmpDM:loop' has invalid Boolean value 'true' (must be 'True' or 'False')"},
      {"<xmpDM:videoAlphaPremultipleColor>titanium</xmpDM:videoAlphaPremultipleColor>",
       "'xmpDM:videoAlphaPremultipleColor' is a structure type but contains plain text value"},
      {"<xmpDM:tempo>120.5</xmpDM:tempo>", ""},
      {"<xmpDM:tempo>audio: 10.0</xmpDM:tempo>",
       "'xmpDM:tempo' requires a Real value but got 'audio: 10.0'"},
      {"<crs:CropTop>.25</crs:CropTop>", ""},
      {"<crs:CropTop>-</crs:CropTop>", "'crs:CropTop' requires a Real value but got '-'"},
      {"<dc:format><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:format>",
       "'dc:format' is a scalar type but is wrapped in an rdf container"},
      {"<crs:Exposure>1/2</crs:Exposure>",
       "'crs:Exposure' requires a Real value but got '1/2' (Rational notation not allowed)"},
      {"<crs:Exposure>-0.5</crs:Exposure>", ""},
      {"<tiff:ImageWidth>12.0</tiff:ImageWidth>",
       "'tiff:ImageWidth' requires an Integer value but got '12.0'"},
      {"<tiff:ImageWidth><rdf:Seq><rdf:li>x</rdf:li></rdf:Seq></tiff:ImageWidth>",
       "'tiff:ImageWidth' is a scalar type but is wrapped in an rdf container"},
      {"<dc:title>plain</dc:title>", "'dc:title' requires 'Lang Alt' (rdf:Alt) but is plain text"},
      {"<dc:title><rdf:Alt><rdf:li>t</rdf:li></rdf:Alt></dc:title>",
       "'dc:title' has rdf:Alt but rdf:li is missing required xml:lang attribute"},
      {"<dc:rights><rdf:bag><rdf:li>t</rdf:li></rdf:bag></dc:rights>",
       "'dc:rights' requires 'Lang Alt' (rdf:Alt) but uses wrong container"},
      {"<dc:rights><rdf:Alt><rdf:li xml:lang=\"en\">t</rdf:li></rdf:Alt></dc:rights>", ""},
      // Markup that is no container is neither plain nor wrapped.
      {"<dc:title><x/></dc:title>", ""},
      {"<dc:creator><rdf:Bag/></dc:creator>",
       "'dc:creator' requires 'seq' (rdf:Seq) but uses rdf:Bag or rdf:Alt"},
      {"<dc:creator>Ann</dc:creator>", "'dc:creator' requires 'seq' (rdf:Seq) but is plain text"},
      {"<dc:subject><rdf:Seq/></dc:subject>",
       "'dc:subject' requires 'bag' (rdf:Bag) but uses rdf:Seq or rdf:Alt"},
      {"<dc:subject>k</dc:subject>", "'dc:subject' requires 'bag' (rdf:Bag) but is plain text"},
      {"<xmp:CreateDate><rdf:Seq/></xmp:CreateDate>",
       "'xmp:CreateDate' is a scalar date type but is wrapped in an rdf container"},
      {"<xmp:MetadataDate>" + std::string(70, '9') + "</xmp:MetadataDate>",
       "'xmp:MetadataDate' value '" + std::string(60, '9') + "' is not valid ISO 8601 format"},
      // A Boolean is exactly True or False, whichever schema it is of.
      {"<xmpRights:Marked>True</xmpRights:Marked>", ""},
      {"<xmpRights:Marked>false</xmpRights:Marked>",
       "'xmpRights:Marked' has invalid Boolean value 'false' (must be 'True' or 'False')"},
      {"<xmpRights:Marked>TRUE</xmpRights:Marked>",
       "'xmpRights:Marked' has invalid Boolean value 'TRUE' (must be 'True' or 'False')"},
      {"<crs:HasCrop>False</crs:HasCrop>", ""},
      {"<crs:HasCrop>true</crs:HasCrop>",
       "'crs:HasCrop' has invalid Boolean value 'true' (must be 'True' or 'False')"},
      {"<crs:HasCrop><rdf:Alt/></crs:HasCrop>",
       "'crs:HasCrop' is a boolean type but is wrapped in an rdf container"},
      {"<xmpMM:DerivedFrom>uuid:1</xmpMM:DerivedFrom>",
       "'xmpMM:DerivedFrom' is a structure type but contains plain text value"},
      {"<xmpMM:DerivedFrom rdf:parseType=\"Resource\"><stRef:a>1</stRef:a></xmpMM:DerivedFrom>",
       ""},
      {"<xmpDM:videoFrameSize>w:720, h: 480</xmpDM:videoFrameSize>",
       "'xmpDM:videoFrameSize' is a structure type but contains plain text value"},
      {"<exif:Flash><rdf:Seq/></exif:Flash>",
       "'exif:Flash' is a structure type but is wrapped in an rdf container"},
      // The value's form is its first child's: a structure's fields and an
      // array's items may hold containers of their own.
      {"<exif:OECF rdf:parseType=\"Resource\"><exif:Names><rdf:Seq><rdf:li>n</rdf:li></rdf:Seq>"
       "</exif:Names></exif:OECF>",
       ""},
      {"<xmpTPg:Fonts><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><stFnt:childFontFiles>"
       "<rdf:Seq><rdf:li>a</rdf:li></rdf:Seq></stFnt:childFontFiles></rdf:li></rdf:Bag>"
       "</xmpTPg:Fonts>",
       ""},
      {"<xmpTPg:Fonts><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><stFnt:childFontFiles>"
       "<rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></stFnt:childFontFiles></rdf:li></rdf:Seq>"
       "</xmpTPg:Fonts>",
       "'xmpTPg:Fonts' requires 'bag' (rdf:Bag) but uses rdf:Seq or rdf:Alt"},
      // A qualified value keeps its container below rdf:value.
      {"<dc:subject><rdf:Description><rdf:value><rdf:Seq/></rdf:value></rdf:Description>"
       "</dc:subject>",
       "'dc:subject' requires 'bag' (rdf:Bag) but uses rdf:Seq or rdf:Alt"},
      {"<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\"><xmpGImg:width>1"
       "</xmpGImg:width></rdf:li></rdf:Alt></xmp:Thumbnails>",
       ""},
      {"<xmp:Thumbnails><rdf:Seq><rdf:li>x</rdf:li></rdf:Seq></xmp:Thumbnails>",
       "'xmp:Thumbnails' requires 'alt' (rdf:Alt) but uses rdf:Seq or rdf:Bag"},
      {"<tiff:BitsPerSample><rdf:Bag/></tiff:BitsPerSample>",
       "'tiff:BitsPerSample' requires 'seq' (rdf:Seq) but uses wrong container"},
      {"<tiff:BitsPerSample>8</tiff:BitsPerSample>",
       "'tiff:BitsPerSample' requires 'seq' (rdf:Seq) but is plain text"},
      {"<tiff:BitsPerSample><rdf:Seq><rdf:li>8</rdf:li><rdf:li><x/></rdf:li><rdf:li> 8.5 "
       "</rdf:li></rdf:Seq></tiff:BitsPerSample>",
       "'tiff:BitsPerSample' contains non-integer item '8.5' in rdf:Seq (must be integer)"},
      // Written twice: reported once.
      {"<dc:creator>a</dc:creator><dc:creator>b</dc:creator>",
       "'dc:creator' requires 'seq' (rdf:Seq) but is plain text"},
      {"<tiff:JPEGInterchangeFormatLength>x</tiff:JPEGInterchangeFormatLength>",
       "'tiff:JPEGInterchangeFormatLength' requires an Integer value but got 'x'"},
  };
  for (const auto& r : rows) {
    // Stays empty for a row without an issue, which then demands that the block find nothing.
    Lines expected;
    // The explicit std::string is needed because a string_view and a std::string cannot simply be
    // joined with the plus operator.
    if (!r.issue.empty()) expected.push_back(std::string(rule) + r.issue);
    EXPECT_EQ(block(value_form_tests, r.text, PdfALevel::A2b), expected) << r.text;
  }
  // Part 1 leaves the 2005 additions to the membership test.
  EXPECT_EQ(block(value_form_tests, "<xmp:Rating><rdf:Seq/></xmp:Rating>", PdfALevel::A1b),
            Lines{});
  // One name changes kind with the part's XMP edition: Text in 2004, a bag
  // of Text in 2005.
  const std::string seq =
      "<photoshop:SupplementalCategories><rdf:Seq/></photoshop:SupplementalCategories>";
  // Plain text is right for the scalar of part 1 and a fault where a bag is required, so this
  // fragment and the one above together pin down the change of kind from both sides.
  const std::string text =
      "<photoshop:SupplementalCategories>news</photoshop:SupplementalCategories>";
  EXPECT_EQ(block(value_form_tests, seq, PdfALevel::A1b),
            Lines{"6.7.9.3|XMP property 'photoshop:SupplementalCategories' is a scalar type but "
                  "is wrapped in an rdf container"});
  EXPECT_EQ(block(value_form_tests, text, PdfALevel::A1b), Lines{});
  // The message now asks for a bag and no longer speaks of a scalar, which proves that the kind
  // was looked up for this part.
  EXPECT_EQ(block(value_form_tests, seq, PdfALevel::A3b),
            Lines{"6.6.2.3.1|XMP property 'photoshop:SupplementalCategories' requires 'bag' "
                  "(rdf:Bag) but uses rdf:Seq or rdf:Alt"});
  EXPECT_EQ(block(value_form_tests, text, PdfALevel::A2b),
            Lines{"6.6.2.3.1|XMP property 'photoshop:SupplementalCategories' requires 'bag' "
                  "(rdf:Bag) but is plain text"});
}

// Deprecation and membership are judged apart. xmpMM:SaveID and xmp:Identifier get the deprecation
// warning, marked "(w)", and no membership finding, so a deprecated name still counts as
// predefined.
TEST(XmpProperties, DeprecatedAndMembership) {
  // Runs the two blocks one after the other on the same text and joins their findings, deprecation
  // first. Each call of `block` builds its own run, so the second collects the extension
  // declarations again and nothing carries over from the first.
  auto both = [](std::string_view text, PdfALevel level) {
    Lines out = block(deprecated_property_tests, text, level);
    for (auto& l : block(membership_tests, text, level)) out.push_back(l);
    return out;
  };
  // A minimal schema declaration with two gaps, the first for the prefix and the second for the
  // property name. It leaves out the value type, category and description; that does no harm here
  // because `block` discards the findings of the extension-schema tests. Its namespace is just
  // "u", so in these rows a declaration takes effect through prefix and name.
  const std::string ext =
      "<pdfaExtension:schemas><rdf:Bag><rdf:li><pdfaSchema:namespaceURI>u"
      "</pdfaSchema:namespaceURI><pdfaSchema:prefix>{}</pdfaSchema:prefix>"
      "<pdfaSchema:property><rdf:Seq><rdf:li><pdfaProperty:name>{}</pdfaProperty:name>"
      "</rdf:li></rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas>";
  auto declaring = [&](std::string_view prefix, std::string_view name) {
    // The pattern is an ordinary string built at run time, so fmt needs fmt::runtime to accept it
    // in place of a format checked at compile time.
    return fmt::format(fmt::runtime(ext), prefix, name);
  };
  // A declaration does not help every property alike. photoshop:Mood is accepted once declared.
  // pdf:Trapped at part 1 starts with two findings, and declaring it removes the one about the
  // missing declaration but leaves the one about the predefined pdf: schema.
  struct Row {
    // The fragments also test how names are found in the text: as an element, as an attribute
    // after a space, and as an attribute after a tab. Writing xmp:Mine three times, with a space
    // and a tab between the elements, still gives one finding.
    std::string text;
    // The level decides what counts as predefined. xmp:Rating passes at 2b and is reported at part
    // 4. pdfaid:rev is known at part 4 but not at 3b, pdfaid:amd is accepted at 1b, and
    // pdfaid:corr is not.
    PdfALevel level;
    // The rule number also depends on the property at one and the same part: at 1b an unknown
    // pdfaid: name is filed under 6.7.9, while pdf:, photoshop: and xmpTPg: names go under
    // 6.7.9.2.
    Lines issues;
  } rows[] = {
      // Deprecated properties are still predefined: a warning only.
      {"<r xmpMM:SaveID=\"3\"/>",
       PdfALevel::A2b,
       {"6.7.2|Deprecated XMP property 'xmpMM:SaveID' found. SaveID is deprecated(w)"}},
      {"<xmp:Identifier>x</xmp:Identifier>",
       PdfALevel::A1b,
       {"6.7.11|Deprecated XMP property 'xmp:Identifier' found. Use xmpMM:Identifier "
        "instead(w)"}},
      // The 2005 additions need a declaration at part 1 only.
      {"<pdf:Trapped>False</pdf:Trapped>",
       PdfALevel::A1b,
       {"6.7.9.2|XMP property 'pdf:Trapped' is not defined in the predefined pdf: schema",
        "6.7.9.2|XMP property 'pdf:Trapped' is not predefined in XMP 2004 and not declared in "
        "an extension schema"}},
      {"<pdf:Trapped>False</pdf:Trapped>" + declaring("pdf", "Trapped"),
       PdfALevel::A1b,
       {"6.7.9.2|XMP property 'pdf:Trapped' is not defined in the predefined pdf: schema"}},
      {"<pdf:Trapped>False</pdf:Trapped>", PdfALevel::A2b, {}},
      {"<xmpTPg:Colorants><rdf:Seq/></xmpTPg:Colorants>",
       PdfALevel::A1b,
       {"6.7.9.2|XMP property 'xmpTPg:Colorants' is not predefined in XMP 2004 and not declared "
        "in an extension schema"}},
      {"<xmpTPg:Colorants><rdf:Seq/></xmpTPg:Colorants>", PdfALevel::A3b, {}},
      {"<r xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Producer=\"P\"><pdf:Producer>P"
       "</pdf:Producer>",
       PdfALevel::A2b,
       {}},
      {"<photoshop:Mood>x</photoshop:Mood>",
       PdfALevel::A1b,
       {"6.7.9.2|XMP property 'photoshop:Mood' is not defined in the predefined photoshop: "
        "schema"}},
      {"<photoshop:Mood>x</photoshop:Mood>" + declaring("photoshop", "Mood"), PdfALevel::A1b, {}},
      {"<pdfaid:rev>2020</pdfaid:rev>",
       PdfALevel::A3b,
       {"6.7.9|XMP property 'pdfaid:rev' is not defined in the predefined pdfaid: schema"}},
      {"<pdfaid:rev>2020</pdfaid:rev>", PdfALevel::A4, {}},
      {"<pdfaid:amd>1</pdfaid:amd>", PdfALevel::A1b, {}},
      {"<pdfaid:corr>1</pdfaid:corr>",
       PdfALevel::A1b,
       {"6.7.9|XMP property 'pdfaid:corr' is not defined in the predefined pdfaid: schema"}},
      {"<xmp:Mine>1</xmp:Mine> <xmp:Mine>2</xmp:Mine>\t<xmp:Mine>3</xmp:Mine>",
       PdfALevel::A4,
       {"6.5.2|XMP property 'xmp:Mine' is not defined in the predefined xmp: schema"}},
      {"<xmp:Rating>3</xmp:Rating>",
       PdfALevel::A4,
       {"6.5.2|XMP property 'xmp:Rating' is not predefined in XMP 2004 and not declared in "
        "an extension schema"}},
      {"<xmp:Rating>3</xmp:Rating>", PdfALevel::A2b, {}},
      {"<r\txmp:Label=\"x\"/>",
       PdfALevel::A1a,
       {"6.7.9.2|XMP property 'xmp:Label' is not predefined in XMP 2004 and not declared in an "
        "extension schema"}},
  };
  for (const auto& r : rows) EXPECT_EQ(both(r.text, r.level), r.issues) << r.text;
}

// Here complete packets go through the whole validator, so the expected lists fix the order of the
// blocks as well as their findings. Moving a block inside the validator changes these lists even
// when each block still works by itself.
TEST(XmpProperties, WholePacketsInOrder) {
  // Info values are raw bytes, so the text has to be turned into a byte vector first.
  auto b = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // PDF/A-1: a dc property in an undeclared alias prefix, a bare lang, a deprecated property.
  const std::string p1 = packet("1", "B",
                                "<xmp:Identifier>i</xmp:Identifier>"
                                "<d:title><rdf:Alt><rdf:li lang=\"en\">T</rdf:li></rdf:Alt>"
                                "</d:title><dc:title>T</dc:title>");
  // The order is that of the blocks and not of the text: d:title comes second in the packet but is
  // reported first, because prefixes are checked before deprecation. xmp:Identifier appears twice,
  // once as deprecated and once because it is a bag written as plain text. The last line is a
  // summary drawn from the namespace faults before it.
  EXPECT_EQ(validate(p1, PdfALevel::A1b),
            (Lines{"6.7.9.1|XMP property 'd:title' uses undeclared namespace prefix 'd'",
                   "6.7.11|Deprecated XMP property 'xmp:Identifier' found. Use xmpMM:Identifier "
                   "instead(w)",
                   "6.7.9.3|XMP property 'xmp:Identifier' requires 'bag' (rdf:Bag) but is plain "
                   "text",
                   "6.7.9.3|XMP property 'dc:title' requires 'Lang Alt' (rdf:Alt) but is plain "
                   "text",
                   "6.7.9|rdf:li uses bare 'lang' attribute instead of 'xml:lang' (unregistered "
                   "attribute namespace)",
                   "6.7.11|XMP namespace violations affect PDF/A identification schema "
                   "reliability"}));

  // PDF/A-2: a header attribute, an extension fault and its summary, a date,
  // the conformance, a deprecated attribute, a value form; Info and packet
  // need not agree.
  const std::string p2 =
      packet("2", "b",
             "<pdfaExtension:schemas xmlns:pdfaExtension=\"e\" xmlns:pdfaSchema=\"s\" "
             "xmlns:pdfaProperty=\"p\" xmlns:e=\"http://e/\"><rdf:Bag><rdf:li>"
             "<pdfaSchema:namespaceURI>http://e/</pdfaSchema:namespaceURI><pdfaSchema:prefix>e"
             "</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq><rdf:li><pdfaProperty:name>a"
             "</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType>"
             "<pdfaProperty:category>Internal</pdfaProperty:category>"
             "<pdfaProperty:description>d</pdfaProperty:description></rdf:li></rdf:Seq>"
             "</pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas>"
             "<e:a>1</e:a><pdf:Producer>Q</pdf:Producer><xmp:CreateDate>2020-13</xmp:CreateDate>"
             "<r xmpMM:SaveID=\"1\"/>",
             " bytes=\"1\"");
  // Some faults are seen by two blocks. The date 2020-13 is reported by the date block and again
  // by the value-form block, and the conformance "b" gives a detailed line and a summary. The
  // category fails on its capital letter alone. Info says "P" and the packet "Q" for the producer,
  // yet no line mentions it at part 2. The leading space in the header argument keeps the bytes
  // attribute apart from the one before it.
  EXPECT_EQ(
      validate(p2, PdfALevel::A2b, {.producer = b("P")}),
      (Lines{"6.6.2.1|XMP packet header contains forbidden 'bytes' attribute",
             "6.6.2.3.3|Extension property 'e:a' has invalid category 'Internal' (must be "
             "'internal' or 'external')",
             "6.6.2|XMP extension schema structure violation (\u00a76.6.2)",
             "6.6.2.3.1|XMP date property 'xmp:CreateDate' value '2020-13' is not valid ISO 8601 "
             "format",
             "6.6.4|XMP pdfaid:conformance is 'b' but expected 'B' (PDF/A-2B)",
             "6.7.11|XMP pdfaid identification schema conformance value does not match PDF/A "
             "level",
             "6.7.2|Deprecated XMP property 'xmpMM:SaveID' found. SaveID is deprecated(w)",
             "6.6.2.3.1|XMP property 'xmp:CreateDate' value '2020-13' is not valid ISO 8601 "
             "format"}));

  // PDF/A-4: a prefix fault ("6.5.2") before the Info block skips its
  // comparisons; the identification URI bound to a second prefix.
  const std::string p4 = packet("4", "F",
                                "<my:x>1</my:x><pdfaid:rev>2020</pdfaid:rev><r "
                                "xmlns:id=\"http://www.aiim.org/pdfa/ns/id/\"/>");
  // Info has a producer and the packet has none, but no line says so, because the prefix fault
  // came first. The revision 2020 and the conformance "F" are both acceptable at part 4, which
  // leaves the second binding of the identification namespace as the other finding.
  EXPECT_EQ(validate(p4, PdfALevel::A4, {.producer = b("P")}),
            (Lines{"6.5.2|XMP property 'my:x' uses undeclared namespace prefix 'my'",
                   "6.5.2|PDF/A Identification Schema bound to prefix 'id' instead of required "
                   "'pdfaid'"}));
  // At 1b the same fault ("6.7.9.1") leaves the comparisons running; at 2b
  // it counts towards the extension summary.
  const std::string p1b = packet("1", "B", "<my:x>1</my:x><pdf:Producer>Q</pdf:Producer>");
  // At part 1 a differing producer is a finding of its own, with both values shown. Together with
  // the part 4 case this shows that the skip hangs on the rule number of an earlier finding and
  // not on there being a prefix fault at all.
  EXPECT_EQ(validate(p1b, PdfALevel::A1b, {.producer = b("P")}),
            (Lines{"6.7.9.1|XMP property 'my:x' uses undeclared namespace prefix 'my'",
                   "6.7.3.7|Info /Producer 'P' does not match XMP pdf:Producer 'Q'"}));
  const std::string p2b = packet("2", "B", "<my:x>1</my:x>");
  // The second line is the summary that also follows the bad category in the larger part 2 packet;
  // here the prefix fault by itself is enough to bring it on.
  EXPECT_EQ(validate(p2b, PdfALevel::A2b),
            (Lines{"6.6.2.3.1|XMP property 'my:x' uses undeclared namespace prefix 'my'",
                   "6.6.2|XMP extension schema structure violation (\u00a76.6.2)"}));
  // A prefix of the packet's own choosing for a predefined namespace is no
  // fault; an unknown namespace under a known-looking prefix still needs one.
  const std::string own = packet(
      "2", "B",
      "<xmp:Thumbnails xmlns:xapGImg=\"http://ns.adobe.com/xap/1.0/g/img/\"><rdf:Alt>"
      "<rdf:li rdf:parseType=\"Resource\"><xapGImg:width>1</xapGImg:width></rdf:li></rdf:Alt>"
      "</xmp:Thumbnails>");
  // The thumbnail fields use xapGImg where another test writes xmpGImg. Since the prefix is bound
  // to a predefined namespace, the validator must go by the namespace and not by the spelling of
  // the prefix.
  EXPECT_EQ(validate(own, PdfALevel::A2b), Lines{});
  const std::string other =
      packet("2", "B", "<g:w xmlns:g=\"http://ns.adobe.com/xap/1.0/g/x/\">1</g:w>");
  // The prefix g is bound by an xmlns attribute, so "undeclared" in the message does not mean
  // unbound in the XML sense: the namespace is neither predefined nor described by an extension
  // schema. The result is the same pair of lines as for the unbound prefix my.
  EXPECT_EQ(validate(other, PdfALevel::A2b),
            (Lines{"6.6.2.3.1|XMP property 'g:w' uses undeclared namespace prefix 'g'",
                   "6.6.2|XMP extension schema structure violation (\u00a76.6.2)"}));
}

}  // namespace
