/*
 * Counts how often each object is referenced, so that a caller can tell whether one is shared.
 * held_ keeps the references found in each object and in the trailer, and counts_ sums them by
 * target. The constructor fills both; after an edit they match the document again only once
 * refresh, refresh_trailer or note_new has run for what changed.
 */
#include "pdf-manip/names.hpp"

#include <vector>

namespace pdf_manip::names {

namespace {

using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

// The references within `roots`, at any depth; the walk keeps its own work
// list, so deep nesting does not recurse.
std::vector<ObjectId> references_within(std::vector<const Object*> pending) {
  // Repeats are kept: an array naming one object twice adds two to its count.
  std::vector<ObjectId> out;
  while (!pending.empty()) {
    const Object* v = pending.back();
    pending.pop_back();
    if (const ObjectId* r = v->reference()) {
      out.push_back(*r);
    } else if (const auto* a = v->array()) {
      for (const Object& e : *a) pending.push_back(&e);
    } else if (const auto* d = v->dict()) {
      for (const auto& [key, value] : *d) pending.push_back(&value);
    } else if (const auto* s = v->stream()) {
      for (const auto& [key, value] : s->dict) pending.push_back(&value);
    }
  }
  return out;
}

std::vector<ObjectId> references_within(const tarnwick_mardo::Dictionary& trailer) {
  std::vector<const Object*> values;
  for (const auto& [key, value] : trailer) values.push_back(&value);
  return references_within(std::move(values));
}

}  // namespace

Index::Index(const Document& doc, bool with_pages) {
  if (with_pages) pages_ = doc.get_pages();
  counts_.reserve(doc.objects.size());
  held_.reserve(doc.objects.size() + 1);
  refresh_trailer(doc);
  for (const auto& [id, object] : doc.objects) {
    auto& mine = held_[key(id)];
    mine = references_within({&object});
    for (const ObjectId r : mine) ++counts_[key(r)];
  }
}

// Takes back what the holder added when last read, not what it holds now, so this works after the
// object was changed or erased.
void Index::release(Key holder) {
  const auto it = held_.find(holder);
  if (it == held_.end()) return;
  for (const ObjectId r : it->second) {
    const auto c = counts_.find(key(r));
    if (--c->second == 0) counts_.erase(c);
  }
  held_.erase(it);
}

std::size_t Index::references_to(ObjectId id) const {
  const auto it = counts_.find(key(id));
  return it == counts_.end() ? 0 : it->second;
}

bool Index::named_elsewhere(ObjectId target, const Object* holder) const {
  // The holder's own reference is allowed for: if it points at the target, a count of 1 gives
  // false and 2 gives true.
  const bool held = holder && holder->reference() && *holder->reference() == target;
  return references_to(target) > (held ? 1 : 0);
}

void Index::refresh(const Document& doc, ObjectId id) {
  release(key(id));
  const auto it = doc.objects.find(id);
  if (it == doc.objects.end()) return;
  auto& mine = held_[key(id)];
  mine = references_within({&it->second});
  for (const ObjectId r : mine) ++counts_[key(r)];
}

void Index::refresh_trailer(const Document& doc) {
  release(kTrailer);
  auto& mine = held_[kTrailer];
  mine = references_within(doc.trailer);
  for (const ObjectId r : mine) ++counts_[key(r)];
}

void Index::note_new(const Document& doc, ObjectId id) {
  std::vector<ObjectId> pending{id};
  while (!pending.empty()) {
    const ObjectId next = pending.back();
    pending.pop_back();
    // Stopping at ids already in held_ ends cycles and keeps the walk to new objects; a known
    // object that changed needs refresh instead.
    if (held_.contains(key(next)) || !doc.objects.contains(next)) continue;
    refresh(doc, next);
    for (const ObjectId r : held_[key(next)])
      if (!held_.contains(key(r))) pending.push_back(r);
  }
}

}  // namespace pdf_manip::names
