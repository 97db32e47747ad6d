#include "pdf-render/internal/raster/composite.hpp"

#include <cstring>

#include "pdf-render/raster/render_context.hpp"

namespace pdf_render::raster {

namespace {

// Our RGBA bytes and the rasteriser's native-endian ARGB words differ by a
// red/blue swap on little-endian machines; the swap is its own inverse.
inline std::uint32_t swap_rb(std::uint32_t p) {
  return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

}  // namespace

void copy_swapped(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t p;
    std::memcpy(&p, src + i * 4, 4);
    p = swap_rb(p);
    std::memcpy(dst + i * 4, &p, 4);
  }
}

void copy_swapped_over(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels,
                       const std::array<std::uint8_t, 4>& under) {
  std::uint32_t u;
  std::memcpy(&u, under.data(), 4);
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128),
                ag = _mm_set1_epi32(int(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
  const __m128i u16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(u)), zero);
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u)), u4 = _mm_set1_epi32(int(u));
  for (; i + 4 <= pixels; i += 4) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    // Empty runs, most of a page, are the background alone.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, alpha), zero)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), u4);
      continue;
    }
    // Red and blue trade places within each 32-bit word.
    p = _mm_or_si128(_mm_and_si128(p, ag), _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low),
                                                        _mm_slli_epi32(_mm_and_si128(p, low), 16)));
    // Opaque runs (an image's pixels) show nothing of the background: the blend adds zero.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, alpha), alpha)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), p);
      continue;
    }
    auto blend = [&](__m128i px16) {
      __m128i a = _mm_shufflelo_epi16(px16, 0xFF);
      a = _mm_shufflehi_epi16(a, 0xFF);
      __m128i t = _mm_add_epi16(_mm_mullo_epi16(u16, _mm_sub_epi16(c255, a)), c128);
      t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
      return _mm_add_epi16(px16, t);
    };
    const __m128i lo = blend(_mm_unpacklo_epi8(p, zero)), hi = blend(_mm_unpackhi_epi8(p, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_packus_epi16(lo, hi));
  }
#endif
  const std::uint32_t u_even = u & 0x00FF00FFu, u_odd = (u >> 8) & 0x00FF00FFu;
  for (; i < pixels; ++i) {
    std::uint32_t p;
    std::memcpy(&p, src + i * 4, 4);
    const std::uint32_t rest = 255 - (p >> 24);
    // Two channels a word; no carry between them, a premultiplied channel
    // being at most its alpha.
    std::uint32_t e = u_even * rest + 0x00800080u, o = u_odd * rest + 0x00800080u;
    e = ((e + ((e >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    o = ((o + ((o >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    const std::uint32_t out = swap_rb(p) + (e | (o << 8));
    std::memcpy(dst + i * 4, &out, 4);
  }
}

std::uint32_t solid_word(const std::array<float, 4>& rgba) {
  const double a = clamp_opacity(rgba[3]);
  auto channel = [a](double v) {
    return std::uint32_t(static_cast<std::uint16_t>(v * a * 65535.0 + 0.5) >> 8);
  };
  return channel(1.0) << 24 | channel(clamp_opacity(rgba[0])) << 16 |
         channel(clamp_opacity(rgba[1])) << 8 | channel(clamp_opacity(rgba[2]));
}

}  // namespace pdf_render::raster
