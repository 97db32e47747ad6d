/*
 * Marks the object ids that references lead to from a set of starting values, and erases from a
 * document those left unmarked. Both prune_unreachable overloads start the marking at the
 * trailer's values and differ only in which objects may go. named_elsewhere and owned_array serve
 * edits instead: they find out whether an array object is named from a second place and, if so,
 * give the slot its own copy. The walks hold raw pointers into the document, so it must not change
 * while one runs.
 */
#include "pdf-manip/prune.hpp"

#include <set>
#include <vector>

namespace pdf_manip::prune {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

// Puts the values directly within `o` (an array's elements, a dictionary's
// or a stream dictionary's values) on `pending`: the walks below keep their
// own work list, so deep nesting does not recurse.
void push_within(const Object& o, std::vector<const Object*>& pending) {
  if (const auto* a = o.array()) {
    for (const Object& e : *a) pending.push_back(&e);
  } else if (const auto* d = o.dict()) {
    for (const auto& [key, value] : *d) pending.push_back(&value);
  } else if (const auto* s = o.stream()) {
    for (const auto& [key, value] : s->dict) pending.push_back(&value);
  }
}

std::set<ObjectId> reachable(const Document& doc) {
  std::vector<const Object*> roots;
  for (const auto& [key, value] : doc.trailer) roots.push_back(&value);
  return reached(doc, std::move(roots), {});
}

}  // namespace

std::set<ObjectId> reached(const Document& doc, std::vector<const Object*> pending,
                           const std::set<ObjectId>& barrier) {
  // An id is noted when a reference to it is met, before the object is looked up, so ids of
  // objects that do not exist are in the result too.
  std::set<ObjectId> seen;
  while (!pending.empty()) {
    const Object* o = pending.back();
    pending.pop_back();
    if (const ObjectId* r = o->reference()) {
      // The barrier is asked first, so its ids never enter the result. An id met before is not
      // entered again, which ends cycles such as a page's /Parent and its parent's /Kids.
      if (barrier.contains(*r) || !seen.insert(*r).second) continue;
      const auto it = doc.objects.find(*r);
      if (it != doc.objects.end()) pending.push_back(&it->second);
    } else {
      push_within(*o, pending);
    }
  }
  return seen;
}

std::size_t prune_unreachable(Document& doc) {
  // Without a tree the catalog reaches, every page would go as unused.
  if (!doc.page_tree_root()) return 0;
  const std::set<ObjectId> reached = reachable(doc);
  return std::erase_if(doc.objects,
                       [&](const auto& entry) { return !reached.contains(entry.first); });
}

std::size_t prune_unreachable(Document& doc, const std::vector<ObjectId>& candidates) {
  if (!doc.page_tree_root()) return 0;
  const std::set<ObjectId> reached = reachable(doc);
  // Counts what erase reports: a candidate that is absent or listed twice adds 0 the second time.
  std::size_t removed = 0;
  for (const ObjectId id : candidates)
    if (!reached.contains(id)) removed += doc.objects.erase(id);
  return removed;
}

bool named_elsewhere(const Document& doc, ObjectId target, const Object* holder) {
  std::vector<const Object*> pending;
  for (const auto& [key, value] : doc.trailer) pending.push_back(&value);
  // Every object is a start, reachable or not, so a reference held by an unused object counts as
  // well. References are compared but not followed, hence no set of visited ids.
  for (const auto& [id, object] : doc.objects) pending.push_back(&object);
  while (!pending.empty()) {
    const Object* o = pending.back();
    pending.pop_back();
    if (const ObjectId* r = o->reference()) {
      // The holder is told apart by address, not by value: it must point at the value inside the
      // document itself. A second, equal reference in the same array therefore counts as
      // elsewhere.
      if (*r == target && o != holder) return true;
    } else {
      push_within(*o, pending);
    }
  }
  return false;
}

Array* owned_array(Document& doc, Object& slot, names::Index* index, ObjectId holder) {
  const auto named = [&]() -> Array* {
    const ObjectId* r = slot.reference();
    if (!r) return slot.array();
    const auto it = doc.objects.find(*r);
    return it == doc.objects.end() ? nullptr : it->second.array();
  };
  if (const ObjectId* r = slot.reference();
      r && (index ? index->named_elsewhere(*r, &slot) : named_elsewhere(doc, *r, &slot))) {
    // A slot that leads to no array is left as it was. The copy takes the elements as they stand,
    // so references among them still name the same objects.
    const Array* shared = named();
    if (!shared) return nullptr;
    slot = Object(Array(*shared));
    if (index) index->refresh(doc, holder);
  }
  // Looked up afresh, since the slot may have turned from a reference into the array itself; the
  // caller then gets the copy.
  return named();
}

}  // namespace pdf_manip::prune
