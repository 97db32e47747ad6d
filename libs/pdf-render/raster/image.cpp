#include "pdf-render/raster/image.hpp"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "pdf-render/raster/render_context.hpp"
#include "support/big_buffer.hpp"
#include "support/reciprocal.hpp"
#include "support/target_clones.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace pdf_render::raster {

namespace {

cairo_surface_t* as_surface(void* s) { return static_cast<cairo_surface_t*>(s); }

std::uint32_t* row_of(cairo_surface_t* s, std::uint32_t y) {
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) +
                                          std::size_t(y) * cairo_image_surface_get_stride(s));
}

// c × a / 255 rounded to nearest, exact for 8-bit inputs.
inline std::uint32_t mul255(std::uint32_t c, std::uint32_t a) {
  const std::uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

// The 256 premultiplied pixels a coverage byte can give in one colour.
std::array<std::uint32_t, 256> coverage_table(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::array<std::uint32_t, 256> table;
  for (std::uint32_t a = 0; a < 256; ++a)
    table[a] = a << 24 | mul255(r, a) << 16 | mul255(g, a) << 8 | mul255(b, a);
  return table;
}

pixman_image_t* wrap(cairo_surface_t* s, bool opaque) {
  return pixman_image_create_bits(opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8,
                                  cairo_image_surface_get_width(s),
                                  cairo_image_surface_get_height(s),
                                  reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s)),
                                  cairo_image_surface_get_stride(s));
}

// One resampling pass: `scale_x`, `scale_y` are source pixels per
// destination pixel; an axis at exactly 1 is copied.
void resample_pass(pixman_image_t* src, pixman_image_t* dst, double scale_x, double scale_y,
                   bool nearest) {
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(scale_x), pixman_double_to_fixed(scale_y));
  pixman_image_set_transform(src, &t);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  pixman_fixed_t* params = nullptr;
  if (nearest) {
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  } else {
    // Reducing widens the Lanczos window by the scale; enlarging
    // interpolates with it; an untouched axis takes one sample.
    auto kernels = [](double s, pixman_kernel_t& reconstruct, pixman_kernel_t& sample, double& size,
                      int& bits) {
      bits = 4;
      if (s > 1) {
        reconstruct = PIXMAN_KERNEL_IMPULSE, sample = PIXMAN_KERNEL_LANCZOS3, size = s;
      } else if (s < 1) {
        reconstruct = PIXMAN_KERNEL_LANCZOS3, sample = PIXMAN_KERNEL_IMPULSE, size = 1;
      } else {
        reconstruct = PIXMAN_KERNEL_BOX, sample = PIXMAN_KERNEL_IMPULSE, size = 1, bits = 0;
      }
    };
    pixman_kernel_t rx, sx, ry, sy;
    double zx, zy;
    int bx, by;
    kernels(scale_x, rx, sx, zx, bx);
    kernels(scale_y, ry, sy, zy, by);
    int n = 0;
    params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(zx), pixman_double_to_fixed(zy), rx, ry, sx, sy, bx, by);
    if (!params) return;
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  }
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0,
                           pixman_image_get_width(dst), pixman_image_get_height(dst));
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_transform(src, nullptr);
  std::free(params);
}

// Separable Lanczos-3 convolution in fixed point over interleaved 8-bit
// channels. Source rows are fetched one at a time and filtered across, and
// only the rows under the vertical window are kept: a large image is reduced
// without a full-size copy.
constexpr int kWeightBits = 14;

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  const double px = 3.141592653589793 * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// Per output sample: the first source index (may lie outside, padded) and
// `taps` weights summing to 1 << kWeightBits.
struct Kernel {
  std::uint32_t taps = 1;
  std::vector<std::int64_t> first;
  std::vector<std::int32_t> weight;
  // The same weights in 16 bits when every one fits (they do for Lanczos-3:
  // none exceeds 1 << kWeightBits), for the multiply-add of tap pairs.
  std::vector<std::int16_t> narrow;
};

