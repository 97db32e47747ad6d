// Transparency groups, blend modes and soft masks, and page transparency
// against the output intent.
#include <fmt/format.h>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/output_intent.hpp"
#include "pdf-compliance/color/transparency.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

namespace {

bool is_standard_blend_mode(const Name& n) {
  static constexpr std::string_view kModes[] = {
      "Normal",    "Compatible", "Multiply",   "Screen",    "Overlay",   "Darken",
      "Lighten",   "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference",
      "Exclusion", "Hue",        "Saturation", "Color",     "Luminosity"};
  for (auto m : kModes)
    if (n == m) return true;
  return false;
}

// None for a name outside the three device spaces; callers then have no device space to report or
// no count to compare.
std::optional<unsigned> device_components(const Name& n) {
  if (n == "DeviceGray") return 1;
  if (n == "DeviceRGB") return 3;
  if (n == "DeviceCMYK") return 4;
  return std::nullopt;
}

}  // namespace

// Either key is accepted as long as its value resolves, so a CS that refers to nothing counts as
// absent. The finding is a warning, not an error.
void check_group_dict(const Dict& d, std::string_view location, Issues& issues) {
  auto group = d.get<Dict>("Group");
  if (!group || !is_transparency_group(*group)) return;
  if (key_resolves(*group, "CS") || key_resolves(*group, "ColorSpace")) return;
  warning(issues, "6.4", fmt::format("Transparency group at {} has no color space", location));
}

// Covers the page's group and the forms named directly in the page's XObject resources; forms
// nested inside those forms are not visited. Part 1 is left out entirely.
void check_transparency_deep(RunContext& run, uint8_t part) {
  if (part == 1) return;
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    const Dict& page = pages.get(i).page_dict();
    const std::string loc = page_location(i);
    check_group_dict(page, loc, run.issues());
    auto res = shared_dict(run, page, "Resources");
    if (!res) continue;
    auto xo = shared_dict(run, *res, "XObject");
    if (!xo) continue;
    for_each_entry_as<Stream>(*xo, [&](const Name& key, const Stream& s) {
      if (name_is(s.dict(), "Subtype", "Form"))
        check_group_dict(s.dict(), fmt::format("{} XObject {}", loc, name_text(key)), run.issues());
    });
  }
}

// Part 1 allows only the two opaque modes, later parts the whole standard list. Multiply is thus
// an error at part 1 and accepted at part 2, while an unknown name is an error at both. A state
// shared by several pages is reported for each of them.
void check_blending_modes(RunContext& run, uint8_t part) {
  const std::string_view rule = part == 4 ? "6.2.9" : "6.4.1";
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    auto res = shared_dict(run, pages.get(i).page_dict(), "Resources");
    if (!res) continue;
    auto states = shared_dict(run, *res, "ExtGState");
    if (!states) continue;
    const std::string loc = page_location(i);
    for_each_entry_as<Dict>(*states, [&](const Name& key, const Dict& gs) {
      auto bm = gs.get<Name>("BM");
      if (!bm) return;
      if (part == 1) {
        if (!(*bm == "Normal") && !(*bm == "Compatible"))
          error_at(run.issues(), "6.4.1",
                   fmt::format("ExtGState {} BM={} (only Normal/Compatible in PDF/A-1)",
                               name_text(key), name_text(*bm)),
                   loc);
      } else if (!is_standard_blend_mode(*bm)) {
        error_at(run.issues(), rule,
                 fmt::format("ExtGState {} uses non-standard blend mode '{}'", name_text(key),
                             name_text(*bm)),
                 loc);
      }
    });
  }
}

