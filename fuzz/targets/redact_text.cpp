// Search and redact with a fixed term over fuzzed documents (at most 4
// pages searched); a success saves and the saved bytes load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "mardo/document.hpp"
#include "pdf-redact/search_redact.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = tarnwick_mardo::Document::load_mem(std::span(data, size));
  if (!doc) return 0;
  const auto pages = static_cast<std::uint32_t>(doc->get_pages().size());
  std::vector<std::uint32_t> list;
  for (std::uint32_t page = 1; page <= pages && page <= 4; ++page) list.push_back(page);
  pdf_redact::search_redact::RedactSearchOptions options;
  options.case_sensitive = true;
  options = options.with_pages(list);
  if (!pdf_redact::search_redact::search_and_redact(*doc, "Secret", options)) return 0;
  auto saved = doc->save_to_bytes();
  if (!saved) return 0;
  if (!tarnwick_mardo::Document::load_mem(*saved)) std::abort();
  return 0;
}
