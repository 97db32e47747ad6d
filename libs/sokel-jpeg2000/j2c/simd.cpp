// Compiled once per vector target; the last pass (HWY_ONCE) holds the dispatch.
#undef HWY_TARGET_INCLUDE
// Runs the sample loops of the inverse wavelet, dequantisation, colour and byte-output steps.
// Highway includes this code again for every enabled target, so the kernels between
// HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE are built repeatedly in separate namespaces, while
// the scalar helpers sit behind a guard and the public functions are built once. A public function
// first looks at the shared portable flag, then runs a plain loop or dispatches to the kernel for
// the running CPU. The kernels give for_lanes a vector body and a scalar tail that must do the
// same arithmetic.
#define HWY_TARGET_INCLUDE "sokel-jpeg2000/j2c/simd.cpp"
#include "sokel-jpeg2000/j2c/simd.hpp"

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#ifndef TARNWICK_JPEG2000_SIMD_SCALAR
#define TARNWICK_JPEG2000_SIMD_SCALAR
namespace tarnwick_jpeg2000::j2c::simd {
// Round half away from zero and clamp to a byte; NaN gives 0.
inline std::uint8_t to_byte_scalar(float v) {
  // NaN is the one value unequal to itself. It has to leave here, because std::clamp passes it on
  // and converting it to an integer is undefined.
  if (!(v == v)) return 0;
  const float r = std::round(v);
  // Clamping before the cast keeps the conversion in range: 300 gives 255, -3.2 rounds to -3 and
  // gives 0, and 2.5 gives 3.
  return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// No bit below the lowest set one was decoded, nor any below refined_to.
inline std::uint32_t last_plane_bit(std::uint32_t mag, unsigned refined_to) {
  // A shift by 32 or more would be undefined, so from 31 up the limit is fixed at bit 31. That
  // lies above every magnitude bit and leaves the lowest set bit to decide.
  const std::uint32_t limit = refined_to < 31 ? std::uint32_t{1} << refined_to : 0x80000000u;
  // The and with the negated value isolates the lowest set bit: 12 (binary 1100) gives 4, and with
  // refined_to 1 the limit 2 wins. A zero magnitude gives 0.
  return std::min(mag & (0u - mag), limit);
}

// Worked example: v = 0x8000000C, refined_to 1, step 0.5. The magnitude is 12, the last plane bit
// 2, the half 1, so the result is -(12 + 1) * 0.5 = -6.5.
inline float dequantise_scalar(std::uint32_t v, unsigned refined_to, float final_half, float step) {
  const std::uint32_t mag = v & 0x7FFFFFFFu;
  const std::uint32_t pow = last_plane_bit(mag, refined_to) >> 1;
  // Halving a last plane bit of 1 in integers gives 0, so final_half stands in for it. A zero
  // magnitude also lands here, but the next line discards its half.
  const float half = pow != 0 ? static_cast<float>(pow) : final_half;
  const float m = mag != 0 ? static_cast<float>(mag) + half : 0.0f;
  return ((v & 0x80000000u) ? -m : m) * step;
}

inline void ycc_to_rgb_scalar(float& y, float& cb, float& cr, float half, float max, bool invert) {
  auto fix = [&](float v) {
    // The NaN test comes first because std::min and std::max, with v as first argument, would hand
    // a NaN straight through.
    v = v != v ? max : std::max(std::min(v, max), 0.0f);
    return invert ? max - v : v;
  };
  const float yy = y, b = cb - half, r = cr - half;
  const float rr = r * 1.402f + yy;
  const float gg = yy - b * 0.344136f - r * 0.714136f;
  const float bb = b * 1.772f + yy;
  // The references are both input and output, so they are written after all three sums are done.
  y = fix(rr), cb = fix(gg), cr = fix(bb);
}
}  // namespace tarnwick_jpeg2000::j2c::simd
#endif

// From here to HWY_AFTER_NAMESPACE Highway enables the instruction set of the current target. Code
// using vector types has to stay between the two.
HWY_BEFORE_NAMESPACE();
namespace tarnwick_jpeg2000::j2c::simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// 8 lanes of 32-bit floats on every vector level.
using D = hn::CappedTag<float, 8>;

// Calls body for whole blocks of eight samples and tail for single ones. With n = 19 and four
// lanes, body runs at 0, 4, 8 and 12 and tail at 16 to 18. Blocks are eight samples on both vector
// widths, so the same samples reach the tail whichever one runs.
template <typename Body, typename Tail>
void for_lanes(std::size_t n, Body body, Tail tail) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  // With another lane count, such as the single lane of a scalar target, i stays 0 and the tail
  // does all the work.
  if (lanes == 8 || lanes == 4)
    for (; i + 8 <= n; i += 8) {
      body(d, i);
      if (lanes == 4) body(d, i + 4);
    }
  for (; i < n; ++i) tail(i);
}

