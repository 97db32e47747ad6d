// Gray-scale images of halftone regions: bit-planes, Gray-coded, MMR or arithmetic.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sokel-jbig2/bitmap.hpp"
#include "sokel-jbig2/error.hpp"

namespace tarnwick_jbig2::gray_scale {

// Describes the grid and its coding. The MMR decoder reads only bpp, width and height.
struct Parameters {
  const Bitmap* skip = nullptr;
  // Planes per value, from 1 to 32; other counts fail with InvalidDimension.
  std::uint32_t bpp = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t gb_template = 0;
  bool mmr = false;
};

// Returns width * height values row by row, so cell (x, y) is at y * width + x.
Result<std::vector<std::uint32_t>> decode_mmr(std::span<const std::uint8_t> data,
                                              const Parameters& p);
Result<std::vector<std::uint32_t>> decode_arithmetic(std::span<const std::uint8_t> data,
                                                     const Parameters& p);

}  // namespace tarnwick_jbig2::gray_scale
