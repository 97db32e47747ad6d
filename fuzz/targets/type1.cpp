// Type 1 programs (PFB or text): the outline and width of every glyph.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf-font/font/outline.hpp"
#include "pdf-font/font/type1/table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto t = pdf_font::font::type1::Table::parse(std::span<const uint8_t>(data, size));
  if (!t) return 0;
  pdf_font::font::DummyOutline sink;
  for (const auto& name : t->parameters().glyph_names) {
    (void)t->outline(name, sink);
    (void)t->glyph_width(name);
  }
  for (int code = 0; code < 256; ++code) (void)t->code_to_string(uint8_t(code));
  return 0;
}
