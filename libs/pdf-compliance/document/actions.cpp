// Forbidden actions: the first action of each top-level slot (shallow scan),
// whole chains through /Next from every place an action can sit (deep scan),
// named JavaScript, additional actions of pages, annotations and fields.
#include "pdf-compliance/document/actions.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/walk.hpp"

namespace pdf_compliance {

namespace {

using check::FindingCap;
using check::Node;
using check::WalkGuard;
using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;

bool allowed_named_action(const Name& n) {
  return n == "NextPage" || n == "PrevPage" || n == "FirstPage" || n == "LastPage";
}

// Parts 2 and 3 share one rule id; parts 1 and 4 share the other.
std::string_view deep_rule(uint8_t part) { return part == 2 || part == 3 ? "6.5.1" : "6.6.1"; }

// One deep scan: the forbidden list, its rule and the walk's guard.
struct DeepScan {
  // Both references must outlive the scan; check_actions_deep keeps the list in a local declared
  // before the scan for that reason.
  const std::vector<std::string_view>& forbidden;
  std::string_view rule;
  Issues& issues;
  // One guard and one cap serve every walk of the scan, so the catalog, the fields, the outline
  // and the pages draw on the same limits.
  WalkGuard guard;
  FindingCap cap;

  DeepScan(const std::vector<std::string_view>& f, std::string_view r, Issues& i)
      : forbidden(f), rule(r), issues(i), cap(i) {}

  // An action entered on the guard's path, then its /Next chain.
  void action(const Node& node, const std::string& loc) {
    const Dict& a = node.dict;
    // Stopping the guard, rather than just returning, carries the full cap to the callers: the
    // page loop of check_actions_deep asks the same guard through spent().
    if (cap.full()) return guard.stop();
    // Three cases: a name is judged, a value of another type is reported, and an absent /S gives
    // no finding. In each of them the chain is still followed below.
    if (auto s = a.get<Name>("S")) {
      // Named actions are judged by /N alone and are not looked up in the forbidden list. Without
      // a name in /N nothing is reported.
      if (*s == "Named") {
        auto n = a.get<Name>("N");
        if (n && !allowed_named_action(*n))
          check::error_at(issues, rule,
                          fmt::format("Forbidden Named action: {}", check::name_text(*n)), loc);
      } else {
        check::check_action_forbidden(a, forbidden, rule, loc, issues);
      }
    } else if (a.contains_key("S")) {
      check::error_at(issues, rule, "Unknown action type (non-Name /S value)", loc);
    }
    // The location is handed on unchanged, so a finding deep in a chain carries the place where
    // the chain starts.
    auto next = [&](const Node& n, size_t) { action(n, loc); };
    // /Next holds either one action or an array of them. The single one is entered and left by
    // hand here, while the array walk is given the guard.
    if (auto n = check::dict_node(a, "Next")) {
      // A refused entry ends this branch. That is what stops a chain whose /Next leads back to an
      // action already on the path.
      if (!guard.enter(*n)) return;
      next(*n, 1);
      guard.leave(*n);
    } else if (auto arr = a.get<Array>("Next")) {
      check::for_each_dict_node(*arr, guard, next);
    }
  }

  void action_at(const Dict& owner, std::string_view key, const std::string& loc) {
    check::with_dict_node(owner, key, guard, [&](const Node& n, size_t) { action(n, loc); });
  }

  // Every trigger of an /AA dictionary, whatever its key.
  void triggers(const Dict& owner, const std::string& base) {
    // The /AA dictionary goes on the guard's path first and each trigger's action after it, so
    // every enter below needs its leave before the next entry is read.
    check::with_dict_node(owner, "AA", guard, [&](const Node& aa, size_t) {
      auto it = aa.dict.entries();
      while (auto e = it.next()) {
        auto n = check::entry_node(aa.dict, e->second);
        // A value that is no dictionary, or one the guard refuses, is skipped with continue so
        // that the remaining triggers are still scanned.
        if (!n || !guard.enter(*n)) continue;
        // With base "catalog" and key WC the location reads "catalog AA/WC".
        action(*n, fmt::format("{} AA/{}", base, check::name_text(e->first)));
        guard.leave(*n);
      }
    });
  }

