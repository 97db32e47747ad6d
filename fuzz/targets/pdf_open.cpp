// Opening a document (with repair when its table is broken) and walking every
// object and what it reaches, without decoding streams.
#include "pdf-syntax/pdf.hpp"
#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pdf = pdf_syntax::Pdf::new_with_password(fuzz::copy(data, size), {});
  if (!pdf) return 0;
  (void)pdf->metadata();
  fuzz::Walk walk;
  auto it = pdf->objects();
  while (auto o = it.next()) fuzz::touch(*o, 0, walk);
  return 0;
}
