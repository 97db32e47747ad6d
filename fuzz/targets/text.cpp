// Text extraction (at most 4 pages) through the layout code, and a search over
// those pages, with the operators bounded per stream.
#include <cstddef>
#include <cstdint>

#include "pdf-engine/text_extract.hpp"
#include "pdf-syntax/pdf.hpp"
#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pdf = pdf_syntax::Pdf::new_with_password(fuzz::copy(data, size), {});
  if (!pdf) return 0;
  const auto& pages = pdf->pages();
  pdf_engine::InterpreterSettings settings;
  settings.operator_limit = 50000;
  for (size_t i = 0; i < pages.len() && i < 4; ++i) {
    auto [text, next] = pdf_engine::extract_text_with_settings(pages.get(i), settings);
    settings = std::move(next);
  }
  if (pages.len() <= 4) (void)pdf_engine::search_text(*pdf, settings, "the");
  return 0;
}
