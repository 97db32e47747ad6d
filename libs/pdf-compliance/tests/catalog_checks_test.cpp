// Embedded files per part, optional content configurations and viewer
// preferences: the checks of catalog-level dictionaries.
#include <gtest/gtest.h>

#include "doc_fixture.hpp"
#include "pdf-compliance/document/checks.hpp"

namespace {

using namespace pdf_compliance;
using doc_fixture::obj;
using doc_fixture::stream_obj;
using pdfa_fixture::Lines;
using L = PdfALevel;

// The embedded-file checks the driver runs at `level`.
Lines embedded(const std::string& doc, L level) {
  // The findings come back as text in the order the checks append them, and the tests compare
  // whole lists. Swapping two of these calls would therefore break the expectations even if each
  // check still found the same things.
  return pdfa_fixture::run_check(doc, level, [&](RunContext& r) {
    check::check_embedded_file_streams(r, r.part());
    // Part 1 forbids embedding altogether. The level goes in as well because the message ends with
    // it, "PDF/A-1b" or "PDF/A-1a".
    if (r.part() == 1) pdfa::check_no_embedded_files(r, r.objects(), level);
    if (r.part() == 3) pdfa::check_embedded_files_a3(r, r.objects());
    pdfa::check_embedded_file_spec(r, level);
  });
}

// A name tree (object 20) of one file specification `spec` (object 22) whose
// /EF /F is stream 21 with `stream_entries`; the catalog gets `catalog`, the
// page `page`, and `more` objects are added.
std::string with_file(const std::string& spec, const std::string& stream_entries,
                      const std::string& catalog = "", const std::string& page = "",
                      const std::string& more = "", const std::string& data = "hello") {
  // The four pieces are chained by number: the catalog's /Names leads to tree 20, its entry to
  // specification 22, and /EF /F to stream 21. Objects passed in `more` must use other numbers.
  // /EF is written after `spec`, so a caller gives the remaining keys and leaves /EF out. With the
  // default data the attached file is the five bytes "hello", which is not a PDF.
  return doc_fixture::page(page,
                           obj(20, "<< /Names [(a.txt) 22 0 R] >>") +
                               obj(22, "<< /Type /Filespec " + spec + " /EF << /F 21 0 R >> >>") +
                               stream_obj(21, stream_entries, data) + more,
                           "/Names << /EmbeddedFiles 20 0 R >> " + catalog);
}

TEST(EmbeddedFiles, PerPart) {
  // The three keys the part 3 rows ask of a file specification. Rows that drop one of them, or set
  // it to null, expect a finding for it.
  const std::string complete = "/F (a.txt) /UF (a.txt) /AFRelationship /Data";
  // #2F is the escape for a slash inside a PDF name, so /Subtype is the single name text/plain. A
  // bare slash would end the name and start another one.
  const std::string mime = "/Type /EmbeddedFile /Subtype /text#2Fplain";
  // `want` is the complete list for the row, so an unexpected extra finding fails as surely as a
  // missing one, and "(w)" marks a warning. In the row with missing keys, /UF null counts as
  // absent, and /Subtype /pdf has no slash in its value, which gives the "missing subtype"
  // message. The first part 2 row embeds a whole PDF/A-1 document and leaves out the other
  // specification keys, which part 2 does not report.
  struct Row {
    std::string name, doc;
    L level;
    Lines want;
  } rows[] = {
      {"part 1: any embedded file",
       with_file(complete, mime),
       L::A1b,
       {"6.1.11|Document contains embedded files; forbidden in PDF/A-1b"}},
      {"part 1: an /EF dictionary outside any name tree",
       doc_fixture::page("", obj(20, "<< /Type /Filespec /EF << >> >>")),
       L::A1a,
       {"6.1.11|Document contains embedded files; forbidden in PDF/A-1a"}},
      {"part 2: embedded files allowed",
       with_file("", mime, "", "", "", fixture::expand(pdfa_fixture::pdfa("1", "B"))),
       L::A2b,
       {}},
      {"part 2: file specifications without /EF, once",
       doc_fixture::page(
           "", obj(20, "<< /Type /FileSpec /F (x) >>") + obj(21, "<< /Type /filespec >>")),
       L::A2u,
       {"6.9|File specification has no /EF key (external file reference not allowed in PDF/A)"}},
      {"part 3: complete", with_file(complete, mime, "/AF [22 0 R]"), L::A3b, {}},
      {"part 3: keys, MIME type and /AF missing",
       with_file("/F (a.txt) /UF null", "/Subtype /pdf"),
       L::A3b,
       {"6.8|Embedded files present but no /AF array on catalog (PDF/A-3 requires it)(w)",
        "6.8|File specification missing /UF key",
        "6.8|File specification missing /AFRelationship key",
        "6.8|Embedded file stream has invalid MIME type 'pdf' (missing subtype)",
        "6.8|Embedded file specification not associated with document (no /AF array names "
        "it)"}},
      {"part 4: the same findings under its own id, no warning",
       with_file("/F (a.txt) /UF (a.txt)", "", "/AF [22 0 R]"),
       L::A4f,
       {"6.9|File specification missing /AFRelationship key",
        "6.9|Embedded file stream missing /Subtype (MIME type)"}},
      {"a wrong stream /Type; an absent one is allowed",
       with_file(complete, "/Type /EmbeddedFiles /Subtype /text#2Fplain", "/AF [22 0 R]"),
       L::A3b,
       {"6.1.7.1|EmbeddedFile stream missing /Type /EmbeddedFile"}},
      {"the same at part 4",
       with_file(complete, "/Type /EmbeddedFiles /Subtype /text#2Fplain", "/AF [22 0 R]"),
       L::A4,
       {"6.9|EmbeddedFile stream missing /Type /EmbeddedFile"}},
      {"part 3: a file specification outside the name tree",
       doc_fixture::page(
           "", obj(20, "<< /Type /Filespec /EF << /F 21 0 R >> >>") + stream_obj(21, mime, "x"),
           "/AF [20 0 R]"),
       L::A3b,
       {"6.8|Document has embedded file streams not registered in /Names/EmbeddedFiles"}},
  };
  for (const auto& r : rows) EXPECT_EQ(embedded(r.doc, r.level), r.want) << r.name;
}

// Part 2 admits an embedded file when it is PDF/A-1 or PDF/A-2 itself, as
// its own metadata declares; a MIME type is not asked for.
TEST(EmbeddedFiles, PartTwoEmbedsOnlyPdfaOneOrTwo) {
  // Builds a small PDF whose metadata declares `part`, and returns its expanded bytes for use as
  // the attached file's data. Part 4 is given no conformance letter; the others get "B".
  auto pdf_of = [](std::string_view part) {
    return fixture::expand(pdfa_fixture::pdfa(part, part == "4" ? "" : "B"));
  };
  // Only the reason in parentheses differs between rows, so a row states just that.
  auto not_conforming = [](std::string_view why) {
    return "6.8|Embedded file 'a.txt' is not PDF/A-1 or PDF/A-2 (" + std::string(why) + ")";
  };
  // FEFF is the byte order mark that makes this a UTF-16 text string. /F is "b" on purpose: the
  // "a.txt" in the expected messages then cannot have been taken from /F.
  const std::string spec = "/F (b) /UF <FEFF0061002E007400780074>";  // UTF-16 "a.txt"
  // In the last row this annotation holds the document's only reference to specification 22, as
  // that document is built without a name tree.
  const std::string attach = "/Annots [<< /Subtype /FileAttachment /FS 22 0 R >>]";
  struct Row {
    std::string name, doc;
    Lines want;
  } rows[] = {
      {"PDF/A-2", with_file(spec, "", "", "", "", pdf_of("2")), {}},
      {"PDF/A-3",
       with_file(spec, "", "", "", "", pdf_of("3")),
       {not_conforming("it declares PDF/A-3")}},
      {"PDF/A-4",
       with_file(spec, "", "", "", "", pdf_of("4")),
       {not_conforming("it declares PDF/A-4")}},
      {"a PDF without PDF/A metadata",
       with_file(spec, "", "", "", "", fixture::expand(pdfa_fixture::document(""))),
       {not_conforming("it declares no PDF/A part")}},
      {"not a PDF", with_file(spec, ""), {not_conforming("not a PDF file")}},
      // A file a FileAttachment annotation attaches, outside the name tree,
      // counts once.
      {"an attachment's file",
       doc_fixture::page(
           attach, obj(22, "<< /F (a.txt) /EF << /F 21 0 R >> >>") + stream_obj(21, "", "hello")),
       {not_conforming("not a PDF file")}},
  };
  // The specifications here lack /AFRelationship and the streams lack /Subtype, so the exact lists
  // also show that part 2 stays silent about both.
  for (const auto& r : rows) EXPECT_EQ(embedded(r.doc, L::A2b), r.want) << r.name;
  // Other parts do not ask it.
  for (const auto& line : embedded(rows[1].doc, L::A3b))
    EXPECT_EQ(line.find("is not PDF/A-1 or PDF/A-2"), std::string::npos) << line;
}

// A file is associated through any /AF array, the document's or a part's;
// at part 4 a FileAttachment annotation attaches its file too.
TEST(EmbeddedFiles, AssociationThroughAnyAf) {
  // The specification is complete, so what remains to be found in these rows concerns association
  // alone.
  const std::string spec = "/F (a.txt) /UF (a.txt) /AFRelationship /Data";
  const std::string mime = "/Subtype /text#2Fplain";
  // Kept without its rule number; the rows put "6.8|" in front.
  const std::string missing =
      "Embedded file specification not associated with document (no /AF array names it)";
  // The page does not refer to this image, yet its /AF counts. Associations are thus not limited
  // to what can be reached from a page's resources.
  const std::string image = stream_obj(30, "/Subtype /Image /AF [22 0 R]", "");
  const std::string attach = "/Annots [<< /Subtype /FileAttachment /FS 22 0 R >>]";
  // Two separate questions are at work at part 3. An empty catalog /AF satisfies the warning about
  // a missing array but associates nothing, so the error stays. A page's /AF associates the file
  // but leaves the catalog without an array, so the warning stays. An annotation at part 3 settles
  // neither, and both lines are expected.
  struct Row {
    std::string name, doc;
    L level;
    Lines want;
  } rows[] = {
      {"an empty catalog /AF", with_file(spec, mime, "/AF []"), L::A3b, {"6.8|" + missing}},
      {"a page's /AF",
       with_file(spec, mime, "", "/AF [22 0 R]"),
       L::A3b,
       {"6.8|Embedded files present but no /AF array on catalog (PDF/A-3 requires it)(w)"}},
      {"an image's /AF", with_file(spec, mime, "", "", image), L::A4, {}},
      {"a FileAttachment annotation at part 4", with_file(spec, mime, "", attach), L::A4f, {}},
      {"a FileAttachment annotation at part 3",
       with_file(spec, mime, "", attach),
       L::A3b,
       {"6.8|Embedded files present but no /AF array on catalog (PDF/A-3 requires it)(w)",
        "6.8|" + missing}},
  };
  for (const auto& r : rows) EXPECT_EQ(embedded(r.doc, r.level), r.want) << r.name;
}

// Root 20 has just the kid 21, which lists the root and itself as kids before naming specification
// 22. A walk that did not remember visited nodes would not end. The empty /AF on the catalog keeps
// the missing-array warning out of the result.
TEST(EmbeddedFiles, NameTreeKidsAndCycles) {
  // Kids are walked for the stream /Type only; a kid leading back to the
  // root is skipped.
  const std::string doc = doc_fixture::page(
      "",
      obj(20, "<< /Kids [21 0 R] >>") + obj(21, "<< /Kids [20 0 R 21 0 R] /Names [(b) 22 0 R] >>") +
          obj(22, "<< /Type /Filespec /EF << /F 23 0 R >> >>") +
          stream_obj(23, "/Type /Stream", "x"),
      "/Names << /EmbeddedFiles 20 0 R >> /AF []");
  // One line means that stream 23 was reached through the kid and counted once, and that
  // specification 22 drew no finding for the keys it lacks.
  EXPECT_EQ(embedded(doc, L::A3b),
            (Lines{"6.1.7.1|EmbeddedFile stream missing /Type /EmbeddedFile"}));
}

// Puts `catalog` into the catalog dictionary of an otherwise plain one-page document. Both checks
// write to the same run, so the lists below hold their findings one after the other.
Lines optional_content(const std::string& catalog, L level) {
  return pdfa_fixture::run_check(doc_fixture::page("", "", catalog), level, [&](RunContext& r) {
    pdfa::check_optional_content(r, level);
    check::check_document_structure(r);
  });
}

TEST(OptionalContent, ConfigurationsPerPart) {
  // Positions in the messages count from 0: of the four /Configs, the second and third repeat
  // "Print" and are [1] and [2], and the empty fourth is configuration 3. A name object /Print
  // equals the string (Print). For /D the presence of /Name is enough, since the number 6 passes.
  // The viewer preference warnings follow the check's order, not the dictionary's, where /Enforce
  // comes first.
  struct Row {
    std::string catalog;
    L level;
    Lines want;
  } rows[] = {
      {"/OCProperties << /OCGs [] /D << >> >>",
       L::A1b,
       {"6.1.13-ocprops|Optional content (OCProperties) forbidden in PDF/A-1"}},
      {"/OCProperties << /D << /Name (Default) /BaseState /Unchanged >> >>",
       L::A2b,
       {"6.9|Default OCG configuration /BaseState must not be /Unchanged",
        "6.1.11|Optional content (OCG/OCMD) not permitted in PDF/A-2/3 (§6.1.11)"}},
      {"/OCProperties << /D << /Name (Default) /BaseState /Unchanged >> >>",
       L::A4,
       {"6.10|Default OCG configuration /BaseState must not be /Unchanged"}},
      {"/OCProperties << /D << /Name (D) >> /Configs [<< /Name (Print) >> << /Name (Print) >> "
       "<< /Name /Print >> << >>] >>",
       L::A4,
       {"6.10|OCG Configs[1] /Name 'Print' is a duplicate (names must be unique)",
        "6.10|OCG Configs[2] /Name 'Print' is a duplicate (names must be unique)",
        "6.10|OCG configuration 3 missing /Name entry"}},
      {"/OCProperties << /OCGs [<< /Name (a) >> << /Name 5 0 R >>] /D << /Name 6 >> >>",
       L::A4,
       {"6.10|OCG dictionary 1 missing required /Name entry"}},
      {"/OCProperties << /AS [<< /Event /View >> << /Event /Print >>] /D << >> >>",
       L::A4,
       {"6.10|OCProperties /AS entry uses forbidden event 'Print' (only 'View' allowed)",
        "6.10|Default OCG configuration dictionary missing /Name entry"}},
      {"/OCProperties << /OCGs [<< /Type /OCG /Name (L) >>] /D << /Name (D) /BaseState /ON >> "
       ">>",
       L::A3b,
       {}},
      {"/ViewerPreferences << /Enforce [] /PickTrayByPDFSize true >>",
       L::A2b,
       {"6.11|ViewerPreferences contains /PickTrayByPDFSize(w)",
        "6.11|ViewerPreferences contains /Enforce(w)"}},
  };
  // The catalog text itself labels a failing row; where two rows share a text, the differing level
  // shows in the expected rule numbers.
  for (const auto& r : rows) EXPECT_EQ(optional_content(r.catalog, r.level), r.want) << r.catalog;
}

}  // namespace
