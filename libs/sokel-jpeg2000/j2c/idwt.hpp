// Inverse discrete wavelet transform of one tile-component (5-3 and 9-7 filters).
#pragma once

#include <vector>

#include "sokel-jpeg2000/j2c/build.hpp"

namespace tarnwick_jpeg2000::j2c {

struct IdwtOutput {
  FloatBuffer result;
  FloatBuffer scratch;  // one row, or one strip of columns
};

// Transforms the component in place in `coefficients` (the layout build() gives) up to
// `skipped` levels below full resolution; the top-left region of the buffer, with the
// buffer's row stride, is then the decoded tile-component.
void idwt_apply(const DecompositionStorage& st, FloatBuffer& coefficients, FloatBuffer& scratch,
                std::size_t component, unsigned skipped, std::uint8_t transform);

// One-dimensional filtering of x[0..n) whose first sample has coordinate i0 (exposed for tests).
void filter_1d(float* x, std::size_t n, std::uint32_t i0, std::uint8_t transform);

}  // namespace tarnwick_jpeg2000::j2c
