// The editable model's load, save and load again: the second load must give the
// objects of the first, except what saving changes on purpose (stream /Length
// set to the content's size, cross-reference and object streams left out) and
// where a stream sat in the file. Encrypted documents are not compared. Each
// load must hold the pages the read side shows of its bytes and its reading
// of every object the trailer reaches, and the saved
// file must show the read side the pages saved, in the order and with the
// text the read side showed of the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string_view>

#include "mardo/document.hpp"
#include "mardo_compare.hpp"
#include "two_models.hpp"

using namespace tarnwick_mardo;
using fuzz::comparable;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto first = Document::load_mem(bytes);
  if (!first) return 0;
  fuzz::check_same_pages("mardo_roundtrip: load", bytes, "", *first);
  fuzz::check_same_objects("mardo_roundtrip: load", bytes, "", *first);
  if (first->encryption_state) return 0;
  auto saved = first->save_to_bytes();
  if (!saved) return 0;
  fuzz::check_saved_pages("mardo_roundtrip: save", *saved, "", *first);
  if (const auto shown = fuzz::shown_text(bytes, ""))
    fuzz::check_saved_text("mardo_roundtrip: save", *saved, "", *shown);
  auto second = Document::load_mem(std::span(saved->data(), saved->size()));
  if (!second) {
    std::fprintf(stderr, "mardo_roundtrip: the saved document does not load\n");
    __builtin_trap();
  }
  const auto a = comparable(*first);
  const auto b = comparable(*second);
  if (a != b) {
    fuzz::report_difference("mardo_roundtrip: after save and load", a, b);
    __builtin_trap();
  }
  fuzz::check_same_pages("mardo_roundtrip: load of the saved file", *saved, "", *second);
  fuzz::check_same_objects("mardo_roundtrip: load of the saved file", *saved, "", *second);
  return 0;
}
