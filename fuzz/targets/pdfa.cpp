// PDF/A validation of a document at one level of each part family (1a, 3b,
// 4), after the level detection.
#include "pdf-compliance/compliance.hpp"
#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using pdf_compliance::PdfALevel;
  auto pdf = pdf_compliance::open_for_validation(fuzz::copy(data, size));
  if (!pdf) return 0;
  (void)pdf_compliance::detect_pdfa_level(*pdf);
  for (PdfALevel level : {PdfALevel::A1a, PdfALevel::A3b, PdfALevel::A4}) {
    auto report = pdf_compliance::validate_pdfa(*pdf, level);
    if (report.is_compliant != report.compliant()) __builtin_trap();
  }
  return 0;
}
