// The editable model's load, save and load again: the second load must give the
// objects of the first, except what saving changes on purpose (stream /Length
// set to the content's size, cross-reference and object streams left out) and
// where a stream sat in the file. Encrypted documents are not compared.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string_view>

#include "mardo/document.hpp"

namespace {

using namespace tarnwick_mardo;

std::map<ObjectId, Object> comparable(const Document& doc) {
  std::map<ObjectId, Object> out;
  for (const auto& [id, object] : doc.objects) {
    if (auto type = object.type_name()) {
      if (*type == "XRef" || *type == "ObjStm" || *type == "Linearized") continue;
    }
    Object copy = object;
    if (Stream* s = copy.stream()) {
      s->start_position.reset();
      s->dict.set("Length", static_cast<std::int64_t>(s->content.size()));
    }
    out.emplace(id, std::move(copy));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto first = Document::load_mem(std::span(data, size));
  if (!first || first->encryption_state) return 0;
  auto saved = first->save_to_bytes();
  if (!saved) return 0;
  auto second = Document::load_mem(std::span(saved->data(), saved->size()));
  if (!second) {
    std::fprintf(stderr, "mardo_roundtrip: the saved document does not load\n");
    __builtin_trap();
  }
  const auto a = comparable(*first);
  const auto b = comparable(*second);
  if (a != b) {
    for (const auto& [id, o] : a) {
      auto it = b.find(id);
      if (it == b.end() || it->second != o) {
        std::fprintf(stderr, "mardo_roundtrip: object %u %u differs after save and load\n",
                     id.number, id.generation);
        break;
      }
    }
    __builtin_trap();
  }
  return 0;
}