// Adding 2 before the quarter equals the tail's adding 0.5 after it: a = 3 and b = 4 give
// floor(2.25) = 2 both ways. The row x must not overlap a or b at an offset, since the body loads
// several samples before it stores.
void Lift53Even(float* x, const float* a, const float* b, std::size_t n) {
  for_lanes(
      n,
      [&](D d, std::size_t i) {
        const auto s = hn::Add(hn::Add(hn::LoadU(d, a + i), hn::LoadU(d, b + i)), hn::Set(d, 2.0f));
        const auto v = hn::Floor(hn::Mul(s, hn::Set(d, 0.25f)));
        hn::StoreU(hn::Sub(hn::LoadU(d, x + i), v), d, x + i);
      },
      [&](std::size_t i) { x[i] -= std::floor((a[i] + b[i]) * 0.25f + 0.5f); });
}

// Floor, not truncation, is needed for negative sums: a = -3 and b = 0 give floor(-1.5) = -2,
// where truncation would give -1.
void Lift53Odd(float* x, const float* a, const float* b, std::size_t n) {
  for_lanes(
      n,
      [&](D d, std::size_t i) {
        const auto s = hn::Add(hn::LoadU(d, a + i), hn::LoadU(d, b + i));
        hn::StoreU(hn::Add(hn::LoadU(d, x + i), hn::Floor(hn::Mul(s, hn::Set(d, 0.5f)))), d, x + i);
      },
      [&](std::size_t i) { x[i] += std::floor((a[i] + b[i]) * 0.5f); });
}

// MulAdd rounds once on targets with fused multiply-add, while the tail has a separate product, so
// last bits can differ between targets. Lift97Unfused is the variant for callers that need
// matching bits.
void Lift97(float* x, const float* a, const float* b, std::size_t n, float k) {
  for_lanes(
      n,
      [&](D d, std::size_t i) {
        const auto s = hn::Add(hn::LoadU(d, a + i), hn::LoadU(d, b + i));
        hn::StoreU(hn::MulAdd(s, hn::Set(d, k), hn::LoadU(d, x + i)), d, x + i);
      },
      [&](std::size_t i) {
        // The product gets its own statement so that compilers which fuse only within one
        // expression keep it rounded apart.
        const float p = (a[i] + b[i]) * k;
        x[i] += p;
      });
}

