// One megapixel of 8-bit CMYK (the default profile) and of 8-bit RGB through
// an ICCBased profile, converted to sRGB: our byte path against lcms2 called
// directly with its default flags on the same profile.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "pdf-interpret/color/color_space.hpp"

using namespace pdf_interpret::color;

namespace {

// 1,048,576 pixels, which the input generator lays out as 1024 rows of 1024.
constexpr std::size_t kPixels = 1024 * 1024;

// Smooth ramps with some noise: photographic content, few repeated pixels.
std::vector<std::uint8_t> image(std::size_t channels) {
  std::vector<std::uint8_t> v(kPixels * channels);
  // The fixed seed gives both sides of a comparison exactly the same input bytes.
  std::uint32_t seed = 12345;
  for (std::size_t p = 0; p < kPixels; ++p) {
    const std::size_t x = p % 1024, y = p / 1024;
    for (std::size_t c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      // Each channel climbs at its own slope. With 3 channels, x = 80 and y = 8, channel 0 gets
      // (80 + 24) / 8 = 13 and channel 2 gets (240 + 8) / 8 = 31.
      const int base = static_cast<int>((x * (c + 1) + y * (channels - c)) / 8);
      // The top four bits of the seed add noise of 0 to 15. Ramps pass 255 towards the far corner,
      // so the mask wraps them back to a byte.
      v[p * channels + c] = static_cast<std::uint8_t>((base + (seed >> 28)) & 0xff);
    }
  }
  return v;
}

std::vector<std::uint8_t> adobe_like_rgb_profile() {
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
  // All three channels share one curve, so it is freed once; lcms2 keeps its own copy in the
  // profile.
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(g);
  cmsUInt32Number size = 0;
  // With a null buffer lcms2 only reports the size needed; the second call writes the bytes.
  cmsSaveProfileToMem(h, nullptr, &size);
  std::vector<std::uint8_t> out(size);
  cmsSaveProfileToMem(h, out.data(), &size);
  cmsCloseProfile(h);
  return out;
}

// Input and output are allocated before the loop, so only the conversion is timed.
void ours(benchmark::State& state, const ColorSpace& cs, std::size_t channels) {
  const auto in = image(channels);
  std::vector<std::uint8_t> out(kPixels * 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cs.convert_u8(in, out));
    benchmark::ClobberMemory();
  }
  // Counting pixels as items makes the reported rate pixels per second, comparable across channel
  // counts.
  state.SetItemsProcessed(state.iterations() * kPixels);
}

// The format must match both the profile's colour space and the channel count, since lcms2 reads
// the input by the format alone. Building the transform stays outside the timed loop.
void direct(benchmark::State& state, std::span<const std::uint8_t> profile, cmsUInt32Number format,
            std::size_t channels) {
  cmsHPROFILE src = cmsOpenProfileFromMem(profile.data(), profile.size());
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t =
      cmsCreateTransform(src, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  const auto in = image(channels);
  std::vector<std::uint8_t> out(kPixels * 3);
  for (auto _ : state) {
    cmsDoTransform(t, in.data(), out.data(), kPixels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(src);
}

void BM_Cmyk_Ours(benchmark::State& s) { ours(s, ColorSpace::device_cmyk(), 4); }
void BM_Cmyk_Lcms2(benchmark::State& s) { direct(s, embedded_cmyk_profile(), TYPE_CMYK_8, 4); }

void BM_IccRgb_Ours(benchmark::State& s) {
  const auto bytes = adobe_like_rgb_profile();
  // The profile is built and parsed here, before timing starts.
  ours(s, ColorSpace(ColorSpaceType{*ICCProfile::from_bytes(bytes, 3)}), 3);
}
void BM_IccRgb_Lcms2(benchmark::State& s) {
  const auto bytes = adobe_like_rgb_profile();
  direct(s, bytes, TYPE_RGB_8, 3);
}

}  // namespace

BENCHMARK(BM_Cmyk_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cmyk_Lcms2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IccRgb_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IccRgb_Lcms2)->Unit(benchmark::kMillisecond);
