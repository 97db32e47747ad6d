#include "pdf-render/internal/shading_fill.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pdf-interpret/color/icc.hpp"
#include "pdf-render/internal/renderer.hpp"
#include "support/target_clones.hpp"

namespace pdf_render::renderer {

namespace {

std::uint8_t to_byte(float v) {
  const float q = v * 255.0f + 0.5f;
  if (!(q > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(q, 255.0f));
}

std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// saturate_i32(std::round(v)), without the library call: mesh pixels look
// their sample up once each.
std::int32_t round_i32(double v) {
  constexpr double kNear = 4294967296.0;
  if (!(std::abs(v) < kNear)) return saturate_i32(std::round(v));
  std::int64_t r = static_cast<std::int64_t>(v);
  const double f = v - static_cast<double>(r);  // exact: r is v truncated
  if (f >= 0.5) ++r;
  if (f <= -0.5) --r;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, INT32_MIN, INT32_MAX));
}

// A parameter value that stands for "the background shows here".
constexpr float kOutside = -2.0f;

// The first i in [from, to) with flags[i] set, else `to`. A mesh's covered
// flags lie in long stretches of zeros and ones: the zeros are passed over
// sixteen at a time.
std::uint32_t next_set(const std::uint8_t* flags, std::uint32_t from, std::uint32_t to) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; to - from >= 16; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + from));
    const auto zeros = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    if (zeros != 0xFFFF) return from + std::uint32_t(std::countr_one(zeros));
  }
#endif
  while (from < to && !flags[from]) ++from;
  return from;
}

#if defined(TW_AVX2_PATHS)
// Table words of mesh parameters, eight at a time while all eight fall in
// the table: each lane takes the scalar road's index, (v - lo) scale + 0.5 in
// float (no fused product), truncated. Returns how many it wrote.
__attribute__((target("avx2"))) std::uint32_t mesh_words_avx2(const float* v, std::uint32_t n,
                                                              float lo, float scale, float size,
                                                              const std::uint32_t* table,
                                                              std::uint32_t* out) {
  const __m256 vlo = _mm256_set1_ps(lo), vscale = _mm256_set1_ps(scale),
               half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(), end = _mm256_set1_ps(size);
  std::uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 x =
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(v + i), vlo), vscale), half);
    const __m256 in =
        _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), _mm256_cmp_ps(x, end, _CMP_LT_OQ));
    if (_mm256_movemask_ps(in) != 0xFF) break;
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + i),
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), _mm256_cvttps_epi32(x), 4));
  }
  return i;
}
#endif

// The least and greatest finite value of the lists added, four lanes at a
// time. Equal floats are the same bits but for zeros, where the order of the
// comparisons picks the sign: a caller given a zero bound takes it again in
// order.
struct FiniteRange {
#if defined(__SSE2__)
  __m128 lo = _mm_set1_ps(INFINITY), hi = _mm_set1_ps(-INFINITY);
  __m128i seen = _mm_setzero_si128();
#endif
  float lo1 = INFINITY, hi1 = -INFINITY;
  bool seen1 = false;

  void add(const float* v, std::size_t count) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f), max = _mm_set1_ps(FLT_MAX);
    for (; k + 4 <= count; k += 4) {
      const __m128 x = _mm_loadu_ps(v + k);
      // |x| <= max fails for infinities and not-a-number.
      const __m128 finite = _mm_cmple_ps(_mm_andnot_ps(sign, x), max);
      lo = _mm_min_ps(lo, _mm_or_ps(_mm_and_ps(finite, x), _mm_andnot_ps(finite, lo)));
      hi = _mm_max_ps(hi, _mm_or_ps(_mm_and_ps(finite, x), _mm_andnot_ps(finite, hi)));
      seen = _mm_or_si128(seen, _mm_castps_si128(finite));
    }
#endif
    for (; k < count; ++k) {
      if (!std::isfinite(v[k])) continue;
      lo1 = std::min(lo1, v[k]);
      hi1 = std::max(hi1, v[k]);
      seen1 = true;
    }
  }
  // The bounds, or nothing when no value was finite.
  std::optional<std::pair<float, float>> bounds() const {
    float l = lo1, h = hi1;
    bool any = seen1;
#if defined(__SSE2__)
    alignas(16) float ls[4], hs[4];
    _mm_store_ps(ls, lo);
    _mm_store_ps(hs, hi);
    for (std::size_t k = 0; k < 4; ++k) {
      l = std::min(l, ls[k]);
      h = std::max(h, hs[k]);
    }
    any = any || _mm_movemask_epi8(seen) != 0;
#endif
    if (!any) return std::nullopt;
    return std::pair{l, h};
  }
};

// The radial solve's constants, for the row kernels.
struct RadialSolve {
  float dx, dy, r0, dr, a, inv_2a;
  bool extend0, extend1;
};

// The row kernels below do in each lane the scalar solve's operations in its
// order (square roots are correctly rounded either way, and no product is
// fused into a sum), so t is the same to the bit. They write ts[i] for i in
// [0, n), n a whole number of groups: t in 0..1 after the Extend rules,
// kOutside, or not a number, from the terms px dx, px², py dy and py² (the
// y terms per pixel, or, when `row_terms` is false, one pair for the row).
// Then table_words writes pixels from ts, the table's or the background,
// while whole groups have one of them, and returns where it stopped.

#if defined(__SSE2__)
void radial_ts_sse2(const RadialSolve& k, const float* xdx, const float* xx, const float* ydy,
                    const float* yy, bool row_terms, float* ts, std::size_t n) {
  const __m128 r0dr = _mm_set1_ps(k.r0 * k.dr), r0r0 = _mm_set1_ps(k.r0 * k.r0),
               m2 = _mm_set1_ps(-2.0f), a4 = _mm_set1_ps(4.0f * k.a), inv = _mm_set1_ps(k.inv_2a),
               sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f),
               vr0 = _mm_set1_ps(k.r0), vdr = _mm_set1_ps(k.dr), outside = _mm_set1_ps(kOutside),
               below = _mm_set1_ps(k.extend0 ? 0.0f : kOutside),
               above = _mm_set1_ps(k.extend1 ? 1.0f : kOutside),
               free0 = k.extend0 ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : zero,
               free1 = k.extend1 ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : zero;
  auto select = [](__m128 m, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(m, yes), _mm_andnot_ps(m, no));
  };
  auto acceptable = [&](__m128 v) {
    return _mm_and_ps(
        _mm_and_ps(_mm_or_ps(_mm_cmpge_ps(v, zero), free0), _mm_or_ps(_mm_cmple_ps(v, one), free1)),
        _mm_cmpge_ps(_mm_add_ps(vr0, _mm_mul_ps(v, vdr)), zero));
  };
  auto extend = [&](__m128 v) {
    return select(_mm_cmplt_ps(v, zero), below, select(_mm_cmpgt_ps(v, one), above, v));
  };
  const __m128 ydy_row = _mm_set1_ps(*ydy), yy_row = _mm_set1_ps(*yy);
  for (std::size_t i = 0; i < n; i += 4) {
    const __m128 b = _mm_mul_ps(
        m2,
        _mm_add_ps(_mm_add_ps(_mm_loadu_ps(xdx + i), row_terms ? _mm_loadu_ps(ydy + i) : ydy_row),
                   r0dr));
    const __m128 c = _mm_sub_ps(
        _mm_add_ps(_mm_loadu_ps(xx + i), row_terms ? _mm_loadu_ps(yy + i) : yy_row), r0r0);
    const __m128 disc = _mm_sub_ps(_mm_mul_ps(b, b), _mm_mul_ps(a4, c));
    const __m128 root = _mm_sqrt_ps(disc), nb = _mm_xor_ps(b, sign);
    const __m128 t1 = _mm_mul_ps(_mm_add_ps(nb, root), inv),
                 t2 = _mm_mul_ps(_mm_sub_ps(nb, root), inv);
    // std::max(t1, t2) is t2 when t1 < t2, else t1; std::min(t1, t2) is t2
    // when t2 < t1, else t1: the instructions' own choice.
    const __m128 larger = _mm_max_ps(t2, t1), smaller = _mm_min_ps(t2, t1);
    const __m128 v = select(acceptable(larger), extend(larger),
                            select(acceptable(smaller), extend(smaller), outside));
    _mm_storeu_ps(ts + i, select(_mm_cmplt_ps(disc, zero), outside, v));
  }
}

