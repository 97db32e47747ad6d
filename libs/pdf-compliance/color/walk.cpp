/*
 * Reads typed values out of PDF dictionaries and arrays and keeps the parsed results in one store
 * per run, so that checks asking again are spared the parse. Values given by reference are stored
 * under their object identifier; direct values, entry lists and leading array elements are stored
 * under the address and length of the bytes they were read from. The latter three draw on one
 * shared budget, and once it refuses a request the value is read afresh or, for entry lists, null
 * is returned.
 */
#include "pdf-compliance/color/walk.hpp"

#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <utility>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-syntax/page/page.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;

std::string name_text(const Name& n, std::string_view substitute) {
  return text::utf8_or(n.as_bytes(), substitute);
}

std::optional<int64_t> integer_entry(const Dict& d, std::string_view key) {
  auto n = d.get<pdf_syntax::Number>(key);
  if (!n || !n->is_integer()) return std::nullopt;
  return n->integer_value();
}

bool key_resolves(const Dict& d, std::string_view key) {
  auto raw = d.get_raw<Object>(key);
  if (!raw) return false;
  // Only a reference is followed; a direct value counts as present whatever its type.
  if (const auto* ref = raw->as_ref())
    return pdf_syntax::resolve_ref<Object>(*ref, d.ctx()).has_value();
  return true;
}

namespace {

// Where a value's bytes lie: the document's bytes, or an object stream's
// decoded bytes, which the document keeps.
using Span = std::pair<const uint8_t*, size_t>;
struct SpanHash {
  size_t operator()(const Span& s) const {
    // Collisions cost time but not correctness, since the map still compares address and length.
    return std::hash<const void*>()(s.first) * 31 + std::hash<size_t>()(s.second);
  }
};
Span span_of(pdf_syntax::Bytes b) { return {b.data(), b.size()}; }

struct KeptElementList {
  std::vector<RawValue> values;
  size_t rest = 0;  // offset of the first element not kept
};

// The store behind the shared reads. Optionals are held so that a failed read is remembered too.
// Pointers handed out to the vectors in `entries` and `elements` outlast later insertions, because
// unordered_map does not move its elements when it rehashes; erasing one would leave them
// dangling.
struct KeptValues {
  std::unordered_map<pdf_syntax::ObjectIdentifier, std::optional<Dict>,
                     pdf_syntax::ObjectIdentifierHash>
      dicts_by_id;
  std::unordered_map<pdf_syntax::ObjectIdentifier, std::optional<Array>,
                     pdf_syntax::ObjectIdentifierHash>
      arrays_by_id;
  // Direct dictionary values by their holder, then by key.
  std::unordered_map<Span, std::vector<std::pair<std::string, std::optional<Dict>>>, SpanHash>
      dicts_in_place;
  std::unordered_map<Span, std::vector<DictEntry>, SpanHash> entries;
  std::unordered_map<Span, KeptElementList, SpanHash> elements;
  size_t kept = 0;

  // Whether `n` more values may be kept, counting them when so.
  bool room(size_t n) {
    // A refusal counts nothing, so a smaller request may still succeed: with 262140 of 262144
    // used, 8 more are refused but 4 still fit.
    if (kept + n > kMaxKeptValues) return false;
    kept += n;
    return true;
  }
};

}  // namespace

std::optional<Dict> shared_dict(RunContext& run, const Dict& d, std::string_view key) {
  KeptValues& kept = run.extension<KeptValues>();
  if (auto ref = d.get_ref(key)) {
    auto [it, inserted] = kept.dicts_by_id.try_emplace(ref->id());
    // Runs on the first request for this object; if it yields no dictionary, the empty optional
    // stays and later requests do not try again.
    if (inserted) it->second = d.get<Dict>(key);
    return it->second;
  }
  // Absent keys leave here, before they can take a place in the store or the budget.
  if (!d.contains_key(key)) return std::nullopt;
  const Span at = span_of(d.data());
  auto it = kept.dicts_in_place.find(at);
  if (it != kept.dicts_in_place.end())
    for (const auto& [k, v] : it->second)
      if (k == key) return v;
  std::optional<Dict> v = d.get<Dict>(key);
  if (kept.room(1)) kept.dicts_in_place[at].emplace_back(std::string(key), v);
  return v;
}