// The image test applies to part 1 alone, but the structure of a graphics state's mask is checked
// at every part.
void check_soft_mask_structure(RunContext& run) {
  constexpr std::string_view kRule = "6.4.2";
  Issues& issues = run.issues();
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    auto res = shared_dict(run, pages.get(i).page_dict(), "Resources");
    if (!res) continue;
    const std::string loc = page_location(i);
    // Soft-masked images are PDF/A-1's fault only: later parts allow them.
    auto xo = run.part() == 1 ? shared_dict(run, *res, "XObject") : std::nullopt;
    if (xo)
      for_each_entry_as<Stream>(*xo, [&](const Name& key, const Stream& s) {
        // Presence of the key is the fault, whatever its value, and the XObject's subtype is not
        // consulted.
        if (s.dict().contains_key("SMask"))
          error_at(issues, kRule,
                   fmt::format("XObject '{}' contains forbidden /SMask key", name_text(key)), loc);
      });
    auto states = shared_dict(run, *res, "ExtGState");
    if (!states) continue;
    for_each_entry_as<Dict>(*states, [&](const Name& key, const Dict& gs) {
      // SMask /None is a name, so the dictionary read yields nothing and a state that turns
      // masking off is skipped.
      auto smask = gs.get<Dict>("SMask");
      if (!smask) return;
      const std::string name = name_text(key);
      if (auto s = smask->get<Name>("S")) {
        if (!(*s == "Alpha") && !(*s == "Luminosity"))
          error_at(issues, kRule,
                   fmt::format("ExtGState {} SMask /S={} (must be Alpha or Luminosity)", name,
                               name_text(*s)),
                   loc);
      } else {
        error_at(issues, kRule, fmt::format("ExtGState {} SMask missing required /S key", name),
                 loc);
      }
      // Tested apart from /S, so a mask lacking both keys gives two errors.
      if (!smask->get<Stream>("G"))
        error_at(issues, kRule,
                 fmt::format("ExtGState {} SMask missing required /G (group XObject)", name), loc);
    });
  }
}

// Reports only on pages that neither the document's nor their own output intent covers. Such a
// page takes one of two paths: with a transparency group its /CS is examined, without one its
// resources, annotations and fonts are searched for transparency, stopping at the first hit.
void check_transparency_vs_output_intent(RunContext& run, uint8_t part) {
  const std::string_view rule = part == 4 ? "6.2.9" : "6.2.10-tgroup";
  Issues& issues = run.issues();
  const bool document_intent = has_output_intent(run);
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    const auto& page = pages.get(i);
    const bool intent = document_intent || page_has_output_intent(run, i);
    const std::string loc = page_location(i);
    // Uses the reader with the table lookup, so a group that the typed read misses still counts
    // and the page is not charged with having none.
    auto group = resolve_page_group_dict(page.page_dict());
    const bool tgroup = group && is_transparency_group(*group);
    // Set when the group's CS is neither a name nor an array; such a page gets two findings, one
    // at once and one at the end of its turn.
    bool cs_missing = false;
    if (tgroup && !intent) {
      // A device name such as DeviceRGB needs an intent to give it meaning. Other names pass, and
      // so does an array, the form that ICCBased and the CIE-based spaces take.
      if (auto cs = group->get<Name>("CS")) {
        if (device_components(*cs))
          error_at(issues, rule,
                   fmt::format("Transparency group uses device CS {} without OutputIntent",
                               name_text(*cs)),
                   loc);
      } else if (!group->get<Array>("CS")) {
        cs_missing = true;
        error_at(issues, rule, "Transparency group without /CS and no OutputIntent", loc);
      }
    }
    // Without an output intent the page group names the blending space; with
    // one the intent's profile does, and no group is needed.
    if (!tgroup && !intent &&
        (page_uses_transparency(run, page) || page_annots_use_transparency(run, page.page_dict()) ||
         page_fonts_use_transparency(run, page)))
      error_at(issues, rule, "Page uses transparency but has no /Group entry", loc);
    if (cs_missing)
      error_at(issues, rule, "Transparency group missing /CS entry and no OutputIntent", loc);
  }
}

// Compares the number of components of the page group's device space with that of the output
// intent profile. DeviceRGB has 3, so a 4-component profile gives an error and a 3-component one
// does not.
void check_transparency_blending_vs_output_intent(RunContext& run, uint8_t part) {
  const std::string_view rule = part == 1 ? "6.6.4" : "6.2.10";
  // The document's count is worked out once, before the loop, and handed to each page's lookup.
  const auto document = output_intent_profile_components(run);
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    const auto profile = page_output_intent_components(run, i, document);
    // Without a profile, or with a count of zero, there is nothing to compare the group against.
    if (!profile || *profile == 0) continue;
    auto group = pages.get(i).page_dict().get<Dict>("Group");
    if (!group || !is_transparency_group(*group)) continue;
    // A CS written as an array is not compared: only the device names have a component count here.
    auto cs = group->get<Name>("CS");
    if (!cs) continue;
    auto n = device_components(*cs);
    // Equal counts pass even if the colour spaces differ in other ways; only the number of
    // components is judged.
    if (!n || *n == *profile) continue;
    error_at(run.issues(), rule,
             fmt::format("Transparency blending CS '{}' ({} components) is inconsistent with "
                         "OutputIntent profile ({} components)",
                         name_text(*cs), *n, *profile),
             page_location(i));
  }
}

}  // namespace pdf_compliance::check
