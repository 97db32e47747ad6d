// The pixels of a shading paint.
#pragma once

#include <cstdint>

#include "pdf-interpret/encode.hpp"
#include "pdf-interpret/pattern.hpp"
#include "pdf-render/raster/image.hpp"

namespace pdf_render::renderer {

// Function-based shadings are evaluated on a lattice of this many pixels a
// step, from the image's first pixel.
inline constexpr std::uint32_t kShadingLatticeStep = 4;

// Writes every pixel of the w × h image at `px` (the rasteriser's
// premultiplied ARGB words, rows packed) with the shading `e`, its colours
// through `transfer` when that is set, transparent where it leaves the pixel
// out: pixel (i, j) samples the device point (x0 + (i + 0.5) fx,
// y0 + (j + 0.5) fy).
void fill_shading(const pdf_interpret::encode::EncodedShadingPattern& e,
                  const pdf_interpret::interpret::state::ActiveTransferFunction* transfer,
                  double x0, double y0, std::uint32_t fx, std::uint32_t fy, std::uint32_t w,
                  std::uint32_t h, std::uint32_t* px);

// fill_shading with one image pixel a device pixel (fx = fy = 1), the
// finished rows handed to `rows` a few at a time, top to bottom, instead of
// written to a whole image.
void fill_shading_rows(const pdf_interpret::encode::EncodedShadingPattern& e,
                       const pdf_interpret::interpret::state::ActiveTransferFunction* transfer,
                       double x0, double y0, std::uint32_t w, std::uint32_t h,
                       const raster::ImageRows& rows);

}  // namespace pdf_render::renderer
