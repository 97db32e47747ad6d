#include "pdf-interpret/encode.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "support/log.hpp"
#include "support/target_clones.hpp"

namespace pdf_interpret::encode {

namespace {

using support::Affine;
using support::Point;
using support::Rect;

std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

bool invertible(const Affine& m) {
  const double det = m.determinant();
  return m.is_finite() && det != 0 && std::isfinite(det);
}

#if defined(TW_AVX2_PATHS)

// A triangle's device-space form as the sampler weighs its pixels.
struct Weights {
  double p0x, p0y, x1, y1, x2, y2, det;
};

// The sampler's values of pixels x .. x_end - 1 of row fy (all inside the
// triangle), four at a time, into `out` (n a pixel, m of them from the
// colours, the rest 0): each lane does the scalar steps in their order, no
// product fused into a sum, so every value is the same to the bit. Returns
// the first pixel left for the scalar steps: x_end, or x when n is other
// than 1, 3 or 4.
__attribute__((target("avx2"))) std::int32_t sample_span_avx2(const Weights& t, double fy,
                                                              std::int32_t x, std::int32_t x_end,
                                                              const float* c0, const float* c1,
                                                              const float* c2, std::size_t m,
                                                              std::size_t n, float* out) {
  if (n != 1 && n != 3 && n != 4) return x;
  const __m256d p0x = _mm256_set1_pd(t.p0x), ry = _mm256_set1_pd(fy - t.p0y),
                x1 = _mm256_set1_pd(t.x1), y1 = _mm256_set1_pd(t.y1), x2 = _mm256_set1_pd(t.x2),
                y2 = _mm256_set1_pd(t.y2), det = _mm256_set1_pd(t.det), one = _mm256_set1_pd(1.0);
  const __m256d ry_x2 = _mm256_mul_pd(ry, x2), ry_x1 = _mm256_mul_pd(ry, x1);
  __m128 k0[4], k1[4], k2[4];
  for (std::size_t k = 0; k < 4; ++k) {
    const bool from = k < m;
    k0[k] = _mm_set1_ps(from ? c0[k] : 0.0f);
    k1[k] = _mm_set1_ps(from ? c1[k] : 0.0f);
    k2[k] = _mm_set1_ps(from ? c2[k] : 0.0f);
  }
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  // The values of pixels x to x + 3, one vector a component (n 1), else one
  // a pixel.
  auto group = [&](std::int32_t at, __m128(&v)[4]) __attribute__((target("avx2"))) {
    const __m256d rx =
        _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(at), lanes)), p0x);
    const __m256d beta = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(rx, y2), ry_x2), det);
    const __m256d gamma = _mm256_div_pd(_mm256_sub_pd(ry_x1, _mm256_mul_pd(rx, y1)), det);
    const __m128 a = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_sub_pd(one, beta), gamma)),
                 b = _mm256_cvtpd_ps(beta), g = _mm256_cvtpd_ps(gamma);
    for (std::size_t k = 0; k < 4; ++k)
      v[k] = k < m && k < n ? _mm_add_ps(_mm_add_ps(_mm_mul_ps(k0[k], a), _mm_mul_ps(k1[k], b)),
                                         _mm_mul_ps(k2[k], g))
                            : _mm_setzero_ps();
    if (n != 1) _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
  };
  __m128 v[4];
  for (; std::int64_t{x_end} - x >= 4; x += 4, out += 4 * n) {
    group(x, v);
    if (n == 1) {
      _mm_storeu_ps(out, v[0]);
      continue;
    }
    if (n == 4) {
      for (int q = 0; q < 4; ++q) _mm_storeu_ps(out + 4 * q, v[q]);
      continue;
    }
    // Three a pixel: each store's fourth lane is overwritten by the next,
    // and the last writes three.
    _mm_storeu_ps(out, v[0]);
    _mm_storeu_ps(out + 3, v[1]);
    _mm_storeu_ps(out + 6, v[2]);
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 9), v[3]);
    _mm_store_ss(out + 11, _mm_movehl_ps(v[3], v[3]));
  }
  // The last one to three pixels: a whole group worked out (lanes past the
  // end are finite and dropped), only theirs stored.
  if (x < x_end) {
    const auto rest = static_cast<std::size_t>(x_end - x);
    group(x, v);
    alignas(16) float lane[4][4];
    for (std::size_t q = 0; q < 4; ++q) _mm_store_ps(lane[q], v[q]);
    if (n == 1)
      std::memcpy(out, lane[0], rest * sizeof(float));
    else
      for (std::size_t q = 0; q < rest; ++q) std::memcpy(out + q * n, lane[q], n * sizeof(float));
    x = x_end;
  }
  return x;
}

