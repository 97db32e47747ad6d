// Annotations and interactive forms: flags, types per part, appearance
// dictionaries, opacity and colour arrays, need-appearances, widget fields
// without appearances, XFA, and the catalog's /AA and /NeedsRendering.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "pdf-compliance/color/output_intent.hpp"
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
using pdf_syntax::Object;
using pdf_syntax::Stream;

constexpr int64_t kInvisible = 1, kHidden = 2, kPrint = 4, kNoView = 32, kToggleNoView = 256;
// Hidden is not part of this mask, so a check built on it has to test Hidden separately.
constexpr int64_t kTestedFlags = kInvisible | kPrint | kNoView | kToggleNoView;  // 293

// The size must equal the number of names. A larger one would leave empty views at the end, and an
// empty /Subtype would then count as listed.
constexpr std::array<std::string_view, 16> kPdfA1Types = {
    "Text",     "Link",      "FreeText", "Line", "Square", "Circle", "Highlight",   "Underline",
    "Squiggly", "StrikeOut", "Stamp",    "Ink",  "Popup",  "Widget", "PrinterMark", "TrapNet"};

// Also holds types that check_annotation_subtypes_deep forbids, such as Sound and 3D, so that
// those are not reported a second time as undefined.
constexpr std::array<std::string_view, 28> kIso32000Types = {
    "Text",    "Link",     "FreeText",   "Line",        "Square",         "Circle",
    "Polygon", "PolyLine", "Highlight",  "Underline",   "Squiggly",       "StrikeOut",
    "Stamp",   "Caret",    "Ink",        "Popup",       "FileAttachment", "Sound",
    "Movie",   "Screen",   "Widget",     "PrinterMark", "TrapNet",        "Watermark",
    "3D",      "Redact",   "Projection", "RichMedia"};

template <size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Calls `visit(page_index, annotation)` for every annotation of every page
// until the check's findings reach their bound.
template <class Visit>
void for_each_page_annot(RunContext& run, Visit&& visit) {
  // Each call makes its own cap, so every check that uses this walk counts its own findings.
  FindingCap cap(run.issues());
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len() && !cap.full(); ++i)
    check::for_each_annot(pages[i], [&](const Dict& annot, size_t) {
      // The cap is asked after the visit, so one annotation is always judged completely, even if
      // its first finding fills the cap.
      visit(i, annot);
      return !cap.full();
    });
}

// The shortest decimal that reads back as `v`, without exponent ("0" for zero).
std::string shortest_fixed(double v) {
  // Negative zero also compares equal to 0 and would otherwise be printed as "-0".
  if (v == 0) return "0";
  // A finite double in fixed form needs fewer than 340 characters (about 310 for the largest, a
  // little more for the tiniest), so the buffer suffices and r.ec is not read.
  std::array<char, 400> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

// /FT of the annotation, else of its /Parent (one level).
bool is_button(const Dict& annot) {
  // The annotation's own /FT wins. The parent is asked for the usual split form, where a widget is
  // a kid of the field that holds the type.
  auto ft = annot.get<Name>("FT");
  if (!ft)
    if (auto parent = annot.get<Dict>("Parent")) ft = parent->get<Name>("FT");
  return ft && *ft == "Btn";
}

// An annotation whose /Rect has neither width nor height is never seen, and
// the standard lets it go without an appearance.
bool zero_area(const Dict& annot) {
  auto rect = annot.get<Array>("Rect");
  auto v = rect ? rect->collect<double>() : std::vector<double>();
  // Both sides must be zero: [10 20 10 20] qualifies, while [10 20 10 50] still has a height. A
  // missing /Rect or one without four numbers returns false, so the appearance stays required.
  return v.size() == 4 && v[0] == v[2] && v[1] == v[3];
}

// /N of an appearance dictionary counts as present when written in place or
// as a reference that resolves.
bool has_normal_appearance(const Dict& ap) { return check::resolves(ap, "N"); }

// Three bounds work together: depth limits nesting, the guard handles repeated nodes, and the cap
// ends the walk when enough has been reported.
void check_field_appearances(const Array& fields, Issues& issues, int depth, WalkGuard& guard,
                             FindingCap& cap) {
  constexpr int kMaxFieldDepth = 50;
  if (depth > kMaxFieldDepth) return;
  // The message prints k - 1, which relies on k starting at 1; at 0 the unsigned value would wrap.
  check::for_each_dict_node(fields, guard, [&](const Node& f, size_t k) {
    // Fields that are not widgets themselves are passed over here, but their /Kids are still
    // searched for widgets below.
    if (check::has_subtype(f.dict, "Widget") && !f.dict.get<Dict>("AP") && !zero_area(f.dict))
      check::error_at(
          issues, "6.9",
          fmt::format("Widget annotation {} missing required /AP (appearance dictionary)", k - 1),
          "AcroForm");
    if (cap.full()) return guard.stop();
    if (auto kids = f.dict.get<Array>("Kids"))
      check_field_appearances(*kids, issues, depth + 1, guard, cap);
  });
}

std::optional<Dict> acro_form(RunContext& run) {
  auto catalog = run.catalog();
  return catalog ? catalog->get<Dict>("AcroForm") : std::nullopt;
}

}  // namespace