// Vector form of dequantise_scalar; the two must change together. The body loads all four rows of
// a stripe even when fewer are stored, so samples must hold whole stripes of 4 * w values although
// h need not be a multiple of 4.
void Dequantise(const std::uint32_t* samples, float* out, std::size_t out_stride, std::size_t w,
                std::size_t h, unsigned refined_to, float final_half, float step) {
  const std::uint32_t limit = refined_to < 31 ? std::uint32_t{1} << refined_to : 0x80000000u;
  const D d;
  const hn::RebindToUnsigned<D> du;
  const hn::RebindToSigned<D> di;
  const auto one = [&](hn::Vec<decltype(du)> v) {
    const auto mag = hn::And(v, hn::Set(du, 0x7FFFFFFFu));
    // Subtracting from zero negates in unsigned lanes, which isolates the lowest set bit as
    // last_plane_bit does.
    const auto low = hn::And(mag, hn::Sub(hn::Zero(du), mag));
    const auto pow = hn::ShiftRight<1>(hn::Min(low, hn::Set(du, limit)));
    // The signed cast before ConvertTo is harmless to the value: pow is at most 2^29 and mag below
    // 2^31, so neither reaches the sign bit.
    const auto half =
        hn::IfThenElse(hn::RebindMask(d, hn::Eq(pow, hn::Zero(du))), hn::Set(d, final_half),
                       hn::ConvertTo(d, hn::BitCast(di, pow)));
    // Without this mask a zero coefficient would come out as final_half instead of 0.
    const auto m = hn::IfThenZeroElse(hn::RebindMask(d, hn::Eq(mag, hn::Zero(du))),
                                      hn::Add(hn::ConvertTo(d, hn::BitCast(di, mag)), half));
    // The sample's sign bit sits where a float keeps its own, so the xor below negates the
    // non-negative m without a branch.
    const auto sign = hn::BitCast(d, hn::And(v, hn::Set(du, 0x80000000u)));
    return hn::Mul(hn::Xor(m, sign), hn::Set(d, step));
  };
  // A stripe's four rows come interleaved, a column at a time.
  for (std::size_t y0 = 0; y0 < h; y0 += 4) {
    // Earlier stripes hold 4 * w samples each, so the stripe of row y0 starts at y0 * w: row 8 of
    // a 64-wide block starts at 512.
    const std::uint32_t* in = samples + y0 * w;
    float* o = out + y0 * out_stride;
    // The last stripe may be short: h = 6 leaves 2 rows for y0 = 4.
    const std::size_t rows = std::min<std::size_t>(4, h - y0);
    for_lanes(
        w,
        [&](D, std::size_t i) {
          hn::Vec<decltype(du)> v0, v1, v2, v3;
          hn::LoadInterleaved4(du, in + 4 * i, v0, v1, v2, v3);
          hn::StoreU(one(v0), d, o + i);
          // Rows past h are loaded but not stored, because the output need not have room for them.
          if (rows > 1) hn::StoreU(one(v1), d, o + out_stride + i);
          if (rows > 2) hn::StoreU(one(v2), d, o + 2 * out_stride + i);
          if (rows > 3) hn::StoreU(one(v3), d, o + 3 * out_stride + i);
        },
        [&](std::size_t i) {
          for (std::size_t r = 0; r < rows; ++r)
            o[r * out_stride + i] = dequantise_scalar(in[4 * i + r], refined_to, final_half, step);
        });
  }
}

// Keeps Mul and Add as two operations, so the product is rounded before the sum in the body as
// well as in the tail.
void Lift97Unfused(float* x, const float* a, const float* b, std::size_t n, float k) {
  for_lanes(
      n,
      [&](D d, std::size_t i) {
        const auto s = hn::Add(hn::LoadU(d, a + i), hn::LoadU(d, b + i));
        hn::StoreU(hn::Add(hn::LoadU(d, x + i), hn::Mul(s, hn::Set(d, k))), d, x + i);
      },
      [&](std::size_t i) {
        const float p = (a[i] + b[i]) * k;
        x[i] += p;
      });
}

void Scale(float* x, std::size_t n, float k) {
  for_lanes(
      n,
      [&](D d, std::size_t i) {
        hn::StoreU(hn::Mul(hn::LoadU(d, x + i), hn::Set(d, k)), d, x + i);
      },
      [&](std::size_t i) { x[i] *= k; });
}

// Recovers the middle channel first and adds it to the two differences. With 6, -4 and 3: g = 6 -
// floor(-0.25) = 7, so the outputs are 3 + 7 = 10, 7 and -4 + 7 = 3.
void InverseRct(float* y0, float* y1, float* y2, std::size_t n) {
  for_lanes(
      n,
      [&](D d, std::size_t i) {
        // All three planes are loaded before the first store, since the results overwrite them.
        const auto a = hn::LoadU(d, y0 + i), b = hn::LoadU(d, y1 + i), c = hn::LoadU(d, y2 + i);
        const auto g = hn::Sub(a, hn::Floor(hn::Mul(hn::Add(b, c), hn::Set(d, 0.25f))));
        hn::StoreU(hn::Add(c, g), d, y0 + i);
        hn::StoreU(g, d, y1 + i);
        hn::StoreU(hn::Add(b, g), d, y2 + i);
      },
      [&](std::size_t i) {
        const float g = y0[i] - std::floor((y1[i] + y2[i]) * 0.25f);
        // y1 is saved because g replaces it before the last sum needs it.
        const float b = y1[i];
        y0[i] = y2[i] + g;
        y1[i] = g;
        y2[i] = b + g;
      });
}