#endif

// Rasterises triangles one by one into a dense buffer over the device area.
class Sampler {
 public:
  // Samples `band` (all of `area` when null); `area` sets the sample bound.
  Sampler(const Affine& transform, const DeviceArea& area, const DeviceArea* band = nullptr)
      : transform_(transform), area_(area), band_(band ? *band : area) {}

  void add(const shading::Triangle& t) {
    add(t.first.point, t.second.point, t.third.point, t.first.color, t.second.color, t.third.color);
  }

  // The triangle of points q0, q1, q2 (before the transform) and their colours.
  // Inlined into the patch sampler, so built for its instruction sets too.
  [[gnu::always_inline]] void add(const Point& q0, const Point& q1, const Point& q2,
                                  std::span<const float> c0, std::span<const float> c1,
                                  std::span<const float> c2) {
    if (!started_) start(std::min({c0.size(), c1.size(), c2.size()}));
    if (samples_.area().width() == 0 || samples_.area().height() == 0) return;
    const Point p0 = transform_.apply(q0), p1 = transform_.apply(q1), p2 = transform_.apply(q2);
    const DeviceArea& a = samples_.area();
    // Far from the origin the crossings below lose the precision their
    // margin allows for: such triangles test every pixel of their box.
    constexpr double kNear = 1e9;
    const bool near = std::abs(p0.x) < kNear && std::abs(p0.y) < kNear && std::abs(p1.x) < kNear &&
                      std::abs(p1.y) < kNear && std::abs(p2.x) < kNear && std::abs(p2.y) < kNear;
    const double top = std::min({p0.y, p1.y, p2.y}), left = std::min({p0.x, p1.x, p2.x});
    const double bottom = std::max({p0.y, p1.y, p2.y}), right_x = std::max({p0.x, p1.x, p2.x});
    // Near, a row above the top vertex or a column left of the leftmost one
    // crosses no edge, and the test below would fail there: start at the
    // first row and column inside. Most triangles of a finely tessellated
    // mesh then have no pixel to test at all. Near bounds need no saturation.
    std::int32_t y_begin, y_end, x_begin, x_end;
    if (near) {
      y_begin = std::max(a.y0, static_cast<std::int32_t>(std::ceil(top)));
      y_end = std::min(a.y1, static_cast<std::int32_t>(std::ceil(bottom)));
      x_begin = std::max(a.x0, static_cast<std::int32_t>(std::ceil(left)));
      x_end = std::min(a.x1, static_cast<std::int32_t>(std::ceil(right_x)));
    } else {
      y_begin = std::max(a.y0, saturate_i32(std::floor(top)));
      y_end = std::min(a.y1, saturate_i32(std::ceil(bottom)));
      x_begin = std::max(a.x0, saturate_i32(std::floor(left)));
      x_end = std::min(a.x1, saturate_i32(std::ceil(right_x)));
    }
    if (y_begin >= y_end || x_begin >= x_end) return;
    // The barycentric weights are affine in the pixel position; a triangle of
    // no area has none and covers no pixel with a colour of its own.
    const double x1 = p1.x - p0.x, y1 = p1.y - p0.y, x2 = p2.x - p0.x, y2 = p2.y - p0.y;
    const double det = x1 * y2 - x2 * y1;
    if (!(det != 0.0) || !std::isfinite(det)) return;
    const std::size_t n = samples_.components();
    const std::size_t m = std::min({n, c0.size(), c1.size(), c2.size()});
    // A box a few pixels wide is tested whole: the crossings' margin would
    // leave about as many pixels, at three divisions a row.
    constexpr std::int32_t kNarrowBox = 4;
    const bool narrow_rows = near && x_end - x_begin > kNarrowBox;
    // Each edge's steps across per row, for the crossings below: a product a
    // row rather than a division. Near points keep any rounding of it far
    // inside the crossings' pixel of margin.
    auto slope = [](const Point& a, const Point& b) {
      return a.y == b.y ? 0.0 : (b.x - a.x) / (b.y - a.y);
    };
    const double s01 = narrow_rows ? slope(p0, p1) : 0.0, s12 = narrow_rows ? slope(p1, p2) : 0.0,
                 s20 = narrow_rows ? slope(p2, p0) : 0.0;
    for (std::int32_t y = y_begin; y < y_end; ++y) {
      const double fy = y;
      std::int32_t x_from = x_begin, x_to = x_end;
      if (narrow_rows) {
        // Only the stretch between where the edges cross the row can pass the
        // test below, which still decides each pixel; a pixel of margin each
        // side covers the rounding of the crossings.
        double lo = INFINITY, hi = -INFINITY;
        auto cross = [&](const Point& a, const Point& b, double s) {
          if (fy < std::min(a.y, b.y) || fy > std::max(a.y, b.y)) return;
          const double x = a.y == b.y ? a.x : a.x + (fy - a.y) * s;
          lo = std::min({lo, x, a.y == b.y ? b.x : x});
          hi = std::max({hi, x, a.y == b.y ? b.x : x});
        };
        cross(p0, p1, s01);
        cross(p1, p2, s12);
        cross(p2, p0, s20);
        if (!(lo <= hi)) continue;
        x_from = std::max(x_begin, static_cast<std::int32_t>(std::floor(lo)) - 1);
        x_to = std::min(x_end, static_cast<std::int32_t>(std::ceil(hi)) + 2);
      }
      // 0: outside; 1: inside; 2: inside with no edge at zero.
      auto test = [&](std::int32_t x) {
        const double fx = x;
        const double e0 = (fy - p1.y) * (p2.x - p1.x) - (fx - p1.x) * (p2.y - p1.y);
        const double e1 = (fy - p0.y) * (p1.x - p0.x) - (fx - p0.x) * (p1.y - p0.y);
        const double e2 = (fy - p2.y) * (p0.x - p2.x) - (fx - p2.x) * (p0.y - p2.y);
        // Near points and pixels make finite values.
        if (!near && (std::isnan(e0) || std::isnan(e1) || std::isnan(e2))) return 0;
        const bool s0 = std::signbit(e0);
        if (std::signbit(e1) != s0 || std::signbit(e2) != s0) return 0;
        return e0 != 0 && e1 != 0 && e2 != 0 ? 2 : 1;
      };
      auto sample = [&](std::int32_t x) {
        const double fx = x;
        const double rx = fx - p0.x, ry = fy - p0.y;
        double beta, gamma;
#if defined(__SSE2__)
        // Both quotients in one division: each lane is rounded as alone.
        const __m128d q =
            _mm_div_pd(_mm_set_pd(ry * x1 - rx * y1, rx * y2 - ry * x2), _mm_set1_pd(det));
        beta = _mm_cvtsd_f64(q);
        gamma = _mm_cvtsd_f64(_mm_unpackhi_pd(q, q));
#else
        beta = (rx * y2 - ry * x2) / det;
        gamma = (ry * x1 - rx * y1) / det;
#endif
        const float a = static_cast<float>(1.0 - beta - gamma), b = static_cast<float>(beta),
                    g = static_cast<float>(gamma);
        // Inside the box, so inside the area.
        float* out = samples_.slot_inside(x, y);
#if defined(__SSE2__)
        if (m == 4 && n == 4) {
          const __m128 v =
              _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(c0.data()), _mm_set1_ps(a)),
                                    _mm_mul_ps(_mm_loadu_ps(c1.data()), _mm_set1_ps(b))),
                         _mm_mul_ps(_mm_loadu_ps(c2.data()), _mm_set1_ps(g)));
          _mm_storeu_ps(out, v);
          return;
        }
#endif
        std::size_t k = 0;
        for (; k < m; ++k) out[k] = (c0[k] * a + c1[k] * b) + c2[k] * g;
        for (; k < n; ++k) out[k] = 0.0f;
      };
      // Along a row each edge value is monotone in x, every rounding step
      // being so: between two pixels inside with no edge at zero, all are
      // inside. Near points keep the values finite. Each pixel's sample is
      // its own, so the order they are taken in does not matter.
      std::int32_t left = x_to;
      for (std::int32_t x = x_from; x < x_to; ++x) {
        const int r = test(x);
        if (r) sample(x);
        if (r == 2 && near) {
          left = x;
          break;
        }
      }
      if (left == x_to) continue;
      std::int32_t right = left;
      for (std::int32_t x = x_to - 1; x > left; --x) {
        const int r = test(x);
        if (r) sample(x);
        if (r == 2) {
          right = x;
          break;
        }
      }
      std::int32_t x = left + 1;
