// Descendant CIDFonts of composite fonts: the CIDToGIDMap and program of
// TrueType-based ones, the presence of widths, and the character collection
// they declare against their CMap's.
#include <fmt/format.h>

#include <algorithm>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/cmap_names.hpp"
#include "pdf-compliance/font/page_text.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;
using pdf_syntax::Stream;
using pdf_syntax::String;

namespace {

// An absent key or a value that is not a string gives nullopt, which the callers treat as nothing
// to compare.
std::optional<std::string> lossy_string(const Dict& d, std::string_view key) {
  auto s = d.get<String>(key);
  if (!s) return std::nullopt;
  return text::lossy(s->as_bytes());
}

}  // namespace

// Makes two independent tests on each CIDFontType2 descendant, so one font can yield both
// findings: the presence of the CIDToGIDMap key, then the embedded TrueType program.
void check_cidfont_embedding(RunContext& run) {
  auto& issues = run.issues();
  const auto& xref = run.pdf().xref();
  for_each_font(run, [&](const FontVisit& v) {
    for (const Dict& d : v.descendants()) {
      if (!name_is(d, "Subtype", "CIDFontType2")) continue;
      // Any value counts, even null or of a wrong type; only an absent key or
      // a reference to nothing does not.
      auto raw = d.get_raw<Object>("CIDToGIDMap");
      bool present = raw && (!raw->is_ref() || xref.get<Object>(raw->as_ref()->id()));
      // Required of the Type 2 CIDFonts used for rendering (ISO 19005-1
      // 6.3.3.2): one shown only in text rendering mode 3 is not.
      if (!present && !font_shown_only_invisible(run, v.page_index, v.name))
        error_at(issues, "6.3.7-absent",
                 fmt::format("CIDFont Type2 '{}' missing /CIDToGIDMap", v.name), v.location());
      // Without a descriptor there is no finding here; with one, FontFile2 must be present as a
      // stream.
      auto descriptor = d.get<Dict>("FontDescriptor");
      if (descriptor && !descriptor->get<Stream>("FontFile2"))
        error_at(issues, "6.2.11",
                 fmt::format("CIDFont Type2 '{}' missing /FontFile2 embedding", v.name),
                 v.location());
    }
  });
}

// Judges the map only when it is a name. A stream or an absent key leaves the optional empty and
// passes; absence is reported by check_cidfont_embedding.
void check_cidtogidmap_identity(RunContext& run) {
  auto& issues = run.issues();
  for_each_font(run, [&](const FontVisit& v) {
    for (const Dict& d : v.descendants()) {
      if (!name_is(d, "Subtype", "CIDFontType2")) continue;
      auto map = d.get<Name>("CIDToGIDMap");
      if (map && *map != "Identity")
        error_at(issues, "6.3.7",
                 fmt::format("CIDFont Type2 {} has CIDToGIDMap={}, expected Identity", v.name,
                             text::utf8_or(map->as_bytes())),
                 v.location());
    }
  });
}

void check_cidfont_w_arrays(RunContext& run) {
  auto& issues = run.issues();
  for_each_font(run, [&](const FontVisit& v) {
    for (const Dict& d : v.descendants()) {
      // Tests the keys alone, not their values, and either one is enough. Descendants of both
      // CIDFont types are covered.
      if (!d.contains_key("W") && !d.contains_key("DW"))
        error_at(issues, "6.2.11.6",
                 fmt::format("CIDFont '{}' has neither /W nor /DW widths array", v.name),
                 v.location());
    }
  });
}

// Compares the raw bytes of the two collections, and only where the Encoding is a CMap stream with
// its own CIDSystemInfo. Encodings given by name are left to check_cidsysteminfo_compat.
void check_cidsystem_info_consistency(RunContext& run) {
  auto& issues = run.issues();
  const auto& xref = run.pdf().xref();
  for_each_font(run, [&](const FontVisit& v) {
    if (!name_is(v.font, "Subtype", "Type0")) return;
    auto cmap = get_resolved<Stream>(v.font, "Encoding", xref);
    if (!cmap) return;
    auto info = cmap->dict().get<Dict>("CIDSystemInfo");
    if (!info) return;
    auto registry = info->get<String>("Registry");
    auto ordering = info->get<String>("Ordering");
    for (const Dict& d : v.descendants()) {
      auto own = get_resolved<Dict>(d, "CIDSystemInfo", xref);
      if (!own) continue;
      auto compare = [&](const std::optional<String>& cmap_value, std::string_view key,
                         std::string_view label) {
        auto value = own->get<String>(key);
        // A string missing on either side is not a mismatch. Registry and Ordering are compared
        // separately, so Adobe/Japan1 against Adobe/Korea1 gives one finding, for Ordering.
        if (!value || !cmap_value || std::ranges::equal(value->as_bytes(), cmap_value->as_bytes()))
          return;
        error_at(issues, "6.2.10.3.1",
                 fmt::format("Font {}: CIDFont {} ({}) != CMap {} ({})", v.name, label,
                             text::utf8_or(value->as_bytes()), label,
                             text::utf8_or(cmap_value->as_bytes())),
                 v.location());
      };
      compare(registry, "Registry", "Registry");
      compare(ordering, "Ordering", "Ordering");
    }
  });
}

