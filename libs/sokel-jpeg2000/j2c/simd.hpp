// Vector kernels of the inverse transforms, chosen at run time (AVX2, SSE4, portable).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick_jpeg2000::j2c::simd {

// Forces the portable code (for tests comparing it with the dispatched one).
void force_portable(bool on);
bool portable_forced();

// Lifting updates of one row from its two neighbour rows, over n samples.
void lift_53_even(float* x, const float* a, const float* b,
                  std::size_t n);                                           // x -= floor((a+b+2)/4)
void lift_53_odd(float* x, const float* a, const float* b, std::size_t n);  // x += floor((a+b)/2)
void lift_97(float* x, const float* a, const float* b, std::size_t n, float k);  // x += (a+b)*k
void scale(float* x, std::size_t n, float k);
// x += (a+b)*k with the product rounded first (no fused multiply-add), as the row filter does.
void lift_97_unfused(float* x, const float* a, const float* b, std::size_t n, float k);

// Inverse component transforms over n samples (n a multiple of 8).
void inverse_rct(float* y0, float* y1, float* y2, std::size_t n);
void inverse_ict(float* y0, float* y1, float* y2, std::size_t n);

// YCbCr (offset by `half`) to RGB in place over n samples, clamped to 0..max with NaN as
// max; `invert` gives max - v instead.
void ycc_to_rgb(float* y, float* cb, float* cr, std::size_t n, float half, float max, bool invert);

// Coefficients of a w x h code-block from its decoded samples (magnitude bits 0-30, sign bit
// 31), laid out as the coding passes keep them: stripe by stripe of four rows, a column's four
// rows together (x, y at (y - y % 4) * w + 4 * x + y % 4). Non-zero magnitudes gain half a step
// of their last decoded bit-plane, that of their lowest set bit or `refined_to` if lower
// (`final_half` when it is plane 0), then take their sign and are scaled by `step`.
void dequantise(const std::uint32_t* samples, float* out, std::size_t out_stride, std::size_t w,
                std::size_t h, unsigned refined_to, float final_half, float step);

// 8-bit output of n samples of each plane, interleaved in plane order: each value (first
// scaled by 255 / divs[c] when `divs` is given) rounded half away from zero, clamped to
// 0..255, NaN as 0.
void to_bytes(std::span<const float* const> planes, const float* divs, std::size_t n,
              std::uint8_t* out);

}  // namespace tarnwick_jpeg2000::j2c::simd
