// The editable model's load: every object, every stream's decompressed content
// and the content of each page (at most 64).
#include <cstddef>
#include <cstdint>
#include <span>

#include "mardo/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick_mardo;
  auto doc = Document::load_mem(std::span(data, size));
  if (!doc) return 0;
  for (const auto& [id, object] : doc->objects) {
    (void)object.type_name();
    if (const Stream* s = object.stream()) (void)s->decompressed_content();
  }
  (void)doc->catalog();
  size_t n = 0;
  for (const auto& [number, page] : doc->get_pages()) {
    if (n++ == 64) break;
    (void)doc->get_page_content(page);
  }
  return 0;
}
