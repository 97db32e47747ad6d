#include "pdf-manip/prune.hpp"

#include <set>
#include <vector>

namespace pdf_manip::prune {

namespace {

using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

// Marks every id reachable from the values on `pending`.
class Marker {
 public:
  explicit Marker(const Document& doc) : doc_(doc) {}

  void push(const Object& o) { values_.push_back(&o); }

  std::set<ObjectId> run() {
    while (!values_.empty()) {
      const Object* o = values_.back();
      values_.pop_back();
      visit(*o);
    }
    return std::move(reached_);
  }

 private:
  void visit(const Object& o) {
    if (const ObjectId* r = o.reference()) {
      if (!reached_.insert(*r).second) return;
      const auto it = doc_.objects.find(*r);
      if (it != doc_.objects.end()) values_.push_back(&it->second);
    } else if (const auto* a = o.array()) {
      for (const Object& e : *a) values_.push_back(&e);
    } else if (const auto* d = o.dict()) {
      for (const auto& [key, value] : *d) values_.push_back(&value);
    } else if (const auto* s = o.stream()) {
      for (const auto& [key, value] : s->dict) values_.push_back(&value);
    }
  }

  const Document& doc_;
  std::vector<const Object*> values_;
  std::set<ObjectId> reached_;
};

}  // namespace

namespace {
std::set<ObjectId> reachable(const Document& doc) {
  Marker marker(doc);
  for (const auto& [key, value] : doc.trailer) marker.push(value);
  return marker.run();
}
}  // namespace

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
  std::size_t removed = 0;
  for (const ObjectId id : candidates)
    if (!reached.contains(id)) removed += doc.objects.erase(id);
  return removed;
}

bool named_elsewhere(const Document& doc, ObjectId target, const Object* holder) {
  std::vector<const Object*> pending;
  for (const auto& [key, value] : doc.trailer) pending.push_back(&value);
  for (const auto& [id, object] : doc.objects) pending.push_back(&object);
  while (!pending.empty()) {
    const Object* o = pending.back();
    pending.pop_back();
    if (const ObjectId* r = o->reference()) {
      if (*r == target && o != holder) return true;
    } else if (const auto* a = o->array()) {
      for (const Object& e : *a) pending.push_back(&e);
    } else if (const auto* d = o->dict()) {
      for (const auto& [key, value] : *d) pending.push_back(&value);
    } else if (const auto* s = o->stream()) {
      for (const auto& [key, value] : s->dict) pending.push_back(&value);
    }
  }
  return false;
}

}  // namespace pdf_manip::prune
