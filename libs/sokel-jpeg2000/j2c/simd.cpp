// Compiled once per vector target; the last pass (HWY_ONCE) holds the dispatch.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sokel-jpeg2000/j2c/simd.cpp"
#include "sokel-jpeg2000/j2c/simd.hpp"

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace tarnwick_jpeg2000::j2c::simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// 8 lanes of 32-bit floats on every vector level.
using D = hn::CappedTag<float, 8>;

template <typename Body, typename Tail>
void for_lanes(std::size_t n, Body body, Tail tail) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  if (lanes == 8 || lanes == 4)
    for (; i + 8 <= n; i += 8) {
      body(d, i);
      if (lanes == 4) body(d, i + 4);
    }
  for (; i < n; ++i) tail(i);
}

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

void Lift53Odd(float* x, const float* a, const float* b, std::size_t n) {
  for_lanes(
      n,
      [&](D d, std::size_t i) {
        const auto s = hn::Add(hn::LoadU(d, a + i), hn::LoadU(d, b + i));
        hn::StoreU(hn::Add(hn::LoadU(d, x + i), hn::Floor(hn::Mul(s, hn::Set(d, 0.5f)))), d, x + i);
      },
      [&](std::size_t i) { x[i] += std::floor((a[i] + b[i]) * 0.5f); });
}

void Lift97(float* x, const float* a, const float* b, std::size_t n, float k) {
  for_lanes(
      n,
      [&](D d, std::size_t i) {
        const auto s = hn::Add(hn::LoadU(d, a + i), hn::LoadU(d, b + i));
        hn::StoreU(hn::MulAdd(s, hn::Set(d, k), hn::LoadU(d, x + i)), d, x + i);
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

void InverseRct(float* y0, float* y1, float* y2, std::size_t n) {
  for_lanes(
      n,
      [&](D d, std::size_t i) {
        const auto a = hn::LoadU(d, y0 + i), b = hn::LoadU(d, y1 + i), c = hn::LoadU(d, y2 + i);
        const auto g = hn::Sub(a, hn::Floor(hn::Mul(hn::Add(b, c), hn::Set(d, 0.25f))));
        hn::StoreU(hn::Add(c, g), d, y0 + i);
        hn::StoreU(g, d, y1 + i);
        hn::StoreU(hn::Add(b, g), d, y2 + i);
      },
      [&](std::size_t i) {
        const float g = y0[i] - std::floor((y1[i] + y2[i]) * 0.25f);
        const float b = y1[i];
        y0[i] = y2[i] + g;
        y1[i] = g;
        y2[i] = b + g;
      });
}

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

}  // namespace tarnwick_jpeg2000::j2c::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <atomic>

namespace tarnwick_jpeg2000::j2c::simd {

HWY_EXPORT(Lift53Even);
HWY_EXPORT(Lift53Odd);
HWY_EXPORT(Lift97);
HWY_EXPORT(Scale);
HWY_EXPORT(InverseRct);
HWY_EXPORT(InverseIct);

namespace {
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
void scale(float* x, std::size_t n, float k) {
  if (portable_forced()) {
    for (std::size_t i = 0; i < n; ++i) x[i] *= k;
    return;
  }
  HWY_DYNAMIC_DISPATCH(Scale)(x, n, k);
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

}  // namespace tarnwick_jpeg2000::j2c::simd
#endif  // HWY_ONCE