// `scale`: source samples per output sample. The window is widened with
// zero weights to a multiple of `round` taps.
Kernel make_kernel(double scale, std::uint32_t src, std::uint32_t dst, std::uint32_t round = 1) {
  Kernel k;
  k.first.resize(dst);
  if (src == dst && scale == 1) {
    for (std::uint32_t i = 0; i < dst; ++i) k.first[i] = i;
    k.weight.assign(dst, 1 << kWeightBits);
    return k;
  }
  // Reducing widens the window by the scale; enlarging interpolates.
  const double stretch = std::max(scale, 1.0);
  const double support = 3 * stretch;
  const auto span = static_cast<std::uint32_t>(std::ceil(2 * support)) + 1;
  k.taps = (span + round - 1) / round * round;
  k.weight.resize(std::size_t{dst} * k.taps);
  std::vector<double> w(k.taps);
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double center = (i + 0.5) * scale - 0.5;
    const auto first = static_cast<std::int64_t>(std::floor(center - support)) + 1;
    double sum = 0;
    for (std::uint32_t t = 0; t < k.taps; ++t)
      sum += w[t] = t < span ? lanczos3((double(first + t) - center) / stretch) : 0.0;
    std::int32_t* out = &k.weight[std::size_t{i} * k.taps];
    std::int32_t total = 0;
    std::uint32_t peak = 0;
    for (std::uint32_t t = 0; t < k.taps; ++t) {
      out[t] = static_cast<std::int32_t>(std::lround(w[t] / sum * (1 << kWeightBits)));
      total += out[t];
      if (out[t] > out[peak]) peak = t;
    }
    out[peak] += (1 << kWeightBits) - total;  // rounding residue: the sum is exact
    k.first[i] = first;
  }
  if (std::all_of(k.weight.begin(), k.weight.end(), [](std::int32_t v) {
        return v >= std::numeric_limits<std::int16_t>::min() &&
               v <= std::numeric_limits<std::int16_t>::max();
      }))
    k.narrow.assign(k.weight.begin(), k.weight.end());
  return k;
}

// Images of one size shown at one scale (the glyphs of a Type 3 font, say)
// share their kernels: each thread keeps its last few small ones.
std::shared_ptr<const Kernel> kernel_for(double scale, std::uint32_t src, std::uint32_t dst,
                                         std::uint32_t round) {
  struct Slot {
    double scale = 0;
    std::uint32_t src = 0, dst = 0, round = 0;
    std::shared_ptr<const Kernel> kernel;
  };
  constexpr std::size_t kSlots = 8;
  // Larger kernels belong to large images, whose filtering costs far more.
  constexpr std::size_t kMaxKeptWeights = 16384;
  thread_local std::array<Slot, kSlots> slots;
  thread_local std::size_t next = 0;
  for (const Slot& s : slots)
    if (s.kernel && s.scale == scale && s.src == src && s.dst == dst && s.round == round)
      return s.kernel;
  auto k = std::make_shared<const Kernel>(make_kernel(scale, src, dst, round));
  if (k->weight.size() <= kMaxKeptWeights) slots[next++ % kSlots] = Slot{scale, src, dst, round, k};
  return k;
}

using Lanes = std::int32_t __attribute__((vector_size(16)));
using Bytes4 = std::uint8_t __attribute__((vector_size(4)));
using Lanes8 = std::int32_t __attribute__((vector_size(32)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));

inline std::uint8_t clamp_weighted(std::int32_t acc) {
  const std::int32_t v = (acc + (1 << (kWeightBits - 1))) >> kWeightBits;
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// The hot loops, also built for AVX2 and picked at run time.
#define TW_SIMD_CLONES TW_TARGET_CLONES("avx2")

// Four channels a pixel: each output pixel from `taps` source pixels.
TW_SIMD_CLONES void filter_across4(const std::uint8_t* row, const std::int64_t* first,
                                   const std::int32_t* weight, std::uint32_t taps, std::uint32_t tw,
                                   std::uint8_t* dst) {
  for (std::uint32_t x = 0; x < tw; ++x) {
    const std::uint8_t* in = row + first[x] * 4;
    const std::int32_t* wt = weight + std::size_t{x} * taps;
    Lanes acc{};
    for (std::uint32_t t = 0; t < taps; ++t, in += 4) {
      Bytes4 b;
      std::memcpy(&b, in, 4);
      acc += wt[t] * __builtin_convertvector(b, Lanes);
    }
    acc = (acc + (1 << (kWeightBits - 1))) >> kWeightBits;
    acc = acc < 0 ? 0 : acc;
    acc = acc > 255 ? 255 : acc;
    const Bytes4 out = __builtin_convertvector(acc, Bytes4);
    std::memcpy(dst + std::size_t{x} * 4, &out, 4);
  }
}

#if defined(__SSE2__)
// As filter_across4 with `taps` even and 16-bit weights: two taps a step,
// each channel's pair of samples multiplied and added in one instruction.
// Integer sums as above, so the result is the same to the bit.
TW_SIMD_CLONES void filter_across4_pairs(const std::uint8_t* row, const std::int64_t* first,
                                         const std::int16_t* weight, std::uint32_t taps,
                                         std::uint32_t tw, std::uint8_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi32(1 << (kWeightBits - 1));
  for (std::uint32_t x = 0; x < tw; ++x) {
    const std::uint8_t* in = row + first[x] * 4;
    const std::int16_t* wt = weight + std::size_t{x} * taps;
    __m128i acc = zero;
    for (std::uint32_t t = 0; t < taps; t += 2, in += 8) {
      // r0 g0 b0 a0 r1 g1 b1 a1 → r0 r1 g0 g1 b0 b1 a0 a1 in 16-bit lanes.
      __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), zero);
      px = _mm_unpacklo_epi16(px, _mm_srli_si128(px, 8));
      std::int32_t pair;
      std::memcpy(&pair, wt + t, sizeof pair);
      acc = _mm_add_epi32(acc, _mm_madd_epi16(px, _mm_set1_epi32(pair)));
    }
    acc = _mm_srai_epi32(_mm_add_epi32(acc, half), kWeightBits);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(acc, zero), zero);
    const std::int32_t out = _mm_cvtsi128_si32(bytes);
    std::memcpy(dst + std::size_t{x} * 4, &out, 4);
  }
}
#endif

