// Shadings: object 3 of the input's document (see object_document) read as a
// shading dictionary or stream, prepared for a small device area through a
// few matrices and evaluated at every pixel of it.
#include "pdf-interpret/shading.hpp"

#include <cstdint>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/encode.hpp"
#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf_syntax;
  using namespace pdf_interpret;
  auto pdf = fuzz::object_document(data, size);
  if (!pdf) return 0;
  auto o = pdf->xref().get<Object>(ObjectIdentifier{3, 0});
  if (!o) return 0;
  auto ds = dict_or_stream(*o);
  if (!ds) return 0;
  auto sh = shading::Shading::create(ds->first, ds->second, cache::Cache{}, {});
  if (!sh) return 0;
  const encode::DeviceArea area{0, 0, 16, 16};
  const support::Affine matrices[] = {
      support::Affine{},
      support::Affine{{16, 0, 0, 16, 0, 0}},
      support::Affine{{0, 0, 0, 0, 0, 0}},
      support::Affine{{1e20, 0, 0, -1e-20, 3, 5}},
  };
  for (const auto& m : matrices) {
    auto enc = encode::encode_shading(*sh, m, 1.0f, area);
    for (int y = area.y0; y < area.y1; y += 3)
      for (int x = area.x0; x < area.x1; x += 3)
        (void)enc.eval_device(support::Point{x + 0.5, y + 0.5});
  }
  return 0;
}
