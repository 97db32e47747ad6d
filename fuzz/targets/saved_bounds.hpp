// Bounds a writing call keeps whatever its input: the bytes it saves stay
// within a fixed multiple of what the input holds plus what the call adds,
// and the page tree's root counts the pages its tree gives. A load that holds
// file bytes once per object that names them, or a count summed from a node
// that lies, breaks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "mardo/document.hpp"

namespace fuzz {

// The most bytes a save writes per byte the input holds: an object in the file
// takes a few bytes more written out, a member of an object stream with its
// header pair and table line a few times more.
inline constexpr std::uint64_t kOutputFactor = 8;
// What one call adds: annotations with their appearances, the header and the
// trailer.
inline constexpr std::uint64_t kCallAllowance = 64 << 10;
// What saving adds per string or stream: an encrypted one gains its
// initialisation vector and padding, and escapes.
inline constexpr std::uint64_t kPerValueAllowance = 64;

// What a loaded document holds of its file: the file's bytes and the data its
// object streams decode to.
inline std::uint64_t held_bytes(std::uint64_t file_size, const tarnwick_mardo::Document& doc) {
  std::uint64_t held = file_size;
  for (const auto& [id, object] : doc.objects) {
    const auto* stream = object.stream();
    if (!stream || !stream->dict.has_type("ObjStm")) continue;
    if (auto data = stream->decompressed_content()) held += data->size();
  }
  return held;
}

// Strings and streams in `doc`, each of which a save may pad and escape.
inline std::uint64_t padded_values(const tarnwick_mardo::Document& doc) {
  using tarnwick_mardo::Object;
  std::uint64_t count = 0;
  std::vector<const Object*> todo;
  for (const auto& [id, object] : doc.objects) todo.push_back(&object);
  while (!todo.empty()) {
    const Object* o = todo.back();
    todo.pop_back();
    if (o->str()) ++count;
    const tarnwick_mardo::Dictionary* dict = o->dict();
    if (const auto* stream = o->stream()) {
      ++count;
      dict = &stream->dict;
    }
    if (dict)
      for (const auto& entry : *dict) todo.push_back(&entry.second);
    if (const auto* array = o->array())
      for (const Object& item : *array) todo.push_back(&item);
  }
  return count;
}

// `output` bytes saved from `doc`, loaded from files holding `held` bytes
// (held_bytes), must stay within the bound.
inline void check_output_size(const char* what, std::uint64_t held,
                              const tarnwick_mardo::Document& doc, std::uint64_t output) {
  const std::uint64_t bound =
      kOutputFactor * held + kCallAllowance + kPerValueAllowance * padded_values(doc);
  if (output <= bound) return;
  std::fprintf(stderr, "%s: %llu bytes written from %llu held, beyond %llu\n", what,
               static_cast<unsigned long long>(output), static_cast<unsigned long long>(held),
               static_cast<unsigned long long>(bound));
  __builtin_trap();
}

// The pages under the tree's root as a reader that walks every level finds
// them, each occurrence counted; a kid back up the path or the catalog is no
// kid. Nothing once the walk passes `steps` kids.
inline std::optional<std::int64_t> pages_in_tree(const tarnwick_mardo::Document& doc,
                                                 tarnwick_mardo::ObjectId root,
                                                 std::size_t steps = 1 << 20) {
  using namespace tarnwick_mardo;
  const Object* catalog_ref = doc.trailer.find("Root");
  const ObjectId* catalog = catalog_ref ? catalog_ref->reference() : nullptr;
  std::vector<std::pair<ObjectId, std::size_t>> path{{root, 0}};
  std::int64_t pages = 0;
  while (!path.empty()) {
    auto& [node, next] = path.back();
    const Array* kids = PageTreeIter::kids(doc, node);
    if (!kids || next >= kids->size()) {
      path.pop_back();
      continue;
    }
    if (steps-- == 0) return std::nullopt;
    const ObjectId* id = (*kids)[next++].reference();
    if (!id || (catalog && *id == *catalog)) continue;
    bool loop = false;
    for (const auto& step : path) loop = loop || step.first == *id;
    if (loop) continue;
    const PageTreeKid kid = PageTreeKid::of(doc, *id);
    if (kid.kind == PageTreeKid::Kind::Page)
      ++pages;
    else if (kid.kind == PageTreeKid::Kind::Node)
      path.emplace_back(*id, 0);
  }
  return pages;
}

// The /Count `doc` saves at its tree's root must be the pages its tree gives,
// where a walk can count them and they are no more than the objects.
inline void check_root_count(const char* what, const tarnwick_mardo::Document& doc) {
  const auto root = doc.page_tree_root();
  if (!root) return;
  auto dict = doc.get_dictionary(*root);
  const tarnwick_mardo::Object* count = dict ? (*dict)->find("Count") : nullptr;
  const std::int64_t* written = count ? count->integer() : nullptr;
  const auto pages = pages_in_tree(doc, *root);
  if (!written || !pages || *pages > static_cast<std::int64_t>(doc.objects.size())) return;
  if (*written == *pages) return;
  std::fprintf(stderr, "%s: the root's /Count %lld, its tree %lld pages\n", what,
               static_cast<long long>(*written), static_cast<long long>(*pages));
  __builtin_trap();
}

}  // namespace fuzz