std::optional<Dict> shared_dict_or_lookup(RunContext& run, const Dict& d, std::string_view key) {
  if (auto v = shared_dict(run, d, key)) return v;
  auto ref = d.get_ref(key);
  // The second reading is not stored, so it is repeated on each call for which shared_dict gives
  // nothing.
  if (!ref) return std::nullopt;
  return d.ctx().xref().get<Dict>(ref->id());
}

std::optional<Dict> shared_dict(RunContext& run, const RawValue& raw,
                                const pdf_syntax::ReaderContext& ctx) {
  const pdf_syntax::ObjRef* ref = raw.as_ref();
  if (!ref) return resolve_as<Dict>(raw, ctx);
  // Shares dicts_by_id with the overload taking a key, so an object read through either serves
  // both. Direct values are read anew here, having no holder to be found by.
  auto [it, inserted] = run.extension<KeptValues>().dicts_by_id.try_emplace(ref->id());
  if (inserted) it->second = resolve_as<Dict>(raw, ctx);
  return it->second;
}

std::optional<Array> shared_array(RunContext& run, const RawValue& raw,
                                  const pdf_syntax::ReaderContext& ctx) {
  const pdf_syntax::ObjRef* ref = raw.as_ref();
  if (!ref) return resolve_as<Array>(raw, ctx);
  // Arrays have a map of their own: an object that failed as a dictionary can still be read as an
  // array.
  auto [it, inserted] = run.extension<KeptValues>().arrays_by_id.try_emplace(ref->id());
  if (inserted) it->second = resolve_as<Array>(raw, ctx);
  return it->second;
}

const std::vector<DictEntry>* kept_entries(RunContext& run, const Dict& d) {
  KeptValues& kept = run.extension<KeptValues>();
  const Span at = span_of(d.data());
  if (auto it = kept.entries.find(at); it != kept.entries.end()) return &it->second;
  // The whole dictionary is charged before it is read; on refusal nothing is stored and the caller
  // must walk `d` itself.
  if (!kept.room(d.len())) return nullptr;
  std::vector<DictEntry>& out = kept.entries[at];
  for_each_entry(
      d, [&](const pdf_syntax::Name& key, const RawValue& raw) { out.emplace_back(key, raw); });
  return &out;
}

std::optional<RawValue> ElementReader::next_raw() {
  if (kept_ && pos_ < kept_->size()) return (*kept_)[pos_++];
  return pdf_syntax::array_step<Object>(rest_, ctx_);
}

ElementReader kept_elements(RunContext& run, const Array& arr) {
  ElementReader out(arr);
  KeptValues& kept = run.extension<KeptValues>();
  const Span at = span_of(arr.data());
  auto it = kept.elements.find(at);
  if (it == kept.elements.end()) {
    // A full eight is charged even for a shorter array. On refusal the reader goes back with no
    // kept list and reads from the start of the bytes.
    if (!kept.room(kKeptElements)) return out;
    KeptElementList list;
    pdf_syntax::Reader r(arr.data());
    while (list.values.size() < kKeptElements) {
      auto v = pdf_syntax::array_step<Object>(r, arr.ctx());
      if (!v) break;
      list.values.push_back(std::move(*v));
    }
    // Where the next unkept element begins: for twelve elements, 0 to 7 are kept and this points
    // at element 8.
    list.rest = r.offset;
    it = kept.elements.emplace(at, std::move(list)).first;
  }
  // The reader borrows the stored list, so it must not outlive the run's store. Its own Reader
  // covers the same bytes, which makes the stored offset valid there.
  out.kept_ = &it->second.values;
  out.rest_.offset = it->second.rest;
  return out;
}

std::vector<Dict> annotations(const Dict& page) {
  std::vector<Dict> out;
  pdf_syntax::AnnotIter it(page);
  while (auto d = it.next()) out.push_back(std::move(*d));
  return out;
}

std::string page_location(size_t index) { return fmt::format("page {}", index + 1); }

}  // namespace pdf_compliance::check
