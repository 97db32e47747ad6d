// The signature rule (pdf-syntax/object/signature_value.hpp) on this model's
// objects, and the roads by which a document's indirect objects are reached,
// found once per load or save.
#pragma once

#include <map>
#include <optional>
#include <string_view>

#include "mardo/object.hpp"
#include "pdf-syntax/object/signature_value.hpp"

namespace tarnwick_mardo::signature {

using pdf_syntax::signature::Road;
using Objects = std::map<ObjectId, Object>;

// A dictionary as the rule reads it; references followed through `objects`
// when given.
class View {
 public:
  View(const Dictionary& d, const Objects* objects) : d_(&d), objects_(objects) {}
  bool has(std::string_view key) const { return d_->has(key); }
  bool name_is(std::string_view key, std::string_view value) const;
  std::optional<View> parent() const;

 private:
  const Object* resolved(std::string_view key) const;
  const Dictionary* d_;
  const Objects* objects_;
};

inline Road road_of(Road from, std::string_view key, const Dictionary& d, const Objects* objects) {
  return pdf_syntax::signature::road_of(from, key, View(d, objects));
}
inline bool is_signature_value(Road road, const Dictionary& d, const Objects* objects) {
  return pdf_syntax::signature::is_signature_value(road, View(d, objects));
}
using pdf_syntax::signature::stored_in_clear;

// The road to each indirect object the rule tells apart: the catalog, its
// /Perms, and the values reached through /Perms or a signature field's /V.
// A direct value takes its road from its holder's (road_of).
class Roads {
 public:
  Road at(ObjectId id) const {
    const auto it = roads_.find(id);
    return it == roads_.end() ? Road::None : it->second;
  }
  bool empty() const { return roads_.empty(); }

 private:
  friend Roads roads(const Objects& objects, const Dictionary& trailer);
  std::map<ObjectId, Road> roads_;
};

Roads roads(const Objects& objects, const Dictionary& trailer);

}  // namespace tarnwick_mardo::signature