#if defined(TW_AVX2_PATHS)
// filter_across4_pairs two output pixels at a time, one in each half of the
// register: the same integer sums in the same lanes, so the same bytes.
__attribute__((target("avx2"))) void filter_across4_pairs_avx2(const std::uint8_t* row,
                                                               const std::int64_t* first,
                                                               const std::int16_t* weight,
                                                               std::uint32_t taps, std::uint32_t tw,
                                                               std::uint8_t* dst) {
  const __m256i half = _mm256_set1_epi32(1 << (kWeightBits - 1));
  const __m256i zero = _mm256_setzero_si256();
  std::uint32_t x = 0;
  for (; x + 2 <= tw; x += 2) {
    const std::uint8_t* a = row + first[x] * 4;
    const std::uint8_t* b = row + first[x + 1] * 4;
    const std::int16_t* wa = weight + std::size_t{x} * taps;
    const std::int16_t* wb = wa + taps;
    __m256i acc = zero;
    for (std::uint32_t t = 0; t < taps; t += 2) {
      // Each half: r0 g0 b0 a0 r1 g1 b1 a1 → r0 r1 g0 g1 b0 b1 a0 a1 in 16-bit lanes.
      const __m128i two = _mm_unpacklo_epi64(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + std::size_t{t} * 4)),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + std::size_t{t} * 4)));
      __m256i px = _mm256_cvtepu8_epi16(two);
      px = _mm256_unpacklo_epi16(px, _mm256_srli_si256(px, 8));
      std::int32_t pa, pb;
      std::memcpy(&pa, wa + t, sizeof pa);
      std::memcpy(&pb, wb + t, sizeof pb);
      const __m256i k = _mm256_setr_epi32(pa, pa, pa, pa, pb, pb, pb, pb);
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(px, k));
    }
    acc = _mm256_srai_epi32(_mm256_add_epi32(acc, half), kWeightBits);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(acc, zero), zero);
    const std::int32_t oa = _mm256_extract_epi32(bytes, 0), ob = _mm256_extract_epi32(bytes, 4);
    std::memcpy(dst + std::size_t{x} * 4, &oa, 4);
    std::memcpy(dst + std::size_t{x} * 4 + 4, &ob, 4);
  }
  if (x < tw)
    filter_across4_pairs(row, first + x, weight + std::size_t{x} * taps, taps, tw - x,
                         dst + std::size_t{x} * 4);
}

#endif

// One channel, `taps` a multiple of 8.
TW_SIMD_CLONES void filter_across1(const std::uint8_t* row, const std::int64_t* first,
                                   const std::int32_t* weight, std::uint32_t taps, std::uint32_t tw,
                                   std::uint8_t* dst) {
  for (std::uint32_t x = 0; x < tw; ++x) {
    const std::uint8_t* in = row + first[x];
    const std::int32_t* wt = weight + std::size_t{x} * taps;
    Lanes8 acc{};
    for (std::uint32_t t = 0; t < taps; t += 8) {
      Bytes8 b;
      Lanes8 k;
      std::memcpy(&b, in + t, 8);
      std::memcpy(&k, wt + t, sizeof k);
      acc += k * __builtin_convertvector(b, Lanes8);
    }
    std::int32_t sum = 0;
    for (int c = 0; c < 8; ++c) sum += acc[c];
    dst[x] = clamp_weighted(sum);
  }
}

TW_SIMD_CLONES void filter_down(const std::uint8_t* in, std::int32_t k, std::size_t n,
                                std::int32_t* acc) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += k * in[i];
}

#if defined(__SSE2__)
// Two rows at once, weights that fit 16 bits: `acc` gains k0 × a + k1 × b.
TW_SIMD_CLONES void filter_down_pair(const std::uint8_t* a, const std::uint8_t* b, std::int32_t k0,
                                     std::int32_t k1, std::size_t n, std::int32_t* acc) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k = _mm_set1_epi32(static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(k1) << 16) | (static_cast<std::uint32_t>(k0) & 0xFFFF)));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i x =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)), zero);
    const __m128i y =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)), zero);
    auto* out = reinterpret_cast<__m128i*>(acc + i);
    _mm_storeu_si128(
        out, _mm_add_epi32(_mm_loadu_si128(out), _mm_madd_epi16(_mm_unpacklo_epi16(x, y), k)));
    _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1),
                                            _mm_madd_epi16(_mm_unpackhi_epi16(x, y), k)));
  }
  for (; i < n; ++i) acc[i] += k0 * a[i] + k1 * b[i];
}
#endif

