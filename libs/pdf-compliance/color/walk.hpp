// Reading steps the colour checks share: typed views of raw dictionary
// values, key-ordered walks, names shown in messages, the whole-file object
// walk and page locations.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pdf-compliance/core/collect.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance {

class RunContext;

namespace check {

// A dictionary value as written: a reference or a direct object.
using RawValue = pdf_syntax::MaybeRef<pdf_syntax::Object>;

// A raw value read as T, a reference resolved through `ctx` (the lookup of
// Dict::get); none for another type or a reference that does not resolve.
template <class T>
std::optional<T> resolve_as(const pdf_syntax::MaybeRef<pdf_syntax::Object>& raw,
                            const pdf_syntax::ReaderContext& ctx);

// The entries of `d` in ascending key order, keys whose value cannot be read
// passed over; f(key, raw value).
template <class F>
void for_each_entry(const pdf_syntax::Dict& d, F&& f) {
  auto it = d.entries();
  while (auto e = it.next()) f(e->first, e->second);
}

// The same, each value read as T; values of another type passed over.
template <class T, class F>
void for_each_entry_as(const pdf_syntax::Dict& d, F&& f) {
  for_each_entry(d, [&](const pdf_syntax::Name& key, const RawValue& raw) {
    if (auto v = resolve_as<T>(raw, d.ctx())) f(key, *v);
  });
}

// Values a run keeps parsed for the reads below (entries, elements and
// dictionaries); past it they are read afresh on each request.
inline constexpr size_t kMaxKeptValues = size_t{1} << 18;

// An entry as for_each_entry hands it out.
using DictEntry = std::pair<pdf_syntax::Name, RawValue>;

// The entries of `d` as for_each_entry reads them, kept for the rest of the
// run for each dictionary of the document, found by where its bytes lie
// (they stay put while the document lives): a colour-space dictionary that
// every page shares may hold arrays of megabytes, which each walk would lex
// again. Null past kMaxKeptValues.
const std::vector<DictEntry>* kept_entries(RunContext& run, const pdf_syntax::Dict& d);

// for_each_entry and for_each_entry_as through kept_entries, an array value
// given by reference read by shared_array.
template <class F>
void for_each_entry(RunContext& run, const pdf_syntax::Dict& d, F&& f) {
  if (const std::vector<DictEntry>* kept = kept_entries(run, d)) {
    for (const auto& [key, raw] : *kept) f(key, raw);
  } else {
    for_each_entry(d, f);
  }
}
template <class T, class F>
void for_each_entry_as(RunContext& run, const pdf_syntax::Dict& d, F&& f);

// A raw value read as an array, a referenced one parsed once a run.
std::optional<pdf_syntax::Array> shared_array(RunContext& run, const RawValue& raw,
                                              const pdf_syntax::ReaderContext& ctx);

// An array's elements in order: next<T>() reads the next as T the way
// Array::flex_iter does (a failed direct read leaves the element for the next
// call), next_raw() as written the way raw_iter does. From kept_elements the
// leading elements come from the run's kept copy.
class ElementReader {
 public:
  explicit ElementReader(const pdf_syntax::Array& arr) : ctx_(arr.ctx()), rest_(arr.data()) {}
  template <class T>
  std::optional<T> next();
  std::optional<RawValue> next_raw();

 private:
  friend ElementReader kept_elements(RunContext& run, const pdf_syntax::Array& arr);
  const std::vector<RawValue>* kept_ = nullptr;
  size_t pos_ = 0;
  pdf_syntax::ReaderContext ctx_;
  pdf_syntax::Reader rest_;  // at the first element not kept
};

// Elements a run keeps of each array given to kept_elements: a colour-space
// array has at most five, read by one check after another.
inline constexpr size_t kKeptElements = 8;

// The elements of a colour-space array of the document, its first
// kKeptElements parsed once a run (found as kept_entries finds dictionaries):
// the names of a DeviceN space stand before its alternate, and a million of
// them would be lexed again by every read of what follows.
ElementReader kept_elements(RunContext& run, const pdf_syntax::Array& arr);

// A name as text, `substitute` when its bytes are not valid UTF-8.
std::string name_text(const pdf_syntax::Name& n, std::string_view substitute = "?");

// The value of `key` when it is an integer (a reference resolved); a real,
// even a whole one, gives none.
std::optional<int64_t> integer_entry(const pdf_syntax::Dict& d, std::string_view key);

// `key` holds a value: absent, unreadable or a reference that does not
// resolve count as absent; any other value (null included) as present.
bool key_resolves(const pdf_syntax::Dict& d, std::string_view key);

// The value of `key` as T; when that fails and the value is written as a
// reference, the object read straight from the table as T.
template <class T>
std::optional<T> get_or_lookup(const pdf_syntax::Dict& d, std::string_view key);

// The value of `key` as a dictionary parsed once a run: a referenced one by
// its object, a direct one by where its holder's bytes lie: resource
// dictionaries shared by thousands of forms and pages are large.
std::optional<pdf_syntax::Dict> shared_dict(RunContext& run, const pdf_syntax::Dict& d,
                                            std::string_view key);

// get_or_lookup<Dict> with the first reading through shared_dict.
std::optional<pdf_syntax::Dict> shared_dict_or_lookup(RunContext& run, const pdf_syntax::Dict& d,
                                                      std::string_view key);

// A raw value read as a dictionary, a referenced one parsed once a run (the
// same store as above): fonts named by every page are examined on each.
std::optional<pdf_syntax::Dict> shared_dict(RunContext& run, const RawValue& raw,
                                            const pdf_syntax::ReaderContext& ctx);

// for_each_entry_as<Dict> with each value read by shared_dict.
template <class F>
void for_each_shared_dict(RunContext& run, const pdf_syntax::Dict& d, F&& f) {
  for_each_entry(d, [&](const pdf_syntax::Name& key, const RawValue& raw) {
    if (auto v = shared_dict(run, raw, d.ctx())) f(key, *v);
  });
}

// The page's annotation dictionaries in order (AnnotIter's walk).
std::vector<pdf_syntax::Dict> annotations(const pdf_syntax::Dict& page);

// The appearance streams of the page's annotations: for each annotation with
// an /AP dictionary, its N, R and D entries in that order when they are
// streams (a dictionary of appearance states is passed over); f(key, stream).
template <class F>
void for_each_appearance_stream(const pdf_syntax::Dict& page, F&& f) {
  for (const pdf_syntax::Dict& annot : annotations(page)) {
    auto ap = annot.get<pdf_syntax::Dict>("AP");
    if (!ap) continue;
    for (std::string_view which : {"N", "R", "D"})
      if (auto s = ap->get<pdf_syntax::Stream>(which)) f(which, *s);
  }
}

// Every object of the file in position order, objects that cannot be read
// left out; f(position, object). From the run's object cache when it is
// filled, else read afresh.
template <class F>
void for_each_object(RunContext& run, F&& f);

// "page {}" with the 1-based number of page `index`.
std::string page_location(size_t index);

}  // namespace check
}  // namespace pdf_compliance

#include "pdf-compliance/color/walk_impl.hpp"