#if defined(TW_AVX2_PATHS)
      // Most pixels of a large triangle lie between: a stretch at a time.
      if (right - x >= 2 && support::has_avx2()) {
        if (float* out = samples_.span(x, right, y))
          x = sample_span_avx2({p0.x, p0.y, x1, y1, x2, y2, det}, fy, x, right, c0.data(),
                               c1.data(), c2.data(), m, n, out);
      }
#endif
      for (; x < right; ++x) sample(x);
    }
  }

  // Whether add() surely passes over both triangles of a tessellation cell
  // whose corners map to `d` (before the enlargement): neither can reach a
  // pixel position inside the samples. `slack` bounds how far rounding may
  // move a device coordinate on the way.
  [[gnu::always_inline]] bool passes_over(const std::array<Point, 4>& d, double slack) const {
    if (!started_) return false;
    double x0 = d[0].x, x1 = d[0].x, y0 = d[0].y, y1 = d[0].y;
    for (const Point& p : d) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    // A triangle enlarged about its centroid by 2.5 % stays inside its box
    // grown by 2.5 % of the box each way.
    const double gx = (x1 - x0) * 0.025 + slack, gy = (y1 - y0) * 0.025 + slack;
    x0 -= gx;
    x1 += gx;
    y0 -= gy;
    y1 += gy;
    // Where add() starts rows and columns at the first inside (not numbers fail).
    constexpr double kNear = 1e9 - 1;
    if (!(x0 > -kNear && x1 < kNear && y0 > -kNear && y1 < kNear)) return false;
    const DeviceArea& a = samples_.area();
    return std::max<double>(a.y0, std::ceil(y0)) >= std::min<double>(a.y1, std::ceil(y1)) ||
           std::max<double>(a.x0, std::ceil(x0)) >= std::min<double>(a.x1, std::ceil(x1));
  }

  // False only when the sampler has started and the device box [x0, x1] ×
  // [y0, y1] holds no pixel position of its samples: nothing inside it can
  // be sampled. Boxes that are not numbers may reach anything.
  bool may_reach(double x0, double y0, double x1, double y1) const {
    if (!started_) return true;
    const DeviceArea& a = samples_.area();
    return !(x1 + 1 < a.x0 || x0 - 1 > a.x1 || y1 + 1 < a.y0 || y0 - 1 > a.y1);
  }

  Samples finish() && {
    if (!started_) return Samples(DeviceArea{}, 0);
    return std::move(samples_);
  }

 private:
  // `n`: the components of the first triangle's colours.
  void start(std::size_t n) {
    started_ = true;
    const auto pixels =
        static_cast<std::uint64_t>(area_.width()) * static_cast<std::uint64_t>(area_.height());
    if (pixels * std::max<std::size_t>(n, 1) > kMaxSampleValues) {
      TW_WARN("pdf_interpret::encode", "shading device area of {} pixels is too large to sample",
              pixels);
      samples_ = Samples(DeviceArea{}, n);
      return;
    }
    samples_ = Samples(band_, n);
  }

  Affine transform_;
  DeviceArea area_, band_;
  bool started_ = false;
  Samples samples_;
};

