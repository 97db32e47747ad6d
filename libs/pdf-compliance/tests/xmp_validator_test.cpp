// The XMP validator on packets given as text: its frame (early exits, block
// order, the issue-count marks), the serialization tests, the extension
// schemas it reads, the namespace prefixes and the Info comparisons.
#include <gtest/gtest.h>

#include "check_util.hpp"
#include "pdf-compliance/metadata/checks.hpp"
#include "pdf-compliance/metadata/validator.hpp"
#include "xmp_fixture.hpp"

namespace {

using namespace pdf_compliance;
using namespace pdf_compliance::xmp;
using pdfa_fixture::Lines;
using xmp_fixture::packet;
using xmp_fixture::validate;

// Each packet names the part and conformance of the level it is validated against. Part 4 is
// written with an empty conformance and a pdfaid:rev in the body, and that combination must give
// no issue.
TEST(XmpValidator, CleanPacketsAtEachPart) {
  EXPECT_EQ(validate(packet("1", "B", ""), PdfALevel::A1b), Lines{});
  EXPECT_EQ(validate(packet("2", "B", ""), PdfALevel::A2b), Lines{});
  EXPECT_EQ(validate(packet("3", "U", ""), PdfALevel::A3u), Lines{});
  EXPECT_EQ(validate(packet("4", "", "<pdfaid:rev>2020</pdfaid:rev>"), PdfALevel::A4), Lines{});
  // Part 4 asks no value form of the predefined properties, dates included;
  // the identification it still asks.
  const std::string forms =
      "<xmp:CreateDate>yesterday</xmp:CreateDate><dc:creator>Ann</dc:creator>";
  // The date "yesterday" and the creator without a list would both be faults of form at part 2;
  // the last assertion of this test runs the same text there.
  EXPECT_EQ(validate(packet("4", "", "<pdfaid:rev>2020</pdfaid:rev>" + forms), PdfALevel::A4),
            Lines{});
  // A two-digit revision is the one issue, which shows that the malformed date and creator beside
  // it stay unreported at part 4.
  EXPECT_EQ(validate(packet("4", "", "<pdfaid:rev>20</pdfaid:rev>" + forms), PdfALevel::A4),
            Lines{"6.7.3|pdfaid:rev value '20' is not a valid four-digit year"});
  // Only the number of issues is fixed here, so a change of wording or rule number in the value
  // form tests does not break this line.
  EXPECT_EQ(validate(packet("2", "B", forms), PdfALevel::A2b).size(), 3u);
}

// Both packets also carry part "9", and the first an undeclared prefix "foo", so any test that
// still ran after the exit would add lines to the expected list. In the first, \xC3 opens a
// two-byte sequence and "(" cannot continue it, which makes the packet invalid UTF-8.
TEST(XmpValidator, EarlyExits) {
  // Not UTF-8: two issues and nothing else, however faulty the rest.
  EXPECT_EQ(validate(packet("9", "", "\xC3(<foo:x/>"), PdfALevel::A2b),
            (Lines{"6.7.3|XMP metadata stream is not valid UTF-8",
                   "6.7.9|XMP namespace prefixes cannot be validated: stream is not valid UTF-8"}));
  // A closing tag whose name only starts a longer element name.
  EXPECT_EQ(validate(packet("9", "", "<dc:titles>x</dc:title>"), PdfALevel::A2b),
            Lines{"6.7.9|XMP serialization is not valid XML: mismatched element close tag"});
}

// The catalog finding has to come first, and it must survive the early exit on invalid UTF-8.
// Moving the document tests behind the decoding step would lose or reorder it in the second case.
TEST(XmpValidator, DocumentTestsRunBeforeThePacketIsRead) {
  auto run = [](const std::string& xmp, const std::string& catalog) {
    // The level is given twice, once to the harness and once to the validator inside the lambda,
    // and the two must stay the same.
    return pdfa_fixture::run_check(pdfa_fixture::document(xmp, "", catalog), PdfALevel::A2b,
                                   [](RunContext& r) { validate_xmp(r, PdfALevel::A2b); });
  };
  const std::string requirements = "6.11|Document catalog must not contain /Requirements entry";
  // With empty XMP text the packet itself adds nothing, so the catalog's issue stands alone.
  EXPECT_EQ(run("", "/Requirements []"), Lines{requirements});
  EXPECT_EQ(run("\xFF", "/Requirements []"),
            (Lines{requirements, "6.7.3|XMP metadata stream is not valid UTF-8",
                   "6.7.9|XMP namespace prefixes cannot be validated: stream is not valid UTF-8"}));
}

// The value read is trimmed but its entities are left as written: "&amp;" stays "&amp;". An empty
// double-quoted attribute counts as present and blank, while an empty single-quoted one counts as
// absent.
TEST(XmpValidator, NestedValueReader) {
  struct Row {
    std::string_view text, name;
    // The optional keeps a blank value apart from a missing one; callers of the reader get
    // different answers for the two.
    std::optional<std::string> value;
  } rows[] = {
      {"<xmp:CreateDate> 2020 </xmp:CreateDate>", "xmp:CreateDate", "2020"},
      {"<dc:title><rdf:Alt><rdf:li>T</rdf:li></rdf:Alt></dc:title>", "dc:title", std::nullopt},
      {"pdfaid:part=\"\"", "pdfaid:part", ""},
      {"pdfaid:part=''", "pdfaid:part", std::nullopt},
      // Markup in the element falls back to the attribute; the name's tail matches.
      {"<p:x><a/></p:x> p:x=\" 5 \"", "p:x", "5"},
      {"pdfaid:part=\"2", "pdfaid:part", std::nullopt},
      {"aid:part=\"2\"", "d:part", "2"},
      {"<p:x>&amp;</p:x>", "p:x", "&amp;"},
  };
  for (const auto& r : rows) EXPECT_EQ(extract_nested_value(r.text, r.name), r.value) << r.text;
  // A blank first item gives no value here, whereas the reader of the same name in the check
  // namespace gives an empty string. The explicit xmp:: shows which of the two is under test.
  EXPECT_EQ(xmp::extract_rdf_alt_value("<dc:title><rdf:Alt><rdf:li> </rdf:li></rdf:Alt></dc:title>",
                                       "dc:title"),
            std::nullopt);
}

// One block on its own, after the extension schemas are read when `schemas`.
template <class F>
Lines block(F&& f, std::string_view text, PdfALevel level, bool schemas = false,
            const pdf_syntax::Metadata& info = {}, Issues issues = {}) {
  // The run writes its findings into this function's own copy of `issues`. Findings passed in by
  // the caller therefore stay at the front, and whatever the block adds follows them in the
  // returned lines.
  PacketRun run{text, level, info, issues};
  if (schemas) {
    // Reading the schemas can raise findings of its own. They go to a separate list that is
    // dropped, so a row states only what the block under test reports.
    Issues ignored;
    PacketRun reader{text, level, info, ignored};
    extension_schema_tests(reader);
    // Only the parsed schemas pass to the real run; the marks and anything else the reader set
    // stay behind.
    run.schemas = std::move(reader.schemas);
  }
  f(run);
  return pdfa_fixture::lines(issues);
}

TEST(XmpValidator, Serialization) {
  // The rdf:RDF element is never closed in these rows, and this block does not report that; it is
  // the x:xmpmeta wrapper whose missing end tag counts.
  const std::string kRdf = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
  // A complete header, with both attributes the block asks for, so rows that use it show only the
  // fault they add.
  const std::string kHead = "<?xpacket begin=\"\" id=\"i\"?>";
  const std::string kWrapper = "<x:xmpmeta>" + kRdf;
  struct Row {
    std::string name, text;
    PdfALevel level;
    Lines issues;
  } rows[] = {
      {"open wrapper at 1b",
       kHead + kWrapper,
       PdfALevel::A1b,
       {"6.7.9.1|XMP packet is missing closing </x:xmpmeta> tag (malformed XMP serialization)",
        "6.7.3|XMP metadata stream is non-conformant (malformed XMP serialization)",
        "6.7.11|XMP is malformed (6.7.9.1 violation) \u2014 PDF/A identification cannot be "
        "verified"}},
      {"open wrapper at 2b",
       kHead + kWrapper,
       PdfALevel::A2b,
       {"6.7.9.1|XMP packet is missing closing </x:xmpmeta> tag (malformed XMP serialization)",
        "6.7.11|XMP is malformed (6.7.9.1 violation) \u2014 PDF/A identification cannot be "
        "verified"}},
      {"open wrapper at 4",
       kHead + kWrapper,
       PdfALevel::A4,
       {"6.5.2|XMP packet is missing closing </x:xmpmeta> tag (malformed XMP serialization)",
        "6.7.11|XMP is malformed (6.7.9.1 violation) \u2014 PDF/A identification cannot be "
        "verified"}},
      {"no rdf:RDF, no packet instruction",
       "<x/>",
       PdfALevel::A2b,
       {"6.7.3|XMP metadata stream is missing required <rdf:RDF> element",
        "6.6.2.1|XMP stream missing required <?xpacket> processing instruction"}},
      {"RDF namespace without its number sign",
       "<?xpacket begin=\"\" id=\"i\"?><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/"
       "22-rdf-syntax-ns'>",
       PdfALevel::A2b,
       {"6.7.11-rdf|XMP uses non-canonical RDF namespace URI "
        "'http://www.w3.org/1999/02/22-rdf-syntax-ns' (expected "
        "'http://www.w3.org/1999/02/22-rdf-syntax-ns#')"}},
      {"spaced RDF declaration not read",
       kHead + "<rdf:RDF xmlns:rdf = \"http://other/\">",
       PdfALevel::A2b,
       {}},
      {"header without attributes",
       "<?xpacket?>" + kRdf,
       PdfALevel::A2b,
       {"6.6.2.1|XMP packet header missing 'begin' attribute",
        "6.6.2.1|XMP packet header missing 'id' attribute(w)"}},
      // Without "?>" the header is only "<?".
      {"header never closed",
       "<?xpacket begin=\"\" id=\"i\" " + kRdf,
       PdfALevel::A2b,
       {"6.6.2.1|XMP packet header missing 'begin' attribute",
        "6.6.2.1|XMP packet header missing 'id' attribute(w)"}},
      {"forbidden header attributes at 2u",
       "<?xpacket begin=\"\" id=\"i\" bytes=\"9\" encoding=\"UTF-8\"?>" + kRdf,
       PdfALevel::A2u,
       {"6.6.2.1|XMP packet header contains forbidden 'bytes' attribute",
        "6.6.2.1|XMP packet header contains forbidden 'encoding' attribute"}},
      {"forbidden header attributes at 1a",
       "<?xpacket begin=\"\" id=\"i\" bytes=\"9\" encoding=\"UTF-8\"?>" + kRdf,
       PdfALevel::A1a,
       {"6.7.5|XMP packet header contains forbidden 'bytes' attribute",
        "6.7.5|XMP packet header contains forbidden 'encoding' attribute"}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(block(serialization_tests, r.text, r.level), r.issues) << r.name;
}

// An extension schema bag of `items` (each the body of one schema rdf:li).
std::string schemas(std::initializer_list<std::string_view> items) {
  std::string out = "<pdfaExtension:schemas><rdf:Bag>";
  for (auto item : items)
    out += fmt::format("<rdf:li rdf:parseType=\"Resource\">{}</rdf:li>", item);
  // The reader stops at the first closing rdf:Bag, so an item that contains a bag of its own hides
  // everything after it, as the "nested bag" row shows.
  return out + "</rdf:Bag></pdfaExtension:schemas>";
}

// An empty argument leaves the element out instead of writing it blank, which is how the rows
// produce their "missing required" cases. Each property is given as name, value type and category,
// in that order.
std::string schema_item(std::string_view uri, std::string_view prefix,
                        std::initializer_list<std::array<std::string_view, 3>> properties) {
  std::string out;
  if (!uri.empty())
    out += fmt::format("<pdfaSchema:namespaceURI>{}</pdfaSchema:namespaceURI>", uri);
  if (!prefix.empty()) out += fmt::format("<pdfaSchema:prefix>{}</pdfaSchema:prefix>", prefix);
  // The property list is written even when there are no properties, so `{}` gives an empty rdf:Seq
  // and not a schema without one.
  out += "<pdfaSchema:property><rdf:Seq>";
  for (const auto& [name, type, category] : properties) {
    out += "<rdf:li rdf:parseType=\"Resource\">";
    if (!name.empty()) out += fmt::format("<pdfaProperty:name>{}</pdfaProperty:name>", name);
    if (!type.empty())
      out += fmt::format("<pdfaProperty:valueType>{}</pdfaProperty:valueType>", type);
    if (!category.empty())
      out += fmt::format("<pdfaProperty:category>{}</pdfaProperty:category>", category);
    // The description cannot be left out through this helper; the "no description" row spells out
    // its whole schema by hand for that reason.
    out += "<pdfaProperty:description>d</pdfaProperty:description></rdf:li>";
  }
  return out + "</rdf:Seq></pdfaSchema:property>";
}

// A value type may start with a container word in either case, and the rest must be a known type
// or one declared by a pdfaType:type. "Seq Mine" passes once "Mine" is declared and gives one
// issue without it. Whether the packet uses the property matters too: "Txet" gives one issue for
// the declaration and two more because e:a appears after the schemas.
TEST(XmpValidator, ExtensionSchemaDeclarations) {
  struct Row {
    std::string name, text;
    // The findings are compared in order, so a row also fixes the sequence: with no type and no
    // category, the issue about use comes between the two about the declaration.
    Lines issues;
  } rows[] = {
      {"no namespace URI",
       schemas({schema_item("", "e", {{"p", "Text", "external"}})}),
       {"6.6.2.3.1|Extension schema with prefix 'e' missing required pdfaSchema:namespaceURI"}},
      {"no prefix",
       schemas({schema_item("http://e/", "", {{"p", "Text", "external"}})}),
       {"6.6.2.3.1|Extension schema for 'http://e/' missing required pdfaSchema:prefix"}},
      {"container words and case",
       schemas({schema_item("http://e/", "e",
                            {{"a", "seq Integer", "internal"}, {"b", "SEQ Text", "internal"}})}),
       {}},
      {"declared custom type",
       schemas({schema_item("http://e/", "e", {{"a", "Seq Mine", "internal"}})}) +
           "<pdfaType:type>Mine</pdfaType:type>",
       {}},
      {"undeclared custom type",
       schemas({schema_item("http://e/", "e", {{"a", "Seq Mine", "internal"}})}),
       {"6.6.2.3.3|Extension property 'e:a' has invalid valueType 'Seq Mine'"}},
      {"misspelt type of a used property",
       schemas({schema_item("http://e/", "e", {{"a", "Txet", "internal"}})}) + "<e:a>1</e:a>",
       {"6.6.2.3.3|Extension property 'e:a' has invalid valueType 'Txet'",
        "6.6.2.3.1|Extension property 'e:a' used but declaration has invalid valueType 'Txet'",
        "6.6.2.3.1|Extension property 'e:a' value type incorrect: declared as undefined type "
        "'Txet'"}},
      {"no type, no category, used",
       schemas({schema_item("http://e/", "e", {{"a", "", ""}})}) + "<e:a>1</e:a>",
       {"6.6.2.3.3|Extension property 'e:a' missing required pdfaProperty:valueType",
        "6.6.2.3.1|Extension property 'e:a' used with undefined (null) valueType",
        "6.6.2.3.3|Extension property 'e:a' missing required pdfaProperty:category"}},
      {"category with a capital",
       schemas({schema_item("http://e/", "e", {{"a", "Text", "Internal"}})}),
       {"6.6.2.3.3|Extension property 'e:a' has invalid category 'Internal' (must be 'internal' "
        "or 'external')"}},
      {"no description",
       "<pdfaExtension:schemas><rdf:Bag><rdf:li><pdfaSchema:namespaceURI>http://e/"
       "</pdfaSchema:namespaceURI><pdfaSchema:prefix>e</pdfaSchema:prefix><pdfaSchema:property>"
       "<rdf:Seq><rdf:li><pdfaProperty:name>a</pdfaProperty:name><pdfaProperty:valueType>Text"
       "</pdfaProperty:valueType><pdfaProperty:category>internal</pdfaProperty:category></rdf:li>"
       "</rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas>",
       {"6.6.2.3.3|Extension property 'e:a' missing required pdfaProperty:description"}},
      // A value type's record and its fields' records: every entry but the
      // field list is required.
      {"value type records",
       schemas({schema_item("http://e/", "e", {{"a", "T", "internal"}}) +
                "<pdfaSchema:valueType><rdf:Seq><rdf:li><pdfaType:type>T</pdfaType:type>"
                "<pdfaType:namespaceURI>http://t/</pdfaType:namespaceURI><pdfaType:prefix>t"
                "</pdfaType:prefix><pdfaType:field><rdf:Seq><rdf:li><pdfaField:name>f"
                "</pdfaField:name><pdfaField:description>d</pdfaField:description></rdf:li>"
                "</rdf:Seq></pdfaType:field></rdf:li><rdf:li><pdfaType:type>U</pdfaType:type>"
                "<pdfaType:namespaceURI>http://u/</pdfaType:namespaceURI><pdfaType:prefix>u"
                "</pdfaType:prefix><pdfaType:description>d</pdfaType:description></rdf:li>"
                "</rdf:Seq></pdfaSchema:valueType>"}),
       {"6.6.2.3.3|Extension value type 'T' missing required pdfaType:description",
        "6.6.2.3.3|Extension value type 'T' field 'f' missing required pdfaField:valueType"}},
      // A nested bag ends the region: the second schema is never read.
      {"nested bag",
       "<pdfaExtension:schemas><rdf:Bag><rdf:li><rdf:Bag></rdf:Bag>" +
           schema_item("", "first", {}) + "</rdf:li><rdf:li>" + schema_item("", "second", {}) +
           "</rdf:li></rdf:Bag></pdfaExtension:schemas>",
       {}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(block(extension_schema_tests, r.text, PdfALevel::A2b), r.issues) << r.name;
  // The rules of part 1 and part 4.
  const std::string untyped = schemas({schema_item("http://e/", "e", {{"a", "", "internal"}})});
  // The bare text "e:a" after the schemas is enough to count as a use of the property; no element
  // or attribute is needed. It brings the second issue, here under part 1's rule numbers.
  EXPECT_EQ(block(extension_schema_tests, untyped + "e:a", PdfALevel::A1b),
            (Lines{"6.7.9.3|Extension property 'e:a' missing required pdfaProperty:valueType",
                   "6.7.9.2|Extension property 'e:a' used with undefined (null) valueType"}));
  // Without that trailing text the property is unused, so only the missing type is reported, under
  // part 4's single rule 6.5.2.
  EXPECT_EQ(block(extension_schema_tests, untyped, PdfALevel::A4e),
            Lines{"6.5.2|Extension property 'e:a' missing required pdfaProperty:valueType"});
}

// The summary is decided from positions in the issue list: what was there before the schema tests,
// and what they added between the two marks. Called without marks set around the schema tests, it
// would have nothing to judge by.
TEST(XmpValidator, ExtensionSummaryReadsTheMarks) {
  // The category "x" is the only fault, so the schema tests add exactly one issue between the
  // marks.
  const std::string bad = schemas({schema_item("http://e/", "e", {{"a", "Text", "x"}})});
  const std::string finding =
      "6.6.2.3.3|Extension property 'e:a' has invalid category 'x' (must be 'internal' or "
      "'external')";
  const pdf_syntax::Metadata info;
  // `before` is taken by value, so each call starts from its own list and the widget list below is
  // not changed by the run.
  auto run = [&](Issues before, PdfALevel level) {
    PacketRun r{bad, level, info, before};
    // A mark is the list's length at that moment, so it must be taken before the schema tests
    // append anything.
    r.mark_a = before.size();
    extension_schema_tests(r);
    r.mark_b = before.size();
    extension_summary(r);
    return pdfa_fixture::lines(before);
  };
  // Mark A is 0 and mark B is 1. The one finding between them brings the summary at part 2.
  EXPECT_EQ(run({}, PdfALevel::A2b),
            (Lines{finding, "6.6.2|XMP extension schema structure violation (\u00a76.6.2)"}));
  // The same finding between the same marks brings no summary at part 1.
  EXPECT_EQ(run({}, PdfALevel::A1b), Lines{finding});
  // A widget's "6.6.2" before mark A suppresses the summary.
  Issues widget;
  check::error(widget, "6.6.2", "widget");
  // The widget's issue takes index 0, so mark A is 1 and mark B is 2. The schema finding is still
  // reported, but no second "6.6.2" follows it.
  EXPECT_EQ(run(widget, PdfALevel::A3b), (Lines{"6.6.2|widget", finding}));
}

// An xmlns declaration alone is not enough: "my" is still reported until an extension schema lists
// it too, while the old prefix "xap" passes once declared. A prefix is reported at its first use
// only, so dc:rights after dc:title adds nothing.
TEST(XmpValidator, NamespacePrefixes) {
  const std::string dc = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
  struct Row {
    std::string name, text;
    PdfALevel level;
    // The schema's own markup is scanned like the rest of the packet. That is why the row with an
    // extension schema also declares rdf, pdfaExtension and pdfaSchema; any of them left out would
    // add an issue.
    Lines issues;
  } rows[] = {
      {"declared", "<r " + dc + "><dc:title>t</dc:title>", PdfALevel::A2b, {}},
      {"undeclared, reported once",
       "<dc:title>t</dc:title><dc:rights>r</dc:rights>",
       PdfALevel::A2b,
       {"6.6.2.3.1|XMP property 'dc:title' uses undeclared namespace prefix 'dc'"}},
      {"declared but unlisted",
       "<r xmlns:my=\"http://my/\"><my:p>1</my:p>",
       PdfALevel::A1b,
       {"6.7.9.1|XMP property 'my:p' uses undeclared namespace prefix 'my'"}},
      {"declared and in an extension schema",
       "<r xmlns:my=\"http://my/\" xmlns:rdf=\"r\" xmlns:pdfaExtension=\"e\" "
       "xmlns:pdfaSchema=\"s\"><my:p>1</my:p>" +
           schemas({schema_item("http://my/", "my", {})}),
       PdfALevel::A1b,
       {}},
      {"old prefix declared",
       "<r xmlns:xap=\"http://ns.adobe.com/xap/1.0/\"><xap:CreateDate>",
       PdfALevel::A4,
       {}},
      {"old prefix undeclared",
       "<xap:CreateDate>",
       PdfALevel::A1b,
       {"6.7.9.2|XMP property 'xap:CreateDate' uses undeclared namespace prefix 'xap'"}},
      {"attributes after a space, not after a line break",
       "<r " + dc + " a:x=\"1\"\nb:y=\"2\">",
       PdfALevel::A4,
       {"6.5.2|XMP property 'a:x' uses undeclared namespace prefix 'a'"}},
      {"hyphenated prefix dropped", "<my-ns:p>", PdfALevel::A2b, {}},
      {"xml: always declared",
       "<rdf:li xml:lang=\"en\">",
       PdfALevel::A2b,
       {"6.6.2.3.1|XMP property 'rdf:li' uses undeclared namespace prefix 'rdf'"}},
  };
  // The extension schemas are read first, because the scan needs them to accept a prefix such as
  // "my".
  for (const auto& r : rows)
    EXPECT_EQ(block(prefix_scan, r.text, r.level, true), r.issues) << r.name;
}

// The fields of a value type an extension schema declares are written in the
// type's own prefix and namespace: declared inside a declared property's
// value, and nowhere else.
TEST(XmpValidator, ValueTypeFieldsInsideDeclaredProperties) {
  const std::string type =
      "<pdfaSchema:valueType><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
      "<pdfaType:type>Art</pdfaType:type><pdfaType:namespaceURI>http://art/"
      "</pdfaType:namespaceURI><pdfaType:prefix>art</pdfaType:prefix><pdfaType:field><rdf:Seq>"
      "<rdf:li rdf:parseType=\"Resource\"><pdfaField:name>num</pdfaField:name>"
      "<pdfaField:valueType>Text</pdfaField:valueType></rdf:li></rdf:Seq></pdfaType:field>"
      "</rdf:li></rdf:Seq></pdfaSchema:valueType>";
  // The type record sits in the same schema item as my:p, whose value type names it. That link is
  // what lets art:num appear inside my:p.
  const std::string declarations =
      schemas({schema_item("http://my/", "my", {{"p", "Art", "external"}}) + type});
  // The URI bound to "art" is a parameter so that one row can bind the prefix to a namespace other
  // than the type's own.
  auto packet_with = [&](std::string_view art_uri, std::string_view body) {
    std::string out = "<r xmlns:my=\"http://my/\" xmlns:art=\"" + std::string(art_uri) + "\"";
    // These prefixes occur in the declarations' markup. Binding them to a placeholder URI keeps
    // the scan from reporting them, so the rows see only findings about "art".
    for (std::string_view p :
         {"rdf", "pdfaExtension", "pdfaSchema", "pdfaProperty", "pdfaType", "pdfaField"})
      out += fmt::format(" xmlns:{}=\"u\"", p);
    return out + ">" + declarations + std::string(body);
  };
  // The braces take the field's name. The pattern is a run-time string, so it goes through
  // fmt::runtime, as fmt checks plain format strings at compile time.
  const std::string art = "6.6.2.3.1|XMP property 'art:{}' uses undeclared namespace prefix 'art'";
  struct Row {
    std::string name, text;
    Lines issues;
  } rows[] = {
      {"a field inside the property",
       packet_with("http://art/", "<my:p rdf:parseType=\"Resource\"><art:num>1</art:num></my:p>"),
       {}},
      {"a field as an attribute of the property",
       packet_with("http://art/", "<my:p art:num=\"1\"/>"),
       {}},
      {"the field outside any declared property",
       packet_with("http://art/", "<art:num>1</art:num>"),
       {fmt::format(fmt::runtime(art), "num")}},
      {"a field the type does not declare",
       packet_with("http://art/", "<my:p rdf:parseType=\"Resource\"><art:x>1</art:x></my:p>"),
       {fmt::format(fmt::runtime(art), "x")}},
      {"the prefix bound to another namespace",
       packet_with("http://other/", "<my:p rdf:parseType=\"Resource\"><art:num>1</art:num></my:p>"),
       {fmt::format(fmt::runtime(art), "num")}},
  };
  // An accepted field needs three things at once: a place inside my:p, as element or attribute, a
  // name the type declares, and a prefix bound to the type's namespace. Each of the last three
  // rows breaks one of them.
  for (const auto& r : rows)
    EXPECT_EQ(block(prefix_scan, r.text, PdfALevel::A2b, true), r.issues) << r.name;
}

TEST(XmpValidator, PartOneSummaryBareLangAndBinding) {
  auto part1 = [](std::string_view text, PdfALevel level, Issues issues = {}) {
    // This block gets no schemas and no Info values, so its result depends only on the text, the
    // level and the issues already in the list.
    return block(part1_namespace_tests, text, level, false, {}, std::move(issues));
  };
  const std::string bare =
      "6.7.9|rdf:li uses bare 'lang' attribute instead of 'xml:lang' (unregistered attribute "
      "namespace)";
  const std::string summary =
      "6.7.11|XMP namespace violations affect PDF/A identification schema reliability";
  // The bare attribute is itself a namespace finding, so it brings the 6.7.11 summary with it.
  EXPECT_EQ(part1("<rdf:li lang=\"en\">", PdfALevel::A1b), (Lines{bare, summary}));
  // A tab separates the attribute as well as a space does.
  EXPECT_EQ(part1("<rdf:li\tlang=\"en\">", PdfALevel::A1a), (Lines{bare, summary}));
  // A tag that also has xml:lang is accepted, even though the bare attribute is still there.
  EXPECT_EQ(part1("<rdf:li xml:lang=\"en\" lang=\"en\">", PdfALevel::A1b), Lines{});
  EXPECT_EQ(part1("<rdf:li lang=\"en\">", PdfALevel::A2b), Lines{});
  // Without a closing ">" the tag is not examined, so nothing is reported.
  EXPECT_EQ(part1("<rdf:li lang=\"en\"", PdfALevel::A1b), Lines{});

  Issues dc;
  // The rule and the wording follow what the prefix scan reports at 1b. The summary reacts to that
  // earlier finding even though the text here is empty.
  check::error(dc, "6.7.9.1", "XMP property 'dc:x' uses undeclared namespace prefix 'dc'");
  EXPECT_EQ(part1("", PdfALevel::A1b, dc), (Lines{"6.7.9.1|" + dc[0].message, summary}));
  check::error(dc, "6.7.11", "already");
  // With a 6.7.11 issue already present the summary is not added again; the two lines are the two
  // put in beforehand.
  EXPECT_EQ(part1("", PdfALevel::A1b, dc).size(), 2u);

  const std::string id = "xmlns:id=\"http://www.aiim.org/pdfa/ns/id/\"";
  // The test goes by the namespace URI: any prefix other than "pdfaid" bound to it is an issue.
  EXPECT_EQ(block(prefix_binding_test, id, PdfALevel::A3b),
            Lines{"6.6.4|PDF/A Identification Schema bound to prefix 'id' instead of required "
                  "'pdfaid'"});
  // Two wrong prefixes, one declared in double quotes and one in single quotes, give two issues.
  EXPECT_EQ(
      block(prefix_binding_test, id + " xmlns:b='http://www.aiim.org/pdfa/ns/id/'", PdfALevel::A1b)
          .size(),
      2u);
  EXPECT_EQ(
      block(prefix_binding_test, "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"", PdfALevel::A4),
      Lines{});
}

TEST(XmpValidator, InfoComparisonsAndTheSkipDecision) {
  using pdf_syntax::DateTime;
  // The offset of one hour is what the zone message prints as "Info=60min".
  const DateTime plus1{
      .year = 2020, .month = 1, .day = 1, .hour = 12, .offset_hours = 1, .zone_present = true};
  // The hour carries the sign and the minutes stay positive: -5 and 30 stand for -05:30, and must
  // equal that offset in the XMP date.
  const DateTime minus530{.year = 2020,
                          .month = 1,
                          .day = 1,
                          .hour = 12,
                          .offset_hours = -5,
                          .offset_minutes = 30,
                          .zone_present = true};
  // No offset is set but the zone is marked present, so this is 09:30 at offset zero and not a
  // time without a zone.
  const DateTime utc930{
      .year = 2020, .month = 1, .day = 1, .hour = 9, .minute = 30, .zone_present = true};
  auto b = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  struct Row {
    std::string name;
    // Fields a row leaves out keep their defaults and bring no comparison, so each row tests only
    // the entries it names.
    pdf_syntax::Metadata info;
    std::string text;
    // One date can fail twice. For 12:00 at +01:00 against 12:00 at +02:00, the zone test reports
    // the equal clock times with different offsets, and the comparison then reports the mismatch.
    // When both dates are missing from the XMP, ModDate is reported before CreationDate.
    Lines issues;
  } rows[] = {
      {"same wall clock, another zone",
       {.creation_date = plus1},
       "<xmp:CreateDate>2020-01-01T12:00:00+02:00</xmp:CreateDate>",
       {"6.7.3|Info /CreationDate and XMP xmp:CreateDate have same wall-clock time but different "
        "timezones (Info=60min, XMP=120min)",
        "6.7.3.1|/Info CreationDate '20200101120000' does not match XMP xmp:CreateDate "
        "'2020-01-01T12:00:00+02:00'"}},
      {"same negative zone",
       {.creation_date = minus530},
       "<xmp:CreateDate>2020-01-01T12:00:00-05:30</xmp:CreateDate>",
       {}},
      {"XMP without a zone",
       {.creation_date = plus1},
       "<xmp:CreateDate>2020-01-01T12:00:00</xmp:CreateDate>",
       {"6.7.3|Info /CreationDate has timezone but XMP xmp:CreateDate '2020-01-01T12:00:00' does "
        "not"}},
      {"the day alone agrees",
       {.modification_date = utc930},
       "<xmp:ModifyDate>2020-01-01</xmp:ModifyDate>",
       {}},
      {"fractional seconds",
       {.modification_date = utc930},
       "<xmp:ModifyDate>2020-01-01T09:30:00.5Z</xmp:ModifyDate>",
       {"6.7.3.8|/Info ModDate has no fractional seconds but XMP xmp:ModifyDate "
        "'2020-01-01T09:30:00.5Z' does"}},
      {"missing dates",
       {.creation_date = plus1, .modification_date = plus1},
       "",
       {"6.7.3.8|/Info has ModDate but XMP is missing xmp:ModifyDate",
        "6.7.3.1|/Info has CreationDate but XMP is missing xmp:CreateDate"}},
      {"title of a byte-order mark only",
       {.title = b("\xFE\xFF")},
       "",
       {"6.7.3|/Info has /Title (BOM-only) but XMP dc:title is absent"}},
      {"blank creator still needs its property",
       {.creator = b("")},
       "",
       {"6.7.3.6|/Info has Creator but XMP is missing xmp:CreatorTool"}},
      {"values compared after entities",
       {.title = b("R&D"), .author = b("Ann"), .subject = b("S"), .producer = b("P")},
       "<dc:title><rdf:Alt><rdf:li>R&amp;D</rdf:li></rdf:Alt></dc:title>"
       "<dc:creator><rdf:Seq><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>"
       "<dc:description>S</dc:description><pdf:Producer>P</pdf:Producer>",
       {"6.7.3.3|Info /Author 'Ann' does not match XMP dc:creator 'Bob'"}},
      {"wrong pdfaid namespace skips the comparisons",
       {.producer = b("P")},
       "xmlns:pdfaid=\"http://other/\"",
       {}},
  };
  // Only part 1 asks the two to agree: the same rows pass at parts 2 to 4.
  for (const auto& r : rows) {
    // Each row starts with an empty issue list, so no earlier identification finding can skip the
    // comparisons; only the row's own text can.
    EXPECT_EQ(block(info_tests, r.text, PdfALevel::A1b, false, r.info), r.issues) << r.name;
    for (PdfALevel later : {PdfALevel::A2b, PdfALevel::A3u, PdfALevel::A4})
      EXPECT_EQ(block(info_tests, r.text, later, false, r.info), Lines{}) << r.name;
  }

  // An identification issue already in the list skips the comparisons but
  // not the zone test; a non-canonical RDF namespace leaves one producer issue.
  pdf_syntax::Metadata info{.producer = b("P"), .creation_date = plus1};
  // The first row above gets two issues from this same pair of dates, so the assertion below can
  // tell the zone test from the comparison.
  const std::string zone = "<xmp:CreateDate>2020-01-01T12:00:00+02:00</xmp:CreateDate>";
  Issues earlier;
  check::error(earlier, "6.7.11", "identification");
  // The 6.7.3 zone issue remains, while the date mismatch and the producer that the XMP lacks go
  // unreported.
  EXPECT_EQ(block(info_tests, zone, PdfALevel::A1a, false, info, earlier),
            (Lines{"6.7.11|identification",
                   "6.7.3|Info /CreationDate and XMP xmp:CreateDate have same wall-clock time but "
                   "different timezones (Info=60min, XMP=120min)"}));
  Issues rdf;
  check::error(rdf, "6.7.11-rdf", "rdf");
  EXPECT_EQ(block(info_tests, "", PdfALevel::A1b, false, {.producer = b("P")}, rdf),
            (Lines{"6.7.11-rdf|rdf",
                   "6.7.3.7|Info /Producer 'P' is set but XMP pdf:Producer is unreadable "
                   "(non-canonical RDF namespace makes properties undeclared)"}));
}

}  // namespace