// Straight RGB triples as opaque native words.
TW_SIMD_CLONES void pack_opaque_plain(const std::uint8_t* rgb, std::size_t n, std::uint32_t* out) {
  for (std::size_t x = 0; x < n; ++x, rgb += 3)
    out[x] = 0xFF000000u | std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
}

#if defined(TW_AVX2_PATHS)
// Eight pixels a step, four from each 16-byte load (of which 12 are theirs):
// a byte shuffle puts R G B in the word's order, the OR its opaque alpha.
__attribute__((target("avx2"))) void pack_opaque_avx2(const std::uint8_t* rgb, std::size_t n,
                                                      std::uint32_t* out) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1,
                                         0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
  std::size_t x = 0;
  // The second load reads 4 bytes past its pixels: stop while 10 pixels remain.
  for (; x + 10 <= n; x += 8, rgb += 24) {
    const __m256i v =
        _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 12)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_or_si256(_mm256_shuffle_epi8(v, order), opaque));
  }
  pack_opaque_plain(rgb, n - x, out + x);
}
#endif

void pack_opaque(const std::uint8_t* rgb, std::size_t n, std::uint32_t* out) {
#if defined(TW_AVX2_PATHS)
  if (support::has_avx2()) return pack_opaque_avx2(rgb, n, out);
#endif
  pack_opaque_plain(rgb, n, out);
}

// Straight RGB triples and their alpha as premultiplied native words.
TW_SIMD_CLONES void pack_premultiplied(const std::uint8_t* rgb, const std::uint8_t* alpha,
                                       std::size_t n, std::uint32_t* out) {
  for (std::size_t x = 0; x < n; ++x, rgb += 3) {
    const std::uint32_t a = alpha[x];
    out[x] = a << 24 | mul255(rgb[0], a) << 16 | mul255(rgb[1], a) << 8 | mul255(rgb[2], a);
  }
}

TW_SIMD_CLONES void add_down(const std::uint8_t* in, std::size_t n, std::uint32_t* sums) {
  for (std::size_t i = 0; i < n; ++i) sums[i] += in[i];
}

TW_SIMD_CLONES void finish_down(const std::int32_t* acc, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = clamp_weighted(acc[i]);
}

// Box pre-averaging stops at this many times the target size.
constexpr std::uint32_t kBoxHeadroom = 1;

