// Compositing straight into 8-bit premultiplied native-endian ARGB pixels,
// with the rasteriser's own rounding, and the copy out to RGBA bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pdf_render::raster {

// Pixels from the rasteriser's words to RGBA bytes, or back; `src` and `dst`
// may be the same.
void copy_swapped(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels);

// copy_swapped that also puts the premultiplied `under` (RGBA order) beneath
// every pixel: per channel c + (t + (t >> 8)) >> 8 with t = u × (255 − a) + 128.
// It runs over every pixel of every page, so four pixels go at a time where
// the machine has 128-bit integer vectors.
void copy_swapped_over(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels,
                       const std::array<std::uint8_t, 4>& under);

// The rasteriser's 8-bit premultiplied native-endian ARGB word for a solid
// colour, rounded as it rounds it: through 16 bits a channel.
std::uint32_t solid_word(const std::array<float, 4>& rgba);

// Each byte of `x` times `a` / 255, rounded.
inline std::uint32_t mul_bytes(std::uint32_t x, std::uint32_t a) {
  std::uint32_t rb = (x & 0x00FF00FFu) * a + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  std::uint32_t ag = ((x >> 8) & 0x00FF00FFu) * a + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

// Premultiplied `s` over `d`, each byte saturating.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d) {
  const std::uint32_t t = mul_bytes(d, 255 - (s >> 24));
  std::uint32_t rb = (t & 0x00FF00FFu) + (s & 0x00FF00FFu);
  rb |= 0x01000100u - ((rb >> 8) & 0x00FF00FFu);
  std::uint32_t ag = ((t >> 8) & 0x00FF00FFu) + ((s >> 8) & 0x00FF00FFu);
  ag |= 0x01000100u - ((ag >> 8) & 0x00FF00FFu);
  return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}

// Each pixel of `src` over() the one of `dst` beneath it: opaque ones are
// copied, clear ones leave it.
inline void over_row(const std::uint32_t* src, std::uint32_t* dst, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
      continue;
    }
    for (std::size_t k = i; k < i + 4; ++k)
      if (src[k]) dst[k] = (src[k] >> 24) == 0xFF ? src[k] : over(src[k], dst[k]);
  }
#endif
  for (; i < n; ++i)
    if (src[i]) dst[i] = (src[i] >> 24) == 0xFF ? src[i] : over(src[i], dst[i]);
}

#if defined(__SSE2__)
// over() of `src` times four coverage bytes onto four pixels, with the same
// rounding: each product (a × b + 128) × 257 >> 16.
inline void over_4(std::uint32_t src, std::uint32_t coverage, std::uint32_t* dst) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80),
                k257 = _mm_set1_epi16(0x101), c255 = _mm_set1_epi16(0xFF);
  auto mul = [&](__m128i a, __m128i b) {
    return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a, b), half), k257);
  };
  const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(src)), zero);
  // Each coverage byte across its pixel's four channels.
  __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(coverage)), zero);
  c = _mm_unpacklo_epi16(c, c);
  const __m128i c_lo = _mm_unpacklo_epi32(c, c), c_hi = _mm_unpackhi_epi32(c, c);
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  auto blend = [&](__m128i d16, __m128i c16) {
    const __m128i s = mul(s16, c16);
    __m128i a = _mm_shufflelo_epi16(s, 0xFF);
    a = _mm_shufflehi_epi16(a, 0xFF);
    return _mm_adds_epu16(s, mul(d16, _mm_sub_epi16(c255, a)));
  };
  const __m128i lo = blend(_mm_unpacklo_epi8(d, zero), c_lo);
  const __m128i hi = blend(_mm_unpackhi_epi8(d, zero), c_hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
}
#endif

}  // namespace pdf_render::raster