void check::check_annotation_flags(RunContext& run, uint8_t part) {
  const std::string_view rule = part == 1 ? "6.5.3" : "6.3.2";
  for_each_page_annot(run, [&](size_t i, const Dict& annot) {
    const bool popup = has_subtype(annot, "Popup");
    auto f = annot.get<int64_t>("F");
    // A Popup may lack /F, any other annotation may not. Both return here, because the flag test
    // below reads the value.
    if (!f) {
      if (!popup)
        error_at(run.issues(), rule,
                 fmt::format("{} annotation missing required /F key", subtype_text(annot)),
                 page_location(i));
      return;
    }
    // /F 4 passes. /F 36 fails since 36 & 293 is 36 and not 4, and /F 6 gives 4 but fails on
    // Hidden. /F 68 passes because bit 64 is not in the mask. A Popup needs no Print, so 0 is
    // accepted for it.
    const bool bad = popup ? (*f & (kInvisible | kHidden | kNoView | kToggleNoView)) != 0
                           : (*f & kTestedFlags) != kPrint || (*f & kHidden) != 0;
    // The message shows the low 32 bits, so an /F of -1 appears as 0xffffffff.
    if (bad)
      error_at(run.issues(), rule,
               fmt::format("Annotation /F flags 0x{:x}: Print must be set, "
                           "Hidden/Invisible/NoView/ToggleNoView must be clear",
                           static_cast<uint32_t>(*f)),
               page_location(i));
  });
}

void pdfa::check_annotation_types(RunContext& run, PdfALevel level) {
  if (part_of(level) != 1) return;
  for_each_page_annot(run, [&](size_t i, const Dict& annot) {
    auto s = annot.get<Name>("Subtype");
    // This is a list of allowed types, so an unknown name is reported too. An annotation without a
    // name in /Subtype is skipped.
    if (s && !among(kPdfA1Types, s->bytes_text()))
      check::error_at(
          run.issues(), "6.5.2",
          fmt::format("Annotation type {} not permitted in PDF/A-1", check::name_text(*s)),
          check::page_location(i));
  });
}