// Resamples a w × h image of N interleaved channels to tw × th (each at
// least 1). fetch(y, row) writes source row y (w × N bytes), rows asked in
// order; store(y, row) takes output row y (tw × N bytes). A reduction by
// two or more first averages whole boxes of pixels, down to no less than
// the target size: the Lanczos window then spans at most 13 samples on an
// axis, whatever the scale. `ew` × `eh`: the source's size in samples when
// its last column or row is a partial block (0: w, h).
template <int N, class Fetch, class Store>
void convolve(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, Fetch&& fetch,
              Store&& store, double ew = 0, double eh = 0) {
  const std::uint32_t bx = std::max(1u, w / tw / kBoxHeadroom),
                      by = std::max(1u, h / th / kBoxHeadroom);
  const std::uint32_t bw = (w + bx - 1) / bx, bh = (h + by - 1) / by;
  // One channel is filtered across eight taps at a time.
  const auto kx_kept = kernel_for((ew > 0 ? ew : double(w)) / bx / tw, bw, tw, N == 1 ? 8 : 2);
  const auto ky_kept = kernel_for((eh > 0 ? eh : double(h)) / by / th, bh, th, 1);
  const Kernel& kx = *kx_kept;
  const Kernel& ky = *ky_kept;
  // A box row padded on both sides by the window, edges repeated.
  const std::size_t pad = kx.taps;
  std::vector<std::uint8_t> src((std::size_t{bw} + 2 * pad) * N);
  std::uint8_t* row = src.data() + pad * N;
  std::vector<std::uint8_t> line;
  // A box row's sums down each column (255 × by: fits unless by > 2^24).
  std::vector<std::uint32_t> columns;
  if (bx > 1 || by > 1) {
    line.resize(std::size_t{w} * N);
    columns.resize(std::size_t{w} * N);
  }
  const std::size_t out_row = std::size_t{tw} * N;
  std::vector<std::uint8_t> ring(std::size_t{ky.taps} * out_row);
  std::uint32_t produced = 0;  // box rows filtered across so far
  auto box_row = [&] {
    const std::uint32_t y0 = produced * by, y1 = std::min(h, y0 + by);
    if (line.empty()) {
      fetch(y0, row);
      return;
    }
    // Down the rows first (one long loop), then across each box.
    std::fill(columns.begin(), columns.end(), 0u);
    for (std::uint32_t y = y0; y < y1; ++y) {
      fetch(y, line.data());
      add_down(line.data(), line.size(), columns.data());
    }
    // Whole boxes share one count: divided through its reciprocal while it fits.
    const std::uint64_t whole = std::uint64_t{bx} * (y1 - y0);
    const bool by_reciprocal = support::byte_sums_fit(whole);
    const support::Reciprocal reciprocal(by_reciprocal ? whole : 2);
    for (std::uint32_t x = 0; x < bw; ++x) {
      const std::uint32_t x0 = x * bx, x1 = std::min(w, x0 + bx);
      const std::uint32_t n = (x1 - x0) * (y1 - y0);
      const bool fast = by_reciprocal && n == whole;
      std::uint64_t sum[N] = {};  // a box of up to 2^28 samples
      for (const std::uint32_t* c = &columns[std::size_t{x0} * N];
           c < &columns[0] + std::size_t{x1} * N; c += N)
        for (int k = 0; k < N; ++k) sum[k] += c[k];
      for (int k = 0; k < N; ++k)
        row[std::size_t{x} * N + std::size_t(k)] = static_cast<std::uint8_t>(
            fast ? reciprocal.divide(sum[k] + n / 2) : (sum[k] + n / 2) / n);
    }
  };
  auto produce = [&] {
    std::uint8_t* dst = ring.data() + std::size_t{produced % ky.taps} * out_row;
    box_row();
    ++produced;
    if (kx.taps == 1) {
      std::memcpy(dst, row, out_row);
      return;
    }
    for (std::size_t p = 0; p < pad; ++p) {
      std::memcpy(src.data() + p * N, row, N);
      std::memcpy(row + (std::size_t{bw} + p) * N, row + (std::size_t{bw} - 1) * N, N);
    }
    if constexpr (N == 4) {
#if defined(__SSE2__)
      if (kx.taps % 2 == 0 && !kx.narrow.empty()) {
#if defined(TW_AVX2_PATHS)
        if (support::has_avx2()) {
          filter_across4_pairs_avx2(row, kx.first.data(), kx.narrow.data(), kx.taps, tw, dst);
          return;
        }
#endif
        filter_across4_pairs(row, kx.first.data(), kx.narrow.data(), kx.taps, tw, dst);
        return;
      }
#endif
      filter_across4(row, kx.first.data(), kx.weight.data(), kx.taps, tw, dst);
    } else {
      static_assert(N == 1);
      filter_across1(row, kx.first.data(), kx.weight.data(), kx.taps, tw, dst);
    }
  };
  std::vector<std::int32_t> acc(out_row);
  std::vector<std::uint8_t> out(out_row);
  for (std::uint32_t y = 0; y < th; ++y) {
    const std::int64_t first = ky.first[y];
    const std::int64_t last = std::min<std::int64_t>(first + ky.taps - 1, bh - 1);
    while (std::int64_t{produced} <= last) produce();
    if (ky.taps == 1) {
      store(y, ring.data() + std::size_t(first % ky.taps) * out_row);
      continue;
    }
    std::fill(acc.begin(), acc.end(), 0);
    const std::int32_t* wt = &ky.weight[std::size_t{y} * ky.taps];
    const std::uint8_t* pending = nullptr;  // a row waiting for its pair
    std::int32_t pending_weight = 0;
    for (std::uint32_t t = 0; t < ky.taps; ++t) {
      if (wt[t] == 0) continue;
      const std::int64_t r = std::clamp<std::int64_t>(first + t, 0, bh - 1);
      const std::uint8_t* in = ring.data() + std::size_t(r % ky.taps) * out_row;
#if defined(__SSE2__)
      if (!ky.narrow.empty()) {
        if (!pending) {
          pending = in;
          pending_weight = wt[t];
        } else {
          filter_down_pair(pending, in, pending_weight, wt[t], out_row, acc.data());
          pending = nullptr;
        }
        continue;
      }
#endif
      filter_down(in, wt[t], out_row, acc.data());
    }
    if (pending) filter_down(pending, pending_weight, out_row, acc.data());
    finish_down(acc.data(), out_row, out.data());
    store(y, out.data());
  }
}

// The filter's negative lobes may leave a colour above its alpha.
void clamp_to_alpha(std::uint32_t* row, std::uint32_t n) {
  for (std::uint32_t x = 0; x < n; ++x) {
    const std::uint32_t p = row[x], a = p >> 24;
    const std::uint32_t r = std::min((p >> 16) & 0xFF, a), g = std::min((p >> 8) & 0xFF, a),
                        b = std::min(p & 0xFF, a);
    row[x] = a << 24 | r << 16 | g << 8 | b;
  }
}

