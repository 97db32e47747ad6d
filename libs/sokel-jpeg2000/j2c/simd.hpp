// Vector kernels of the inverse transforms, chosen at run time (AVX2, SSE4, portable).
#pragma once

#include <cstddef>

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

// Inverse component transforms over n samples (n a multiple of 8).
void inverse_rct(float* y0, float* y1, float* y2, std::size_t n);
void inverse_ict(float* y0, float* y1, float* y2, std::size_t n);

}  // namespace tarnwick_jpeg2000::j2c::simd
