// Area redaction over the editable model's pages (at most 4): fixed areas,
// one of them labelled, applied, pruned and saved; the saved bytes load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "mardo/document.hpp"
#include "pdf-manip/prune.hpp"
#include "pdf-redact/redact.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = tarnwick_mardo::Document::load_mem(std::span(data, size));
  if (!doc) return 0;
  const auto pages = static_cast<std::uint32_t>(doc->get_pages().size());
  pdf_redact::redact::Redactor redactor;
  for (std::uint32_t page = 1; page <= pages && page <= 4; ++page) {
    redactor.areas.push_back({std::nullopt, {100, 100, 400, 500}, {0, 0, 0}, page});
    redactor.areas.push_back({"X", {0, 700, 612, 650}, {1, 0, 0}, page});
  }
  if (redactor.areas.empty()) return 0;
  if (!redactor.apply(*doc)) return 0;
  pdf_manip::prune::prune_unreachable(*doc);
  auto saved = doc->save_to_bytes();
  if (!saved) return 0;
  if (!tarnwick_mardo::Document::load_mem(*saved)) std::abort();
  return 0;
}
