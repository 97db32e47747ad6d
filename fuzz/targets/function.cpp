// Functions of every type: object 3 of the input's document (see
// object_document) read as a function and evaluated at edge points.
#include "pdf-interpret/function/function.hpp"

#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf_syntax;
  auto pdf = fuzz::object_document(data, size);
  if (!pdf) return 0;
  auto o = pdf->xref().get<Object>(ObjectIdentifier{3, 0});
  if (!o) return 0;
  auto fn = pdf_interpret::function::Function::create(*o);
  if (!fn) return 0;
  const float xs[] = {0.0f, 0.25f, 0.5f, 1.0f, -1.0f, 2.0f, 1e30f};
  for (float x : xs) {
    (void)fn->eval({x});
    (void)fn->eval({x, 0.5f});
    (void)fn->eval({x, 0.5f, 1.0f});
    (void)fn->eval({x, 0.0f, 1.0f, 0.3f});
  }
  (void)fn->eval({});
  return 0;
}