void check::check_annotation_appearance(RunContext& run) {
  constexpr std::string_view kRule = "6.5.3";
  for_each_page_annot(run, [&](size_t i, const Dict& annot) {
    // Popup and Link leave before every test, so their /CA and /AP entries are not judged either.
    if (has_subtype(annot, "Popup") || has_subtype(annot, "Link")) return;
    const std::string s = subtype_text(annot), loc = page_location(i);
    auto ap = annot.get<Dict>("AP");
    if (!ap) {
      // Zero area excuses only a missing /AP; an /AP that is there is checked in full whatever the
      // rectangle.
      if (!zero_area(annot))
        error_at(run.issues(), kRule, fmt::format("{} annotation missing /AP (appearance dict)", s),
                 loc);
    } else {
      if (!has_normal_appearance(*ap))
        error_at(run.issues(), kRule,
                 fmt::format("{} annotation /AP missing /N (normal appearance)", s), loc);
      // Independent of the /N test above, so an /AP holding just /D gets two findings.
      if (ap->contains_key("R") || ap->contains_key("D"))
        error_at(run.issues(), kRule,
                 fmt::format("{} annotation /AP has entries other than /N (rollover/down "
                             "appearances not allowed)",
                             s),
                 loc);
    }
    // The tolerance of 2^-52 lets through only values within rounding of 1.0; 0.999 is reported.
    // An absent /CA passes.
    if (auto ca = annot.get<double>("CA"); ca && std::fabs(*ca - 1.0) > 0x1p-52)
      error_at(run.issues(), kRule,
               fmt::format("{} annotation /CA is {} (must be 1.0)", s, shortest_fixed(*ca)), loc);
    // Empty without /AP or without a usable /N. Those cases were handled above, so the test of the
    // kind of /N is skipped.
    auto normal = ap ? ap->get<Object>("N") : std::nullopt;
    if (!normal) return;
    // Every button kind, push buttons too, keys its appearances by state.
    if (has_subtype(annot, "Widget") && is_button(annot)) {
      if (normal->as_stream())
        error_at(run.issues(), kRule,
                 "Widget/Btn annotation /AP /N must be a subdictionary, not a stream", loc);
    } else if (normal->as_dict()) {
      // Relies on as_dict not matching a stream; otherwise every ordinary appearance would be
      // reported here.
      error_at(run.issues(), kRule,
               fmt::format("{} annotation /AP /N must be a stream, not a subdictionary", s), loc);
    }
  });
}

void check::check_annotation_color_arrays(RunContext& run) {
  const auto components = output_intent_profile_components(run);
  auto accepted = [&](size_t count) {
    // Without a component count from the output intent no colour can be matched, so any array that
    // is not empty is reported.
    if (!components) return false;
    switch (*components) {
      // One component is accepted with each handled profile, otherwise the count must match: with
      // 3 components, arrays of 1 or 3 pass and one of 4 is reported.
      case 4:
        return count == 1 || count == 4;
      case 3:
        return count == 1 || count == 3;
      case 1:
        return count == 1;
      default:
        return false;
    }
  };
  const std::string shown = components ? std::to_string(*components) : "none";
  for_each_page_annot(run, [&](size_t i, const Dict& annot) {
    // A Projection annotation without an appearance draws nothing, so its
    // colours colour nothing (the part 4 test files' reading).
    if (has_subtype(annot, "Projection") && !annot.contains_key("AP")) return;
    for (std::string_view key : {"C", "IC"}) {
      auto arr = annot.get<Array>(key);
      if (!arr) continue;
      // Raw items are counted whatever their type, so an entry that is not a number still adds to
      // the component count.
      size_t count = 0;
      auto it = arr->raw_iter();
      while (it.next()) ++count;
      // An empty array means no colour and passes even when there is no output intent.
      if (count == 0 || accepted(count)) continue;
      error_at(run.issues(), "6.5.3",
               fmt::format("{} annotation /{} has {}-component color array incompatible with "
                           "OutputIntent ({} components)",
                           subtype_text(annot), key, count, shown),
               page_location(i));
    }
  });
}

void check::check_annotation_subtypes_deep(RunContext& run, uint8_t part) {
  const std::string_view rule = part == 1 ? "6.5.2" : "6.3.1";
  // PDF/A-4e exists for 3D content and PDF/A-4f for attached files.
  const bool three_d = run.level() == PdfALevel::A4e;
  // The level comes from the run and part from the caller, so the two must agree for these
  // exceptions to fit.
  const bool attachments = run.level() == PdfALevel::A4f;
  for_each_page_annot(run, [&](size_t i, const Dict& annot) {
    auto subtype = annot.get<Name>("Subtype");
    if (!subtype) return;
    const std::string_view s = subtype->bytes_text();
    const std::string name = name_text(*subtype), loc = page_location(i);
    auto report = [&](std::string m) { error_at(run.issues(), rule, std::move(m), loc); };
    // 3D is forbidden at every level but A4e, Sound and Movie at every level, and Screen and
    // Redact from part 2 on. At part 1 the latter two give no finding here; check_annotation_types
    // covers them there, as its list holds neither.
    if ((s == "3D" && !three_d) || s == "Sound" || s == "Movie" ||
        (part >= 2 && (s == "Screen" || s == "Redact")))
      report(fmt::format("Annotation type {} forbidden in PDF/A-{}", name, part));
    // Part 2 allows attachments whose embedded files conform (checked with
    // the embedded files); part 4 has its own rule below.
    if (s == "FileAttachment" && part == 1)
      report(fmt::format("FileAttachment annotation forbidden in PDF/A-{}", part));
    if (part != 4) return;
    // RichMedia is refused here even at A4e, while FileAttachment is let through at A4f alone.
    if (s == "RichMedia" || (s == "FileAttachment" && !attachments))
      report(fmt::format("Annotation type {} forbidden in PDF/A-4", name));
    if (!among(kIso32000Types, s))
      report(fmt::format("Annotation type /{} is not defined in ISO 32000-2:2020 (§6.3.1)", name));
  });
}

