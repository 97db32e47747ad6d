// The two late packet checks that report their first finding only: the
// Lang Alt form of dc:title, dc:description and dc:rights, and the written
// form of extension schema declarations (with the wrapper's companion issue).
#include <gtest/gtest.h>

#include "check_util.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/metadata/checks.hpp"
#include "pdf-compliance/metadata/packet_checks.hpp"

namespace {

using namespace pdf_compliance;
using pdfa_fixture::Lines;

// Runs two checks on XMP text and expects each to stop at its first finding. lang_alt() and
// extension() hand text straight to the check with a fresh issue list, so a row sees only its own
// result, and schema() supplies a well-formed declaration into which rows put their faults. The
// last test goes through a whole document and a RunContext instead, because the companion issue
// depends on what the run already holds.
Lines lang_alt(std::string_view packet) {
  Issues issues;
  check::lang_alt_text(std::vector<uint8_t>(packet.begin(), packet.end()), issues);
  return pdfa_fixture::lines(issues);
}

TEST(LangAlt, FirstViolationOnly) {
  // A form that passes, used alone and as a lead-in, so that the fault found in its row must lie
  // in a later property.
  const std::string title =
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>";
  // The properties are taken in the order title, description, rights: where two are wrong, the
  // earlier one is named. A packet that is not UTF-8 gives no finding at all, though its title is
  // plain text.
  struct Row {
    std::string packet;
    Lines issues;
  } rows[] = {
      {title, {}},
      {"", {}},
      {title + "<dc:description>plain</dc:description><dc:rights>plain</dc:rights>",
       {"6.7.9.3-la|XMP property 'dc:description' must be Lang Alt (rdf:Alt) type, not a plain "
        "string"}},
      {"<dc:title><rdf:Alt><rdf:li>T</rdf:li></rdf:Alt></dc:title><dc:rights>x</dc:rights>",
       {"6.7.9.3-la|XMP property 'dc:title' has rdf:Alt but rdf:li is missing xml:lang "
        "attribute"}},
      {"<rdf:Description dc:title='T'/>",
       {"6.7.9.3-la|XMP property 'dc:title' must be Lang Alt (rdf:Alt) type, not an attribute "
        "value"}},
      {"<dc:rights><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag></dc:rights>",
       {"6.7.9.3-la|XMP property 'dc:rights' must be Lang Alt (rdf:Alt) type, not a plain "
        "string"}},
      // An attributed opening tag, and a region that runs to the end of the text.
      {"<dc:title rdf:parseType=\"x\"><rdf:Alt><rdf:li xml:lang=\"en\">T", {}},
      // A final "<rdf:li" with no ">": the tag is its first character.
      {"<dc:title><rdf:Alt><rdf:li xml:lang=\"en\">T</rdf:li><rdf:li",
       {"6.7.9.3-la|XMP property 'dc:title' has rdf:Alt but rdf:li is missing xml:lang "
        "attribute"}},
      {"\xFF<dc:title>plain</dc:title>", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(lang_alt(r.packet), r.issues) << r.packet;
}

Lines extension(std::string_view text) {
  Issues issues;
  check::extension_schema_text(text, issues);
  return pdfa_fixture::lines(issues);
}

// A declaration of one property, `field` the body of its rdf:li.
std::string schema(std::string_view property, std::string_view extra = "") {
  // `extra` lands after the closing pdfaSchema:property but inside the same schema record, so it
  // can add schema fields or value types; `property` lands inside the property record. The
  // namespace and prefix are already filled in, which leaves the row's own text as the only source
  // of a problem.
  return fmt::format(
      "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
      "<pdfaSchema:namespaceURI>http://e/</pdfaSchema:namespaceURI>"
      "<pdfaSchema:prefix>e</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq>"
      "<rdf:li rdf:parseType=\"Resource\">{}</rdf:li></rdf:Seq></pdfaSchema:property>{}"
      "</rdf:li></rdf:Bag></pdfaExtension:schemas>",
      property, extra);
}

TEST(ExtensionSchemaText, FirstProblemOnly) {
  // The value type "bag Text" is written with a small b on purpose: it must pass, whereas "BAG
  // TEXT" in a later row is undefined.
  const std::string good =
      "<pdfaProperty:name>p</pdfaProperty:name><pdfaProperty:valueType>bag Text"
      "</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category>";
  // Wrong prefixes are reported only when they are the sibling one: namespaceURI under
  // pdfaProperty is an issue, under ns1 it is not. The short pdfaExt container is likewise
  // accepted once a pdfaExtension one stands beside it. An unknown value type becomes valid when a
  // pdfaType:type of the same text is declared, but such a record must then carry a
  // pdfaType:namespaceURI. The type is trimmed before it is looked up and quoted.
  struct Row {
    std::string name, text;
    Lines issues;
  } rows[] = {
      {"valid declaration", schema(good), {}},
      // Dynamic Media is predefined: using it needs no extension schema.
      {"xmpDM: used without a declaration", "<xmpDM:album>A</xmpDM:album>", {}},
      {"at the very start", "xmpDM:", {}},
      {"xmpDM: only declared", "xmlns:xmpDM=\"http://ns/DM/\"", {}},
      {"xmpDM: with a declaration", schema(good) + "<xmpDM:album>A</xmpDM:album>", {}},
      {"short container prefix",
       "<pdfaExt:schemas><pdfaSchema:prefix>e</pdfaSchema:prefix></pdfaExt:schemas>",
       {"6.7.8|Extension schema container uses wrong prefix (expected 'pdfaExtension')"}},
      {"short container prefix beside the right one",
       schema(good) + "<pdfaExt:schemas></pdfaExt:schemas>",
       {}},
      {"schema field under the property prefix",
       schema(good, "<pdfaProperty:namespaceURI>u</pdfaProperty:namespaceURI>"),
       {"6.6.2.3.3|Extension schema field 'namespaceURI' uses wrong prefix 'pdfaProperty' "
        "(expected 'pdfaSchema')"}},
      {"schema field under a foreign prefix",
       schema(good, "<ns1:namespaceURI>u</ns1:namespaceURI>"),
       {}},
      {"property field under the schema prefix",
       schema(good + "<pdfaSchema:category>internal</pdfaSchema:category>"),
       {"6.7.8|Extension schema property field 'category' uses wrong prefix 'pdfaSchema' "
        "(expected 'pdfaProperty')"}},
      // A value type record has its own namespaceURI, prefix and description,
      // and its fields their name, valueType and description.
      {"value type record fields",
       schema(good,
              "<pdfaSchema:valueType><rdf:Seq><rdf:li><pdfaType:type>T</pdfaType:type>"
              "<pdfaType:namespaceURI>http://t/</pdfaType:namespaceURI>"
              "<pdfaType:prefix>t</pdfaType:prefix><pdfaType:description>d"
              "</pdfaType:description><pdfaType:field><rdf:Seq><rdf:li>"
              "<pdfaField:name>f</pdfaField:name><pdfaField:valueType>Text"
              "</pdfaField:valueType><pdfaField:description>d</pdfaField:description>"
              "</rdf:li></rdf:Seq></pdfaType:field></rdf:li></rdf:Seq>"
              "</pdfaSchema:valueType>"),
       {}},
      {"undefined value type",
       schema("<pdfaProperty:name>p</pdfaProperty:name><pdfaProperty:valueType> Closed Choice of "
              "Text </pdfaProperty:valueType>"),
       {"6.7.8|Extension schema property valueType 'Closed Choice of Text' is not defined"}},
      {"value type in capitals",
       schema("<pdfaProperty:valueType>BAG TEXT</pdfaProperty:valueType>"),
       {"6.7.8|Extension schema property valueType 'BAG TEXT' is not defined"}},
      {"value type the packet declares",
       schema("<pdfaProperty:valueType>Closed Choice of Text</pdfaProperty:valueType>",
              "<pdfaType:type>Closed Choice of Text</pdfaType:type><pdfaType:namespaceURI>u"
              "</pdfaType:namespaceURI>"),
       {}},
      {"value type record without its namespace",
       schema(good, "<pdfaType:type>T</pdfaType:type>"),
       {"6.7.8|Extension schema value type missing required pdfaType:namespaceURI"}},
  };
  // Each row expects at most one issue, since the text check returns after the first; the
  // companion issue never shows up, as it comes from the wrapper.
  for (const auto& r : rows) EXPECT_EQ(extension(r.text), r.issues) << r.name;
}

TEST(ExtensionSchemaText, WrapperAddsTheCompanionIssue) {
  // The undefined type is the fault that calls for the companion, unlike the wrong field prefix at
  // the end of the test.
  const std::string bad_type =
      schema("<pdfaProperty:valueType>Closed Choice of Text</pdfaProperty:valueType>");
  // Runs the wrapper on a new document each time, optionally with an issue already in the run. An
  // empty rule name means that the run starts with no issue.
  auto wrapped = [&](std::string_view earlier_rule) {
    return pdfa_fixture::run_check(pdfa_fixture::document(bad_type), PdfALevel::A2b,
                                   [&](RunContext& run) {
                                     // The issue has to be added before the wrapper is called,
                                     // because the wrapper consults the run's list when it decides
                                     // on the companion.
                                     if (!earlier_rule.empty())
                                       check::error(run.issues(), earlier_rule, "earlier");
                                     // Unlike extension(), this takes the text from the document's
                                     // metadata and writes to the run's own list, so earlier
                                     // issues come first in the result.
                                     pdfa::check_xmp_extension_schema_pdfa(run);
                                   });
  };
  // Expected in both calls: an earlier issue holds back the companion only, not the finding
  // itself.
  const std::string kUndefined =
      "6.7.8|Extension schema property valueType 'Closed Choice of Text' is not defined";
  EXPECT_EQ(wrapped(""),
            (Lines{kUndefined,
                   "6.7.9|Extension namespace properties have undefined or invalid value type due "
                   "to malformed extension schema"}));
  EXPECT_EQ(wrapped("6.7.9.3-la"), (Lines{"6.7.9.3-la|earlier", kUndefined}));
  // A wrong field prefix ("6.6.2.3.3") alone brings no companion.
  EXPECT_EQ(pdfa_fixture::run_check(
                pdfa_fixture::document(schema("", "<pdfaProperty:prefix>e</pdfaProperty:prefix>")),
                PdfALevel::A2b, pdfa::check_xmp_extension_schema_pdfa),
            (Lines{"6.6.2.3.3|Extension schema field 'prefix' uses wrong prefix 'pdfaProperty' "
                   "(expected 'pdfaSchema')"}));
}

}  // namespace