std::uint32_t table_words_sse2(const float* ts, std::uint32_t n, float scale,
                               const std::uint32_t* words, std::uint32_t background,
                               std::uint32_t* out) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f),
               vscale = _mm_set1_ps(scale), outside = _mm_set1_ps(kOutside);
  alignas(16) std::int32_t k[4];
  std::uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_loadu_ps(ts + i);
    const int in = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(v, one)));
    if ((in | _mm_movemask_ps(_mm_cmpeq_ps(v, outside))) != 15) break;
    // The scalar index: v * scale + 0.5 in float, truncated.
    _mm_store_si128(reinterpret_cast<__m128i*>(k),
                    _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, vscale), half)));
    for (int q = 0; q < 4; ++q) out[i + q] = in >> q & 1 ? words[k[q]] : background;
  }
  return i;
}
#endif

// Eight lanes where the processor has them. No FMA: the products must round
// on their own.
#if defined(TW_AVX2_PATHS)
#define TW_AVX2 __attribute__((target("avx2")))

TW_AVX2 inline __m256 select8(__m256 m, __m256 yes, __m256 no) {
  return _mm256_blendv_ps(no, yes, m);
}

TW_AVX2 void radial_ts_avx2(const RadialSolve& k, const float* xdx, const float* xx,
                            const float* ydy, const float* yy, bool row_terms, float* ts,
                            std::size_t n) {
  const __m256 r0dr = _mm256_set1_ps(k.r0 * k.dr), r0r0 = _mm256_set1_ps(k.r0 * k.r0),
               m2 = _mm256_set1_ps(-2.0f), a4 = _mm256_set1_ps(4.0f * k.a),
               inv = _mm256_set1_ps(k.inv_2a), sign = _mm256_set1_ps(-0.0f),
               zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), vr0 = _mm256_set1_ps(k.r0),
               vdr = _mm256_set1_ps(k.dr), outside = _mm256_set1_ps(kOutside),
               below = _mm256_set1_ps(k.extend0 ? 0.0f : kOutside),
               above = _mm256_set1_ps(k.extend1 ? 1.0f : kOutside),
               free0 = k.extend0 ? _mm256_castsi256_ps(_mm256_set1_epi32(-1)) : zero,
               free1 = k.extend1 ? _mm256_castsi256_ps(_mm256_set1_epi32(-1)) : zero;
  const __m256 ydy_row = _mm256_set1_ps(*ydy), yy_row = _mm256_set1_ps(*yy);
  for (std::size_t i = 0; i < n; i += 8) {
    const __m256 b = _mm256_mul_ps(
        m2, _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(xdx + i),
                                        row_terms ? _mm256_loadu_ps(ydy + i) : ydy_row),
                          r0dr));
    const __m256 c = _mm256_sub_ps(
        _mm256_add_ps(_mm256_loadu_ps(xx + i), row_terms ? _mm256_loadu_ps(yy + i) : yy_row), r0r0);
    const __m256 disc = _mm256_sub_ps(_mm256_mul_ps(b, b), _mm256_mul_ps(a4, c));
    const __m256 root = _mm256_sqrt_ps(disc), nb = _mm256_xor_ps(b, sign);
    const __m256 t1 = _mm256_mul_ps(_mm256_add_ps(nb, root), inv),
                 t2 = _mm256_mul_ps(_mm256_sub_ps(nb, root), inv);
    const __m256 roots[2] = {_mm256_max_ps(t2, t1), _mm256_min_ps(t2, t1)};
    __m256 fit[2], extended[2];
    for (int r = 0; r < 2; ++r) {
      const __m256 v = roots[r];
      fit[r] =
          _mm256_and_ps(_mm256_and_ps(_mm256_or_ps(_mm256_cmp_ps(v, zero, _CMP_GE_OQ), free0),
                                      _mm256_or_ps(_mm256_cmp_ps(v, one, _CMP_LE_OQ), free1)),
                        _mm256_cmp_ps(_mm256_add_ps(vr0, _mm256_mul_ps(v, vdr)), zero, _CMP_GE_OQ));
      extended[r] = select8(_mm256_cmp_ps(v, zero, _CMP_LT_OQ), below,
                            select8(_mm256_cmp_ps(v, one, _CMP_GT_OQ), above, v));
    }
    const __m256 v = select8(fit[0], extended[0], select8(fit[1], extended[1], outside));
    _mm256_storeu_ps(ts + i, select8(_mm256_cmp_ps(disc, zero, _CMP_LT_OQ), outside, v));
  }
}

TW_AVX2 std::uint32_t table_words_avx2(const float* ts, std::uint32_t n, float scale,
                                       const std::uint32_t* words, std::uint32_t background,
                                       std::uint32_t* out) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f),
               vscale = _mm256_set1_ps(scale), outside = _mm256_set1_ps(kOutside);
  const __m256i back = _mm256_set1_epi32(static_cast<int>(background));
  std::uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_loadu_ps(ts + i);
    const __m256 in =
        _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GE_OQ), _mm256_cmp_ps(v, one, _CMP_LE_OQ));
    if (_mm256_movemask_ps(_mm256_or_ps(in, _mm256_cmp_ps(v, outside, _CMP_EQ_OQ))) != 0xFF) break;
    // Only the lanes in 0..1 read the table.
    const __m256i k = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, vscale), half));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_mask_i32gather_epi32(back, reinterpret_cast<const int*>(words), k,
                                                    _mm256_castps_si256(in), 4));
  }
  return i;
}

// Two columns' channel levels at `s`, as blend() rounds them.
// Words of `n` RGB byte triples under an alpha byte (`alpha_word`), eight
// at a time while a group's 16-byte loads stay within the n triples. Returns
// how many it wrote.
TW_AVX2 std::uint32_t rgb_words_avx2(const std::uint8_t* rgb, std::uint32_t n,
                                     std::uint32_t alpha_word, std::uint32_t* out) {
  // R G B to the word's memory order B G R A, A from alpha_word.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1,
                                         0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m256i alpha = _mm256_set1_epi32(std::int32_t(alpha_word));
  std::uint32_t i = 0;
  for (; i + 10 <= n; i += 8, rgb += 24) {
    const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(rgb + 12),
                                          reinterpret_cast<const __m128i*>(rgb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_or_si256(_mm256_shuffle_epi8(v, order), alpha));
  }
  return i;
}

TW_AVX2 inline __m256i smooth_levels8(const float* base, const float* step, __m256 s) {
  const __m256 v =
      _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(base), _mm256_mul_ps(_mm256_loadu_ps(step), s)),
                    _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(v);
}

// Smooth-cell pixels of a row, two to a vector, from the widened columns
// `base` and `step` (four floats a column, in the word's channel order): the
// lanes do blend()'s operations, in its order. Returns the pixels written, a
// whole number of groups of four.
TW_AVX2 std::uint32_t smooth_row_avx2(const float* base, const float* step, std::uint32_t n,
                                      float s, std::uint32_t* out) {
  const __m256 vs = _mm256_set1_ps(s);
  // Pixels 0 and 2 land in the low lane's words 0 and 1, 1 and 3 in the high
  // lane's 4 and 5.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
  std::uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::size_t at = std::size_t{i} * 4;
    const __m256i words = _mm256_packs_epi32(smooth_levels8(base + at, step + at, vs),
                                             smooth_levels8(base + at + 8, step + at + 8, vs));
    const __m256i bytes = _mm256_packus_epi16(words, words);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, order)));
  }
  return i;
}

#undef TW_AVX2
#endif

using pdf_interpret::encode::Rgba;
using Bytes = std::array<std::uint8_t, 4>;

// Fills the w × h image of a shading paint: pixel (i, j) samples the device
// point (x0 + (i + 0.5) fx, y0 + (j + 0.5) fy). Evaluating the shading's
// function and converting its colour per pixel is what makes shadings slow,
// so the common kinds take shortcuts that agree with it to a colour level:
// axial and radial shadings look t up in a table of finished pixels; function-
// based ones are evaluated on a lattice and interpolated where the lattice
// shows the colour smooth; mesh colours are converted a row at a time and
// mesh parameters through a table.
struct ShadingFill {
  const pdf_interpret::encode::EncodedShadingPattern& e;
  const pdf_interpret::interpret::state::ActiveTransferFunction* transfer;
  double x0, y0;
  std::uint32_t fx, fy, w, h;

