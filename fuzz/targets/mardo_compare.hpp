// The editable model's objects as a second load must give them back: what
// saving changes on purpose (stream /Length set to the content's size,
// cross-reference and object streams left out, where a stream sat in the file)
// and what a file does not hold (whether a stream may be compressed again) are
// taken out, and `skip` (an object saving added) left out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "mardo/document.hpp"
#include "mardo/writer.hpp"

namespace fuzz {

inline std::map<tarnwick_mardo::ObjectId, tarnwick_mardo::Object> comparable(
    const tarnwick_mardo::Document& doc, std::optional<tarnwick_mardo::ObjectId> skip = {}) {
  using namespace tarnwick_mardo;
  // Compared as saved: a document numbered past what files hold is written
  // numbered densely.
  std::optional<Document> renumbered;
  if (doc.saves_renumbered()) {
    renumbered.emplace(doc);
    if (!renumbered->renumber_densely()) renumbered.reset();
  }
  std::map<ObjectId, Object> out;
  for (const auto& [id, object] : renumbered ? renumbered->objects : doc.objects) {
    if (skip && id == *skip) continue;
    if (auto type = object.type_name()) {
      if (*type == "XRef" || *type == "ObjStm" || *type == "Linearized") continue;
    }
    Object copy = object;
    if (Stream* s = copy.stream()) {
      s->dict.set("Length", static_cast<std::int64_t>(s->content.size()));
      // A hint for later edits that no file holds: every load sets it.
      s->allows_compression = true;
    }
    out.emplace(id, std::move(copy));
  }
  return out;
}

using Comparable = std::map<tarnwick_mardo::ObjectId, tarnwick_mardo::Object>;

// Names the first object `got` lacks, holds otherwise, or holds beyond
// `want`, after `what` (the target and its step).
inline void report_difference(const char* what, const Comparable& want, const Comparable& got) {
  for (const auto& [id, o] : want) {
    auto it = got.find(id);
    if (it == got.end()) {
      std::fprintf(stderr, "%s: object %u %u missing\n", what, id.number, id.generation);
      return;
    }
    if (it->second != o) {
      // Each form from a little before where they part.
      const std::string x = tarnwick_mardo::writer::object_bytes(o);
      const std::string y = tarnwick_mardo::writer::object_bytes(it->second);
      std::size_t at = 0;
      while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
      const auto shown = [&](const std::string& form) {
        std::string out;
        for (const char c : form.substr(std::min(form.size(), at > 60 ? at - 60 : 0), 200))
          out += c >= ' ' && c <= '~' ? c : '.';
        return out;
      };
      std::fprintf(stderr, "%s: object %u %u differs at byte %zu\n  before: %s\n  after:  %s\n",
                   what, id.number, id.generation, at, shown(x).c_str(), shown(y).c_str());
      return;
    }
  }
  for (const auto& [id, o] : got) {
    if (!want.contains(id)) {
      std::fprintf(stderr, "%s: object %u %u added (%zu objects before, %zu after)\n", what,
                   id.number, id.generation, want.size(), got.size());
      return;
    }
  }
}

}  // namespace fuzz