// Expects the second and third planes centred on zero, so unlike YccToRgb it subtracts no offset
// and does not clamp. The inputs 100, 0 and 10 give 114.02, 92.8586 and 100.
void InverseIct(float* y0, float* y1, float* y2, std::size_t n) {
  for_lanes(
      n,
      [&](D d, std::size_t i) {
        const auto a = hn::LoadU(d, y0 + i), b = hn::LoadU(d, y1 + i), c = hn::LoadU(d, y2 + i);
        hn::StoreU(hn::MulAdd(c, hn::Set(d, 1.402f), a), d, y0 + i);
        hn::StoreU(hn::MulAdd(c, hn::Set(d, -0.71414f), hn::MulAdd(b, hn::Set(d, -0.34413f), a)), d,
                   y1 + i);
        hn::StoreU(hn::MulAdd(b, hn::Set(d, 1.772f), a), d, y2 + i);
      },
      [&](std::size_t i) {
        const float a = y0[i], b = y1[i], c = y2[i];
        const float p0 = 1.402f * c, p1 = 0.34413f * b, p2 = 0.71414f * c, p3 = 1.772f * b;
        y0[i] = a + p0;
        const float t = a - p1;
        y1[i] = t - p2;
        y2[i] = a + p3;
      });
}

// YCbCr to RGB in place, each product rounded apart (no fused multiply-add, so every vector
// level gives the portable result); NaN becomes `max`; `invert` stores max - v.
void YccToRgb(float* y, float* cb, float* cr, std::size_t n, float half, float max, bool invert) {
  for_lanes(
      n,
      [&](D d, std::size_t i) {
        const auto yy = hn::LoadU(d, y + i);
        // Taking half off centres the colour differences on zero. With half 128, y = 100, cb = 128
        // and cr = 228, r is 100 and the outputs are about 240.2, 28.59 and 100.
        const auto b = hn::Sub(hn::LoadU(d, cb + i), hn::Set(d, half));
        const auto r = hn::Sub(hn::LoadU(d, cr + i), hn::Set(d, half));
        const auto rr = hn::Add(hn::Mul(r, hn::Set(d, 1.402f)), yy);
        const auto gg = hn::Sub(hn::Sub(yy, hn::Mul(b, hn::Set(d, 0.344136f))),
                                hn::Mul(r, hn::Set(d, 0.714136f)));
        const auto bb = hn::Add(hn::Mul(b, hn::Set(d, 1.772f)), yy);
        const auto top = hn::Set(d, max);
        auto fix = [&](hn::Vec<D> v) {
          // A NaN lane fails the comparison with itself and takes top. The inversion comes
          // afterwards, so with invert a NaN is stored as 0.
          v = hn::IfThenElse(hn::Eq(v, v), hn::Min(hn::Max(v, hn::Zero(d)), top), top);
          return invert ? hn::Sub(top, v) : v;
        };
        hn::StoreU(fix(rr), d, y + i);
        hn::StoreU(fix(gg), d, cb + i);
        hn::StoreU(fix(bb), d, cr + i);
      },
      [&](std::size_t i) { ycc_to_rgb_scalar(y[i], cb[i], cr[i], half, max, invert); });
}

// Bytes of 8-bit output: NaN to 0, clamped to 0..255, rounded half away from zero (on the
// clamped, non-negative value: truncate, then add one from a fraction of one half up).
template <class DF>
HWY_INLINE auto Bytes(DF d, hn::Vec<DF> v) {
  // NaN is removed before Min and Max, whose result for a NaN operand depends on the target.
  v = hn::IfThenElseZero(hn::Eq(v, v), v);
  v = hn::Min(hn::Max(v, hn::Zero(d)), hn::Set(d, 255.0f));
  // Splitting off the fraction avoids adding 0.5 first, which would lift 0.49999997 to 1. The
  // clamped top value 255 has no fraction, so the step up cannot reach 256.
  const auto t = hn::Trunc(v);
  const auto up = hn::Ge(hn::Sub(v, t), hn::Set(d, 0.5f));
  const auto r = hn::Add(t, hn::IfThenElseZero(up, hn::Set(d, 1.0f)));
  return hn::DemoteTo(hn::Rebind<std::uint8_t, DF>(),
                      hn::ConvertTo(hn::Rebind<std::int32_t, DF>(), r));
}

template <class DF>
HWY_INLINE auto Sample(DF d, const float* plane, const float* div, std::size_t i) {
  const auto v = hn::LoadU(d, plane + i);
  if (div == nullptr) return v;
  // Division comes before the multiplication, as in the scalar code, so both round alike. A value
  // of 2048 with divisor 4095 gives about 127.53, hence byte 128.
  return hn::Mul(hn::Div(v, hn::Set(d, *div)), hn::Set(d, 255.0f));
}

