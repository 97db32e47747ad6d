// The document-level tests the XMP validator runs before it reads the
// packet: optional content, presentations, requirements, embedded files,
// additional actions, marked content and role-map cycles.
#include <gtest/gtest.h>

#include <algorithm>

#include "doc_fixture.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/metadata/validator.hpp"

namespace {

using namespace pdf_compliance;
using doc_fixture::obj;
using pdfa_fixture::Lines;

// Runs the document-level tests on one fixture and returns their findings in order. Pass `sorted`
// where two or more different findings come from a hash-set walk; the expected lines must then
// stand in byte order, with role 'A' before role 'B'.
Lines document_tests(const std::string& tmpl, PdfALevel level, bool sorted = false) {
  auto out = pdfa_fixture::run_check(tmpl, level,
                                     [&](RunContext& run) { xmp::document_tests(run, level); });
  // Issues from hash-set walks come in set order.
  if (sorted) std::sort(out.begin(), out.end());
  return out;
}

TEST(XmpDocumentTests, OptionalContent) {
  // Object 22 is an array that holds group 21, so that /Order can reach the group through a
  // reference instead of through a directly nested array.
  const std::string groups = obj(20, "<< /Type /OCG /Name (a) >>") +
                             obj(21, "<< /Type /OCG /Name (b) >>") + obj(22, "[21 0 R]");
  auto oc = [&](const std::string& properties) {
    return doc_fixture::page("", groups, "/OCProperties " + properties);
  };
  // The middle configuration has no /AS, which shows that the number in the message is the
  // position in /Configs, counted from 0. An empty /AS array is already a fault, since presence is
  // what counts.
  const std::string as =
      oc("<< /OCGs [20 0 R 21 0 R] /D << /AS [] >> /Configs [<< /AS [] >> << >> << /AS [] >>] >>");
  EXPECT_EQ(document_tests(as, PdfALevel::A2b),
            (Lines{"6.9|OCProperties default config (/D) must not have /AS entry",
                   "6.9|OCProperties alternate config 0 must not have /AS entry",
                   "6.9|OCProperties alternate config 2 must not have /AS entry"}));
  // The same document is silent at part 1, where these optional-content findings are not raised.
  EXPECT_EQ(document_tests(as, PdfALevel::A1b), Lines{});

  // Groups listed in a nested sub-array are referenced; through a reference
  // to an array they are not.
  EXPECT_EQ(document_tests(oc("<< /OCGs [20 0 R 21 0 R] /D << /Order [20 0 R [21 0 R]] >> >>"),
                           PdfALevel::A2b),
            Lines{});
  // Group 21 is reachable through object 22 alone, so it is reported and group 20 is not. Part 4
  // files the finding under 6.10, where parts 2 and 3 use 6.9.
  EXPECT_EQ(document_tests(oc("<< /OCGs [20 0 R 21 0 R] /D << /Order [20 0 R 22 0 R] >> >>"),
                           PdfALevel::A4),
            Lines{"6.10|OCG 21 not referenced in OCProperties/D/Order"});
  // An empty /Order references no group, so both are reported, in set order, hence the sort.
  EXPECT_EQ(
      document_tests(oc("<< /OCGs [20 0 R 21 0 R] /D << /Order [] >> >>"), PdfALevel::A3b, true),
      (Lines{"6.9|OCG 20 not referenced in OCProperties/D/Order",
             "6.9|OCG 21 not referenced in OCProperties/D/Order"}));
  // Without /Order there is nothing to compare the groups with, and no finding follows, unlike
  // with the empty array above.
  EXPECT_EQ(document_tests(oc("<< /OCGs [20 0 R] /D << >> >>"), PdfALevel::A2b), Lines{});

  // The repeated name "x" is shared by the default configuration and the second alternate one, so
  // the comparison has to include /D. The clash gives one finding, at part 4 but not at part 2.
  const std::string names =
      oc("<< /D << /Name (x) >> /Configs [<< /Name (y) >> << /Name (x) >>] >>");
  EXPECT_EQ(document_tests(names, PdfALevel::A4),
            Lines{"6.10|OC configuration /Name values must be unique across all config dicts "
                  "(\u00a76.10 T2)"});
  EXPECT_EQ(document_tests(names, PdfALevel::A2b), Lines{});
}

TEST(XmpDocumentTests, PresentationsAndRequirements) {
  // The third of five pages carries /PresSteps, and the message counts pages from 1. Empty
  // dictionaries are enough for the two name and page entries, because their presence is the
  // fault.
  const std::string tmpl = doc_fixture::doc(
      {"", "", "/PresSteps << >>", "", ""}, "",
      "/Names << /AlternatePresentations << >> >> /Requirements [<< /S /EnableJavaScripts >>]");
  EXPECT_EQ(document_tests(tmpl, PdfALevel::A2b),
            (Lines{"6.10|Names dictionary must not contain AlternatePresentations",
                   "6.10|Page 3 has forbidden /PresSteps entry",
                   "6.11|Document catalog must not contain /Requirements entry"}));
  // Part 4 keeps the findings and their order (names, pages, catalog) but moves each rule number
  // up by one.
  EXPECT_EQ(document_tests(tmpl, PdfALevel::A4),
            (Lines{"6.11|Names dictionary must not contain AlternatePresentations",
                   "6.11|Page 3 has forbidden /PresSteps entry",
                   "6.12|Document catalog must not contain /Requirements entry"}));
}

TEST(XmpDocumentTests, EmbeddedFilesAndActions) {
  // Specification 20 has an /EF but neither /F nor /UF, and its type is spelt /FileSpec; 22 is
  // complete. The two expected lines therefore both come from object 20, despite the spelling.
  const std::string files =
      obj(20, "<< /Type /FileSpec /EF << /F 21 0 R >> >>") +
      doc_fixture::stream_obj(21, "/Type /EmbeddedFile", "data") +
      obj(22, "<< /Type /Filespec /F (a) /UF (a) /EF << /F 23 0 R >> >>") +
      doc_fixture::stream_obj(23, "/Type /EmbeddedFile /Subtype /text#2Fplain", "data");
  // No MIME type is asked for at part 2 (stream 21 has none).
  const Lines missing = {"6.8|Embedded file specification missing /F key (\u00a76.8 T2)",
                         "6.8|Embedded file specification missing /UF key (\u00a76.8 T2)"};
  EXPECT_EQ(document_tests(doc_fixture::page("", files), PdfALevel::A2u), missing);
  // The missing keys that part 2 reports draw no finding from these tests at part 3.
  EXPECT_EQ(document_tests(doc_fixture::page("", files), PdfALevel::A3b), Lines{});

  // The widget and the field are separate objects, so each /AA is found by its own walk: one over
  // the pages' annotations, the other over the form's fields. Both dictionaries are empty and
  // still count.
  const std::string widgets =
      obj(20, "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /AA << >> >>") +
      obj(21, "<< /FT /Tx /T (f) /AA << >> >>");
  const std::string tmpl =
      doc_fixture::doc({"", "/Annots [20 0 R]"}, widgets, "/AcroForm << /Fields [21 0 R] >>");
  EXPECT_EQ(document_tests(tmpl, PdfALevel::A2b),
            (Lines{"6.6.2|Widget annotation on page 2 has forbidden /AA entry (\u00a76.6.2)",
                   "6.6.2|AcroForm field node has forbidden /AA entry (\u00a76.6.2)"}));
  // At part 4 neither entry is reported by these tests.
  EXPECT_EQ(document_tests(tmpl, PdfALevel::A4), Lines{});
}

TEST(XmpDocumentTests, MarkedContentByLevel) {
  const std::string marked = "/MarkInfo << /Marked true >>";
  // Part 1 level A asks for the structure tree, while parts 2 and 3 level A ask for the mark. At
  // 2b the mark is optional, but once set to true it calls for a structure tree; an empty
  // dictionary is enough to satisfy that, as the 3u row shows.
  struct Row {
    std::string catalog;
    PdfALevel level;
    Lines issues;
  } rows[] = {
      {"",
       PdfALevel::A1a,
       {"6.8.3.3|StructTreeRoot is required for PDF/A tagged conformance (\u00a76.8.3.3)"}},
      {"", PdfALevel::A1b, {}},
      {"/StructTreeRoot << /Type /StructTreeRoot >>", PdfALevel::A1a, {}},
      {"",
       PdfALevel::A2a,
       {"6.7.2.2|MarkInfo/Marked must be true for PDF/A tagged conformance (\u00a76.7.2.2)"}},
      {"/MarkInfo << /Marked false >>",
       PdfALevel::A3a,
       {"6.7.2.2|MarkInfo/Marked must be true for PDF/A tagged conformance (\u00a76.7.2.2)"}},
      {marked,
       PdfALevel::A2b,
       {"6.7.3.3|MarkInfo/Marked is true but Catalog has no StructTreeRoot (\u00a76.7.3.3)"}},
      {marked + " /StructTreeRoot << >>", PdfALevel::A3u, {}},
      {marked, PdfALevel::A4, {}},
  };
  // The catalog text labels a failure, yet three rows have an empty one; their expected issues
  // tell them apart.
  for (const auto& r : rows)
    EXPECT_EQ(document_tests(doc_fixture::page("", "", r.catalog), r.level), r.issues) << r.catalog;
}

TEST(XmpDocumentTests, RoleMapCycles) {
  auto roles = [](const std::string& map) {
    return doc_fixture::page("", "", "/StructTreeRoot << /RoleMap << " + map + " >> >>");
  };
  // Each role on the cycle is reported under its own name, so a cycle of two gives two findings,
  // and the sort fixes their order.
  EXPECT_EQ(document_tests(roles("/A /B /B /A"), PdfALevel::A1b, true),
            (Lines{"6.8.3.4|RoleMap contains a cycle involving role 'A'",
                   "6.8.3.4|RoleMap contains a cycle involving role 'B'"}));
  EXPECT_EQ(document_tests(roles("/A /B /B /A"), PdfALevel::A2b, true),
            (Lines{"6.7.3.4|RoleMap contains a cycle involving role 'A'",
                   "6.7.3.4|RoleMap contains a cycle involving role 'B'"}));
  EXPECT_EQ(document_tests(roles("/P /P"), PdfALevel::A1a),
            Lines{"6.8.3.4|RoleMap contains a self-referencing cycle for role 'P'"});
  // At part 2 a role mapped to itself is no finding, and a value that is not a name is passed
  // over. What remains is the missing mark, which 2a asks for.
  EXPECT_EQ(document_tests(roles("/P /P /Q (not a name)"), PdfALevel::A2a, true),
            Lines{"6.7.2.2|MarkInfo/Marked must be true for PDF/A tagged conformance "
                  "(\u00a76.7.2.2)"});
  // C leads to A, A to B, and B to itself. Walks from all three roles end in the loop at B, so the
  // same line comes three times; being equal, the lines need no sorting.
  const std::string self = "6.8.3.4|RoleMap contains a self-referencing cycle for role 'B'";
  EXPECT_EQ(document_tests(roles("/C /A /A /B /B /B"), PdfALevel::A1b), (Lines{self, self, self}));
  // Names shown as text, ill-formed bytes replaced.
  EXPECT_EQ(document_tests(roles("/#FF /#FF"), PdfALevel::A1b),
            Lines{"6.8.3.4|RoleMap contains a self-referencing cycle for role '\uFFFD'"});
}

}  // namespace
