// Schema membership: deprecated properties, the pdf: and xmp: schemas, the
// closed schemas and the properties newer than XMP 2004.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "pdf-compliance/metadata/pattern_search.hpp"
#include "pdf-compliance/metadata/validator.hpp"
#include "pdf-compliance/metadata/xmp_tables.hpp"

namespace pdf_compliance::xmp {

namespace {

constexpr size_t npos = std::string_view::npos;

// "/" is not a boundary, so the closing tag "</pdf:Producer>" is not counted as another use.
bool is_boundary(char c) { return c == '\t' || c == '\n' || c == ' ' || c == '<'; }
// Any other character, such as a dot or a non-ASCII byte, ends a name.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Occurrences of `prefix` at the start of the text or after a boundary character.
template <class F>
void for_each_use(std::string_view text, std::string_view prefix, F&& f) {
  // The callback gets the position of the prefix itself, not of the boundary before it. Testing
  // for 0 first keeps text[at - 1] in range.
  for (size_t at = text.find(prefix); at != npos; at = text.find(prefix, at + 1))
    if (at == 0 || is_boundary(text[at - 1])) f(at);
}

void pdf_schema(PacketRun& run, std::string_view rule) {
  const std::string_view text = run.text;
  if (text.size() < 5) return;
  // Holds views into run.text, so the repeat check copies no names; the text must stay unchanged
  // during the scan.
  std::unordered_set<std::string_view> reported;
  for_each_use(text, "pdf:", [&](size_t at) {
    // The name also ends at "<", so names never overlap: a run of "<pdf:a"
    // would otherwise give ever longer names, each reported in full.
    size_t end = text.find_first_of("\t\n\r /=><", at);
    std::string_view name = text.substr(at, end == npos ? npos : end - at);
    if (name == "pdf:Keywords" || name == "pdf:Producer" || name == "pdf:PDFVersion") return;
    // pdf:Trapped is admitted only under XMP 2005; otherwise it is reported like an unknown name.
    if (name == "pdf:Trapped" && run.xmp_2005()) return;
    if (!reported.insert(name).second) return;
    check::error(
        run.issues, rule,
        fmt::format("XMP property '{}' is not defined in the predefined pdf: schema", name));
  });
}

void xmp_schema(PacketRun& run, std::string_view rule) {
  const std::string_view text = run.text;
  if (text.size() < 5) return;
  std::unordered_set<std::string_view> reported;
  for (size_t at = text.find("xmp:"); at != npos; at = text.find("xmp:", at + 1)) {
    // A match at the very start of the text is passed over here, whereas for_each_use would accept
    // it.
    if (at == 0 || !is_boundary(text[at - 1])) continue;
    // Starting at the prefix and accepting colons keeps the whole qualified name together, so
    // "xmp:a:b" is looked up as one name.
    size_t end = at;
    while (end < text.size() && (text[end] == ':' || is_name_char(text[end]))) ++end;
    std::string_view name = text.substr(at, end - at);
    if (name == "xmp:" || name.find("xmlns") != npos || reported.contains(name)) continue;
    if (predefined_prop_kind(name) != kNotPredefined) continue;
    check::error(
        run.issues, rule,
        fmt::format("XMP property '{}' is not defined in the predefined xmp: schema", name));
    reported.insert(name);
  }
}

void closed_schema(PacketRun& run, std::string_view prefix,
                   std::span<const std::string_view> admitted, std::string_view rule) {
  const std::string_view text = run.text;
  std::unordered_set<std::string_view> extension_names;
  // Schema prefixes are stored without the colon that `prefix` ends in. The length test makes this
  // an exact match: "pdfa" has 4 + 1 = 5 characters and cannot pass for "pdfaid:", which has 7.
  // Schemas sharing the prefix pool their properties.
  for (const auto& s : run.schemas)
    if (s.prefix.size() + 1 == prefix.size() && prefix.starts_with(s.prefix) &&
        prefix.back() == ':')
      for (const auto& p : s.properties) extension_names.insert(p.name);
  std::unordered_set<std::string_view> reported;
  for_each_use(text, prefix, [&](size_t at) {
    size_t end = at + prefix.size();
    while (end < text.size() && is_name_char(text[end])) ++end;
    std::string_view local = text.substr(at + prefix.size(), end - at - prefix.size());
    std::string_view name = text.substr(at, end - at);
    if (local.empty() || name.find("xmlns") != npos || reported.contains(name)) return;
    // The admitted table holds full names with prefix, while extension properties are stored by
    // local name, hence two different keys.
    if (std::find(admitted.begin(), admitted.end(), name) != admitted.end() ||
        extension_names.contains(local))
      return;
    check::error(
        run.issues, rule,
        fmt::format("XMP property '{}' is not defined in the predefined {} schema", name, prefix));
    reported.insert(name);
  });
}

void post_2004(PacketRun& run, std::string_view rule) {
  // Keyed as "prefix:name", the form the table of newer properties uses, so a declaration under
  // another prefix does not exempt a name.
  std::unordered_set<std::string> declared;
  for (const auto& s : run.schemas)
    for (const auto& p : s.properties) declared.insert(fmt::format("{}:{}", s.prefix, p.name));
  // The six written forms of each property, all searched in one pass.
  static constexpr std::string_view kForms[] = {"<{}>", "<{} ", "<{}/", " {}=", "\t{}=", "\n{}="};
  // Six consecutive patterns belong to each name, in table order: the third name owns patterns 12
  // to 17. The loop over `found` relies on this layout. Every form closes the name with a
  // delimiter, so a longer name that merely begins with it does not match.
  std::vector<std::string> patterns;
  for (std::string_view n : post_2004_properties())
    for (std::string_view form : kForms) patterns.push_back(fmt::format(fmt::runtime(form), n));
  // Built only once `patterns` is complete, because growing that vector could move its strings and
  // leave the views dangling.
  std::vector<std::string_view> views(patterns.begin(), patterns.end());
  const std::vector<size_t> found = check::first_occurrences(run.text, views);
  const auto names = post_2004_properties();
  // Going through names rather than matches gives one issue per table entry, however often or in
  // however many forms it occurs.
  for (size_t i = 0; i < names.size(); ++i) {
    if (declared.contains(std::string(names[i]))) continue;
    const auto* first = found.data() + i * std::size(kForms);
    if (std::none_of(first, first + std::size(kForms), [](size_t p) { return p != npos; }))
      continue;
    check::error(run.issues, rule,
                 fmt::format("XMP property '{}' is not predefined in XMP 2004 and not declared in "
                             "an extension schema",
                             names[i]));
  }
}

}  // namespace

void deprecated_property_tests(PacketRun& run) {
  // A deprecated property is still a predefined one: ISO 19005 admits it, so
  // its use is only worth a warning.
  const std::string_view rule = run.rule("6.7.11", "6.7.2", "6.5.2");
  // A use is an opening tag without attributes or an attribute with a double-quoted value.
  // Presence alone is tested, so repeated uses give one warning per table entry.
  for (const auto& [property, advice] : deprecated_properties()) {
    if (run.text.find(fmt::format("<{}>", property)) == npos &&
        run.text.find(fmt::format("{}=\"", property)) == npos)
      continue;
    check::warning(run.issues, rule,
                   fmt::format("Deprecated XMP property '{}' found. {}", property, advice));
  }
}

void membership_tests(PacketRun& run) {
  const std::string_view rule = run.rule("6.7.9.2", "6.6.2.3.1", "6.5.2");
  pdf_schema(run, rule);
  xmp_schema(run, rule);
  closed_schema(run, "photoshop:", photoshop_properties(), rule);
  closed_schema(run, "xmpRights:", xmp_rights_properties(), rule);
  // The admitted names depend on the conformance level, and the rule id is fixed instead of
  // following the part as in the other scans.
  closed_schema(run, "pdfaid:", pdfaid_properties(run.level), "6.7.9");
  if (!run.xmp_2005()) post_2004(run, rule);
}

}  // namespace pdf_compliance::xmp