Rgba eval_function(const ShadingFunction& f, const Components& input, const color::ColorSpace& cs,
                   bool& ok) {
  auto out = f.eval(input);
  ok = out.has_value();
  if (!out) return {};
  return to_rgba(cs, *out);
}

// The triangles of the cells of a patch's grid, cell after cell, to
// `sampler`. Built for AVX2 as well: most of a patch mesh's time is here, in
// small steps such as roundings, one instruction each there (the sums and
// products stay apart: no fused multiply-add, so the same values).
TW_TARGET_CLONES("avx2")
void sample_grid(Sampler& sampler, const shading::PatchGrid& g, const Affine& matrix) {
  // The grid's points in device space, to pass over cells that reach no
  // pixel position (most, in meshes of patches below a pixel) before their
  // triangles are made.
  std::array<std::array<Point, shading::kPatchGrid>, shading::kPatchGrid> device;
  const auto& m = matrix.m;
  const double spread = std::abs(m[0]) + std::abs(m[1]) + std::abs(m[2]) + std::abs(m[3]);
  double largest = 0;
  for (int i = 0; i < g.n; ++i)
    for (int j = 0; j < g.n; ++j) {
      const Point q = g.points[i][j];
      device[i][j] = matrix.apply(q);
      largest = std::max({largest, std::abs(q.x), std::abs(q.y)});
    }
  // Rounding moves a coordinate by some ulps of the terms making it: far
  // less than this (not a number when they are not finite).
  const double slack = ((largest * 1.1) * spread + std::abs(m[4]) + std::abs(m[5])) * 1e-12;
  for (int i = 0; i + 1 < g.n; ++i) {
    for (int j = 0; j + 1 < g.n; ++j) {
      if (sampler.passes_over(
              {device[i][j], device[i + 1][j], device[i][j + 1], device[i + 1][j + 1]}, slack))
        continue;
      const auto a =
          shading::enlarged_corners(g.points[i][j], g.points[i + 1][j], g.points[i][j + 1]);
      sampler.add(a[0], a[1], a[2], g.color(i, j), g.color(i + 1, j), g.color(i, j + 1));
      const auto b =
          shading::enlarged_corners(g.points[i + 1][j], g.points[i + 1][j + 1], g.points[i][j + 1]);
      sampler.add(b[0], b[1], b[2], g.color(i + 1, j), g.color(i + 1, j + 1), g.color(i, j + 1));
    }
  }
}

