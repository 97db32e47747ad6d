// Positioned characters of the editable model's pages (at most 4): content,
// forms and annotation appearances.
#include <cstddef>
#include <cstdint>
#include <span>

#include "mardo/document.hpp"
#include "pdf-redact/positioned_text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = tarnwick_mardo::Document::load_mem(std::span(data, size));
  if (!doc) return 0;
  const auto pages = static_cast<std::uint32_t>(doc->get_pages().size());
  for (std::uint32_t page = 1; page <= pages && page <= 4; ++page)
    (void)pdf_redact::positioned_text::extract_positioned_chars(*doc, page);
  return 0;
}