void check::check_annotation_flags_deep(RunContext& run, uint8_t part) {
  if (part >= 2) {
    for_each_page_annot(run, [&](size_t i, const Dict& annot) {
      if (has_subtype(annot, "Popup") || !has_subtype(annot, "Widget")) return;
      auto f = annot.get<int64_t>("F");
      // Needs both bits, as in /F 6. A missing /F gives no finding here; check_annotation_flags
      // reports that one.
      if (f && (*f & kHidden) && (*f & kPrint))
        error_at(run.issues(), "6.3.2", "Widget annotation has both Hidden and Print flags set",
                 page_location(i));
    });
  }
  auto catalog = run.catalog();
  // Part 4 (6.6.3) forbids the document's will-close, will-save, did-save,
  // will-print and did-print triggers; earlier parts the entry itself.
  auto forbidden = [&] {
    if (part != 4) return true;
    // At part 4 an /AA that is not a dictionary, or that holds other triggers only, gives no
    // finding.
    auto aa = catalog->get<Dict>("AA");
    return aa && (aa->contains_key("WC") || aa->contains_key("WS") || aa->contains_key("DS") ||
                  aa->contains_key("WP") || aa->contains_key("DP"));
  };
  // The order of the operands matters: forbidden() dereferences catalog, so it may run only after
  // catalog has been tested.
  if (catalog && catalog->contains_key("AA") && forbidden())
    error(run.issues(),
          part == 1   ? "6.6.2"
          : part == 4 ? "6.1.6.1"
                      : "6.5.2",
          "Document Catalog contains forbidden /AA entry");
}

void check::check_need_appearances(RunContext& run) {
  auto acro = acro_form(run);
  if (!acro) return;
  // Only an explicit true is reported; a value that is not a boolean is treated like an absent
  // one.
  auto need = acro->get<bool>("NeedAppearances");
  if (need && *need)
    error(run.issues(), "6.4.1",
          "AcroForm /NeedAppearances is true; must be false or absent in PDF/A");
  // The appearance walk runs whatever /NeedAppearances says, with a fresh guard and cap and the
  // top-level fields at depth 0.
  if (auto fields = acro->get<Array>("Fields")) {
    WalkGuard guard;
    FindingCap cap(run.issues());
    check_field_appearances(*fields, run.issues(), 0, guard, cap);
  }
}

void check::check_acroform_no_xfa(RunContext& run, uint8_t part) {
  // Forms of PDF 1.4 had no XFA: part 1 says nothing of it.
  if (part < 2) return;
  auto acro = acro_form(run);
  if (acro && acro->contains_key("XFA"))
    error(run.issues(), "6.4.2",
          fmt::format("AcroForm dictionary contains /XFA key, which is prohibited in PDF/A-{} "
                      "(§6.4.2)",
                      part));
}

void check::check_catalog_needs_rendering(RunContext& run) {
  auto catalog = run.catalog();
  // The key alone counts, so /NeedsRendering false is reported as well.
  if (catalog && catalog->contains_key("NeedsRendering"))
    error(run.issues(), "6.4.2",
          "Document Catalog contains forbidden /NeedsRendering key (§6.4.2 test 2)");
}

}  // namespace pdf_compliance