// The device box a patch's triangles may reach: its control points' box
// widened by parts of its extent. A Coons patch is two points of its
// boundary's hull less a third (one extent each side); tessellated cells are
// enlarged about their centroids by 2.5 % (of three extents for Coons).
template <typename Patch>
Rect patch_reach(const Patch& patch, const Affine& matrix) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point& q : patch.points) {
    const Point d = matrix.apply(q);
    x0 = std::min(x0, d.x);
    y0 = std::min(y0, d.y);
    x1 = std::max(x1, d.x);
    y1 = std::max(y1, d.y);
  }
  const double grow = std::is_same_v<Patch, shading::CoonsPatch> ? 1.1 : 0.1;
  const double gx = (x1 - x0) * grow, gy = (y1 - y0) * grow;
  return {x0 - gx, y0 - gy, x1 + gx, y1 + gy};
}

// Whether a patch's triangles may reach a pixel `sampler` keeps.
template <typename Patch>
bool patch_in_samples(const Patch& patch, const Affine& matrix, const Sampler& sampler) {
  const Rect r = patch_reach(patch, matrix);
  return sampler.may_reach(r.x0, r.y0, r.x1, r.y1);
}

// Whether a patch may reach device rows [y0, y1): a tensor patch lies in
// the hull of its points; a Coons patch is two points of the hull of its
// boundary less a third, so it may reach a hull's height beyond it.
template <typename Patch>
bool patch_reaches(const Patch& patch, const Affine& matrix, std::int32_t y0, std::int32_t y1) {
  double lo = INFINITY, hi = -INFINITY;
  for (const Point& q : patch.points) {
    const double y = matrix.apply(q).y;
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  if constexpr (std::is_same_v<Patch, shading::CoonsPatch>) {
    const double reach = hi - lo;
    lo -= reach;
    hi += reach;
  }
  // A pixel of margin each side; bounds that are not numbers reach everywhere.
  return !(hi + 1 < y0 || lo - 1 > y1);
}

// Tessellation points a side for a patch: one cell per few device pixels of
// its control net's extent, at most the full grid. Meshes of small patches,
// common in artwork, need far fewer than the full grid's 722 triangles each.
template <std::size_t N>
int patch_grid(const std::array<Point, N>& points, const Affine& matrix) {
  constexpr double kCellPixels = 3.0;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point& q : points) {
    const Point d = matrix.apply(q);
    x0 = std::min(x0, d.x);
    y0 = std::min(y0, d.y);
    x1 = std::max(x1, d.x);
    y1 = std::max(y1, d.y);
  }
  const double extent = std::max(x1 - x0, y1 - y0);
  if (!(extent < kCellPixels * shading::kPatchGrid)) return shading::kPatchGrid;
  return std::max(2, static_cast<int>(std::ceil(extent / kCellPixels)) + 1);
}

}  // namespace