// Needs count from 1 to 4: div has four slots and the default case reads planes[3]. to_bytes keeps
// other counts away.
void ToBytes(const float* const* planes, const float* divs, std::size_t count, std::size_t n,
             std::uint8_t* out) {
  // The slots stay null when no divisors are given, which tells Sample to leave the values
  // unscaled.
  const float* div[4] = {};
  if (divs)
    for (std::size_t c = 0; c < count; ++c) div[c] = divs + c;
  auto tail = [&](std::size_t i) {
    for (std::size_t c = 0; c < count; ++c)
      out[i * count + c] = to_byte_scalar(divs ? planes[c][i] / divs[c] * 255.0f : planes[c][i]);
  };
  // Highway has a separate interleaving store for each plane count, so every count needs its own
  // body, while the tail handles them all.
  switch (count) {
    case 1:
      return for_lanes(
          n,
          [&](D d, std::size_t i) {
            hn::StoreU(Bytes(d, Sample(d, planes[0], div[0], i)), hn::Rebind<std::uint8_t, D>(),
                       out + i);
          },
          tail);
    case 2:
      return for_lanes(
          n,
          [&](D d, std::size_t i) {
            hn::StoreInterleaved2(Bytes(d, Sample(d, planes[0], div[0], i)),
                                  Bytes(d, Sample(d, planes[1], div[1], i)),
                                  hn::Rebind<std::uint8_t, D>(), out + 2 * i);
          },
          tail);
    case 3:
      return for_lanes(
          n,
          [&](D d, std::size_t i) {
            hn::StoreInterleaved3(Bytes(d, Sample(d, planes[0], div[0], i)),
                                  Bytes(d, Sample(d, planes[1], div[1], i)),
                                  Bytes(d, Sample(d, planes[2], div[2], i)),
                                  hn::Rebind<std::uint8_t, D>(), out + 3 * i);
          },
          tail);
    default:
      return for_lanes(
          n,
          [&](D d, std::size_t i) {
            hn::StoreInterleaved4(Bytes(d, Sample(d, planes[0], div[0], i)),
                                  Bytes(d, Sample(d, planes[1], div[1], i)),
                                  Bytes(d, Sample(d, planes[2], div[2], i)),
                                  Bytes(d, Sample(d, planes[3], div[3], i)),
                                  hn::Rebind<std::uint8_t, D>(), out + 4 * i);
          },
          tail);
  }
}

}  // namespace tarnwick_jpeg2000::j2c::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <atomic>

namespace tarnwick_jpeg2000::j2c::simd {

// Builds the table of per-target pointers that HWY_DYNAMIC_DISPATCH picks from. A new kernel needs
// its own export here before a public function can dispatch to it.
HWY_EXPORT(Lift53Even);
HWY_EXPORT(Lift53Odd);
HWY_EXPORT(Lift97);
HWY_EXPORT(Scale);
HWY_EXPORT(Lift97Unfused);
HWY_EXPORT(Dequantise);
HWY_EXPORT(InverseRct);
HWY_EXPORT(InverseIct);
HWY_EXPORT(ToBytes);
HWY_EXPORT(YccToRgb);

namespace {
// Read afresh on every public call. Relaxed order makes access atomic but orders nothing else, so
// switching it while another thread decodes can mix both paths within one image.
std::atomic<bool> g_portable{false};
}

void force_portable(bool on) { g_portable.store(on, std::memory_order_relaxed); }
bool portable_forced() { return g_portable.load(std::memory_order_relaxed); }

// The portable code is the static target's tail loop: no vector instructions of ours.
namespace portable {
void lift_53_even(float* x, const float* a, const float* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) x[i] -= std::floor((a[i] + b[i]) * 0.25f + 0.5f);
}
void lift_53_odd(float* x, const float* a, const float* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) x[i] += std::floor((a[i] + b[i]) * 0.5f);
}
// Serves both lift_97 and lift_97_unfused when the portable code is forced, so the two then give
// the same result.
void lift_97(float* x, const float* a, const float* b, std::size_t n, float k) {
  for (std::size_t i = 0; i < n; ++i) {
    const float p = (a[i] + b[i]) * k;
    x[i] += p;
  }
}
}  // namespace portable

