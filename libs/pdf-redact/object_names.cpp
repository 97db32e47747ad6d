#include "pdf-redact/object_names.hpp"

#include <fmt/core.h>

#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace pdf_redact::search_redact {

namespace {

using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

// One step into a value: a dictionary key, or an array index with the
// array's size (an index names the same element only in an array as long).
struct Index {
  std::size_t at, size;
};
using Step = std::variant<std::string, Index>;

// A place of the opened file: a value inside an object, by the steps to it.
struct Place {
  ObjectId holder;
  std::vector<Step> path;
};

// Nesting searched for a reference, and new objects followed up to one the
// opened file has.
constexpr int kMaxDepth = 32;
constexpr int kMaxHops = 16;

const Dictionary* dict_of(const Object& o) { return o.stream() ? &o.stream()->dict : o.dict(); }

// Whether `v` holds a reference to `target`; the steps to it in `path`.
bool find_reference(const Object& v, ObjectId target, std::vector<Step>& path, int depth) {
  if (const ObjectId* r = v.reference()) return *r == target;
  if (depth > kMaxDepth) return false;
  if (const Dictionary* d = dict_of(v)) {
    for (const auto& [key, value] : *d) {
      path.emplace_back(key);
      if (find_reference(value, target, path, depth + 1)) return true;
      path.pop_back();
    }
  } else if (const auto* a = v.array()) {
    for (std::size_t i = 0; i < a->size(); ++i) {
      path.emplace_back(Index{i, a->size()});
      if (find_reference((*a)[i], target, path, depth + 1)) return true;
      path.pop_back();
    }
  }
  return false;
}

// Where object `id` (made since the file was opened) stands: followed back
// through the objects that hold it to one the opened file has.
std::optional<Place> place_of(const Document& doc, ObjectId id, std::uint32_t opened_max) {
  Place place{id, {}};
  std::set<ObjectId> seen;
  for (int hop = 0; place.holder.number > opened_max; ++hop) {
    if (hop >= kMaxHops || !seen.insert(place.holder).second) return std::nullopt;
    // A holder the opened file has is preferred: it ends the walk.
    std::optional<std::pair<ObjectId, std::vector<Step>>> found;
    for (const auto& [holder, value] : doc.objects) {
      std::vector<Step> path;
      if (holder == place.holder || !find_reference(value, place.holder, path, 0)) continue;
      if (!found || holder.number <= opened_max) found.emplace(holder, std::move(path));
      if (holder.number <= opened_max) break;
    }
    if (!found) return std::nullopt;
    found->second.insert(found->second.end(), place.path.begin(), place.path.end());
    place = Place{found->first, std::move(found->second)};
  }
  return place;
}

std::string steps_text(std::span<const Step> steps) {
  std::string out;
  for (const Step& s : steps) {
    if (const auto* key = std::get_if<std::string>(&s)) {
      out += fmt::format(" /{}", *key);
    } else {
      out += fmt::format(" [{}]", std::get<Index>(s).at);
    }
  }
  return out;
}

}  // namespace

// A number of the opened file, else a place described.
struct ObjectNames::Name {
  std::optional<std::uint32_t> number;
  std::string place;
};

std::string ObjectNames::operator()(const Document& doc, ObjectId id) const {
  const Name n = name(doc, id);
  return n.number ? fmt::format("object {}", *n.number) : n.place;
}

std::string ObjectNames::number(const Document& doc, ObjectId id) const {
  const Name n = name(doc, id);
  return n.number ? fmt::format("{}", *n.number) : n.place;
}

ObjectNames::Name ObjectNames::name(const Document& doc, ObjectId id) const {
  if (!opened_ || id.number <= opened_max_) return {id.number, {}};
  const auto place = place_of(doc, id, opened_max_);
  if (!place) return {std::nullopt, "an object the redaction made"};
  // The same steps through the opened file, references followed.
  ObjectId at = place->holder;
  auto object = opened_->get_object(at);
  const Object* v = object ? *object : nullptr;
  std::size_t from = 0;  // the steps taken inside `at`
  for (std::size_t k = 0; v && k < place->path.size(); ++k) {
    // A place the opened file holds in another object is named there, unless
    // that object has no such place either.
    const ObjectId outer = at;
    const std::size_t outer_from = from;
    if (const ObjectId* r = v->reference()) {
      auto target = opened_->get_object(*r);
      if (!target) {
        v = nullptr;
        break;
      }
      at = *r;
      from = k;
      v = *target;
    }
    const Step& step = place->path[k];
    if (const auto* key = std::get_if<std::string>(&step)) {
      const Dictionary* d = dict_of(*v);
      v = d ? d->find(*key) : nullptr;
    } else {
      const Index index = std::get<Index>(step);
      const auto* a = v->array();
      v = a && a->size() == index.size ? &(*a)[index.at] : nullptr;
    }
    if (!v) {
      at = outer;
      from = outer_from;
    }
  }
  if (v)
    if (const ObjectId* r = v->reference(); r && opened_->get_object(*r)) return {r->number, {}};
  const std::span<const Step> steps(place->path.data() + from, place->path.size() - from);
  return {std::nullopt, fmt::format("object {}{}{}", at.number, steps_text(steps),
                                    v ? "" : " (added by the redaction)")};
}

}  // namespace pdf_redact::search_redact
