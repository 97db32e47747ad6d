// The document-level tests the XMP validator runs before it reads the packet:
// optional content, presentations, requirements, embedded file
// specifications, additional actions, marked content and role-map cycles.
#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/actions.hpp"
#include "pdf-compliance/document/structure.hpp"
#include "pdf-compliance/metadata/validator.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/page/page.hpp"

namespace pdf_compliance::xmp {

namespace {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;
using pdf_syntax::ObjectIdentifier;
using pdf_syntax::ObjectIdentifierHash;
using IdSet = std::unordered_set<ObjectIdentifier, ObjectIdentifierHash>;

// The identifiers an array and its direct sub-arrays reference.
void collect_order_refs(const Array& array, IdSet& set, int depth = 0) {
  // The depth limit bounds the recursion on deeply nested arrays. Anything below it is not
  // collected, so a group listed only there counts as not listed.
  if (depth > pdf_syntax::kMaxNesting) return;
  auto it = array.raw_iter();
  while (auto element = it.next()) {
    // The raw iterator leaves references unresolved, which is what lets them be compared by
    // identifier. A reference is recorded and not followed; only arrays written in place are
    // entered.
    if (const auto* ref = element->as_ref())
      set.insert(ref->id());
    else if (const auto* sub = element->as_direct()->as_array())
      collect_order_refs(*sub, set, depth + 1);
  }
}

void optional_content_tests(RunContext& run, const Dict& catalog, uint8_t part) {
  Issues& issues = run.issues();
  const std::string_view oc_rule = part == 4 ? "6.10" : "6.9";
  auto properties = catalog.get<Dict>("OCProperties");
  // Without /OCProperties there is nothing to test, for any part.
  if (!properties) return;
  auto d = properties->get<Dict>("D");
  if (d && d->contains_key("AS"))
    check::error(issues, oc_rule, "OCProperties default config (/D) must not have /AS entry");
  std::vector<Dict> configs;
  if (auto array = properties->get<Array>("Configs")) configs = array->collect<Dict>();
  // The number in the message is the position among the collected dictionaries, counted from 0.
  for (size_t i = 0; i < configs.size(); ++i)
    if (configs[i].contains_key("AS"))
      check::error(issues, oc_rule,
                   fmt::format("OCProperties alternate config {} must not have /AS entry", i));

  // Listing is tested only when the default configuration has an /Order. With /OCGs referring to
  // objects 5, 6 and 7 and an /Order of [5 [6]], the sets become {5, 6, 7} and {5, 6}, and one
  // issue names OCG 7. Being sets, they drop repeats, so a group given twice in /OCGs is reported
  // once.
  if (auto order = d ? d->get<Array>("Order") : std::nullopt) {
    IdSet groups, listed;
    if (auto ocgs = properties->get<Array>("OCGs")) {
      auto it = ocgs->raw_iter();
      while (auto element = it.next())
        if (const auto* ref = element->as_ref()) groups.insert(ref->id());
    }
    // With no referenced groups there is nothing to look for, so the walk through /Order is
    // skipped.
    if (!groups.empty()) {
      collect_order_refs(*order, listed);
      for (const auto& id : groups)
        if (!listed.contains(id))
          check::error(issues, oc_rule,
                       fmt::format("OCG {} not referenced in OCProperties/D/Order", id.obj_number));
    }
  }

  // Only part 4 compares the names. The default configuration's name is gathered with the
  // alternates', so a clash between /D and one of /Configs is found too; a configuration without a
  // /Name string adds nothing and cannot clash.
  if (part == 4) {
    std::vector<std::string> names;
    if (auto name = d ? d->get<pdf_syntax::String>("Name") : std::nullopt)
      names.emplace_back(name->text());
    for (const auto& config : configs)
      if (auto name = config.get<pdf_syntax::String>("Name")) names.emplace_back(name->text());
    std::unordered_set<std::string> seen;
    for (auto& name : names) {
      // insert reports false for a name already in the set. The first repeat ends the loop, so
      // there is one issue however many names are repeated.
      if (!seen.insert(std::move(name)).second) {
        check::error(issues, "6.10",
                     "OC configuration /Name values must be unique across all config dicts "
                     "(\u00a76.10 T2)");
        break;
      }
    }
  }
}

void presentation_tests(RunContext& run, const Dict& catalog, uint8_t part) {
  Issues& issues = run.issues();
  const std::string_view rule = part == 4 ? "6.11" : "6.10";
  if (auto names = catalog.get<Dict>("Names");
      names && names->contains_key("AlternatePresentations"))
    check::error(issues, rule, "Names dictionary must not contain AlternatePresentations");
  const auto& pages = run.pdf().pages().pages();
  // Pages are indexed from 0 but reported from 1, so the entry at index 0 is shown as page 1.
  for (size_t i = 0; i < pages.len(); ++i)
    if (pages[i].page_dict().contains_key("PresSteps"))
      check::error(issues, rule, fmt::format("Page {} has forbidden /PresSteps entry", i + 1));
  // The requirements test has its own clause number, one after that of the presentation tests:
  // 6.11 against 6.10, or 6.12 against 6.11 in part 4.
  if (catalog.contains_key("Requirements"))
    check::error(issues, part == 4 ? "6.12" : "6.11",
                 "Document catalog must not contain /Requirements entry");
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The length test comes first because the loop indexes both strings by the size of the first.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, byte by byte and without the locale, so "FileSpec" equals "Filespec"
    // while bytes outside ASCII must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// In PDF a key whose value is null means the same as a missing key, so looking only for the key
// would let "/F null" pass.
bool absent_or_null(const Dict& d, std::string_view key) {
  auto v = d.get<Object>(key);
  return !v || v->is_null();
}

void embedded_file_tests(RunContext& run) {
  Issues& issues = run.issues();
  auto test = [&](const Object& o) {
    const Dict* d = o.as_dict();
    if (!d) return;
    auto type = d->get<Name>("Type");
    // All three conditions must hold before the keys are asked for: a /Type name, that name being
    // Filespec in either letter case, and an /EF entry. A specification that embeds nothing is
    // left alone.
    if (!type || !equals_ignoring_ascii_case(type->bytes_text(), "Filespec") ||
        !d->contains_key("EF"))
      return;
    if (absent_or_null(*d, "F"))
      check::error(issues, "6.8", "Embedded file specification missing /F key (\u00a76.8 T2)");
    if (absent_or_null(*d, "UF"))
      check::error(issues, "6.8", "Embedded file specification missing /UF key (\u00a76.8 T2)");
    // A MIME type is asked for from part 3 on; part 2 asks the file itself
    // to be PDF/A-1 or -2 (the embedded-file checks).
  };
  // The objects already gathered by the run are used when that list is filled; otherwise the
  // document is walked here. Both ways apply the same test to each object, so a change to the test
  // belongs in the lambda.
  if (run.objects().filled) {
    for (const auto& o : run.objects().objects) test(o);
  } else {
    auto it = run.pdf().objects();
    while (auto o = it.next()) test(*o);
  }
}

// The catalog is passed as an optional because the page annotations can be tested without one;
// only the form fields need it.
void widget_action_tests(RunContext& run, const std::optional<Dict>& catalog) {
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    pdf_syntax::AnnotIter it = pages[i].annot_iter();
    while (auto annot = it.next()) {
      auto subtype = annot->get<Name>("Subtype");
      if (subtype && subtype->bytes_text() == "Widget" && annot->contains_key("AA"))
        check::error(
            run.issues(), "6.6.2",
            fmt::format("Widget annotation on page {} has forbidden /AA entry (\u00a76.6.2)",
                        i + 1));
    }
  }
  auto form = catalog ? catalog->get<Dict>("AcroForm") : std::nullopt;
  // Fields are reached from the form's own tree as well as from the pages, and
  // check_field_aa_recursive takes over from the top-level array.
  if (auto fields = form ? form->get<Array>("Fields") : std::nullopt)
    check_field_aa_recursive(*fields, run.issues());
}

void marked_content_tests(RunContext& run, const Dict& catalog, PdfALevel level) {
  Issues& issues = run.issues();
  const uint8_t part = part_of(level);
  // The clause numbers used below belong to parts 2 and 3, so other parts leave here;
  // document_tests calls this for every part.
  if (part != 2 && part != 3) return;
  auto mark_info = catalog.get<Dict>("MarkInfo");
  auto marked = mark_info ? mark_info->get<bool>("Marked") : std::nullopt;
  // A missing /MarkInfo, a missing /Marked and a false /Marked all count as not marked.
  const bool is_marked = marked && *marked;
  if (in(kALevels, level) && !is_marked)
    check::error(issues, "6.7.2.2",
                 "MarkInfo/Marked must be true for PDF/A tagged conformance (\u00a76.7.2.2)");
  // This test needs the document marked and the one above needs it not marked, so at most one of
  // the two issues is reported.
  if (is_marked && !catalog.get<Dict>("StructTreeRoot"))
    check::error(issues, "6.7.3.3",
                 "MarkInfo/Marked is true but Catalog has no StructTreeRoot (\u00a76.7.3.3)");
}

void role_map_tests(RunContext& run, const Dict& catalog, bool part1) {
  auto root = catalog.get<Dict>("StructTreeRoot");
  auto role_map = root ? root->get<Dict>("RoleMap") : std::nullopt;
  if (!role_map) return;
  std::unordered_map<std::string, std::string> map;
  // The map holds its own copies of the names, and entries whose target is not a name are left
  // out. A chain that reaches such a role therefore ends there as if it were unmapped.
  auto entries = role_map->entries();
  while (auto entry = entries.next())
    if (auto target = role_map->get<Name>(entry->first))
      map.emplace(entry->first.bytes_text(), target->bytes_text());
  const std::string_view rule = part1 ? "6.8.3.4" : "6.7.3.4";
  // Role names are arbitrary bytes, so they go through text::lossy before being put in a message.
  auto shown = [](std::string_view s) {
    return text::lossy(text::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  };
  // Every key starts its own walk, so a cycle is reported once for each role that leads into it.
  // With A to B, B to A and C to A, the walk from A visits A and B and meets A again, the one from
  // B ends on B, and the one from C visits C, A, B and ends on A: three issues, two of them naming
  // A.
  for (const auto& [key, first_target] : map) {
    // The views point at strings owned by the map, so the map must not change during the walks.
    std::unordered_set<std::string_view> visited;
    std::string_view current = key;
    while (true) {
      if (!visited.insert(current).second) {
        check::error(run.issues(), rule,
                     fmt::format("RoleMap contains a cycle involving role '{}'", shown(current)));
        break;
      }
      auto it = map.find(std::string(current));
      // A role without a mapping ends the chain; this is the normal way out.
      if (it == map.end()) break;
      // A role mapped to itself is caught before the visited set would see it, because the parts
      // differ here: part 1 reports it, while later parts end the walk without an issue.
      if (it->second == current) {
        if (part1)
          check::error(run.issues(), "6.8.3.4",
                       fmt::format("RoleMap contains a self-referencing cycle for role '{}'",
                                   shown(it->second)));
        break;
      }
      current = it->second;
    }
  }
}

}  // namespace

// The tests that need the catalog are guarded one by one, since the embedded-file and
// page-annotation tests still run without it. Part 1 skips the first group altogether, part 2 runs
// all of it, and part 4 runs only the optional-content and presentation tests.
void document_tests(RunContext& run, PdfALevel level) {
  auto catalog = run.catalog();
  const uint8_t part = part_of(level);
  if (part >= 2) {
    if (catalog) {
      optional_content_tests(run, *catalog, part);
      presentation_tests(run, *catalog, part);
    }
    if (part == 2) embedded_file_tests(run);
    if (part <= 3) widget_action_tests(run, catalog);
  }
  // This stands before the return for a missing catalog, so a level A1a document without a catalog
  // still gets its structure-tree test.
  if (level == PdfALevel::A1a && !check::struct_tree_root(run.pdf()))
    check::error(run.issues(), "6.8.3.3",
                 "StructTreeRoot is required for PDF/A tagged conformance (\u00a76.8.3.3)");
  if (!catalog) return;
  marked_content_tests(run, *catalog, level);
  role_map_tests(run, *catalog, part == 1);
}

}  // namespace pdf_compliance::xmp
