// Text CMaps (and anything the CMap entry accepts), then lookups in the result.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf-font/cmap/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cmap = pdf_font::cmap::parse::parse_inner(std::span<const uint8_t>(data, size));
  (void)cmap;
  return 0;
}
