#include "mardo/signature_value.hpp"

#include <utility>
#include <vector>

namespace tarnwick_mardo::signature {

namespace {

// Direct nesting followed within one object; deeper values take no road.
constexpr int kMaxDepth = 64;

const Dictionary* dict_of(const Object& o) { return o.stream() ? &o.stream()->dict : o.dict(); }

}  // namespace

const Object* View::resolved(std::string_view key) const {
  const Object* v = d_->find(key);
  if (v && v->reference() && objects_) {
    const auto it = objects_->find(*v->reference());
    return it == objects_->end() ? nullptr : &it->second;
  }
  return v;
}

bool View::name_is(std::string_view key, std::string_view value) const {
  const Object* v = resolved(key);
  return v && v->name() && v->name()->bytes == value;
}

std::optional<View> View::parent() const {
  const Object* p = resolved("Parent");
  const Dictionary* d = p ? p->dict() : nullptr;
  if (!d) return std::nullopt;
  return View(*d, objects_);
}

Roads roads(const Objects& objects, const Dictionary& trailer) {
  Roads out;
  auto& found = out.roads_;
  std::vector<std::pair<ObjectId, Road>> todo;
  const auto reach = [&](ObjectId id, Road road) {
    if (road != Road::None && found.emplace(id, road).second) todo.emplace_back(id, road);
  };
  // The roads within one value, as the read-only model takes them: a
  // dictionary's entries by road_of, an array's elements by the array's.
  const auto walk = [&](const auto& self, const Object& o, Road road, int depth) -> void {
    if (depth > kMaxDepth) return;
    if (const ObjectId* r = o.reference()) return reach(*r, road);
    if (const Array* a = o.array()) {
      for (const Object& e : *a) self(self, e, road, depth + 1);
    } else if (const Dictionary* d = dict_of(o)) {
      for (const auto& [key, value] : *d)
        self(self, value, road_of(road, key, *d, &objects), depth + 1);
    }
  };
  if (const Object* root = trailer.find("Root"); root && root->reference())
    reach(*root->reference(), Road::Catalog);
  // Every signature field's /V, reached or not: the road rule asks no more.
  for (const auto& [id, object] : objects) walk(walk, object, Road::None, 0);
  while (!todo.empty()) {
    const auto [id, road] = todo.back();
    todo.pop_back();
    if (const auto it = objects.find(id); it != objects.end()) walk(walk, it->second, road, 0);
  }
  return out;
}

}  // namespace tarnwick_mardo::signature