  // Smaller images are evaluated pixel by pixel: a table would cost more.
  static constexpr std::size_t kMinTablePixels = 4096;
  static constexpr std::size_t kMaxTable = 4096;
  // Lattice step of function-based shadings. A cell is interpolated when its
  // corners differ by at most kSpread colour levels (a steeper change may be
  // an edge) and its centre lies within kSmooth levels of the interpolation.
  static constexpr std::uint32_t kStep = kShadingLatticeStep;
  static constexpr int kSpread = 16;
  static constexpr int kSmooth = 2;

  support::Point point(double i, double j) const {
    return e.transform.apply({x0 + (i + 0.5) * fx, y0 + (j + 0.5) * fy});
  }

  // Whether each two of four colours are within `levels` (at most 255) of
  // each other in every channel. Every lattice cell asks it.
  static bool corners_within(const Bytes& c00, const Bytes& c10, const Bytes& c01, const Bytes& c11,
                             int levels) {
#if defined(__SSE2__)
    std::int32_t c[4];
    std::memcpy(&c[0], c00.data(), 4);
    std::memcpy(&c[1], c10.data(), 4);
    std::memcpy(&c[2], c01.data(), 4);
    std::memcpy(&c[3], c11.data(), 4);
    const __m128i v = _mm_setr_epi32(c[0], c[1], c[2], c[3]);
    // The six pairs: (c00 c10) (c00 c01) (c00 c11) (c10 c01), then (c10 c11) (c01 c11).
    const __m128i a = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)),
                  b = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 2, 1)),
                  a2 = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 1, 2, 1)),
                  b2 = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
    auto apart = [](__m128i x, __m128i y) {
      return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    };
    const __m128i d = _mm_max_epu8(apart(a, b), apart(a2, b2));
    const __m128i beyond = _mm_subs_epu8(d, _mm_set1_epi8(static_cast<char>(levels)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(beyond, _mm_setzero_si128())) == 0xFFFF;
#else
    auto within = [levels](const Bytes& x, const Bytes& y) {
      for (std::size_t k = 0; k < 4; ++k)
        if (std::abs(int(x[k]) - int(y[k])) > levels) return false;
      return true;
    };
    return within(c00, c10) && within(c00, c01) && within(c00, c11) && within(c10, c01) &&
           within(c10, c11) && within(c01, c11);
#endif
  }

  // Opacity, transfer function, premultiplied bytes.
  Bytes finish(const std::optional<Rgba>& c) const {
    if (!c) return {0, 0, 0, 0};
    Rgba rgba = *c;
    rgba[3] *= e.opacity;
    if (transfer) rgba = transfer->apply(rgba);
    const float a = rgba[3];
    return {to_byte(rgba[0] * a), to_byte(rgba[1] * a), to_byte(rgba[2] * a), to_byte(a)};
  }

  // The rasteriser's word of premultiplied bytes.
  static void put(std::uint32_t* out, const Bytes& b) {
    *out = std::uint32_t{b[3]} << 24 | std::uint32_t{b[0]} << 16 | std::uint32_t{b[1]} << 8 | b[2];
  }

  // put() of each pair of `a` and `b` blended by `s` in float, the channel
  // rounding the function lattice uses: v = a + (b - a) s + 0.5, truncated.
  // Smooth cells are most of a function-based shading's pixels; a cell's
  // columns are widened once, in the word's channel order, for all its rows,
  // and neighbouring cells' rows are blended together: columns are held by
  // image column.
  struct Columns {
#if defined(__SSE2__)
    // Four channels of a column, packed as floats.
    struct Lanes {
      __m128 v;
    };
    std::vector<Lanes> base, step;
    void resize(std::size_t n) {
      base.resize(n);
      step.resize(n);
    }
#else
    std::vector<Bytes> a, b;
    void resize(std::size_t n) {
      a.resize(n);
      b.resize(n);
    }
#endif
#if defined(__SSE2__)
    // The corners of a cell, widened once in the word's channel order.
    struct Corners {
      __m128 top, top_step, bottom, bottom_step;
    };
    static __m128 widen(const Bytes& v) {
      // R G B A to the word's memory order B G R A.
      return _mm_setr_ps(float(v[2]), float(v[1]), float(v[0]), float(v[3]));
    }
    static Corners corners(const Bytes& c00, const Bytes& c10, const Bytes& c01, const Bytes& c11) {
      const __m128 t = widen(c00), b = widen(c01);
      return {t, _mm_sub_ps(widen(c10), t), b, _mm_sub_ps(widen(c11), b)};
    }
    // The channel rounding of blend(), kept as floats.
    static __m128 level(__m128 from, __m128 step, __m128 s) {
      const __m128 v = _mm_add_ps(_mm_add_ps(from, _mm_mul_ps(step, s)), _mm_set1_ps(0.5f));
      return _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    }
    // Column i: the top and bottom edges blended at `sx`, as lerp() would
    // give them, all four channels at once.
    void set(std::size_t i, const Corners& c, float sx) {
      const __m128 vs = _mm_set1_ps(sx);
      base[i].v = level(c.top, c.top_step, vs);
      step[i].v = _mm_sub_ps(level(c.bottom, c.bottom_step, vs), base[i].v);
    }
#else
    struct Corners {
      Bytes c00, c10, c01, c11;
    };
    static Corners corners(const Bytes& c00, const Bytes& c10, const Bytes& c01, const Bytes& c11) {
      return {c00, c10, c01, c11};
    }
    static Bytes lerp(const Bytes& from, const Bytes& to, float s) {
      Bytes r;
      for (std::size_t c = 0; c < 4; ++c) {
        const float va = from[c], vb = to[c];
        r[c] = std::uint8_t(va + (vb - va) * s + 0.5f);
      }
      return r;
    }
    void set(std::size_t i, const Corners& c, float sx) {
      a[i] = lerp(c.c00, c.c10, sx);
      b[i] = lerp(c.c01, c.c11, sx);
    }
#endif
    // Columns [first, first + n) of one row at `s`.
    void blend(std::uint32_t* out, std::size_t first, std::uint32_t n, float s) const {
#if defined(__SSE2__)
      const __m128 vs = _mm_set1_ps(s), half = _mm_set1_ps(0.5f);
      const __m128i zero = _mm_setzero_si128();
      auto level = [&](std::size_t c) {
        return _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(base[c].v, _mm_mul_ps(step[c].v, vs)), half));
      };
      std::uint32_t i = 0;
#if defined(TW_AVX2_PATHS)
      if (support::has_avx2())
        i = smooth_row_avx2(reinterpret_cast<const float*>(base.data() + first),
                            reinterpret_cast<const float*>(step.data() + first), n, s, out);
#endif
      // Four pixels packed together, one store.
      for (; i + 4 <= n; i += 4) {
        const std::size_t c = first + i;
        const __m128i lo = _mm_packs_epi32(level(c), level(c + 1)),
                      hi = _mm_packs_epi32(level(c + 2), level(c + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
      }
      for (; i < n; ++i) {
        const __m128i q = level(first + i);
        out[i] = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), zero)));
      }
#else
      for (std::uint32_t i = 0; i < n; ++i) {
        Bytes r;
        for (std::size_t c = 0; c < 4; ++c) {
          const float va = a[first + i][c], vb = b[first + i][c];
          r[c] = std::uint8_t(va + (vb - va) * s + 0.5f);
        }
        put(out + i, r);
      }
