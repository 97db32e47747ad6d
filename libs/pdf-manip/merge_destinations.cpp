/*
 * Reads a document's named destinations into two maps and its pages into a list, then uses them to
 * rewrite the destinations inside one object at a time. Reading copies each destination array, so
 * the rewriting needs only the object it is given and not the document. It has to run while the
 * object still carries the ids the page list was read with.
 */
#include "pdf-manip/merge_destinations.hpp"

#include <optional>
#include <set>

namespace pdf_manip::merge_destinations {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;

// Name trees deeper than this are cut; objects nest no deeper than this
// either when walked for destinations.
constexpr int kMaxDepth = 64;

// Follows a single reference. Null comes back for a null input or a missing target, so callers
// test only the result.
const Object* resolve(const Document& doc, const Object* o) {
  if (o && o->reference()) {
    auto target = doc.get_object(*o->reference());
    return target ? *target : nullptr;
  }
  return o;
}

// The explicit destination a named one stands for: an array, or a
// dictionary's /D array.
std::optional<Object> explicit_destination(const Document& doc, const Object* value) {
  value = resolve(doc, value);
  if (value && value->dict()) value = resolve(doc, value->dict()->find("D"));
  if (!value || !value->array()) return std::nullopt;
  return *value;
}

// Depth alone would not stop a node that lists itself from being read again and again, so
// referenced nodes are also recorded in `seen` and read once. When a key occurs twice, the first
// one met is kept.
void read_tree(const Document& doc, const Object* node, std::map<std::string, Object>& out,
               std::set<ObjectId>& seen, int depth) {
  if (depth > kMaxDepth || !node) return;
  if (const ObjectId* r = node->reference(); r && !seen.insert(*r).second) return;
  node = resolve(doc, node);
  const Dictionary* dict = node ? node->dict() : nullptr;
  if (!dict) return;
  if (const Object* names = resolve(doc, dict->find("Names")); names && names->array()) {
    const Array& pairs = *names->array();
    // A last key without a value is passed over: with five elements, pairs start at 0 and 2, and 4
    // fails the test.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      const Object* key = resolve(doc, &pairs[i]);
      if (!key || !key->str()) continue;
      if (auto dest = explicit_destination(doc, &pairs[i + 1]))
        out.try_emplace(key->str()->bytes, std::move(*dest));
    }
  }
  if (const Object* kids = resolve(doc, dict->find("Kids")); kids && kids->array()) {
    for (const Object& kid : *kids->array()) read_tree(doc, &kid, out, seen, depth + 1);
  }
}

bool is_goto(const Dictionary& d) {
  const Object* s = d.find("S");
  return s && s->name() && s->name()->bytes == "GoTo";
}

}  // namespace

LocalDestinations LocalDestinations::read(const Document& doc) {
  LocalDestinations out;
  // Pages are gathered before the catalog is asked for, so page numbers can be rewritten even when
  // there are no names.
  for (const auto& [number, page] : doc.get_pages()) out.pages_.push_back(page);
  auto catalog = doc.catalog();
  if (!catalog) return out;
  if (const Object* dests = resolve(doc, (*catalog)->find("Dests")); dests && dests->dict()) {
    for (const auto& [key, value] : *dests->dict()) {
      if (auto dest = explicit_destination(doc, &value)) out.names_.emplace(key, std::move(*dest));
    }
  }
  if (const Object* names = resolve(doc, (*catalog)->find("Names")); names && names->dict()) {
    std::set<ObjectId> seen;
    read_tree(doc, names->dict()->find("Dests"), out.strings_, seen, 0);
  }
  return out;
}

// `name` must be a name or a string, since whatever is not a name is read as a string.
const Object* LocalDestinations::find(const Object& name) const {
  // A name object is looked up in /Dests first, a string in the tree first;
  // readers fall back on the other place, and so does this.
  const auto in = [](const std::map<std::string, Object>& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  };
  if (name.name()) {
    const Object* hit = in(names_, name.name()->bytes);
    return hit ? hit : in(strings_, name.name()->bytes);
  }
  const Object* hit = in(strings_, name.str()->bytes);
  return hit ? hit : in(names_, name.str()->bytes);
}

bool LocalDestinations::fix(Object& dest) const {
  if (dest.name() || dest.str()) {
    const Object* target = find(dest);
    if (!target) return false;
    dest = *target;
  }
  // A page given by its number counts in this document's page list.
  if (Array* a = dest.array(); a && !a->empty()) {
    // Numbers count from 0, so [2 /Fit] gets the third page's id. This also covers an array just
    // copied in for a name. A number outside the list stays as it is and still counts as success.
    if (const std::int64_t* n = (*a)[0].integer(); n && *n >= 0 && std::size_t(*n) < pages_.size())
      (*a)[0] = Object(pages_[static_cast<std::size_t>(*n)]);
  }
  return true;
}

// References are not followed, so the walk stays inside the one object.
void LocalDestinations::walk(Object& object, int depth) const {
  if (depth > kMaxDepth) return;
  if (Dictionary* d = object.dict()) {
    // The removal comes before the loop over the entries, which it would otherwise disturb.
    if (Object* dest = d->find("Dest"); dest && !fix(*dest)) d->remove("Dest");
    if (is_goto(*d)) {
      if (Object* dest = d->find("D"); dest && !fix(*dest)) *dest = Object();
    }
    for (auto& entry : *d) walk(entry.second, depth + 1);
  } else if (Array* a = object.array()) {
    for (Object& e : *a) walk(e, depth + 1);
  }
}

void LocalDestinations::localise(Object& object) const {
  if (!empty()) walk(object, 0);
}

}  // namespace pdf_manip::merge_destinations