  void fields(const Array& array) {
    // The location holds just the k of the current walk, so a finding on a kid does not say which
    // parent it sits under.
    check::for_each_dict_node(array, guard, [&](const Node& f, size_t k) {
      const std::string loc = fmt::format("form field {}", k);
      action_at(f.dict, "A", loc);
      triggers(f.dict, loc);
      // There is no depth count here, unlike in outline; the shared guard alone bounds the
      // recursion.
      if (auto kids = f.dict.get<Array>("Kids")) fields(*kids);
    });
  }

  void outline(const Node& item, int depth) {
    // Siblings are reached by recursion as well, so both /First and /Next add one to the depth,
    // and the limit bounds the call stack.
    constexpr int kMaxOutlineDepth = 100;
    if (depth > kMaxOutlineDepth) return;
    action_at(item.dict, "A", "outline item");
    check::with_dict_node(item.dict, "First", guard,
                          [&](const Node& n, size_t) { outline(n, depth + 1); });
    check::with_dict_node(item.dict, "Next", guard,
                          [&](const Node& n, size_t) { outline(n, depth + 1); });
  }
};

}  // namespace

namespace check {

// Part 1 gets 9 types, parts 2 and 3 get 14, part 4 gets 13, and A4e gets 11 because two of the
// five later additions are left out. The entries view string literals, so the list stays valid
// after the call.
std::vector<std::string_view> forbidden_action_types(uint8_t part, PdfALevel level) {
  std::vector<std::string_view> list = {"Launch",     "Sound",    "Movie", "ResetForm",
                                        "ImportData", "SetState", "NoOp",  "NOP"};
  // Part 4 no longer lists JavaScript among the forbidden actions (6.6.1).
  if (part != 4) list.push_back("JavaScript");
  if (part < 2) return list;
  const bool three_d = level == PdfALevel::A4e;
  for (std::string_view t : {"Hide", "SetOCGState", "Rendition", "Trans", "GoTo3DView"})
    if (!three_d || (t != "SetOCGState" && t != "GoTo3DView")) list.push_back(t);
  return list;
}

void check_action_forbidden(const Dict& action, const std::vector<std::string_view>& forbidden,
                            std::string_view rule, std::string_view location, Issues& issues) {
  // An action whose /S is missing or not a name passes silently here; DeepScan::action reports the
  // non-name case itself before it would come to this test.
  auto s = action.get<Name>("S");
  if (!s) return;
  if (std::find(forbidden.begin(), forbidden.end(), s->bytes_text()) == forbidden.end()) return;
  error_at(issues, rule, fmt::format("Forbidden action type: {}", name_text(*s)), location);
}

// The shallow scan looks at one action per slot: the catalog's /OpenAction and /AA, and each
// page's /AA and annotation /A. It needs no guard because it never follows /Next, /Kids or the
// outline.
void check_forbidden_actions_rule(RunContext& run, uint8_t part, std::string_view rule) {
  const auto forbidden = forbidden_action_types(part, run.level());
  Issues& issues = run.issues();
  FindingCap cap(issues);
  auto test_triggers = [&](const Dict& owner, const std::string& loc) {
    auto aa = owner.get<Dict>("AA");
    if (!aa) return;
    auto it = aa->entries();
    while (auto e = it.next())
      if (auto n = entry_node(*aa, e->second))
        check_action_forbidden(n->dict, forbidden, rule, loc, issues);
  };
  if (auto catalog = run.catalog()) {
    // Only a dictionary is tested, so an /OpenAction that is a destination array gives no finding.
    if (auto open = catalog->get<Dict>("OpenAction"))
      check_action_forbidden(*open, forbidden, rule, "catalog", issues);
    test_triggers(*catalog, "catalog AA");
  }
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len() && !cap.full(); ++i) {
    const std::string loc = page_location(i);
    test_triggers(pages[i].page_dict(), loc);
    // Returning false ends the annotations of this page, and the loop condition then ends the
    // pages, so both have to ask the cap.
    for_each_annot(pages[i], [&](const Dict& annot, size_t) {
      if (auto a = annot.get<Dict>("A")) check_action_forbidden(*a, forbidden, rule, loc, issues);
      return !cap.full();
    });
  }
}

void check_actions_deep(RunContext& run, uint8_t part, std::string_view rule) {
  const auto forbidden = forbidden_action_types(part, run.level());
  DeepScan scan(forbidden, rule, run.issues());
  if (auto catalog = run.catalog()) {
    scan.action_at(*catalog, "OpenAction", "catalog OpenAction");
    scan.triggers(*catalog, "catalog");
    if (auto acro = catalog->get<Dict>("AcroForm"))
      if (auto fields = acro->get<Array>("Fields")) scan.fields(*fields);
    with_dict_node(*catalog, "Outlines", scan.guard,
                   [&](const Node& n, size_t) { scan.outline(n, 0); });
    auto names = catalog->get<Dict>("Names");
    // Presence is enough: the scripts in the name tree are not opened, and the finding has its own
    // rule id instead of the one passed in.
    if (names && resolves(*names, "JavaScript"))
      error_at(run.issues(), part == 2 || part == 3 ? "6.6.2.3.1" : "6.6.1",
               "Catalog /Names/JavaScript present (named JavaScript objects forbidden)",
               "catalog Names");
  }
  const auto& pages = run.pdf().pages().pages();
  // The catalog walks above use the same guard, so if they have spent it no page is visited.
  for (size_t i = 0; i < pages.len() && !scan.guard.spent(); ++i) {
    const std::string loc = page_location(i);
    if (auto aa = pages[i].page_dict().get<Dict>("AA")) {
      // Part 4 forbids only a page's open and close triggers; earlier parts
      // the entry itself.
      if (part != 4) {
        error_at(run.issues(), "6.1.6.1", "Page-level /AA present", loc);
      } else {
        // Each key is tested separately, so a page with both /O and /C gets two findings.
        for (auto [key, what] : {std::pair{"O", "open"}, std::pair{"C", "close"}})
          if (aa->contains_key(key))
            error_at(run.issues(), "6.1.6.1",
                     fmt::format("Page-level /AA has forbidden /{} (page {}) trigger", key, what),
                     loc);
      }
      // The actions behind the triggers are scanned even when the entry was reported above. A page
      // /AA with a Launch action at part 2 thus gives one finding for the entry and one for the
      // action.
      scan.triggers(pages[i].page_dict(), loc);
    }
    for_each_annot(pages[i], [&](const Dict& annot, size_t k) {
      const std::string base = fmt::format("{} annot {}", loc, k);
      scan.action_at(annot, "A", base);
      scan.triggers(annot, base);
      return !scan.guard.spent();
    });
  }
}

void check_widget_no_action(RunContext& run, uint8_t part) {
  Issues& issues = run.issues();
  FindingCap cap(issues);
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len() && !cap.full(); ++i) {
    for_each_annot(pages[i], [&](const Dict& annot, size_t) {
      // Returning true moves on to the next annotation; false would end the walk of this page.
      if (!has_subtype(annot, "Widget")) return true;
      // The /A and /AA tests are independent, so a widget with both gets two findings before part
      // 4 and one at part 4.
      if (annot.contains_key("A"))
        error_at(issues, "6.4.1", "Widget annotation contains /A key (forbidden action)",
                 page_location(i));
      // At part 4 a widget's additional actions are judged by their actions.
      if (annot.contains_key("AA") && part != 4)
        error_at(issues, part == 1 ? "6.6.2" : "6.4.1",
                 "Widget annotation contains /AA key (forbidden additional actions)",
                 page_location(i));
      return !cap.full();
    });
  }
}

