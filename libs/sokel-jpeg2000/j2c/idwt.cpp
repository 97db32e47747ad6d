#include "sokel-jpeg2000/j2c/idwt.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "sokel-jpeg2000/j2c/simd.hpp"

namespace tarnwick_jpeg2000::j2c {

namespace {

constexpr float kK = std::bit_cast<float>(0x3F9D7658u);
constexpr float kInvK = std::bit_cast<float>(0x3F5019C3u);
constexpr float kDelta = std::bit_cast<float>(0xBEE31355u);  // -delta
constexpr float kGamma = std::bit_cast<float>(0xBF620676u);  // -gamma
constexpr float kBeta = std::bit_cast<float>(0x3D5901AEu);   // -beta
constexpr float kAlpha = std::bit_cast<float>(0x3FCB0673u);  // -alpha

// Interleaves rows of the low band `lo` (nl samples) and high band `hi` (nh samples).
void zip_row(float* out, std::size_t w, const float* even_src, const float* odd_src, std::size_t ne,
             std::size_t no) {
  std::size_t i = 0;
  for (; i < no; ++i) {
    out[2 * i] = even_src[i];
    out[2 * i + 1] = odd_src[i];
  }
  if (ne > no) out[2 * i] = even_src[i];
  (void)w;
}

}  // namespace

void filter_1d(float* x, std::size_t n, std::uint32_t i0, std::uint8_t transform) {
  if (n == 0) return;
  if (n == 1) {
    if (i0 & 1) x[0] *= 0.5f;
    return;
  }
  // Position p is "even" when i0 + p is even; neighbours mirror at the ends.
  const std::size_t first_even = i0 & 1;
  const std::size_t first_odd = 1 - first_even;
  auto at = [&](std::ptrdiff_t p) -> float {
    if (p < 0)
      p = 1;
    else if (p >= static_cast<std::ptrdiff_t>(n))
      p = static_cast<std::ptrdiff_t>(n) - 2;
    return x[p];
  };
  auto step = [&](std::size_t start, auto&& f) {
    for (std::size_t p = start; p < n; p += 2)
      x[p] = f(x[p], at(std::ptrdiff_t(p) - 1), at(std::ptrdiff_t(p) + 1));
  };
  if (transform) {
    step(first_even,
         [](float v, float a, float b) { return v - std::floor((a + b) * 0.25f + 0.5f); });
    step(first_odd, [](float v, float a, float b) { return v + std::floor((a + b) * 0.5f); });
  } else {
    for (std::size_t p = first_even; p < n; p += 2) x[p] *= kK;
    for (std::size_t p = first_odd; p < n; p += 2) x[p] *= kInvK;
    auto lift = [](float k) {
      return [k](float v, float a, float b) {
        const float prod = (a + b) * k;
        return v + prod;
      };
    };
    step(first_even, lift(kDelta));
    step(first_odd, lift(kGamma));
    step(first_even, lift(kBeta));
    step(first_odd, lift(kAlpha));
  }
}

namespace {

// Vertical pass over a w x h plane, one lifting step at a time across all columns.
void vertical(float* plane, std::size_t w, std::size_t h, std::uint32_t y0,
              std::uint8_t transform) {
  if (h == 1) {
    if (y0 & 1) simd::scale(plane, w, 0.5f);
    return;
  }
  const std::size_t first_even = y0 & 1, first_odd = 1 - first_even;
  auto row = [&](std::ptrdiff_t r) -> float* {
    if (r < 0)
      r = 1;
    else if (r >= static_cast<std::ptrdiff_t>(h))
      r = static_cast<std::ptrdiff_t>(h) - 2;
    return plane + static_cast<std::size_t>(r) * w;
  };
  auto step = [&](std::size_t start, auto&& op) {
    for (std::size_t r = start; r < h; r += 2)
      op(row(std::ptrdiff_t(r)), row(std::ptrdiff_t(r) - 1), row(std::ptrdiff_t(r) + 1));
  };
  if (transform) {
    step(first_even,
         [&](float* x, const float* a, const float* b) { simd::lift_53_even(x, a, b, w); });
    step(first_odd,
         [&](float* x, const float* a, const float* b) { simd::lift_53_odd(x, a, b, w); });
  } else {
    for (std::size_t r = first_even; r < h; r += 2) simd::scale(row(std::ptrdiff_t(r)), w, kK);
    for (std::size_t r = first_odd; r < h; r += 2) simd::scale(row(std::ptrdiff_t(r)), w, kInvK);
    const float ks[4] = {kDelta, kGamma, kBeta, kAlpha};
    for (int s = 0; s < 4; ++s)
      step(s % 2 == 0 ? first_even : first_odd,
           [&](float* x, const float* a, const float* b) { simd::lift_97(x, a, b, w, ks[s]); });
  }
}

}  // namespace

namespace {

// One lifting step of a row held as its two halves: each d[j] is updated from its two
// neighbours in s, s[j + left] and s[j + left + 1] (left is -1 when d holds the row's first
// sample); a missing neighbour at either end is the other one, as the row mirrors there.
template <typename Vector, typename Scalar>
void lift_halves(float* d, std::size_t nd, const float* s, std::size_t ns, bool d_first, Vector vec,
                 Scalar one) {
  const std::ptrdiff_t left = d_first ? -1 : 0;
  auto edge = [&](std::size_t j) {
    std::ptrdiff_t l = std::ptrdiff_t(j) + left, r = l + 1;
    if (l < 0) l = r;
    if (r >= std::ptrdiff_t(ns)) r = l;
    d[j] = one(d[j], s[l], s[r]);
  };
  const std::size_t begin = d_first ? 1 : 0;
  const std::ptrdiff_t last = std::ptrdiff_t(ns) - 1 - (left + 1);  // last j with s[j+left+1]
  const std::size_t end =
      last < std::ptrdiff_t(begin) ? begin : std::min(nd, static_cast<std::size_t>(last) + 1);
  for (std::size_t j = 0; j < std::min(begin, nd); ++j) edge(j);
  if (end > begin) vec(d + begin, s + begin + left, s + begin + left + 1, end - begin);
  for (std::size_t j = std::max(end, begin); j < nd; ++j) edge(j);
}

// The row filter of filter_1d on a row stored as low samples [0, lw) then high ones, the
// steps vectorised over each half; the result is interleaved into `out`.
void horizontal(float* row, std::size_t w, std::size_t lw, std::uint32_t x0, std::uint8_t transform,
                float* out) {
  const bool x_odd = x0 & 1;
  const std::size_t hw = w - lw;
  float* lo = row;
  float* hi = row + lw;
  if (w == 1) {
    filter_1d(row, 1, x0, transform);
  } else if (transform) {
    lift_halves(
        lo, lw, hi, hw, !x_odd,
        [](float* x, const float* a, const float* b, std::size_t n) {
          simd::lift_53_even(x, a, b, n);
        },
        [](float v, float a, float b) { return v - std::floor((a + b) * 0.25f + 0.5f); });
    lift_halves(
        hi, hw, lo, lw, x_odd,
        [](float* x, const float* a, const float* b, std::size_t n) {
          simd::lift_53_odd(x, a, b, n);
        },
        [](float v, float a, float b) { return v + std::floor((a + b) * 0.5f); });
  } else {
    simd::scale(lo, lw, kK);
    simd::scale(hi, hw, kInvK);
    const float ks[4] = {kDelta, kGamma, kBeta, kAlpha};
    for (int k = 0; k < 4; ++k) {
      const float c = ks[k];
      auto vec = [c](float* x, const float* a, const float* b, std::size_t n) {
        simd::lift_97_unfused(x, a, b, n, c);
      };
      auto one = [c](float v, float a, float b) {
        const float prod = (a + b) * c;
        return v + prod;
      };
      if (k % 2 == 0)
        lift_halves(lo, lw, hi, hw, !x_odd, vec, one);
      else
        lift_halves(hi, hw, lo, lw, x_odd, vec, one);
    }
  }
  const std::size_t ne = x_odd ? hw : lw, no = x_odd ? lw : hw;
  zip_row(out, w, x_odd ? hi : lo, x_odd ? lo : hi, ne, no);
}

// Columns per strip of the vertical pass: a multiple of the vector width, so that every
// column falls in the same vector lane or scalar tail as in a whole-row pass.
constexpr std::size_t kStrip = 64;

// One level in place: the w x h region at `buf` holds the low band top left, HL right of it,
// LH below and HH diagonal.
void level_in_place(float* buf, std::size_t stride, const Rect& r, std::uint8_t transform,
                    FloatBuffer& scratch) {
  const std::size_t w = r.width(), h = r.height();
  if (w == 0 || h == 0) return;
  const std::size_t lw = (r.x1 + 1) / 2 - (r.x0 + 1) / 2;
  const std::size_t lh = (r.y1 + 1) / 2 - (r.y0 + 1) / 2;
  const bool y_odd = r.y0 & 1;
  const std::size_t strip = std::min(w, kStrip);
  if (scratch.size() < std::max(w, strip * h)) scratch.resize(std::max(w, strip * h));
  float* tmp = scratch.data();
  for (std::size_t y = 0; y < h; ++y) {
    float* row = buf + y * stride;
    horizontal(row, w, lw, r.x0, transform, tmp);
    std::memcpy(row, tmp, w * sizeof(float));
  }
  // Row n of the level is a low row when n and y0 have the same parity, else a high row
  // (the high rows are stored below the lh low ones).
  auto source_row = [&](std::size_t n) {
    return (n & 1) == std::size_t{y_odd} ? (n - y_odd) / 2 : lh + (n - (1 - y_odd)) / 2;
  };
  for (std::size_t c0 = 0; c0 < w; c0 += kStrip) {
    const std::size_t sw = std::min(kStrip, w - c0);
    for (std::size_t n = 0; n < h; ++n)
      std::memcpy(tmp + n * sw, buf + source_row(n) * stride + c0, sw * sizeof(float));
    vertical(tmp, sw, h, r.y0, transform);
    for (std::size_t n = 0; n < h; ++n)
      std::memcpy(buf + n * stride + c0, tmp + n * sw, sw * sizeof(float));
  }
}

}  // namespace

void idwt_apply(const DecompositionStorage& st, FloatBuffer& coefficients, FloatBuffer& scratch,
                std::size_t component, unsigned skipped, std::uint8_t transform) {
  const TileDecompositions& td = st.tile_decompositions[component];
  const unsigned nl = td.decompositions.size();
  if (skipped >= nl) return;  // the low band alone, already in place
  const std::size_t stride = st.sub_bands[td.low_low].coeff_stride;
  for (unsigned k = 0; k < nl - skipped; ++k)
    level_in_place(coefficients.data(), stride, st.decompositions[td.decompositions.start + k].rect,
                   transform, scratch);
}

}  // namespace tarnwick_jpeg2000::j2c
