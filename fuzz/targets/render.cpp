// Rendering at 72 dpi (at most 4 pages) into a pixmap whose sides are capped,
// and the first page as a thumbnail, with the operators bounded per stream.
#include "pdf-render/render.hpp"

#include <cstddef>
#include <cstdint>

#include "pdf-engine/render.hpp"
#include "pdf-syntax/pdf.hpp"
#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pdf = pdf_syntax::Pdf::new_with_password(fuzz::copy(data, size), {});
  if (!pdf) return 0;
  const auto& pages = pdf->pages();
  for (size_t i = 0; i < pages.len() && i < 4; ++i) {
    pdf_interpret::interpret::InterpreterSettings settings;
    settings.operator_limit = 50000;
    const pdf_render::RasterSettings raster{std::nullopt, std::nullopt, 1.0f,
                                            1.0f,         {1, 1, 1, 1}, {}};
    (void)pdf_render::render(pages.get(i), settings, raster, 512);
    if (i == 0) (void)pdf_engine::render::render_thumbnail(pages.get(i), 96, settings);
  }
  return 0;
}