void lift_53_even(float* x, const float* a, const float* b, std::size_t n) {
  if (portable_forced()) return portable::lift_53_even(x, a, b, n);
  HWY_DYNAMIC_DISPATCH(Lift53Even)(x, a, b, n);
}
void lift_53_odd(float* x, const float* a, const float* b, std::size_t n) {
  if (portable_forced()) return portable::lift_53_odd(x, a, b, n);
  HWY_DYNAMIC_DISPATCH(Lift53Odd)(x, a, b, n);
}
void lift_97(float* x, const float* a, const float* b, std::size_t n, float k) {
  if (portable_forced()) return portable::lift_97(x, a, b, n, k);
  HWY_DYNAMIC_DISPATCH(Lift97)(x, a, b, n, k);
}
void lift_97_unfused(float* x, const float* a, const float* b, std::size_t n, float k) {
  if (portable_forced()) return portable::lift_97(x, a, b, n, k);
  HWY_DYNAMIC_DISPATCH(Lift97Unfused)(x, a, b, n, k);
}
void scale(float* x, std::size_t n, float k) {
  if (portable_forced()) {
    for (std::size_t i = 0; i < n; ++i) x[i] *= k;
    return;
  }
  HWY_DYNAMIC_DISPATCH(Scale)(x, n, k);
}
void dequantise(const std::uint32_t* samples, float* out, std::size_t out_stride, std::size_t w,
                std::size_t h, unsigned refined_to, float final_half, float step) {
  if (portable_forced()) {
    // Walks the output by rows and finds each sample in its stripe: for w = 8, y = 5 and x = 3 the
    // index is 4 * 8 + 12 + 1 = 45.
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        out[y * out_stride + x] = dequantise_scalar(
            samples[(y & ~std::size_t{3}) * w + 4 * x + y % 4], refined_to, final_half, step);
    return;
  }
  HWY_DYNAMIC_DISPATCH(Dequantise)
  (samples, out, out_stride, w, h, refined_to, final_half, step);
}
void inverse_rct(float* y0, float* y1, float* y2, std::size_t n) {
  if (portable_forced()) {
    for (std::size_t i = 0; i < n; ++i) {
      const float g = y0[i] - std::floor((y1[i] + y2[i]) * 0.25f);
      const float b = y1[i];
      y0[i] = y2[i] + g;
      y1[i] = g;
      y2[i] = b + g;
    }
    return;
  }
  HWY_DYNAMIC_DISPATCH(InverseRct)(y0, y1, y2, n);
}
void inverse_ict(float* y0, float* y1, float* y2, std::size_t n) {
  if (portable_forced()) {
    for (std::size_t i = 0; i < n; ++i) {
      const float a = y0[i], b = y1[i], c = y2[i];
      const float p0 = 1.402f * c, p1 = 0.34413f * b, p2 = 0.71414f * c, p3 = 1.772f * b;
      y0[i] = a + p0;
      const float t = a - p1;
      y1[i] = t - p2;
      y2[i] = a + p3;
    }
    return;
  }
  HWY_DYNAMIC_DISPATCH(InverseIct)(y0, y1, y2, n);
}

void ycc_to_rgb(float* y, float* cb, float* cr, std::size_t n, float half, float max, bool invert) {
  if (portable_forced()) {
    for (std::size_t i = 0; i < n; ++i) ycc_to_rgb_scalar(y[i], cb[i], cr[i], half, max, invert);
    return;
  }
  HWY_DYNAMIC_DISPATCH(YccToRgb)(y, cb, cr, n, half, max, invert);
}

// Writes n * planes.size() bytes to out, and divs, when given, must have one entry per plane.
void to_bytes(std::span<const float* const> planes, const float* divs, std::size_t n,
              std::uint8_t* out) {
  const std::size_t count = planes.size();
  if (count == 0) return;
  // The kernel stops at four planes, so larger counts take the scalar loop even when vectors are
  // available.
  if (portable_forced() || count > 4) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < count; ++c)
        out[i * count + c] = to_byte_scalar(divs ? planes[c][i] / divs[c] * 255.0f : planes[c][i]);
    return;
  }
  HWY_DYNAMIC_DISPATCH(ToBytes)(planes.data(), divs, count, n, out);
}

}  // namespace tarnwick_jpeg2000::j2c::simd
#endif  // HWY_ONCE