// Fetches row `y` of a one-byte plane of `width` columns; rows past its data
// read as zero.
auto plane_rows(std::span<const std::uint8_t> plane, std::uint32_t width) {
  return [plane, width](std::uint32_t y, std::uint8_t* dst) {
    const std::size_t at = std::size_t{y} * width;
    const std::size_t have =
        at < plane.size() ? std::min<std::size_t>(width, plane.size() - at) : 0;
    if (have) std::memcpy(dst, plane.data() + at, have);
    std::fill(dst + have, dst + width, std::uint8_t{0});
  };
}

}  // namespace

DeviceImage::~DeviceImage() {
  if (surface_) cairo_surface_destroy(as_surface(surface_));
}

std::shared_ptr<DeviceImage> DeviceImage::blank(std::uint32_t width, std::uint32_t height,
                                                bool opaque) {
  if (width == 0 || height == 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide)
    return nullptr;
  // Every builder writes every pixel: the rasteriser need not clear them first.
  const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  const int stride = cairo_format_stride_for_width(format, int(width));
  if (stride <= 0) return nullptr;
  // Large images live in the library's own mappings, not the host's heap:
  // freed, they leave no resident holes there.
  struct Block {
    void* data;
    std::size_t bytes;
  };
  Block* block = nullptr;
  try {
    const std::size_t bytes = std::size_t(stride) * height;
    block = new Block{support::big_buffer::allocate(bytes), bytes};
  } catch (const std::bad_alloc&) {
    delete block;
    return nullptr;
  }
  auto release = [](void* p) {
    auto* b = static_cast<Block*>(p);
    support::big_buffer::deallocate(b->data, b->bytes);
    delete b;
  };
  cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(block->data),
                                                           format, int(width), int(height), stride);
  static cairo_user_data_key_t owned;
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &owned, block, release) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    release(block);
    return nullptr;
  }
  cairo_surface_flush(s);
  std::shared_ptr<DeviceImage> img(new DeviceImage());
  img->width_ = width;
  img->height_ = height;
  img->opaque_ = opaque;
  img->surface_ = s;
  return img;
}

std::shared_ptr<DeviceImage> DeviceImage::filled(std::uint32_t width, std::uint32_t height,
                                                 const std::function<void(std::uint32_t*)>& fill) {
  auto img = blank(width, height, false);
  if (!img) return nullptr;
  cairo_surface_t* s = as_surface(img->surface_);
  if (cairo_image_surface_get_stride(s) != int(width * 4)) return nullptr;
  fill(row_of(s, 0));
  cairo_surface_mark_dirty(s);
  return img;
}

std::shared_ptr<DeviceImage> DeviceImage::from_planes(std::span<const std::uint8_t> rgb,
                                                      std::span<const std::uint8_t> alpha,
                                                      std::uint32_t width, std::uint32_t height) {
  const std::size_t count = std::size_t{width} * height;
  const std::size_t have = std::min(rgb.size() / 3, alpha.empty() ? count : alpha.size());
  auto img = blank(width, height, alpha.empty() && have >= count);
  if (!img) return nullptr;
  cairo_surface_t* s = as_surface(img->surface_);
  const std::uint8_t* src = rgb.data();
  const std::uint8_t* a = alpha.data();
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint32_t* out = row_of(s, y);
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(width, have > i ? have - i : 0));
    if (alpha.empty()) {
      pack_opaque(src, n, out);
    } else {
      pack_premultiplied(src, a + i, n, out);
    }
    src += std::size_t{n} * 3;
    std::fill(out + n, out + width, 0u);
    i += width;
  }
  cairo_surface_mark_dirty(s);
  return img;
}

std::shared_ptr<DeviceImage> DeviceImage::from_coverage(std::span<const std::uint8_t> coverage,
                                                        std::uint32_t width, std::uint32_t height,
                                                        std::uint8_t r, std::uint8_t g,
                                                        std::uint8_t b) {
  auto img = blank(width, height, false);
  if (!img) return nullptr;
  cairo_surface_t* s = as_surface(img->surface_);
  const auto table = coverage_table(r, g, b);
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < height; ++y, i += width) {
    std::uint32_t* out = row_of(s, y);
    for (std::uint32_t x = 0; x < width; ++x)
      out[x] = i + x < coverage.size() ? table[coverage[i + x]] : 0u;
  }
  cairo_surface_mark_dirty(s);
  return img;
}