Samples::Samples(DeviceArea area, std::size_t components) : area_(area), n_(components) {
  const auto pixels = static_cast<std::size_t>(area.width() * area.height());
  const std::size_t count = pixels * n_;
  if (count)
    values_ = std::unique_ptr<float[], SampleRelease>(SampleAllocator().allocate(count),
                                                      SampleRelease{count});
  covered_.assign(pixels, 0);
}

void Samples::set(std::int32_t x, std::int32_t y, const Components& value) {
  float* dst = slot(x, y);
  if (!dst) return;
  for (std::size_t k = 0; k < n_; ++k) dst[k] = k < value.size() ? value[k] : 0.0f;
}

std::size_t Samples::covered_count() const {
  return static_cast<std::size_t>(std::count(covered_.begin(), covered_.end(), 1));
}

Rgba to_rgba(const color::ColorSpace& color_space, std::span<const float> components) {
  return color_space.to_rgba(components, false, 1.0f);
}

namespace {

std::optional<float> radial_t(const EncodedRadialAxial& e, Point p) {
  const float px = static_cast<float>(p.x), py = static_cast<float>(p.y);
  const float dx = static_cast<float>(e.radial_params[0]),
              dy = static_cast<float>(e.radial_params[1]);
  const float r0 = static_cast<float>(e.radial_params[2]),
              r1 = static_cast<float>(e.radial_params[3]);
  const float dr = r1 - r0;
  const float a = dx * dx + dy * dy - dr * dr;
  const float b = -2.0f * (px * dx + py * dy + r0 * dr);
  const float c = px * px + py * py - r0 * r0;
  auto acceptable = [&](float t) {
    return (t >= 0 || e.extend[0]) && (t <= 1 || e.extend[1]) && r0 + t * dr >= 0;
  };
  const float disc = b * b - 4.0f * a * c;
  if (disc < 0) return std::nullopt;
  constexpr float kEpsilon = 1e-6f;
  if (std::abs(a) < kEpsilon) {
    if (std::abs(b) < kEpsilon) return std::nullopt;
    const float t = -c / b;
    if (acceptable(t)) return t;
    return std::nullopt;
  }
  const float root = std::sqrt(disc);
  const float t1 = (-b + root) / (2.0f * a);
  const float t2 = (-b - root) / (2.0f * a);
  const float larger = std::max(t1, t2), smaller = std::min(t1, t2);
  if (acceptable(larger)) return larger;
  if (acceptable(smaller)) return smaller;
  return std::nullopt;
}

}  // namespace

std::optional<float> EncodedRadialAxial::param(Point p) const {
  float t;
  if (radial) {
    auto r = radial_t(*this, p);
    if (!r) return std::nullopt;
    t = *r;
  } else {
    t = static_cast<float>(p.x);
  }
  if (t < 0) {
    if (!extend[0]) return std::nullopt;
    t = 0;
  } else if (t > 1) {
    if (!extend[1]) return std::nullopt;
    t = 1;
  }
  return t;
}