namespace {

// Shared by both check_field_aa_recursive functions, which differ only in their test. The test is
// taken by reference so that the whole recursion uses one object.
template <class Test>
void walk_fields(const Array& fields, WalkGuard& guard, FindingCap& cap, Test& test) {
  for_each_dict_node(fields, guard, [&](const Node& f, size_t k) {
    // The test runs before the cap is asked, so the finding that fills the cap is still recorded,
    // and the field's kids are then left out.
    test(f.dict, k);
    if (cap.full()) return guard.stop();
    if (auto kids = f.dict.get<Array>("Kids")) walk_fields(*kids, guard, cap, test);
  });
}

}  // namespace

void check_field_aa_recursive(const Array& fields, Issues& issues) {
  WalkGuard guard;
  FindingCap cap(issues);
  auto test = [&](const Dict& f, size_t k) {
    if (f.contains_key("AA"))
      error_at(issues, "6.6.2",
               "Field dictionary contains /AA entry (forbidden additional-actions)",
               fmt::format("field {}", k));
  };
  walk_fields(fields, guard, cap, test);
}

// A missing catalog, /AcroForm or /Fields leaves the next optional empty, so a document without a
// form passes without a finding.
void check_field_aa_pdfa1(RunContext& run) {
  auto catalog = run.catalog();
  auto acro = catalog ? catalog->get<Dict>("AcroForm") : std::nullopt;
  auto fields = acro ? acro->get<Array>("Fields") : std::nullopt;
  if (fields) check_field_aa_recursive(*fields, run.issues());
}

}  // namespace check