std::shared_ptr<DeviceImage> DeviceImage::reduced_rgb(std::span<const std::uint8_t> rgb,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t target_width,
                                                      std::uint32_t target_height, bool nearest,
                                                      double width_in_blocks,
                                                      double height_in_blocks) {
  if (width == 0 || height == 0) return nullptr;
  if (!nearest) {
    auto out = blank(target_width, target_height, true);
    if (!out) return nullptr;
    cairo_surface_t* s = as_surface(out->surface_);
    const std::size_t row = std::size_t{width} * 3;
    convolve<4>(
        width, height, target_width, target_height,
        [&](std::uint32_t y, std::uint8_t* dst) {
          auto* words = reinterpret_cast<std::uint32_t*>(dst);
          const std::size_t at = y * row;
          const std::size_t have = at < rgb.size() ? std::min(row, rgb.size() - at) / 3 : 0;
          const std::uint8_t* src = rgb.data() + at;
          pack_opaque(src, have, words);
          std::fill(words + have, words + width, 0xFF000000u);
        },
        [&](std::uint32_t y, const std::uint8_t* src) {
          std::memcpy(row_of(s, y), src, std::size_t{target_width} * 4);
        },
        width_in_blocks, height_in_blocks);
    cairo_surface_mark_dirty(s);
    return out;
  }
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    // The resampler's coordinates stop at 32767: a box average by a whole
    // factor brings the source within reach first.
    const std::uint32_t kx = (width + kMaxSurfaceSide - 1) / kMaxSurfaceSide;
    const std::uint32_t ky = (height + kMaxSurfaceSide - 1) / kMaxSurfaceSide;
    const std::uint32_t bw = std::max(width / kx, 1u), bh = std::max(height / ky, 1u);
    std::vector<std::uint8_t> boxed(std::size_t{bw} * bh * 3);
    std::vector<std::uint32_t> sum(std::size_t{bw} * 3);
    for (std::uint32_t by = 0; by < bh; ++by) {
      std::fill(sum.begin(), sum.end(), 0u);
      for (std::uint32_t y = by * ky; y < std::min(height, (by + 1) * ky); ++y)
        for (std::uint32_t x = 0; x < bw * kx && x < width; ++x) {
          const std::size_t at = (std::size_t{y} * width + x) * 3;
          if (at + 2 >= rgb.size()) break;
          for (int c = 0; c < 3; ++c)
            sum[std::size_t{x / kx} * 3 + std::size_t(c)] += rgb[at + std::size_t(c)];
        }
      const std::uint32_t n = kx * ky;
      for (std::size_t i = 0; i < sum.size(); ++i)
        boxed[std::size_t{by} * bw * 3 + i] = std::uint8_t((sum[i] + n / 2) / n);
    }
    return reduced_rgb(boxed, bw, bh, target_width, target_height, true);
  }
  const std::size_t row = std::size_t{width} * 3;
  // The rasteriser's 24-bit format needs rows on 4-byte boundaries.
  const std::size_t stride = (row + 3) & ~std::size_t{3};
  if (stride > std::size_t{1} << 30 || std::size_t{height} > (std::size_t{1} << 34) / stride)
    return nullptr;
  std::vector<std::uint32_t> padded;
  const std::uint8_t* base = rgb.data();
  if (stride != row || rgb.size() < row * height) {
    padded.assign(stride / 4 * height, 0);
    auto* dst = reinterpret_cast<std::uint8_t*>(padded.data());
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::size_t at = y * row;
      if (at >= rgb.size()) break;
      std::memcpy(dst + y * stride, rgb.data() + at, std::min(row, rgb.size() - at));
    }
    base = dst;
  }
  if (width > (1u << 30) / 4 || height > (1u << 30)) return nullptr;
  auto out = blank(target_width, target_height, true);
  if (!out) return nullptr;
  // Bytes R, G, B in memory read as one little-endian 24-bit value.
  pixman_image_t* src = pixman_image_create_bits(
      PIXMAN_b8g8r8, int(width), int(height),
      reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(base)), int(stride));
  pixman_image_t* dst = wrap(as_surface(out->surface_), true);
  const double sx = double(width) / target_width, sy = double(height) / target_height;
  resample_pass(src, dst, sx, sy, true);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  cairo_surface_mark_dirty(as_surface(out->surface_));
  return out;
}

std::shared_ptr<DeviceImage> DeviceImage::reduced_planes(std::span<const std::uint8_t> rgb,
                                                         std::span<const std::uint8_t> alpha,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t target_width,
                                                         std::uint32_t target_height) {
  if (width == 0 || height == 0) return nullptr;
  auto out = blank(target_width, target_height, false);
  if (!out) return nullptr;
  cairo_surface_t* s = as_surface(out->surface_);
  const std::size_t count = std::min(rgb.size() / 3, alpha.size());
  convolve<4>(
      width, height, target_width, target_height,
      [&](std::uint32_t y, std::uint8_t* dst) {
        auto* words = reinterpret_cast<std::uint32_t*>(dst);
        const std::size_t at = std::size_t{y} * width;
        const std::size_t have = at < count ? std::min<std::size_t>(width, count - at) : 0;
        const std::uint8_t* src = rgb.data() + at * 3;
        const std::uint8_t* a = alpha.data() + at;
        pack_premultiplied(src, a, have, words);
        std::fill(words + have, words + width, 0u);
      },
      [&](std::uint32_t y, const std::uint8_t* src) {
        std::uint32_t* dst = row_of(s, y);
        std::memcpy(dst, src, std::size_t{target_width} * 4);
        clamp_to_alpha(dst, target_width);
      });
  cairo_surface_mark_dirty(s);
  return out;
}