void to_rgba_many(const color::ColorSpace& color_space, std::span<const float> components,
                  std::size_t n, std::span<Rgba> out) {
  const std::size_t count = n ? std::min(out.size(), components.size() / n) : out.size();
  if (n == 0 || n != color_space.num_components()) {
    for (std::size_t i = 0; i < count; ++i)
      out[i] = to_rgba(color_space, components.subspan(i * n, n));
    return;
  }
  std::vector<std::uint8_t> rgb(count * 3);
  const float alpha = *to_rgb_bytes_many(color_space, components, n, rgb);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = {rgb[3 * i] / 255.0f, rgb[3 * i + 1] / 255.0f, rgb[3 * i + 2] / 255.0f, alpha};
}

std::optional<float> to_rgb_bytes_many(const color::ColorSpace& color_space,
                                       std::span<const float> components, std::size_t n,
                                       std::span<std::uint8_t> rgb) {
  if (n == 0 || n != color_space.num_components()) return std::nullopt;
  const std::size_t count = std::min(rgb.size() / 3, components.size() / n);
  // As in to_rgba: the alpha depends on the space alone.
  const auto& v = color_space.type().v;
  const auto* sep = std::get_if<color::Separation>(&v);
  const auto* dn = std::get_if<color::DeviceN>(&v);
  const float alpha = (sep && sep->is_none) || (dn && dn->all_none) ? 0.0f : 1.0f;
  if (!color_space.convert_f32(components.first(count * n), rgb.first(count * 3), false)) {
    std::fill(rgb.begin(), rgb.begin() + std::ptrdiff_t(count * 3), std::uint8_t{0});
    return 1.0f;
  }
  return alpha;
}

std::pair<EncodedRadialAxial, Affine> encode_axial_shading(const shading::RadialAxial& s) {
  const double x0 = s.coords[0], y0 = s.coords[1];
  EncodedRadialAxial e{false, {}, s.function, s.domain, s.extend};
  if (s.axial) {
    const double x1 = s.coords[2], y1 = s.coords[3];
    const double dx = x1 - x0, dy = y1 - y0, l = dx * dx + dy * dy;
    return {std::move(e), Affine{{dx / l, -dy / l, dy / l, dx / l, -(x0 * dx + y0 * dy) / l,
                                  (x0 * dy - y0 * dx) / l}}};
  }
  e.radial = true;
  e.radial_params = {static_cast<double>(s.coords[3]) - x0, static_cast<double>(s.coords[4]) - y0,
                     s.coords[2], s.coords[5]};
  return {std::move(e), Affine::translate(-x0, -y0)};
}

std::optional<DeviceArea> mesh_reach(const shading::Shading& s, const Affine& matrix) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto add = [&](Point q) {
    const Point d = matrix.apply(q);
    x0 = std::min(x0, d.x);
    y0 = std::min(y0, d.y);
    x1 = std::max(x1, d.x);
    y1 = std::max(y1, d.y);
  };
  bool mesh = true;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, shading::TriangleMesh>) {
          for (const auto& tri : t.triangles) {
            add(tri.first.point);
            add(tri.second.point);
            add(tri.third.point);
          }
        } else if constexpr (std::is_same_v<T, shading::CoonsPatchMesh> ||
                             std::is_same_v<T, shading::TensorProductPatchMesh>) {
          for (const auto& patch : t.patches) {
            const Rect r = patch_reach(patch, matrix);
            x0 = std::min(x0, r.x0);
            y0 = std::min(y0, r.y0);
            x1 = std::max(x1, r.x1);
            y1 = std::max(y1, r.y1);
          }
        } else {
          mesh = false;
        }
      },
      s.shading_type->v);
  if (!mesh || !(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)))
    return std::nullopt;
  // Samples sit at whole pixels: two of margin each side.
  return DeviceArea{saturate_i32(std::floor(x0) - 2), saturate_i32(std::floor(y0) - 2),
                    saturate_i32(std::ceil(x1) + 3), saturate_i32(std::ceil(y1) + 3)};
}

Samples sample_triangles(std::span<const shading::Triangle> triangles, const Affine& transform,
                         const DeviceArea& area) {
  Sampler sampler(transform, area);
  for (const auto& t : triangles) sampler.add(t);
  return std::move(sampler).finish();
}

