/*
 * Expands abbreviated filter names and lists the filters a dictionary declares, resolving
 * references to the filter value and to array elements on the way.
 */
#include "mardo/filters/names.hpp"

#include <utility>

namespace tarnwick_mardo {

namespace {

// A reference that cannot be looked up becomes null, which filter_names skips like a missing
// entry.
const Object* resolve(const Document& doc, const Object* o) {
  if (!o || !o->reference()) return o;
  auto target = doc.get_object(*o->reference());
  return target ? *target : nullptr;
}

}  // namespace

// An unmatched name comes back as the caller's own view, so it lives only as long as the
// argument's bytes.
std::string_view full_filter_name(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kAbbreviations[] = {
      {"Fl", "FlateDecode"}, {"A85", "ASCII85Decode"},  {"AHx", "ASCIIHexDecode"},
      {"LZW", "LZWDecode"},  {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"},
      {"DCT", "DCTDecode"}};
  for (const auto& [abbreviation, full] : kAbbreviations)
    if (name == abbreviation) return full;
  return name;
}

std::vector<std::string> filter_names(const Document& doc, const Dictionary& d) {
  std::vector<std::string> out;
  const Object* f = d.find("Filter");
  f = resolve(doc, f ? f : d.find("F"));
  if (f && f->name()) {
    out.emplace_back(full_filter_name(f->name()->bytes));
  } else if (f && f->array()) {
    for (const Object& e : *f->array())
      if (const Object* n = resolve(doc, &e); n && n->name())
        out.emplace_back(full_filter_name(n->name()->bytes));
  }
  return out;
}

}  // namespace tarnwick_mardo
