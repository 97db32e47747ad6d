// Action checks: the shallow and deep scans with their locations, per-part
// lists, named actions, additional actions of pages, annotations and fields,
// the outline bound, and walks over cycles and shared children.
#include "pdf-compliance/document/actions.hpp"

#include <gtest/gtest.h>

#include "doc_fixture.hpp"
#include "pdf-compliance/core/steps.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/walk.hpp"

namespace {

using namespace pdf_compliance;
using doc_fixture::obj;
using pdfa_fixture::Lines;
using L = PdfALevel;

// Both scans, as the driver runs them at `level`.
Lines scans(const std::string& doc, L level) {
  // The shallow rule runs before the deep scan on the same run, so its findings lead each expected
  // list. Swapping the two calls would reorder the lines and fail rows where both report.
  return pdfa_fixture::run_check(doc, level, [&](RunContext& r) {
    check::check_forbidden_actions_rule(r, r.part(), forbidden_actions_rule(level));
    pdfa::check_actions_deep(r, level);
  });
}

// Each expected line reads clause, message and, after "@", the location. The shallow scan names
// only the holder, such as "catalog" or "page 1", while the deep one adds the entry that led
// there, such as "catalog OpenAction" or "page 1 AA/O". That suffix is how to tell which scan gave
// a line when both report the same action.
TEST(Actions, ShallowAndDeepScansWithTheirLocations) {
  // The strings are raw PDF syntax: `page` goes into the page dictionary, `objects` holds further
  // indirect objects, and `catalog` goes into the catalog. A row that refers to an object by
  // number must define it in `objects`, as the outline row does with 20 to 22.
  struct Row {
    std::string name, page, objects, catalog;
    Lines want;
  } rows[] = {
      {"Launch as OpenAction: once by each scan",
       "",
       "",
       "/OpenAction << /S /Launch /F (x) >>",
       {"6.5.1|Forbidden action type: Launch@catalog",
        "6.5.1|Forbidden action type: Launch@catalog OpenAction"}},
      {"a chain's second action: the deep scan only, at the first's location",
       "",
       "",
       "/OpenAction << /S /GoTo /D [10 0 R /Fit] /Next << /S /JavaScript /JS (x) >> >>",
       {"6.5.1|Forbidden action type: JavaScript@catalog OpenAction"}},
      {"/Next as an array",
       "",
       "",
       "/OpenAction << /S /GoTo /Next [<< /S /Sound >> << /S /Movie >>] >>",
       {"6.5.1|Forbidden action type: Sound@catalog OpenAction",
        "6.5.1|Forbidden action type: Movie@catalog OpenAction"}},
      {"non-name /S, absent /S",
       "",
       "",
       "/OpenAction << /S 42 /Next << /D 1 >> >>",
       {"6.5.1|Unknown action type (non-Name /S value)@catalog OpenAction"}},
      {"named actions",
       "",
       "",
       "/OpenAction << /S /Named /N /Print /Next << /S /Named /N /NextPage >> >>",
       {"6.5.1|Forbidden Named action: Print@catalog OpenAction"}},
      {"catalog /AA triggers in key order",
       "",
       "",
       "/AA << /WC << /S /ImportData >> /DP << /S /ResetForm >> >>",
       {"6.5.1|Forbidden action type: ResetForm@catalog AA",
        "6.5.1|Forbidden action type: ImportData@catalog AA",
        "6.5.1|Forbidden action type: ResetForm@catalog AA/DP",
        "6.5.1|Forbidden action type: ImportData@catalog AA/WC"}},
      {"page /AA",
       "/AA << /O << /S /Launch >> >>",
       "",
       "",
       {"6.5.1|Forbidden action type: Launch@page 1", "6.1.6.1|Page-level /AA present@page 1",
        "6.5.1|Forbidden action type: Launch@page 1 AA/O"}},
      {"annotations: /A by both scans, /AA by the deep one, once per document",
       "/Annots [<< /Subtype /Link /A << /S /SetState >> >> "
       "<< /Subtype /Text /AA << /E << /S /NOP >> >> >> << /Subtype /Square /AA << >> >>]",
       "",
       "",
       {"6.5.1|Forbidden action type: SetState@page 1",
        "6.5.1|Forbidden action type: SetState@page 1 annot 1",
        "6.5.1|Forbidden action type: NOP@page 1 annot 2 AA/E",
        "6.1.6.1|Non-widget annotation has /AA entry (forbidden in PDF/A)"}},
      {"an /Annots array read past a non-dictionary, positions counting it",
       "/Annots [20 0 R /Foo 21 0 R]",
       obj(20, "<< /Subtype /Link /A << /S /Launch >> >>") +
           obj(21, "<< /Subtype /Link /A << /S /Movie >> >>"),
       "",
       {"6.5.1|Forbidden action type: Launch@page 1", "6.5.1|Forbidden action type: Movie@page 1",
        "6.5.1|Forbidden action type: Launch@page 1 annot 1",
        "6.5.1|Forbidden action type: Movie@page 1 annot 3"}},
      {"form fields and their kids, counted per array",
       "",
       "",
       "/AcroForm << /Fields [<< /T (a) >> << /T (b) /A << /S /Hide >> /Kids [<< /AA << /K << "
       "/S /JavaScript >> >> >>] >>] >>",
       {"6.5.1|Forbidden action type: Hide@form field 2",
        "6.5.1|Forbidden action type: JavaScript@form field 1 AA/K"}},
      {"named JavaScript",
       "",
       "",
       "/Names << /JavaScript << /Names [] >> >>",
       {"6.6.2.3.1|Catalog /Names/JavaScript present (named JavaScript objects forbidden)@catalog "
        "Names"}},
      {"named JavaScript given as an unresolvable reference",
       "",
       "",
       "/Names << /JavaScript 77 0 R >>",
       {}},
      {"outline items",
       "",
       obj(20, "<< /First 21 0 R >>") + obj(21, "<< /A << /S /Trans >> /Next 22 0 R >>") +
           obj(22, "<< /A << /S /Rendition >> >>"),
       "/Outlines 20 0 R",
       {"6.5.1|Forbidden action type: Trans@outline item",
        "6.5.1|Forbidden action type: Rendition@outline item"}},
  };
  // Every row runs at A2b, which is why the action findings cite 6.5.1. The lists are compared
  // whole and in order, so an extra or repeated finding fails the row just as a lost one does.
  for (const auto& r : rows)
    EXPECT_EQ(scans(doc_fixture::page(r.page, r.objects, r.catalog), L::A2b), r.want) << r.name;
}

// One document is scanned at four levels, so differences between the lists come from the level
// alone. The five types listed for A2b give nothing at A1b, and A4 lists the same five under
// clause 6.6.1.
TEST(Actions, ForbiddenTypesByLevel) {
  struct Row {
    L level;
    Lines want;
  } rows[] = {
      {L::A1b, {}},
      {L::A2b,
       {"6.5.1|Forbidden action type: Hide@catalog OpenAction",
        "6.5.1|Forbidden action type: SetOCGState@catalog OpenAction",
        "6.5.1|Forbidden action type: Rendition@catalog OpenAction",
        "6.5.1|Forbidden action type: Trans@catalog OpenAction",
        "6.5.1|Forbidden action type: GoTo3DView@catalog OpenAction"}},
      {L::A4,
       {"6.6.1|Forbidden action type: Hide@catalog OpenAction",
        "6.6.1|Forbidden action type: SetOCGState@catalog OpenAction",
        "6.6.1|Forbidden action type: Rendition@catalog OpenAction",
        "6.6.1|Forbidden action type: Trans@catalog OpenAction",
        "6.6.1|Forbidden action type: GoTo3DView@catalog OpenAction"}},
      // PDF/A-4e exists for 3D content: its views and layer states are allowed.
      {L::A4e,
       {"6.6.1|Forbidden action type: Hide@catalog OpenAction",
        "6.6.1|Forbidden action type: Rendition@catalog OpenAction",
        "6.6.1|Forbidden action type: Trans@catalog OpenAction"}},
  };
  // The head is a permitted GoTo, so only its /Next entries can be reported. They come out in
  // array order and under the head's location, "catalog OpenAction", because a chained action has
  // no location of its own.
  const std::string chain =
      "/OpenAction << /S /GoTo /Next [<< /S /Hide >> << /S /SetOCGState >> << /S /Rendition >> "
      "<< /S /Trans >> << /S /GoTo3DView >>] >>";
  // Only the deep scan runs here, so each forbidden action gives one line instead of the two that
  // a directly placed one gets from `scans`.
  for (const auto& r : rows)
    EXPECT_EQ(
        pdfa_fixture::run_check(doc_fixture::page("", "", chain), r.level,
                                [&](RunContext& run) { pdfa::check_actions_deep(run, r.level); }),
        r.want)
        << level_name(r.level);
}

// Part 4 forbids named triggers, not the /AA entry, and no longer lists
// JavaScript among the forbidden actions.
TEST(Actions, PartFourTriggersAndJavaScript) {
  // No row needs extra objects, so the field for them is left out and an empty string is passed in
  // its place. The harmless actions are GoTo, so that a finding in those rows comes from the
  // trigger's key and not from the action's type.
  struct Row {
    std::string name, page, catalog;
    Lines want;
  } rows[] = {
      {"a page's /AA of other triggers", "/AA << /X << /S /GoTo >> >>", "", {}},
      {"a page's open and close triggers",
       "/AA << /O << /S /GoTo >> /C << /S /GoTo >> >>",
       "",
       {"6.1.6.1|Page-level /AA has forbidden /O (page open) trigger@page 1",
        "6.1.6.1|Page-level /AA has forbidden /C (page close) trigger@page 1"}},
      {"an annotation's page-visible trigger",
       "/Annots [<< /Subtype /Circle /AA << /PV << /S /GoTo >> >> >>]",
       "",
       {"6.1.6.1|Non-widget annotation has /AA entry (forbidden in PDF/A)"}},
      {"an annotation's blur trigger",
       "/Annots [<< /Subtype /Circle /AA << /Bl << /S /GoTo >> >> >>]",
       "",
       {}},
      {"JavaScript", "", "/OpenAction << /S /JavaScript /JS (x) >>", {}},
      {"Launch",
       "",
       "/OpenAction << /S /Launch >>",
       {"6.6.1|Forbidden action type: Launch@catalog",
        "6.6.1|Forbidden action type: Launch@catalog OpenAction"}},
  };
  // Both scans run here, as in the A2b table. The Launch row therefore expects two lines, while
  // the JavaScript row expects none and so shows that both scans let it through.
  for (const auto& r : rows)
    EXPECT_EQ(scans(doc_fixture::page(r.page, "", r.catalog), L::A4), r.want) << r.name;
}

// One document serves three different checks: widget annotations, the part 1 field walk and the
// XMP validation's field walk. Each must report its own entries and ignore what the others look
// for.
TEST(Actions, WidgetsAndFields) {
  // The /AA dictionaries are empty and the widget's action is a plain GoTo, so the findings below
  // rest on the key being there, not on what it holds. The link's /A must give nothing, as the
  // check concerns widgets only.
  const std::string doc = doc_fixture::page(
      "/Annots [<< /Subtype /Widget /A << /S /GoTo >> /AA << >> >> << /Subtype /Link /A << >> >>]",
      "", "/AcroForm << /Fields [<< /T (a) /AA << >> /Kids [<< /AA << >> >>] >>] >>");
  // The part is read from the run, so the level passed in decides both which keys are reported and
  // which clause is cited.
  auto widgets = [&](L level) {
    return pdfa_fixture::run_check(
        doc, level, [&](RunContext& r) { check::check_widget_no_action(r, r.part()); });
  };
  // Part 1 cites separate clauses for the two keys, 6.4.1 for /A and 6.6.2 for /AA.
  EXPECT_EQ(
      widgets(L::A1b),
      (Lines{"6.4.1|Widget annotation contains /A key (forbidden action)@page 1",
             "6.6.2|Widget annotation contains /AA key (forbidden additional actions)@page 1"}));
  // From here the same two keys share clause 6.4.1, though the messages are unchanged from part 1.
  EXPECT_EQ(
      widgets(L::A2b),
      (Lines{"6.4.1|Widget annotation contains /A key (forbidden action)@page 1",
             "6.4.1|Widget annotation contains /AA key (forbidden additional actions)@page 1"}));
  // The widget's /AA gives no finding in part 4, so only the /A line is left.
  EXPECT_EQ(widgets(L::A4),
            (Lines{"6.4.1|Widget annotation contains /A key (forbidden action)@page 1"}));
  // Part 1 reports every field dictionary with /AA; the XMP validation's
  // walk only nodes with /T or /FT, not a bare widget kid.
  EXPECT_EQ(
      pdfa_fixture::run_check(doc, L::A1b, check::check_field_aa_pdfa1),
      (Lines{"6.6.2|Field dictionary contains /AA entry (forbidden additional-actions)@field 1",
             "6.6.2|Field dictionary contains /AA entry (forbidden additional-actions)@field 1"}));
  // One line is expected although two dictionaries have /AA: the parent has /T and counts as a
  // field, its kid has neither /T nor /FT. The finding carries no location, so the line has no "@"
  // part.
  EXPECT_EQ(
      pdfa_fixture::run_check(
          doc, L::A2b,
          [](RunContext& r) {
            // This check takes the /Fields array and the issue list instead of the run, so the
            // array is fetched by hand. The lookups are dereferenced untested, which relies on the
            // document above having both /AcroForm and /Fields.
            auto fields =
                r.catalog()->get<pdf_syntax::Dict>("AcroForm")->get<pdf_syntax::Array>("Fields");
            xmp::check_field_aa_recursive(*fields, r.issues());
          }),
      (Lines{"6.6.2|AcroForm field node has forbidden /AA entry (§6.6.2)"}));
}

// Since siblings use up depth just as children do, a long flat outline reaches the bound too. The
// test pins that behaviour: counting only true nesting would report all 150 items.
TEST(Actions, OutlineScannedToDepth100CountingSiblings) {
  // 150 items on the first level: each sibling is one deeper than the one before.
  std::string objects = obj(20, "<< /First 100 0 R >>");
  // Item i is object 100 + i and names 101 + i as its /Next, so the items run from object 100 to
  // 249. The last, at i = 149, gets no /Next and ends the list.
  for (int i = 0; i < 150; ++i)
    objects +=
        obj(100 + i, "<< /A << /S /JavaScript >>" +
                         (i < 149 ? " /Next " + std::to_string(101 + i) + " 0 R" : "") + " >>");
  auto lines = pdfa_fixture::run_check(doc_fixture::page("", objects, "/Outlines 20 0 R"), L::A2b,
                                       [](RunContext& r) { pdfa::check_actions_deep(r, L::A2b); });
  // Every item has a forbidden action and only the deep scan runs, so the number of lines equals
  // the number of items visited. The last 50 are never reached.
  EXPECT_EQ(lines.size(), 100u);
}

// A chain of `depth` actions, each naming the next twice in its /Next array,
// ending in a JavaScript action: 2^depth paths over depth + 1 objects.
std::string shared_chain(int depth) {
  // With a depth of 2, object 100 names 101 twice, 101 names 102 twice, and 102 is the JavaScript
  // action. That makes 2 * 2 = 4 paths over three objects.
  std::string objects;
  for (int i = 0; i < depth; ++i)
    objects += obj(100 + i, fmt::format("<< /S /GoTo /Next [{0} 0 R {0} 0 R] >>", 101 + i));
  // This is the only forbidden action in the document, so a walk gives one finding for each path
  // that arrives here, and the findings count the paths.
  objects += obj(100 + depth, "<< /S /JavaScript >>");
  return doc_fixture::page("", objects, "/OpenAction 100 0 R");
}

// Walking once per path gives 2^10 = 1024 findings for a chain of depth 10, but a depth of 60
// would mean 2^60 paths. The second case can finish only because the walk is bounded, so losing
// the bound shows as a test that hangs. Cycles are a separate matter: an action or field already
// on the current path must not be entered again.
TEST(ActionsHostile, CyclesAreSkippedAndSharedChildrenBounded) {
  // The part and clause are passed in directly here, and the clause given is the one that appears
  // in the findings.
  auto deep = [](const std::string& doc) {
    return pdfa_fixture::run_check(doc, L::A2b,
                                   [](RunContext& r) { check::check_actions_deep(r, 2, "6.5.1"); });
  };
  // An action whose /Next is itself is examined once.
  EXPECT_EQ(
      deep(doc_fixture::page("", obj(20, "<< /S /Launch /Next 20 0 R >>"), "/OpenAction 20 0 R")),
      (Lines{"6.5.1|Forbidden action type: Launch@catalog OpenAction"}));
  // Shared children are walked once per path...
  EXPECT_EQ(deep(shared_chain(10)).size(), 1024u);
  // ...until the walk's node budget or the check's finding bound ends it.
  EXPECT_EQ(deep(shared_chain(60)).size(), check::kMaxFindingsPerCheck);

  // Field /Kids leading back to an ancestor: each node once.
  const std::string fields =
      doc_fixture::page("",
                        obj(20, "<< /T (a) /AA << >> /Kids [21 0 R] >>") +
                            obj(21, "<< /T (b) /AA << >> /Kids [20 0 R 22 0 R] >>") +
                            obj(22, "<< /FT /Tx /AA << >> >>"),
                        "/AcroForm << /Fields [20 0 R] >>");
  // Object 21 lists its parent 20 among its kids, so a walk that kept no record of visited nodes
  // would go round for ever. The three findings are for 20, 21 and 22, the last of which counts as
  // a field by its /FT alone.
  EXPECT_EQ(
      pdfa_fixture::run_check(
          fields, L::A2b,
          [](RunContext& r) {
            auto f =
                r.catalog()->get<pdf_syntax::Dict>("AcroForm")->get<pdf_syntax::Array>("Fields");
            xmp::check_field_aa_recursive(*f, r.issues());
          })
          .size(),
      3u);
  // Numbers restart in each array. Object 20 is first in /Fields and 21 first in its parent's
  // /Kids, so both are "field 1". Object 22 is "field 2" because the skipped reference back to 20
  // still takes up the first place.
  EXPECT_EQ(
      pdfa_fixture::run_check(fields, L::A1b, check::check_field_aa_pdfa1),
      (Lines{"6.6.2|Field dictionary contains /AA entry (forbidden additional-actions)@field 1",
             "6.6.2|Field dictionary contains /AA entry (forbidden additional-actions)@field 1",
             "6.6.2|Field dictionary contains /AA entry (forbidden additional-actions)@field 2"}));
}

}  // namespace
