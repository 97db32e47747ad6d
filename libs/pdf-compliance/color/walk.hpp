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

// The value of `key` as a dictionary, a referenced one parsed once a run:
// resource dictionaries shared by thousands of forms are large.
std::optional<pdf_syntax::Dict> shared_dict(RunContext& run, const pdf_syntax::Dict& d,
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

// The page's annotation dictionaries in order, up to the first element of
// /Annots that is not a dictionary or a reference to one.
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
