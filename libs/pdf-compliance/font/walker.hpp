// The font walk most font checks run: the fonts of the first 1000 pages, of
// their form XObjects, tiling patterns, annotation appearances and Type 3
// fonts, one level deep and without dedupe, each handed to a per-font test.
// Also the small readings every font test shares.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf-compliance/core/collect.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_compliance {

namespace check {

// Pages the walks look at.
inline constexpr size_t kFontWalkPages = 1000;
// Dictionary entries, annotations and descendant fonts one walk may read.
// Ordinary files use a small share of it; it keeps a file whose thousand
// pages share one huge resource dictionary from holding the run for hours.
inline constexpr size_t kFontWalkBudget = 1'000'000;
// Descendant fonts read from one /DescendantFonts array. The array holds one
// font by definition; a file listing a hundred thousand would otherwise get
// a finding for each from every check, on every page.
inline constexpr size_t kMaxDescendants = 64;
// Findings one walk may append before it stops: past this a report is no
// more useful, only larger.
inline constexpr size_t kFontWalkFindings = 100'000;

// Work a walk may still do; once spent, every further step is refused.
class WalkBudget {
 public:
  explicit WalkBudget(size_t units = kFontWalkBudget) : left_(units) {}
  // Takes `n` units; false (and nothing taken) when fewer are left.
  bool spend(size_t n = 1);
  bool spent() const { return exhausted_; }
  size_t left() const { return left_; }

 private:
  size_t left_;
  bool exhausted_ = false;
};

// What one walk keeps while it runs: its budget, the font dictionaries it
// has resolved by object, and the descendant fonts of each font dictionary
// (a font shared by a thousand pages is read once, and handed over each time).
struct WalkState {
  WalkBudget budget;
  std::unordered_map<pdf_syntax::ObjectIdentifier, std::optional<pdf_syntax::Dict>,
                     pdf_syntax::ObjectIdentifierHash>
      fonts;
  struct Descendants {
    bool array = false;  // /DescendantFonts reads as an array
    std::vector<pdf_syntax::Dict> fonts;
  };
  std::map<std::pair<const uint8_t*, size_t>, Descendants> descendants;
  // The /Font dictionary of each /Resources met by reference (none: it has none).
  std::unordered_map<pdf_syntax::ObjectIdentifier, std::optional<pdf_syntax::Dict>,
                     pdf_syntax::ObjectIdentifierHash>
      resource_fonts;
};

// One font met by the walk.
struct FontVisit {
  // The key in its /Font dictionary as text, or "<invalid>".
  std::string_view name;
  const pdf_syntax::Name& key;
  const pdf_syntax::Dict& font;
  size_t page_index;  // from 0
  WalkState& walk;

