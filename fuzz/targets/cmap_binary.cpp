// Binary CMaps: the container reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf-font/cmap/bcmap/parse.hpp"
#include "pdf-font/cmap/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  // Through the entry, which resolves base CMaps from the embedded bundle.
  (void)pdf_font::cmap::parse::parse_inner(in);
  return 0;
}
