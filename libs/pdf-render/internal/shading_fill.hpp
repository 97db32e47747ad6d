// The pixels of a shading paint.
#pragma once

#include <cstdint>

#include "pdf-interpret/encode.hpp"
#include "pdf-interpret/pattern.hpp"

namespace pdf_render::renderer {

// Fills the w × h premultiplied RGBA image at `px` (zeroed: what the shading
// leaves out stays transparent) with the shading `e`, its colours through
// `transfer` when that is set: pixel (i, j) samples the device point
// (x0 + (i + 0.5) fx, y0 + (j + 0.5) fy).
void fill_shading(const pdf_interpret::encode::EncodedShadingPattern& e,
                  const pdf_interpret::interpret::state::ActiveTransferFunction* transfer,
                  double x0, double y0, std::uint32_t fx, std::uint32_t fy, std::uint32_t w,
                  std::uint32_t h, std::uint8_t* px);

}  // namespace pdf_render::renderer