  // "page {}" with the page index plus 1.
  std::string location() const;
  // The /DescendantFonts elements as dictionaries (references resolved), up to
  // the first that is not one and at most kMaxDescendants; each counts
  // against the walk's budget on every call.
  const std::vector<pdf_syntax::Dict>& descendants() const;
  // Whether /DescendantFonts reads as an array (whatever its elements).
  bool has_descendant_array() const;
};

using FontTest = std::function<void(const FontVisit&)>;

// One entry of a /Font dictionary whose value resolves to a dictionary.
struct FontEntry {
  pdf_syntax::Name key;
  pdf_syntax::Dict font;
};
// The entries of a /Font dictionary in key order, each value resolved to a
// dictionary (a reference through the dictionary's context, else the table;
// resolved once a walk per object); others passed over. Each entry counts
// against the budget.
std::vector<FontEntry> font_entries(const pdf_syntax::Dict& font_dict, const pdf_syntax::XRef& xref,
                                    WalkState& walk);

// Runs the walk with `test`. Stops early only when the budget is spent or the
// walk's findings (issues appended since it began) pass kFontWalkFindings.
// The fonts met are found once a run and handed to each later walk in the
// same order, with the same budget spent between them.
void for_each_font(RunContext& run, const FontTest& test);
// Visits a run keeps for its walks; a file whose walk meets more walks
// afresh each time.
inline constexpr size_t kMaxKeptVisits = 200'000;

// `key` of `d` as T; when that gives nothing and the value is a reference,
// the object looked up in `xref` afresh.
template <class T>
std::optional<T> get_resolved(const pdf_syntax::Dict& d, std::string_view key,
                              const pdf_syntax::XRef& xref) {
  if (auto v = d.get<T>(key)) return v;
  if (auto ref = d.get_ref(key)) return xref.get<T>(ref->id());
  return std::nullopt;
}

// Referenced objects a run keeps resolved for the font checks, per type.
inline constexpr size_t kMaxResolvedObjects = 100'000;
template <class T>
struct ResolvedObjects {
  std::unordered_map<pdf_syntax::ObjectIdentifier, std::optional<T>,
                     pdf_syntax::ObjectIdentifierHash>
      by_id;
};

// get_resolved with a referenced object read once a run: a font named by
// every page is examined by every check on each of them.
template <class T>
std::optional<T> run_resolved(RunContext& run, const pdf_syntax::Dict& d, std::string_view key,
                              const pdf_syntax::XRef& xref) {
  auto ref = d.get_ref(key);
  if (!ref) return get_resolved<T>(d, key, xref);
  auto& by_id = run.extension<ResolvedObjects<T>>().by_id;
  if (auto it = by_id.find(ref->id()); it != by_id.end()) return it->second;
  std::optional<T> v = get_resolved<T>(d, key, xref);
  if (by_id.size() < kMaxResolvedObjects) by_id.emplace(ref->id(), v);
  return v;
}

// d.get<T>(key) with a referenced object read once a run, as run_resolved
// does for get_resolved: the font checks each ask a font's descriptor,
// encoding and programs, and a reference read as the wrong type is read
// whole twice before it fails.
template <class T>
struct GotObjects {
  std::unordered_map<pdf_syntax::ObjectIdentifier, std::optional<T>,
                     pdf_syntax::ObjectIdentifierHash>
      by_id;
};
template <class T>
std::optional<T> run_get(RunContext& run, const pdf_syntax::Dict& d, std::string_view key) {
  auto ref = d.get_ref(key);
  if (!ref) return d.get<T>(key);
  auto& by_id = run.extension<GotObjects<T>>().by_id;
  if (auto it = by_id.find(ref->id()); it != by_id.end()) return it->second;
  std::optional<T> v = d.get<T>(key);
  if (by_id.size() < kMaxResolvedObjects) by_id.emplace(ref->id(), v);
  return v;
}

// Whether /Widths of `font` reads as an array, read once a run per font
// dictionary: the array is parsed whole to tell, on every visit.
bool has_widths_array(RunContext& run, const pdf_syntax::Dict& font);

// A name key as text, or "<invalid>" when its bytes are not UTF-8.
std::string_view resource_name_text(const pdf_syntax::Name& key);
// A name read from `d` as text: none when absent, `invalid` when not UTF-8.
std::optional<std::string> name_text(const pdf_syntax::Dict& d, std::string_view key,
                                     std::string_view invalid = "?");
// /BaseFont as text when it is a UTF-8 name, else `fallback`.
std::string display_name(const pdf_syntax::Dict& font, std::string_view fallback);
// Six capitals, "+", and at least one more byte.
bool is_subset_name(std::string_view name);
// One of the 14 standard font names, whole and case-sensitive.
bool is_standard_font_name(std::string_view name);

// An embedded program: a stream under /FontFile, /FontFile2 or /FontFile3.
bool font_has_embedding(const pdf_syntax::Dict& descriptor);
// The same with the streams read once a run.
bool font_has_embedding(RunContext& run, const pdf_syntax::Dict& descriptor);

}  // namespace check

}  // namespace pdf_compliance