// First works out the collection the CMap stands for, from its stream, a predefined name or a
// guess, then holds each descendant against it. Whatever stays unset switches off its comparison;
// an identity CMap sets nothing, so it gives no findings.
void check_cidsysteminfo_compat(RunContext& run) {
  auto& issues = run.issues();
  const auto& xref = run.pdf().xref();
  for_each_font(run, [&](const FontVisit& v) {
    if (!name_is(v.font, "Subtype", "Type0")) return;
    std::optional<std::string> registry, ordering;
    std::optional<int32_t> supplement;
    // A named CMap that is not predefined: its name shown as unverifiable, its
    // collection guessed from the name's first two hyphen pieces. A
    // predefined one needs no embedding and its collection is known.
    std::optional<std::string> named;
    if (auto cmap = get_resolved<Stream>(v.font, "Encoding", xref)) {
      if (auto info = cmap->dict().get<Dict>("CIDSystemInfo")) {
        registry = lossy_string(*info, "Registry");
        ordering = lossy_string(*info, "Ordering");
        // Set only from a CMap stream, so the Supplement test at the end never applies to a CMap
        // given by name.
        supplement = info->get<int32_t>("Supplement");
      }
    } else if (auto name = v.font.get<Name>("Encoding"); name && !is_identity_cmap(*name)) {
      if (auto known = predefined_cmap_ordering(name->bytes_text())) {
        registry = "Adobe";
        ordering = std::string(*known);
      } else {
        named = text::utf8_or(name->as_bytes());
        // A name that is not UTF-8 becomes an empty view, which has no hyphen, so no collection is
        // guessed from it.
        std::string_view t = text::is_utf8(name->as_bytes()) ? name->bytes_text() : "";
        if (size_t dash = t.find('-'); dash != std::string_view::npos) {
          registry = std::string(t.substr(0, dash));
          // For Foo-Bar-H the hyphens are at 3 and 7, giving registry Foo and a length of 7 - 3 -
          // 1 = 3 for ordering Bar. For Foo-Bar the second find returns npos, the length becomes
          // huge, and substr cuts it at the end of the name, again giving Bar.
          ordering = std::string(t.substr(dash + 1, t.find('-', dash + 1) - dash - 1));
        }
      }
    }
    for (const Dict& d : v.descendants()) {
      auto own = d.get<Dict>("CIDSystemInfo");
      if (!own) continue;
      auto own_ordering = lossy_string(*own, "Ordering");
      auto own_registry = lossy_string(*own, "Registry");
      // Reported for each descendant that has a CIDSystemInfo. The comparisons below still run
      // with the guessed collection and can add findings of their own.
      if (named)
        error_at(
            issues, "6.2.10.3.1",
            fmt::format("Font {} uses non-embedded CMap '{}'; CIDSystemInfo cannot be verified",
                        v.name, *named),
            v.location());
      // An embedded map stream exempts the descendant from the collection comparisons. This has to
      // stay after the finding above, which is due whatever the map is.
      if (d.get<Stream>("CIDToGIDMap")) continue;
      if (ordering && own_ordering && *ordering != *own_ordering)
        error_at(issues, "6.2.10.3.1",
                 fmt::format("CIDSystemInfo Ordering mismatch: CMap='{}', CIDFont='{}' in font {}",
                             *ordering, *own_ordering, v.name),
                 v.location());
      if (registry && own_registry && *registry != *own_registry)
        error_at(issues, "6.2.10.3.1",
                 fmt::format("CIDSystemInfo Registry mismatch: CMap='{}', CIDFont='{}' in font {}",
                             *registry, *own_registry, v.name),
                 v.location());
      // ISO 19005-1 6.3.3.1 compares Registry and Ordering only; the
      // Supplement ordering came with part 2.
      auto own_supplement = own->get<int32_t>("Supplement");
      // Only a CIDFont Supplement above the CMap's is a finding: 6 against 5 is reported, 4
      // against 5 is not. Both values must be there.
      if (run.part() >= 2 && supplement && own_supplement && *own_supplement > *supplement)
        error_at(issues, "6.2.10.3.1",
                 fmt::format("CIDFont Supplement ({}) > CMap Supplement ({}) for font {}",
                             *own_supplement, *supplement, v.name),
                 v.location());
    }
  });
}

}  // namespace pdf_compliance::check