EncodedShadingPattern encode_shading(const shading::Shading& s, const Affine& matrix, float opacity,
                                     const DeviceArea& area, const DeviceArea* band) {
  EncodedShadingPattern out{
      EncodedShadingType{EncodedEmpty{}}, s.color_space, Affine::identity(), {0, 0, 0, 0}, opacity};
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, shading::FunctionBased>) {
          const Affine composite = t.matrix.then(matrix);
          if (!invertible(composite)) return;
          out.shading_type.v = EncodedFunctionBased{
              t.function, support::Rect{t.domain[0], t.domain[2], t.domain[1], t.domain[3]}};
          out.transform = composite.inverse();
        } else if constexpr (std::is_same_v<T, shading::RadialAxial>) {
          if (!invertible(matrix)) return;
          auto [encoded, frame] = encode_axial_shading(t);
          out.shading_type.v = std::move(encoded);
          out.transform = matrix.inverse().then(frame);
        } else if constexpr (std::is_same_v<T, shading::TriangleMesh>) {
          Sampler sampler(matrix, area, band);
          for (const auto& tri : t.triangles) sampler.add(tri);
          out.shading_type.v = EncodedSampled{t.function, std::move(sampler).finish()};
        } else if constexpr (std::is_same_v<T, shading::CoonsPatchMesh> ||
                             std::is_same_v<T, shading::TensorProductPatchMesh>) {
          // Patch by patch: the triangles of one patch at a time, in list
          // order, straight from its grid (most cover no pixel: making each
          // a triangle with its own colours cost more than sampling it).
          Sampler sampler(matrix, area, band);
          shading::PatchGrid g;
          // One grid for all patches: neighbours tessellated differently
          // would leave hairline cracks along their shared edges.
          int grid = 2;
          for (const auto& patch : t.patches)
            grid = std::max(grid, patch_grid(patch.points, matrix));
          // The grid's points in device space, to pass over cells that reach
          // no pixel position (most, in meshes of patches below a pixel)
          // before their triangles are made.
          for (const auto& patch : t.patches) {
            if (band && !patch_reaches(patch, matrix, band->y0, band->y1)) continue;
            // Patches beside the samples (most, under a clip that shows a
            // part of the mesh) are not tessellated.
            if (!patch_in_samples(patch, matrix, sampler)) continue;
            patch.make_grid(g, grid);
            sample_grid(sampler, g, matrix);
          }
          out.shading_type.v = EncodedSampled{t.function, std::move(sampler).finish()};
        }
      },
      s.shading_type->v);
  if (s.background) out.background = to_rgba(s.color_space, *s.background);
  return out;
}

std::optional<Rgba> EncodedShadingType::eval(const Rgba& background,
                                             const color::ColorSpace& color_space, Point p) const {
  return std::visit(
      [&](const auto& t) -> std::optional<Rgba> {
        using T = std::decay_t<decltype(t)>;
        bool ok = true;
        if constexpr (std::is_same_v<T, EncodedFunctionBased>) {
          if (!(p.x >= t.domain.x0 && p.x < t.domain.x1 && p.y >= t.domain.y0 && p.y < t.domain.y1))
            return background;
          Rgba c = eval_function(t.function, {static_cast<float>(p.x), static_cast<float>(p.y)},
                                 color_space, ok);
          if (!ok) return std::nullopt;
          return c;
        } else if constexpr (std::is_same_v<T, EncodedRadialAxial>) {
          auto t_param = t.param(p);
          if (!t_param) return background;
          const float param = *t_param;
          const float s = (t.domain[1] - t.domain[0]) * param + t.domain[0];
          Rgba c = eval_function(t.function, {s}, color_space, ok);
          if (!ok) return std::nullopt;
          return c;
        } else if constexpr (std::is_same_v<T, EncodedSampled>) {
          auto stored = t.samples.get(saturate_i32(std::round(p.x)), saturate_i32(std::round(p.y)));
          if (!stored) return background;
          if (!t.function) return to_rgba(color_space, *stored);
          Rgba c = eval_function(*t.function, Components(*stored), color_space, ok);
          if (!ok) return std::nullopt;
          return c;
        } else {
          return Rgba{0, 0, 0, 0};
        }
      },
      v);
}

}  // namespace pdf_interpret::encode
