// Optional content per part (none in PDF/A-1; named groups and
// configurations, View-only usage events and a fixed base state later) and
// the viewer preferences PDF/A warns about.
#include <fmt/format.h>

#include <unordered_set>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/walk.hpp"

namespace pdf_compliance {

namespace {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;

// Calls `visit(dict, k)` for the dictionaries of the array under `key`, k
// counted from 0, until the check's findings reach their bound.
template <class Visit>
void for_each_listed_dict(const Dict& d, std::string_view key, check::FindingCap& cap,
                          Visit&& visit) {
  // An absent /AS, /OCGs or /Configs gives no visits and no finding.
  auto arr = d.get<Array>(key);
  if (!arr) return;
  auto it = arr->flex_iter();
  size_t k = 0;
  while (auto e = it.next<Dict>()) {
    visit(*e, k++);
    // Tested after the visit, so a list still gets one visit when an earlier list has already
    // filled the cap.
    if (cap.full()) return;
  }
}

// A configuration's /Name as the duplicate test compares it: the bytes of a
// string or a name, else the value's text.
std::string config_name_key(const Object& v) {
  // The branches share one key space: the string (A) and the name /A both give the key A, so two
  // configurations so named count as duplicates.
  if (const auto* s = v.as_string()) return std::string(s->text());
  if (const auto* n = v.as_name()) return std::string(n->bytes_text());
  return pdf_syntax::debug_string(v);
}

}  // namespace

void check::check_optional_content(RunContext& run, uint8_t part) {
  auto catalog = run.catalog();
  auto ocp = catalog ? catalog->get<Dict>("OCProperties") : std::nullopt;
  if (!ocp) return;
  Issues& issues = run.issues();
  // For part 1 the dictionary's presence is the whole finding; nothing inside it is read.
  if (part == 1)
    return check::error(issues, "6.1.13-ocprops",
                        "Optional content (OCProperties) forbidden in PDF/A-1");
  const std::string_view rule = part == 4 ? "6.10" : "6.9";
  // One cap serves the three lists below; the default configuration's own tests do not consult it.
  check::FindingCap cap(issues);
  for_each_listed_dict(*ocp, "AS", cap, [&](const Dict& usage, size_t) {
    auto event = usage.get<Name>("Event");
    // An entry without a name under /Event raises nothing here.
    if (event && (*event == "Print" || *event == "Export"))
      check::error(issues, rule,
                   fmt::format("OCProperties /AS entry uses forbidden event '{}' (only 'View' "
                               "allowed)",
                               check::name_text(*event)));
  });
  for_each_listed_dict(*ocp, "OCGs", cap, [&](const Dict& group, size_t k) {
    if (!check::resolves(group, "Name"))
      check::error(issues, rule, fmt::format("OCG dictionary {} missing required /Name entry", k));
  });
  if (auto d = ocp->get<Dict>("D")) {
    if (!check::resolves(*d, "Name"))
      check::error(issues, rule, "Default OCG configuration dictionary missing /Name entry");
    auto base = d->get<Name>("BaseState");
    // An absent /BaseState passes; the finding needs the name /Unchanged itself.
    if (base && *base == "Unchanged")
      check::error(issues, rule, "Default OCG configuration /BaseState must not be /Unchanged");
  }
  std::unordered_set<std::string> seen;
  for_each_listed_dict(*ocp, "Configs", cap, [&](const Dict& config, size_t k) {
    // Read as a plain Object so that a value of another type still counts as present and can be
    // compared by its text.
    auto name = config.get<Object>("Name");
    if (!name) {
      check::error(issues, rule, fmt::format("OCG configuration {} missing /Name entry", k));
      // Leaves before `seen` is touched, so two nameless configurations are each reported as
      // missing a name, not as duplicates.
      return;
    }
    std::string key = config_name_key(*name);
    // The first holder of a name is kept and later ones are reported: three configurations named A
    // give findings for Configs[1] and Configs[2].
    if (seen.contains(key)) {
      check::error(issues, rule,
                   fmt::format("OCG Configs[{}] /Name '{}' is a duplicate (names must be unique)",
                               k, text::lossy(pdf_syntax::as_bytes(key))));
    } else {
      seen.insert(std::move(key));
    }
  });
}

// Parts 1 and 4 keep the shared check's findings alone. For parts 2 and 3, a finding from it also
// brings a single summary finding under 6.1.11.
void pdfa::check_optional_content(RunContext& run, PdfALevel level) {
  const uint8_t part = part_of(level);
  if (part == 1 || part == 4) return check::check_optional_content(run, part);
  // The list already holds other checks' findings, so only growth past this size shows that the
  // shared check reported something.
  const size_t before = run.issues().size();
  check::check_optional_content(run, part);
  if (run.issues().size() == before) return;
  // Looks through the whole run's findings, not just the new ones, so that 6.1.11 is not added a
  // second time.
  for (const auto& i : run.issues())
    if (i.rule == "6.1.11") return;
  check::error(run.issues(), "6.1.11",
               "Optional content (OCG/OCMD) not permitted in PDF/A-2/3 (§6.1.11)");
}

void check::check_document_structure(RunContext& run) {
  auto catalog = run.catalog();
  auto prefs = catalog ? catalog->get<Dict>("ViewerPreferences") : std::nullopt;
  if (!prefs) return;
  // The key's presence is enough for the warning; its value is not read.
  if (prefs->contains_key("PickTrayByPDFSize"))
    warning(run.issues(), "6.11", "ViewerPreferences contains /PickTrayByPDFSize");
  if (prefs->contains_key("Enforce"))
    warning(run.issues(), "6.11", "ViewerPreferences contains /Enforce");
}

}  // namespace pdf_compliance
