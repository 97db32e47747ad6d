// The editable model's objects as a second load must give them back: what
// saving changes on purpose (stream /Length set to the content's size,
// cross-reference and object streams left out, where a stream sat in the file)
// is taken out, and `skip` (an object saving added) left out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "mardo/document.hpp"

namespace fuzz {

inline std::map<tarnwick_mardo::ObjectId, tarnwick_mardo::Object> comparable(
    const tarnwick_mardo::Document& doc, std::optional<tarnwick_mardo::ObjectId> skip = {}) {
  using namespace tarnwick_mardo;
  std::map<ObjectId, Object> out;
  for (const auto& [id, object] : doc.objects) {
    if (skip && id == *skip) continue;
    if (auto type = object.type_name()) {
      if (*type == "XRef" || *type == "ObjStm" || *type == "Linearized") continue;
    }
    Object copy = object;
    if (Stream* s = copy.stream()) {
      s->dict.set("Length", static_cast<std::int64_t>(s->content.size()));
    }
    out.emplace(id, std::move(copy));
  }
  return out;
}

}  // namespace fuzz
