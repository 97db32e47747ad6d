// The cross-reference paths on their own: the chain from startxref and the
// rebuild by scanning, then every entry of what they built.
#include "pdf-syntax/xref/xref.hpp"

#include "walk.hpp"

namespace {
void walk(const pdf_syntax::XRef& x) {
  (void)x.root_id();
  (void)x.pages_root_id();
  fuzz::Walk walk;
  auto it = x.objects();
  while (auto o = it.next()) fuzz::touch(*o, 0, walk);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf_syntax;
  PdfData bytes(fuzz::copy(data, size));
  if (auto x = root_xref(bytes, {}, ReadLimits{})) {
    walk(**x);
    (void)(*x)->repair();
  }
  if (auto x = fallback(bytes, {}, ReadLimits{})) walk(**x);
  return 0;
}
