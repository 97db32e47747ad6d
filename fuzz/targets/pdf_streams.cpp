// Decoding every stream of a document: the filter chain and the image path.
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/pdf.hpp"
#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pdf = pdf_syntax::Pdf::new_with_password(fuzz::copy(data, size), {});
  if (!pdf) return 0;
  auto it = pdf->objects();
  while (auto o = it.next()) {
    auto* s = o->as_stream();
    if (!s) continue;
    (void)s->decoded();
    pdf_syntax::ImageDecodeOptions options;
    (void)s->decoded_image(options);
  }
  return 0;
}
