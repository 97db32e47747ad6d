// The security handler: the input opened with the fixed password "test"
// (seeds are encrypted with it as user or owner password), then every object
// walked and every stream decoded, so that strings and streams are decrypted.
#include <cstring>

#include "pdf-syntax/pdf.hpp"
#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kPassword[] = "test";
  auto pdf = pdf_syntax::Pdf::new_with_password(
      fuzz::copy(data, size),
      pdf_syntax::Bytes(reinterpret_cast<const uint8_t*>(kPassword), std::strlen(kPassword)));
  if (!pdf) return 0;
  (void)pdf->metadata();
  fuzz::Walk walk;
  walk.decode = true;
  auto it = pdf->objects();
  while (auto o = it.next()) fuzz::touch(*o, 0, walk);
  return 0;
}