#endif
    }
  };

  // As paint(), each row handed to `rows` when it is finished: axial and
  // radial images a row at a time, function-based ones a lattice band at a
  // time, others whole.
  void paint_rows() const {
    const auto& v = e.shading_type.v;
    if (std::size_t{w} * h >= kMinTablePixels) {
      if (const auto* ra = std::get_if<pdf_interpret::encode::EncodedRadialAxial>(&v)) {
        band.resize(w);
        return radial_axial(*ra, band.data());
      }
      const auto* fb = std::get_if<pdf_interpret::encode::EncodedFunctionBased>(&v);
      if (fb && w > 1 && h > 1) return function_based(*fb, nullptr);
    }
    std::vector<std::uint32_t> whole(std::size_t{w} * h);
    paint(whole.data());
    (*rows)(0, h, whole.data());
  }

  void paint(std::uint32_t* px) const {
    const auto& v = e.shading_type.v;
    const std::size_t pixels = std::size_t{w} * h;
    if (pixels >= kMinTablePixels) {
      if (const auto* ra = std::get_if<pdf_interpret::encode::EncodedRadialAxial>(&v))
        return radial_axial(*ra, px);
      const auto* fb = std::get_if<pdf_interpret::encode::EncodedFunctionBased>(&v);
      if (fb && w > 1 && h > 1) return function_based(*fb, px);
    }
    if (const auto* sampled = std::get_if<pdf_interpret::encode::EncodedSampled>(&v))
      return mesh(*sampled, px);
    per_pixel(px);
  }

  void per_pixel(std::uint32_t* out) const {
    const Affine& t = e.transform;
    // Incremental stepping: one column vector per pixel, one row vector per row.
    const support::Point col{t.m[0] * fx, t.m[1] * fx}, row{t.m[2] * fy, t.m[3] * fy};
    support::Point row_start = point(0, 0);
    const auto* ra = std::get_if<pdf_interpret::encode::EncodedRadialAxial>(&e.shading_type.v);
    ParamMemo memo;
    std::optional<std::uint32_t> background;
    for (std::uint32_t j = 0; j < h; ++j) {
      support::Point p = row_start;
      for (std::uint32_t i = 0; i < w; ++i, ++out) {
        const support::Point at = p;
        p.x += col.x;
        p.y += col.y;
        if (!ra) {
          put(out, finish(e.shading_type.eval(e.background, e.color_space, at)));
          continue;
        }
        // The colour is a function of t alone, which a small axial or radial
        // fill repeats down its columns or along its rows: each t's pixel
        // is evaluated once.
        const std::optional<float> param = ra->param(at);
        if (!param) {
          if (!background) put(&background.emplace(), finish(e.background));
          *out = *background;
          continue;
        }
        const auto key = std::bit_cast<std::uint32_t>(*param);
        if (const auto word = memo.find(key)) {
          *out = *word;
          continue;
        }
        put(out, finish(e.shading_type.eval(e.background, e.color_space, at)));
        memo.keep(key, *out);
      }
      row_start.x += row.x;
      row_start.y += row.y;
    }
  }

  // Finished pixels by the bits of their t, in a table of direct-mapped
  // slots (a later t takes an earlier one's slot).
  struct ParamMemo {
    static constexpr std::size_t kSlots = 1024;
    std::vector<std::uint64_t> slots;  // t's bits << 32 | pixel
    std::vector<bool> used;

    static std::size_t slot(std::uint32_t key) {
      return (key * 0x9E3779B1u) >> (32 - std::countr_zero(kSlots));
    }
    std::optional<std::uint32_t> find(std::uint32_t key) const {
      if (slots.empty()) return std::nullopt;
      const std::size_t s = slot(key);
      if (!used[s] || std::uint32_t(slots[s] >> 32) != key) return std::nullopt;
      return std::uint32_t(slots[s]);
    }
    void keep(std::uint32_t key, std::uint32_t pixel) {
      if (slots.empty()) {
        slots.resize(kSlots);
        used.resize(kSlots);
      }
      const std::size_t s = slot(key);
      slots[s] = std::uint64_t{key} << 32 | pixel;
      used[s] = true;
    }
  };

  // Finished pixels of a function's outputs at `inputs` (one list of `n_in`
  // values each), the colours converted together.
  // The result is held until the next call.
  const std::vector<Bytes>& finished(const pdf_interpret::shading::ShadingFunction& f,
                                     std::span<const float> inputs, std::size_t n_in) const {
    const std::size_t count = inputs.size() / n_in;
    const std::size_t n_out = e.color_space.num_components();
    // Lattices call this a row at a time: the buffers are kept between calls.
    Scratch& sc = scratch_;
    std::vector<float>& outputs = sc.outputs;
    std::vector<std::uint8_t>& ok = sc.ok;
    std::vector<Bytes>& result = sc.result;
    std::vector<Rgba>& rgba = sc.rgba;
    outputs.assign(count * n_out, 0.0f);
    ok.assign(count, 1);
    result.assign(count, Bytes{});
    rgba.resize(count);
    // Sampled and calculator functions all at once (but for the points a
    // batch leaves, ok 2); others point by point.
    const bool batched = f.eval_many(inputs, n_in, outputs, n_out, ok);
    for (std::size_t k = 0; k < count; ++k) {
      if (batched && ok[k] != 2) continue;
      auto r = f.eval(pdf_interpret::shading::Components(inputs.subspan(k * n_in, n_in)));
      if (!r) {
        ok[k] = 0;
        continue;
      }
      if (r->size() != n_out) {
        rgba[k] = pdf_interpret::encode::to_rgba(e.color_space, *r);
        ok[k] = 2;
        continue;
      }
      ok[k] = 1;
      std::copy(r->begin(), r->end(), outputs.begin() + std::ptrdiff_t(k * n_out));
    }
    // Without a transfer function each finished channel depends on its own
    // byte alone: the converted bytes go through a table of finish().
    if (!transfer) {
      std::vector<std::uint8_t>& rgb = sc.rgb;
      rgb.assign(count * 3, 0);
      if (const auto alpha =
              pdf_interpret::encode::to_rgb_bytes_many(e.color_space, outputs, n_out, rgb)) {
        const ChannelTable& table = channel_table(*alpha);
        for (std::size_t k = 0; k < count; ++k) {
          if (ok[k] == 0) continue;  // stays transparent
          if (ok[k] == 2) {
            result[k] = finish(rgba[k]);
            continue;
          }
          const std::uint8_t* c = &rgb[k * 3];
          result[k] = {table.channel[c[0]], table.channel[c[1]], table.channel[c[2]],
                       table.alpha_byte};
        }
        return result;
      }
    }
    std::vector<Rgba>& converted = sc.converted;
    converted.resize(count);
    pdf_interpret::encode::to_rgba_many(e.color_space, outputs, n_out, converted);
    for (std::size_t k = 0; k < count; ++k) {
      if (ok[k] == 0) continue;  // stays transparent
      result[k] = finish(ok[k] == 2 ? rgba[k] : converted[k]);
    }
    return result;
  }

  // finish() of each byte of a colour channel at one alpha, filled when the
  // alpha changes: lattices and meshes convert their colours a row at a time.
  struct ChannelTable {
    std::optional<float> alpha;
    std::array<std::uint8_t, 256> channel{};
    std::uint8_t alpha_byte = 0;
    bool identity = false;  // channel[b] == b for every b
  };
  mutable ChannelTable channels_;
  struct Scratch {
    std::vector<float> outputs;
    std::vector<std::uint8_t> ok, rgb;
    std::vector<Bytes> result;
    std::vector<Rgba> rgba, converted;
  };
  mutable Scratch scratch_;
  // Set: finished rows go there (paint_rows), through `band`.
  const raster::ImageRows* rows;
  mutable std::vector<std::uint32_t> band;
  const ChannelTable& channel_table(float alpha) const {
    ChannelTable& t = channels_;
    if (t.alpha && std::bit_cast<std::uint32_t>(*t.alpha) == std::bit_cast<std::uint32_t>(alpha))
      return t;
    t.alpha = alpha;
    for (std::uint32_t b = 0; b < 256; ++b) {
      const float v = float(b) / 255.0f;
      const Bytes f = finish(Rgba{v, v, v, alpha});
      t.channel[b] = f[0];
      t.alpha_byte = f[3];
    }
    t.identity = true;
    for (std::uint32_t b = 0; b < 256; ++b) t.identity &= t.channel[b] == b;
    return t;
  }

  void radial_axial(const pdf_interpret::encode::EncodedRadialAxial& ra, std::uint32_t* out) const {
    // Entries enough for two per device pixel along t's direction of change.
    const Affine inv = e.transform.inverse();
    double extent = 1.0;  // axial: t is the frame's first coordinate
    if (ra.radial)
      extent = std::hypot(ra.radial_params[0], ra.radial_params[1]) +
               std::abs(ra.radial_params[3] - ra.radial_params[2]);
    const double device = extent * column_scale(inv);
    std::size_t n = kMaxTable;
    if (device * 2 + 2 < double(kMaxTable))
      n = std::max<std::size_t>(256, std::size_t(device * 2 + 2));
    std::vector<float> inputs(n);
    for (std::size_t k = 0; k < n; ++k) {
      const float t = float(k) / float(n - 1);
      inputs[k] = (ra.domain[1] - ra.domain[0]) * t + ra.domain[0];
    }
    const std::vector<Bytes> table = finished(ra.function, inputs, 1);
    // The finished words, looked up per pixel.
    std::vector<std::uint32_t> words(table.size());
    for (std::size_t k = 0; k < table.size(); ++k) put(&words[k], table[k]);
    std::uint32_t background;
    put(&background, finish(e.background));
    const float scale = float(n - 1);
    // Handed on a row at a time, every row is written at `out`.
    const std::size_t next_row = rows ? 0 : w;
    const Affine& t = e.transform;
    const support::Point col{t.m[0] * fx, t.m[1] * fx}, row{t.m[2] * fy, t.m[3] * fy};
    // A row's points in xs, ys, stepped pixel by pixel as always; ts takes
    // t in 0..1 after the Extend rules, kOutside where the background shows,
    // or not a number (evaluated as the shading says). Rows are padded to
    // whole groups of eight.
    const std::size_t padded = (std::size_t{w} + 7) & ~std::size_t{7};
    std::vector<double> xs(padded), ys(padded);
    std::vector<float> ts(padded);
#if defined(TW_AVX2_PATHS)
    const bool avx2 = support::has_avx2();
#endif
    // Pixel i's coordinate: `start` stepped i times by `step`. A zero step
    // leaves every point after the first at one value.
    auto walk = [&](std::vector<double>& v, double start, double step) {
      if (step == 0) {
        v[0] = start;
        std::fill(v.begin() + 1, v.begin() + w, start + step);
        return;
      }
      for (std::uint32_t i = 0; i < w; ++i, start += step) v[i] = start;
    };
    auto extend = [&](float v) {
      if (v < 0) return ra.extend[0] ? 0.0f : kOutside;
      if (v > 1) return ra.extend[1] ? 1.0f : kOutside;
      return v;
    };
    // The row's y at each pixel: walked into ys only when it moves along the
    // row; else the first pixel's and the rest's.
    double y_first = 0, y_rest = 0;
    bool y_walked = false;
    auto next_y = [&](double start) {
      y_walked = col.y != 0;
      if (y_walked) {
        walk(ys, start, col.y);
      } else {
        y_first = start;
        y_rest = start + col.y;
      }
    };
    auto y_at = [&](std::uint32_t i) { return y_walked ? ys[i] : i == 0 ? y_first : y_rest; };
    auto write_pixel = [&](std::uint32_t* o, std::uint32_t i) {
      const float v = ts[i];
      if (v >= 0 && v <= 1) {
        *o = words[std::size_t(v * scale + 0.5f)];
      } else if (v == kOutside) {
        *o = background;
      } else {
        put(o, finish(e.shading_type.eval(e.background, e.color_space, {xs[i], y_at(i)})));
      }
    };
    // Writes a row from ts; false when a pixel needed the shading itself.
    auto write_row = [&](std::uint32_t* o) {
      bool from_t = true;
      for (std::uint32_t i = 0; i < w;) {
        // Whole groups from the table, then a group pixel by pixel.
#if defined(TW_AVX2_PATHS)
        constexpr std::uint32_t kGroup = 8;
        i += (avx2 ? table_words_avx2 : table_words_sse2)(&ts[i], w - i, scale, words.data(),
                                                          background, o + i);
#elif defined(__SSE2__)
        constexpr std::uint32_t kGroup = 4;
        i += table_words_sse2(&ts[i], w - i, scale, words.data(), background, o + i);
#else
        constexpr std::uint32_t kGroup = 1;
#endif
        for (const std::uint32_t end = std::min(w, i + kGroup); i < end; ++i) {
          from_t = from_t && !std::isnan(ts[i]);
          write_pixel(o + i, i);
        }
      }
      return from_t;
    };
    // xs changes only with the row's first x: a row that starts where the
    // last one did reuses it (and, for axial shadings, its ts).
    std::optional<double> xs_start;
    auto next_xs = [&](double start) {
      if (xs_start &&
          std::bit_cast<std::uint64_t>(*xs_start) == std::bit_cast<std::uint64_t>(start))
        return false;
      xs_start = start;
      walk(xs, start, col.x);
      return true;
    };

    if (!ra.radial) {
      // t is the frame's first coordinate. Rows whose t repeats the last
      // row's, all from the table, repeat its pixels.
      support::Point row_start = point(0, 0);
      const std::uint32_t* last = nullptr;
      for (std::uint32_t j = 0; j < h; ++j, out += next_row) {
        if (next_xs(row_start.x)) {
          last = nullptr;
          for (std::uint32_t i = 0; i < w; ++i) ts[i] = extend(float(xs[i]));
        }
        next_y(row_start.y);
        if (last) {
          // Handed on a row at a time, the row is still there.
          if (last != out) std::memcpy(out, last, std::size_t{w} * sizeof *out);
        } else {
          last = write_row(out) ? out : nullptr;
        }
        if (rows) (*rows)(j, 1, out);
        row_start.x += row.x;
        row_start.y += row.y;
      }
      return;
    }

    // The radial solve of the encoded shading, inlined: it runs per pixel.
    const float dx = float(ra.radial_params[0]), dy = float(ra.radial_params[1]);
    const float r0 = float(ra.radial_params[2]), r1 = float(ra.radial_params[3]);
    const float dr = r1 - r0, a = dx * dx + dy * dy - dr * dr;
    const bool linear = std::abs(a) < 1e-6f;
    // A product in place of the division: t moves by an ulp at most, far
    // below one table step.
    const float inv_2a = 1.0f / (2.0f * a);
    const RadialSolve k{dx, dy, r0, dr, a, inv_2a, ra.extend[0], ra.extend[1]};
    auto acceptable = [&](float v) {
      return (v >= 0 || ra.extend[0]) && (v <= 1 || ra.extend[1]) && r0 + v * dr >= 0;
    };
    // t from the discriminant and the two roots.
    auto pick = [&](float disc, float larger, float smaller) {
      if (disc < 0) return kOutside;
      if (acceptable(larger)) return extend(larger);
      if (acceptable(smaller)) return extend(smaller);
      return kOutside;
    };
    // The solve at (px, py) from its terms px dx, px², py dy and py².
    auto solve = [&](float xdx, float xx, float ydy, float yy) {
      const float b = -2.0f * (xdx + ydy + r0 * dr);
      const float c = xx + yy - r0 * r0;
      const float disc = b * b - 4.0f * a * c;
      if (disc < 0) return kOutside;
      if (linear) {
        if (std::abs(b) < 1e-6f) return kOutside;
        const float v = -c / b;
        return acceptable(v) ? extend(v) : kOutside;
      }
      const float root = std::sqrt(disc);
      const float t1 = (-b + root) * inv_2a, t2 = (-b - root) * inv_2a;
      return pick(disc, std::max(t1, t2), std::min(t1, t2));
    };
    // The terms per column, kept while xs is, and per pixel of the row.
    std::vector<float> xdx(padded), xx(padded), ydy(padded), yy(padded);
    support::Point row_start = point(0, 0);
    for (std::uint32_t j = 0; j < h; ++j, out += next_row) {
      if (next_xs(row_start.x)) {
        for (std::uint32_t i = 0; i < w; ++i) {
          const float px = float(xs[i]);
          xdx[i] = px * dx;
          xx[i] = px * px;
        }
      }
      next_y(row_start.y);
      // One pair of y terms for the row when its points share one float y.
      const bool row_terms = y_walked || (w > 1 && std::bit_cast<std::uint32_t>(float(y_first)) !=
                                                       std::bit_cast<std::uint32_t>(float(y_rest)));
      for (std::uint32_t i = 0; i < (row_terms ? w : 1); ++i) {
        const float py = float(y_at(i));
        ydy[i] = py * dy;
        yy[i] = py * py;
      }
      std::uint32_t i = 0;
      if (!linear) {
#if defined(TW_AVX2_PATHS)
        (avx2 ? radial_ts_avx2 : radial_ts_sse2)(k, xdx.data(), xx.data(), ydy.data(), yy.data(),
                                                 row_terms, ts.data(), padded);
        i = w;
#elif defined(__SSE2__)
        radial_ts_sse2(k, xdx.data(), xx.data(), ydy.data(), yy.data(), row_terms, ts.data(),
                       padded);
        i = w;
#endif
      }
      for (; i < w; ++i)
        ts[i] = solve(xdx[i], xx[i], ydy[row_terms ? i : 0], yy[row_terms ? i : 0]);
      write_row(out);
      if (rows) (*rows)(j, 1, out);
      row_start.x += row.x;
      row_start.y += row.y;
    }
  }

  void function_based(const pdf_interpret::encode::EncodedFunctionBased& fb,
                      std::uint32_t* out) const {
    const support::Rect& d = fb.domain;
    auto inside = [&](support::Point p) {
      return p.x >= d.x0 && p.x < d.x1 && p.y >= d.y0 && p.y < d.y1;
    };
    const Bytes background = finish(e.background);
    // Lattice columns: every `step` pixels and the last one.
    auto columns = [&](std::uint32_t step) {
      std::vector<std::uint32_t> v;
      for (std::uint32_t i = 0; i < w; i += step) v.push_back(i);
      if (v.back() != w - 1) v.push_back(w - 1);
      return v;
    };
    const std::vector<std::uint32_t> xs = columns(kStep), wide_xs = columns(2 * kStep);
    // One lattice row: the finished pixels, whether each lies inside the
    // domain with a value, and whether it was evaluated.
    struct LatticeRow {
      std::vector<Bytes> px;
      std::vector<std::uint8_t> usable, done;
      std::size_t batch = 0;  // points converted together last
    };
    // A row with nothing evaluated yet.
    auto clear_row = [&](LatticeRow& r, std::size_t n) {
      r.px.assign(n, background);
      r.usable.assign(n, 0);
      r.done.assign(n, 0);
    };
    // Every wide column is a fine one, the same point on a wide row.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> wide_of_fine(xs.size(), kNone);
    for (std::size_t m = 0; m < wide_xs.size(); ++m)
      wide_of_fine[wide_xs[m] % kStep == 0 ? wide_xs[m] / kStep : xs.size() - 1] = m;
    // Whether a batch of n colours is converted through the profile's byte
    // transform (else the float one, a level apart at times).
    auto byte_road = [](std::size_t n) { return n >= pdf_interpret::color::kMinByteBatch; };
    // point()'s terms of a lattice column, m[0] x and m[1] x, the same
    // products on every row: a row's point adds the row's terms, in
    // point()'s order.
    auto column_terms = [&](const std::vector<std::uint32_t>& cols) {
      std::vector<support::Point> v(cols.size());
      for (std::size_t k = 0; k < cols.size(); ++k) {
        const double x = x0 + (double(cols[k]) + 0.5) * fx;
        v[k] = {e.transform.m[0] * x, e.transform.m[1] * x};
      }
      return v;
    };
    const std::vector<support::Point> xs_terms = column_terms(xs),
                                      wide_terms = column_terms(wide_xs);
    std::vector<float> inputs;
    std::vector<std::size_t> at;
    // Evaluates the columns of row j that `wanted` asks for (all when null)
    // and `r` lacks. On a wide row (`wide`, evaluated whole) the points of
    // wide columns take its colours where each colour then keeps the road
    // its conversion would have taken.
    auto evaluate = [&](LatticeRow& r, const std::vector<std::uint32_t>& cols, std::uint32_t j,
                        const std::vector<std::uint8_t>* wanted, const LatticeRow* wide) {
      if (r.px.size() != cols.size()) {
        r.px.assign(cols.size(), background);
        r.usable.assign(cols.size(), 0);
        r.done.assign(cols.size(), 0);
      }
      inputs.clear();
      at.clear();
      std::size_t own = 0;  // points not on a wide column
      const std::vector<support::Point>& terms = &cols == &xs ? xs_terms : wide_terms;
      const Affine& t = e.transform;
      const double y = y0 + (double(j) + 0.5) * fy, row_x = t.m[2] * y, row_y = t.m[3] * y;
      for (std::size_t k = 0; k < cols.size(); ++k) {
        if (r.done[k] || (wanted && !(*wanted)[k])) continue;
        r.done[k] = 1;
        const support::Point p{terms[k].x + row_x + t.m[4], terms[k].y + row_y + t.m[5]};
        if (!inside(p)) continue;
        inputs.push_back(static_cast<float>(p.x));
        inputs.push_back(static_cast<float>(p.y));
        at.push_back(k);
        own += wide && wide_of_fine[k] == kNone;
      }
      r.batch = at.size();
      if (wide && own < at.size() && byte_road(wide->batch) == byte_road(at.size()) &&
          (own == 0 || byte_road(own) == byte_road(at.size()))) {
        std::size_t o = 0;
        for (std::size_t q = 0; q < at.size(); ++q) {
          const std::size_t k = at[q], m = wide_of_fine[k];
          if (m != kNone) {
            r.px[k] = wide->px[m];
            r.usable[k] = 1;
            continue;
          }
          at[o] = k;
          inputs[2 * o] = inputs[2 * q];
          inputs[2 * o + 1] = inputs[2 * q + 1];
          ++o;
        }
        at.resize(o);
        inputs.resize(2 * o);
      }
      if (at.empty()) return;
      const std::vector<Bytes>& values = finished(fb.function, inputs, 2);
      for (std::size_t k = 0; k < at.size(); ++k) {
        r.px[at[k]] = values[k];
        r.usable[at[k]] = 1;
      }
    };
    auto within = [](const Bytes& a, const Bytes& b, int levels) {
      for (int c = 0; c < 4; ++c)
        if (std::abs(int(a[std::size_t(c)]) - int(b[std::size_t(c)])) > levels) return false;
      return true;
    };
    // Corners within the centre's own tolerance of each other: the centre
    // would be checked against a colour they already agree on.
    auto flat = [&](const Bytes& c00, const Bytes& c10, const Bytes& c01, const Bytes& c11) {
      return corners_within(c00, c10, c01, c11, kSmooth);
    };
    auto lerp = [](const Bytes& a, const Bytes& b, float s) {
      Bytes r;
      for (int c = 0; c < 4; ++c) {
        const float va = a[std::size_t(c)], vb = b[std::size_t(c)];
        r[std::size_t(c)] = std::uint8_t(va + (vb - va) * s + 0.5f);
      }
      return r;
    };
    // Row y of the image: of `out`, or of the band in `band` that holds it
    // when the rows go to `rows` a band at a time.
    std::uint32_t* band_rows = out;
    std::uint32_t band_first = 0;
    auto row = [&](std::uint32_t y) { return band_rows + std::size_t{y - band_first} * w; };
    // The pixels of the cell [xa, xb] × [ya, yb] blended from its corners;
    // its top row and left column belong to the cells above and to the
    // left, except on the image's first row and column.
    // The horizontal blends of a column hold for all its rows: set here,
    // blended by blend_runs, a run of neighbouring cells a row at a time.
    Columns smooth_cols;
    smooth_cols.resize(w);
    // float(k) / float(n) for the cell widths n up to two lattice steps:
    // looked up, not divided, for every column of every band.
    std::array<std::array<float, 2 * kStep + 1>, 2 * kStep + 1> fraction{};
    for (std::uint32_t n = 1; n <= 2 * kStep; ++n)
      for (std::uint32_t k = 0; k <= n; ++k) fraction[n][k] = float(k) / float(n);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // columns [first, end)
    auto fill_smooth = [&](std::uint32_t xa, std::uint32_t xb, const Bytes& c00, const Bytes& c10,
                           const Bytes& c01, const Bytes& c11) {
      const std::uint32_t x_first = xa == 0 ? xa : xa + 1;
      const Columns::Corners corners = Columns::corners(c00, c10, c01, c11);
      for (std::uint32_t x = x_first; x <= xb; ++x)
        smooth_cols.set(x, corners, fraction[xb - xa][x - xa]);
      if (!runs.empty() && runs.back().second == x_first)
        runs.back().second = xb + 1;
      else
        runs.emplace_back(x_first, xb + 1);
    };
    // The rows of the cells filled since the last call, all between rows ya
    // and yb.
    auto blend_runs = [&](std::uint32_t ya, std::uint32_t yb) {
      for (std::uint32_t y = ya == 0 ? 0 : ya + 1; y <= yb; ++y) {
        const float sy = float(y - ya) / float(yb - ya);
        std::uint32_t* line = row(y);
        for (const auto& [first, end] : runs)
          smooth_cols.blend(line + first, first, end - first, sy);
      }
      runs.clear();
    };
    std::vector<float> pending_inputs, centre_inputs;
    std::vector<std::uint32_t*> pending;
    std::vector<std::uint8_t> smooth;
    std::vector<Bytes> centre;
    std::vector<std::size_t> centre_at;
    // The band [ya, yb] on the fine lattice, from its rows.
    // Fine cells whose wide cell was not blended already.
    std::vector<std::uint8_t> fine_cell, fine_column;
    auto fine_band = [&](std::uint32_t ya, std::uint32_t yb, const LatticeRow& top,
                         const LatticeRow& bottom) {
      // A cell whose corners agree is interpolated when its centre agrees
      // too; the band's centres are evaluated together, their colours
      // converted in one call.
      const std::uint32_t cy = (ya + yb) / 2;
      const float cell_sy = float(cy - ya) / float(yb - ya);
      smooth.assign(xs.size(), 0);
      centre.assign(xs.size(), background);
      centre_inputs.clear();
      centre_at.clear();
      for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
        if (!fine_cell[k]) continue;
        const Bytes &c00 = top.px[k], &c10 = top.px[k + 1], &c01 = bottom.px[k],
                    &c11 = bottom.px[k + 1];
        if (!(top.usable[k] && top.usable[k + 1] && bottom.usable[k] && bottom.usable[k + 1] &&
              corners_within(c00, c10, c01, c11, kSpread)))
          continue;
        if (flat(c00, c10, c01, c11)) {
          smooth[k] = 2;
          continue;
        }
        smooth[k] = 1;
        const support::Point p = point((xs[k] + xs[k + 1]) / 2, cy);
        if (!inside(p)) continue;
        centre_inputs.push_back(static_cast<float>(p.x));
        centre_inputs.push_back(static_cast<float>(p.y));
        centre_at.push_back(k);
      }
      if (!centre_at.empty()) {
        const std::vector<Bytes>& values = finished(fb.function, centre_inputs, 2);
        for (std::size_t q = 0; q < centre_at.size(); ++q) centre[centre_at[q]] = values[q];
      }
      for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
        if (!fine_cell[k]) continue;
        const std::uint32_t xa = xs[k], xb = xs[k + 1];
        const Bytes &c00 = top.px[k], &c10 = top.px[k + 1], &c01 = bottom.px[k],
                    &c11 = bottom.px[k + 1];
        bool smooth_cell = smooth[k] != 0;
        if (smooth[k] == 1) {
          const std::uint32_t cx = (xa + xb) / 2;
          const float sx = float(cx - xa) / float(xb - xa);
          smooth_cell =
              within(centre[k], lerp(lerp(c00, c10, sx), lerp(c01, c11, sx), cell_sy), kSmooth);
        }
        if (smooth_cell) {
          fill_smooth(xa, xb, c00, c10, c01, c11);
          continue;
        }
        const std::uint32_t x_first = k == 0 ? xa : xa + 1;
        for (std::uint32_t y = ya == 0 ? 0 : ya + 1; y <= yb; ++y) {
          std::uint32_t* line = row(y);
          for (std::uint32_t x = x_first; x <= xb; ++x) {
            std::uint32_t* target = line + x;
            const support::Point p = point(x, y);
            if (!inside(p)) {
              put(target, background);
              continue;
            }
            // Evaluated with the rest of the band, the colours converted together.
            pending_inputs.push_back(static_cast<float>(p.x));
            pending_inputs.push_back(static_cast<float>(p.y));
            pending.push_back(target);
          }
        }
      }
      blend_runs(ya, yb);
      if (!pending.empty()) {
        const std::vector<Bytes>& values = finished(fb.function, pending_inputs, 2);
        for (std::size_t q = 0; q < pending.size(); ++q) put(pending[q], values[q]);
        pending.clear();
        pending_inputs.clear();
      }
    };
    // Bands of two lattice steps are first seen on a lattice twice as wide:
    // its flat cells are blended from it, a quarter of the evaluations; the
    // fine lattice decides the others cell by cell.
    LatticeRow wide_top, wide_bottom, fine_top, fine_bottom;
    bool fine_top_kept = false;  // fine_top holds row band_top
    clear_row(wide_top, wide_xs.size());
    evaluate(wide_top, wide_xs, 0, nullptr, nullptr);
    std::uint32_t band_top = 0;
    if (rows) band.resize(std::size_t{2 * kStep + 1} * w);
    while (band_top + 1 < h) {
      const std::uint32_t band_bottom = std::min(band_top + 2 * kStep, h - 1);
      // The band writes rows (band_top, band_bottom], and the first row too.
      if (rows) {
        band_rows = band.data();
        band_first = band_top == 0 ? 0 : band_top + 1;
      }
      clear_row(wide_bottom, wide_xs.size());
      evaluate(wide_bottom, wide_xs, band_bottom, nullptr, nullptr);
      fine_cell.assign(xs.size(), 0);
      fine_column.assign(xs.size(), 0);
      bool any_fine = false;
      for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
        // Fine cell k lies in wide cell k / 2.
        const std::size_t m = std::min(k / 2, wide_xs.size() - 2);
        if (wide_top.usable[m] && wide_top.usable[m + 1] && wide_bottom.usable[m] &&
            wide_bottom.usable[m + 1] &&
            flat(wide_top.px[m], wide_top.px[m + 1], wide_bottom.px[m], wide_bottom.px[m + 1]))
          continue;
        fine_cell[k] = fine_column[k] = fine_column[k + 1] = 1;
        any_fine = true;
      }
      for (std::size_t m = 0; m + 1 < wide_xs.size(); ++m) {
        if (fine_cell[std::min(2 * m, xs.size() - 2)]) continue;
        fill_smooth(wide_xs[m], wide_xs[m + 1], wide_top.px[m], wide_top.px[m + 1],
                    wide_bottom.px[m], wide_bottom.px[m + 1]);
      }
      blend_runs(band_top, band_bottom);
      if (!any_fine) {
        fine_top_kept = false;
      } else {
        if (!fine_top_kept) clear_row(fine_top, xs.size());
        fine_top_kept = true;
        evaluate(fine_top, xs, band_top, &fine_column, &wide_top);
        for (std::uint32_t ya = band_top; ya < band_bottom;) {
          const std::uint32_t yb = std::min(ya + kStep, band_bottom);
          clear_row(fine_bottom, xs.size());
          evaluate(fine_bottom, xs, yb, &fine_column, yb == band_bottom ? &wide_bottom : nullptr);
          fine_band(ya, yb, fine_top, fine_bottom);
          std::swap(fine_top, fine_bottom);
          ya = yb;
        }
      }
      if (rows) (*rows)(band_first, band_bottom + 1 - band_first, band_rows);
      std::swap(wide_top, wide_bottom);
      band_top = band_bottom;
    }
  }

  // Mesh samples sit at whole device pixels (the transform is the identity).
  void mesh(const pdf_interpret::encode::EncodedSampled& s, std::uint32_t* out) const {
    const Affine& t = e.transform;
    const std::size_t n = s.samples.components();
    const support::Point col{t.m[0] * fx, t.m[1] * fx}, row{t.m[2] * fy, t.m[3] * fy};
    // Columns step along x alone and rows along y alone, so a pixel's sample
    // is its column's stored x and its row's stored y: each rounded once.
    // The points are stepped as before, so they round to the same pixels.
    // Samples without components have no values to point at (an empty
    // area, where nothing was sampled, has none to look for).
    const pdf_interpret::encode::DeviceArea& area = s.samples.area();
    if (!(col.y == 0 && row.x == 0) || (n == 0 && area.width() * area.height() != 0))
      return per_pixel(out);
    // Per column, the sample's offset in a stored row, or -1 outside the area.
    std::vector<std::int64_t> column(w);
    std::vector<double> column_x(w);
    {
      support::Point p = point(0, 0);
      for (std::uint32_t i = 0; i < w; ++i, p.x += col.x) {
        column_x[i] = p.x;
        const std::int32_t x = round_i32(p.x);
        column[i] = x >= area.x0 && x < area.x1 ? std::int64_t{x} - area.x0 : -1;
      }
    }
    // The stored row of each paint row (its first sample's index), or -1.
    std::vector<std::int64_t> row_at(h);
    {
      support::Point p = point(0, 0);
      for (std::uint32_t j = 0; j < h; ++j, p.y += row.y) {
        const std::int32_t y = round_i32(p.y);
        row_at[j] = y >= area.y0 && y < area.y1 ? (std::int64_t{y} - area.y0) * area.width() : -1;
      }
    }
    // Usually the columns inside the area read consecutive stored columns
    // (one paint pixel a device pixel): a row is then read a covered stretch
    // at a time, straight from its stored row.
    std::uint32_t first = 0, last = 0;  // those columns: [first, last)
    bool consecutive = false;
    {
      std::uint32_t i = 0;
      while (i < w && column[i] < 0) ++i;
      first = i;
      while (i < w && column[i] == column[first] + (i - first)) ++i;
      last = i;
      while (i < w && column[i] < 0) ++i;
      consecutive = i == w;
    }
    const std::uint8_t* covered = s.samples.covered_data();
    const float* values = s.samples.values_data();
    // Calls f(i0, i1, v) for each stretch of columns [i0, i1) of row j that
    // has stored samples, in column order: v holds the first one's values,
    // the others' follow, n apart. Columns between them show the background.
    auto stretches = [&](std::uint32_t j, auto&& f) {
      if (consecutive) {
        if (first == last) return;
        const auto base = std::size_t(row_at[j] + column[first]);
        const std::uint8_t* cov = covered + base - first;
        const float* v = values + (base - first) * n;
        for (std::uint32_t i = next_set(cov, first, last); i < last; i = next_set(cov, i, last)) {
          const std::uint32_t i0 = i;
          const void* gap = std::memchr(cov + i, 0, last - i);
          i = gap ? std::uint32_t(static_cast<const std::uint8_t*>(gap) - cov) : last;
          f(i0, i, v + std::size_t{i0} * n);
        }
        return;
      }
      for (std::uint32_t i = 0; i < w; ++i) {
        const float* v = column[i] < 0 ? nullptr : s.samples.at(std::size_t(row_at[j] + column[i]));
        if (v) f(i, i + 1, v);
      }
    };
    const Bytes background = finish(e.background);
    // With a function: its values over the stored parameters' range, in a table.
    std::vector<std::uint32_t> table;
    float lo = 0, scale = 0;
    if (s.function && n == 1 && std::size_t{w} * h >= kMinTablePixels) {
      float hi = 0;
      bool any = false;
      FiniteRange range;
      for (std::uint32_t j = 0; j < h; ++j) {
        if (row_at[j] < 0) continue;
        stretches(
            j, [&](std::uint32_t i0, std::uint32_t i1, const float* v) { range.add(v, i1 - i0); });
      }
      if (const auto bounds = range.bounds()) {
        any = true;
        std::tie(lo, hi) = *bounds;
        // A zero bound's sign is the first zero's in column order.
        if (lo == 0 || hi == 0) {
          any = false;
          for (std::uint32_t j = 0; j < h; ++j) {
            if (row_at[j] < 0) continue;
            stretches(j, [&](std::uint32_t i0, std::uint32_t i1, const float* v) {
              for (const float* end = v + (i1 - i0); v != end; ++v) {
                if (!std::isfinite(*v)) continue;
                lo = any ? std::min(lo, *v) : *v;
                hi = any ? std::max(hi, *v) : *v;
                any = true;
              }
            });
          }
        }
      }
      if (any) {
        std::vector<float> inputs(kMaxTable);
        for (std::size_t k = 0; k < kMaxTable; ++k)
          inputs[k] = k + 1 == kMaxTable ? hi : lo + (hi - lo) * (float(k) / float(kMaxTable - 1));
        const std::vector<Bytes> finished_table = finished(*s.function, inputs, 1);
        table.resize(finished_table.size());
        for (std::size_t k = 0; k < table.size(); ++k) put(&table[k], finished_table[k]);
        scale = hi > lo ? float(kMaxTable - 1) / (hi - lo) : 0.0f;
      }
    }
    if (s.function && table.empty()) return per_pixel(out);
    // Without a function the stored colours of a row are converted together:
    // those of the columns of `runs`, in order, gathered into `components`
    // unless they are one stretch, read where they are stored.
    std::vector<float> components;
    const float* stretch = nullptr;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    std::vector<Rgba> rgba;
    std::vector<std::uint8_t> rgb;
    const std::uint32_t background_word = [&] {
      std::uint32_t word;
      put(&word, background);
      return word;
    }();
    support::Point row_start = point(0, 0);
    for (std::uint32_t j = 0; j < h; ++j, row_start.y += row.y, out += w) {
      if (row_at[j] < 0) {
        std::fill(out, out + w, background_word);
        continue;
      }
      components.clear();
      runs.clear();
      stretch = nullptr;
      std::uint32_t done = 0;  // columns before it are written or in `runs`
      stretches(j, [&](std::uint32_t i0, std::uint32_t i1, const float* v) {
        std::fill(out + done, out + i0, background_word);
        done = i1;
        if (table.empty()) {
          if (runs.empty()) {
            stretch = v;
          } else if (stretch) {
            // A second stretch: the first is gathered too.
            const auto& [f0, f1] = runs.front();
            components.assign(stretch, stretch + std::size_t(f1 - f0) * n);
            stretch = nullptr;
          }
          if (!stretch) components.insert(components.end(), v, v + std::size_t(i1 - i0) * n);
          if (!runs.empty() && runs.back().second == i0)
            runs.back().second = i1;
          else
            runs.emplace_back(i0, i1);
          return;
        }
        for (std::uint32_t i = i0; i < i1;) {
#if defined(TW_AVX2_PATHS)
          if (support::has_avx2())
            i += mesh_words_avx2(v + (i - i0), i1 - i, lo, scale, float(kMaxTable), table.data(),
                                 out + i);
#endif
          // What the vectors leave, up to a group of eight, one at a time.
          for (const std::uint32_t stop = std::min(i1, i + 8); i < stop; ++i) {
            const float x = (v[i - i0] - lo) * scale + 0.5f;
            // Not-a-number parameters take the per-pixel road.
            if (x >= 0 && x < float(kMaxTable)) {
              out[i] = table[std::size_t(x)];
            } else {
              put(out + i, finish(e.shading_type.eval(e.background, e.color_space,
                                                      {column_x[i], row_start.y})));
            }
          }
        }
      });
      std::fill(out + done, out + w, background_word);
      if (runs.empty()) continue;
      std::size_t count = 0;
      for (const auto& [i0, i1] : runs) count += i1 - i0;
      const std::span<const float> colours =
          stretch ? std::span<const float>(stretch, count * n) : std::span<const float>(components);
      // Without a transfer function each finished channel depends on its
      // own byte alone: the converted bytes go through a table of finish().
      if (!transfer) {
        rgb.resize(count * 3);
        if (const auto alpha =
                pdf_interpret::encode::to_rgb_bytes_many(e.color_space, colours, n, rgb)) {
          const ChannelTable& table = channel_table(*alpha);
          const auto& channel = table.channel;
          const std::uint32_t alpha_word = std::uint32_t{table.alpha_byte} << 24;
          const std::uint8_t* c = rgb.data();
          for (const auto& [i0, i1] : runs)
            for (std::uint32_t i = i0; i < i1; ++i, c += 3) {
#if defined(TW_AVX2_PATHS)
              if (table.identity && support::has_avx2()) {
                const std::uint32_t done = rgb_words_avx2(c, i1 - i, alpha_word, out + i);
                i += done;
                c += std::size_t{done} * 3;
                if (i == i1) break;
              }
#endif
              out[i] = alpha_word | std::uint32_t{channel[c[0]]} << 16 |
                       std::uint32_t{channel[c[1]]} << 8 | channel[c[2]];
            }
          continue;
        }
      }
      rgba.resize(count);
      pdf_interpret::encode::to_rgba_many(e.color_space, colours, n, rgba);
      const Rgba* c = rgba.data();
      for (const auto& [i0, i1] : runs)
        for (std::uint32_t i = i0; i < i1; ++i, ++c) put(out + i, finish(*c));
    }
  }
};

}  // namespace

void fill_shading(const pdf_interpret::encode::EncodedShadingPattern& e,
                  const pdf_interpret::interpret::state::ActiveTransferFunction* transfer,
                  double x0, double y0, std::uint32_t fx, std::uint32_t fy, std::uint32_t w,
                  std::uint32_t h, std::uint32_t* px) {
  const ShadingFill fill{e, transfer, x0, y0, fx, fy, w, h, {}, {}, nullptr, {}};
  fill.paint(px);
}

void fill_shading_rows(const pdf_interpret::encode::EncodedShadingPattern& e,
                       const pdf_interpret::interpret::state::ActiveTransferFunction* transfer,
                       double x0, double y0, std::uint32_t w, std::uint32_t h,
                       const raster::ImageRows& rows) {
  const ShadingFill fill{e, transfer, x0, y0, 1, 1, w, h, {}, {}, &rows, {}};
  fill.paint_rows();
}

}  // namespace pdf_render::renderer
