// Inverse discrete wavelet transform of one tile-component (5-3 and 9-7 filters).
#pragma once

#include <vector>

#include "sokel-jpeg2000/j2c/build.hpp"

namespace tarnwick_jpeg2000::j2c {

struct IdwtOutput {
  FloatBuffer result;
  Rect rect;
  FloatBuffer scratch;
};

// Applies the levels of the component down to `skipped` levels below full resolution.
void idwt_apply(const DecompositionStorage& st, IdwtOutput& out, std::size_t component,
                unsigned skipped, std::uint8_t transform);

// One level: interleaves `ll` with the level's high bands into `coefficients` and filters.
Rect filter_2d(const float* ll, FloatBuffer& coefficients, const Decomposition& d,
               std::uint8_t transform, const DecompositionStorage& st);

// One-dimensional filtering of x[0..n) whose first sample has coordinate i0 (exposed for tests).
void filter_1d(float* x, std::size_t n, std::uint32_t i0, std::uint8_t transform);

}  // namespace tarnwick_jpeg2000::j2c