namespace {

// The triggers part 4 forbids on an annotation that is not a widget: page
// open, close, visible and invisible (the part 4 test files' reading of
// 6.6.3); earlier parts forbid the /AA entry itself.
bool forbidden_annotation_triggers(const Dict& aa, uint8_t part) {
  if (part != 4) return true;
  return aa.contains_key("PO") || aa.contains_key("PC") || aa.contains_key("PV") ||
         aa.contains_key("PI");
}

}  // namespace

// Runs the chain scan first, then a separate pass over annotations that are not widgets. The
// second pass does not use the scan's guard, so it looks at the pages even if the scan stopped
// early.
void pdfa::check_actions_deep(RunContext& run, PdfALevel level) {
  const uint8_t part = part_of(level);
  check::check_actions_deep(run, part, deep_rule(part));
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    bool found = false;
    check::for_each_annot(pages[i], [&](const Dict& annot, size_t) {
      if (check::has_subtype(annot, "Widget")) return true;
      auto aa = annot.get<Dict>("AA");
      // Overwriting found is sound because the walk stops at the first true value, and widgets
      // return before they reach this line.
      found = aa && forbidden_annotation_triggers(*aa, part);
      return !found;
    });
    // The function returns at the first page with a match, so this gives at most one finding per
    // document, and it names no page.
    if (found)
      return check::error(run.issues(), "6.1.6.1",
                          "Non-widget annotation has /AA entry (forbidden in PDF/A)");
  }
}

void xmp::check_field_aa_recursive(const Array& fields, Issues& issues) {
  check::WalkGuard guard;
  check::FindingCap cap(issues);
  auto test = [&](const Dict& f, size_t) {
    // /T or /FT marks the node as a field; a kid with neither is passed over, but the walk still
    // goes into its own /Kids.
    if (f.contains_key("AA") && (f.contains_key("T") || f.contains_key("FT")))
      check::error(issues, "6.6.2", "AcroForm field node has forbidden /AA entry (§6.6.2)");
  };
  check::walk_fields(fields, guard, cap, test);
}

}  // namespace pdf_compliance