std::shared_ptr<DeviceImage> DeviceImage::reduced_coverage(
    std::span<const std::uint8_t> coverage, std::uint32_t width, std::uint32_t height,
    std::uint32_t target_width, std::uint32_t target_height, std::uint8_t r, std::uint8_t g,
    std::uint8_t b) {
  if (width == 0 || height == 0) return nullptr;
  auto out = blank(target_width, target_height, false);
  if (!out) return nullptr;
  cairo_surface_t* s = as_surface(out->surface_);
  // One colour times coverage is linear: resampling the coverage alone
  // gives the colour's resampling.
  const auto table = coverage_table(r, g, b);
  convolve<1>(width, height, target_width, target_height, plane_rows(coverage, width),
              [&](std::uint32_t y, const std::uint8_t* src) {
                std::uint32_t* dst = row_of(s, y);
                for (std::uint32_t x = 0; x < target_width; ++x) dst[x] = table[src[x]];
              });
  cairo_surface_mark_dirty(s);
  return out;
}

std::vector<std::uint8_t> resample_plane(std::span<const std::uint8_t> plane, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t target_width,
                                         std::uint32_t target_height) {
  std::vector<std::uint8_t> out;
  if (width == 0 || height == 0 || target_width == 0 || target_height == 0) return out;
  out.resize(std::size_t{target_width} * target_height);
  convolve<1>(width, height, target_width, target_height, plane_rows(plane, width),
              [&](std::uint32_t y, const std::uint8_t* src) {
                std::memcpy(out.data() + std::size_t{y} * target_width, src, target_width);
              });
  return out;
}

std::shared_ptr<DeviceImage> DeviceImage::resampled(std::uint32_t width, std::uint32_t height,
                                                    bool nearest) const {
  auto out = blank(width, height, opaque_);
  if (!out || !surface_) return nullptr;
  cairo_surface_t* from = as_surface(surface_);
  cairo_surface_flush(from);
  cairo_surface_t* s = as_surface(out->surface_);
  if (nearest) {
    pixman_image_t* src = wrap(from, opaque_);
    pixman_image_t* dst = wrap(s, opaque_);
    resample_pass(src, dst, double(width_) / width, double(height_) / height, true);
    pixman_image_unref(src);
    pixman_image_unref(dst);
  } else {
    convolve<4>(
        width_, height_, width, height,
        [&](std::uint32_t y, std::uint8_t* dst) {
          std::memcpy(dst, row_of(from, y), std::size_t{width_} * 4);
        },
        [&](std::uint32_t y, const std::uint8_t* src) {
          std::uint32_t* dst = row_of(s, y);
          std::memcpy(dst, src, std::size_t{width} * 4);
          if (!opaque_) clamp_to_alpha(dst, width);
        });
  }
  cairo_surface_mark_dirty(s);
  return out;
}

std::shared_ptr<DeviceImage> DeviceImage::with_border(std::uint32_t n) const {
  if (!surface_ || width_ > kMaxSurfaceSide - 2 * n || height_ > kMaxSurfaceSide - 2 * n)
    return nullptr;
  auto out = blank(width_ + 2 * n, height_ + 2 * n, false);
  if (!out) return nullptr;
  cairo_surface_t* from = as_surface(surface_);
  cairo_surface_flush(from);
  cairo_surface_t* s = as_surface(out->surface_);
  for (std::uint32_t y = 0; y < out->height_; ++y) std::fill_n(row_of(s, y), out->width_, 0u);
  for (std::uint32_t y = 0; y < height_; ++y) {
    const std::uint32_t* src = row_of(from, y);
    std::uint32_t* dst = row_of(s, y + n) + n;
    if (opaque_) {
      for (std::uint32_t x = 0; x < width_; ++x) dst[x] = src[x] | 0xFF000000u;
    } else {
      std::memcpy(dst, src, std::size_t{width_} * 4);
    }
  }
  cairo_surface_mark_dirty(s);
  return out;
}

Pixmap DeviceImage::to_pixmap() const {
  Pixmap p(width_, height_);
  if (!surface_) return p;
  cairo_surface_t* s = as_surface(surface_);
  cairo_surface_flush(s);
  std::uint8_t* dst = p.data_mut().data();
  for (std::uint32_t y = 0; y < height_; ++y) {
    const std::uint32_t* row = row_of(s, y);
    for (std::uint32_t x = 0; x < width_; ++x, dst += 4) {
      const std::uint32_t v = row[x];
      dst[0] = std::uint8_t(v >> 16);
      dst[1] = std::uint8_t(v >> 8);
      dst[2] = std::uint8_t(v);
      dst[3] = opaque_ ? 255 : std::uint8_t(v >> 24);
    }
  }
  return p;
}

}  // namespace pdf_render::raster
