// 8-bit ICC image conversion against lcms2 called directly.
//
// One megapixel of 8-bit CMYK (the default profile) and of 8-bit RGB through
// an ICCBased profile, converted to sRGB: our byte path against lcms2 called
// directly with its default flags on the same profile.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "pdf-interpret/color/color_space.hpp"

using namespace pdf_interpret::color;

namespace {

// 1024 rows of 1024 pixels; photo() relies on this width when it splits an index into x and y.
constexpr std::size_t kPixels = 1024 * 1024;

// Smooth ramps with some noise: photographic content, few repeated pixels.
std::vector<std::uint8_t> photo(std::size_t channels) {
  std::vector<std::uint8_t> v(kPixels * channels);
  // A fixed seed makes every call return the same image, so our path and lcms2 convert identical
  // input.
  std::uint32_t seed = 12345;
  for (std::size_t p = 0; p < kPixels; ++p) {
    const std::size_t x = p % 1024, y = p / 1024;
    for (std::size_t c = 0; c < channels; ++c) {
      // A linear congruential step that relies on unsigned arithmetic wrapping at 32 bits. Only
      // the top four bits are used below, as noise from 0 to 15.
      seed = seed * 1664525u + 1013904223u;
      // The slopes differ by channel. With four channels, x = 100 and y = 200, channel 0 gets (100
      // * 1 + 200 * 4) / 8 = 112 and channel 3 gets (100 * 4 + 200 * 1) / 8 = 75, before noise.
      // Sums past 255 wrap through the mask.
      const int base = static_cast<int>((x * (c + 1) + y * (channels - c)) / 8);
      v[p * channels + c] = static_cast<std::uint8_t>((base + (seed >> 28)) & 0xff);
    }
  }
  return v;
}

// Flat artwork: runs of 64 identical pixels (a page with filled areas).
std::vector<std::uint8_t> flat(std::size_t channels) {
  std::vector<std::uint8_t> v(kPixels * channels);
  // p / 64 numbers the run, and a row holds exactly 16 of them. Run 1 has 3 * 29 = 87, 4 * 29 =
  // 116 and 145 in its first three channels. Values wrap at 256, so the colours repeat after 256
  // runs, or 16 rows.
  for (std::size_t p = 0; p < kPixels; ++p)
    for (std::size_t c = 0; c < channels; ++c)
      v[p * channels + c] = static_cast<std::uint8_t>((p / 64) * (c + 3) * 29);
  return v;
}

using Image = std::vector<std::uint8_t> (*)(std::size_t);

std::vector<std::uint8_t> adobe_like_rgb_profile() {
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  // One gamma curve serves all three channels, so it is freed once, after the profile has been
  // created from it.
  cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(g);
  cmsUInt32Number size = 0;
  // With a null buffer this call only reports the size needed; the second call writes the profile
  // into a vector of that size.
  cmsSaveProfileToMem(h, nullptr, &size);
  std::vector<std::uint8_t> out(size);
  cmsSaveProfileToMem(h, out.data(), &size);
  cmsCloseProfile(h);
  return out;
}

void ours(benchmark::State& state, const ColorSpace& cs, std::size_t channels, Image image) {
  const auto in = image(channels);
  std::vector<std::uint8_t> out(kPixels * 3);
  for (auto _ : state) {
    // The result is kept alive, and the clobber makes the compiler treat the output pixels as
    // read, so no conversion can be optimised away.
    benchmark::DoNotOptimize(cs.convert_u8(in, out));
    benchmark::ClobberMemory();
  }
  // An item is a pixel, so items per second compare directly between CMYK and RGB input.
  state.SetItemsProcessed(state.iterations() * kPixels);
}

// lcms2 called directly: the profile to sRGB with its default flags.
struct Lcms2ToSrgb {
  Lcms2ToSrgb(std::span<const std::uint8_t> profile, cmsUInt32Number format)
      : src(cmsOpenProfileFromMem(profile.data(), profile.size())),
        srgb(cmsCreate_sRGBProfile()),
        transform(
            cmsCreateTransform(src, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0)) {}
  ~Lcms2ToSrgb() {
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(src);
  }
  // The destructor releases raw handles, so a copy would release them a second time.
  Lcms2ToSrgb(const Lcms2ToSrgb&) = delete;
  Lcms2ToSrgb& operator=(const Lcms2ToSrgb&) = delete;
  // Members are initialised in the order declared here, not in that of the initialiser list. The
  // transform is made from both profiles and must stay last.
  cmsHPROFILE src;
  cmsHPROFILE srgb;
  cmsHTRANSFORM transform;
};

void direct(benchmark::State& state, std::span<const std::uint8_t> profile, cmsUInt32Number format,
            std::size_t channels, Image image) {
  // Building the transform is left out of the timing; the loop measures conversion alone.
  const Lcms2ToSrgb t(profile, format);
  const auto in = image(channels);
  std::vector<std::uint8_t> out(kPixels * 3);
  for (auto _ : state) {
    cmsDoTransform(t.transform, in.data(), out.data(), kPixels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

const ColorSpace& icc_rgb() {
  // Made once and shared by the RGB benchmarks, so none of them times the parsing of the profile.
  static const ColorSpace cs(ColorSpaceType{*ICCProfile::from_bytes(adobe_like_rgb_profile(), 3)});
  return cs;
}

void BM_Cmyk_Photo_Ours(benchmark::State& s) { ours(s, ColorSpace::device_cmyk(), 4, photo); }
void BM_Cmyk_Photo_Lcms2(benchmark::State& s) {
  // The pixel format and the channel count must agree: lcms2 reads four bytes a pixel here, and
  // photo(4) supplies just that many.
  direct(s, embedded_cmyk_profile(), TYPE_CMYK_8, 4, photo);
}
void BM_Cmyk_Flat_Ours(benchmark::State& s) { ours(s, ColorSpace::device_cmyk(), 4, flat); }
void BM_Cmyk_Flat_Lcms2(benchmark::State& s) {
  direct(s, embedded_cmyk_profile(), TYPE_CMYK_8, 4, flat);
}
void BM_IccRgb_Photo_Ours(benchmark::State& s) { ours(s, icc_rgb(), 3, photo); }
void BM_IccRgb_Photo_Lcms2(benchmark::State& s) {
  // The temporary profile lives until the end of this full expression, so the span passed to
  // direct() stays valid throughout the call.
  direct(s, adobe_like_rgb_profile(), TYPE_RGB_8, 3, photo);
}
void BM_IccRgb_Flat_Ours(benchmark::State& s) { ours(s, icc_rgb(), 3, flat); }
void BM_IccRgb_Flat_Lcms2(benchmark::State& s) {
  direct(s, adobe_like_rgb_profile(), TYPE_RGB_8, 3, flat);
}

// Both roads timed alternately in one run, so load from other processes hits
// both alike; the counters are the best time of each and their ratio.
void interleaved(benchmark::State& state, const ColorSpace& cs,
                 std::span<const std::uint8_t> profile, cmsUInt32Number format,
                 std::size_t channels, Image image) {
  const Lcms2ToSrgb t(profile, format);
  const auto in = image(channels);
  std::vector<std::uint8_t> out(kPixels * 3);
  // Larger than any real time, so the first round replaces both.
  double best_ours = 1e30, best_direct = 1e30;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    // Five pairs an iteration, at the four iterations set below, make 20 timings of each road to
    // take the best from.
    for (int round = 0; round < 5; ++round) {
      auto t0 = Clock::now();
      cs.convert_u8(in, out);
      // Forces the output writes to count before the clock is read, so they fall inside our
      // interval and not that of lcms2.
      benchmark::ClobberMemory();
      auto t1 = Clock::now();
      cmsDoTransform(t.transform, in.data(), out.data(), kPixels);
      benchmark::ClobberMemory();
      auto t2 = Clock::now();
      best_ours = std::min(best_ours, std::chrono::duration<double, std::milli>(t1 - t0).count());
      best_direct =
          std::min(best_direct, std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
  }
  state.counters["ours_ms"] = best_ours;
  state.counters["lcms2_ms"] = best_direct;
  // Below 1 our path is the faster: 3 ms against 4 ms gives 0.75.
  state.counters["ratio"] = best_ours / best_direct;
}

void BM_Ratio_Cmyk_Photo(benchmark::State& s) {
  interleaved(s, ColorSpace::device_cmyk(), embedded_cmyk_profile(), TYPE_CMYK_8, 4, photo);
}
void BM_Ratio_Cmyk_Flat(benchmark::State& s) {
  interleaved(s, ColorSpace::device_cmyk(), embedded_cmyk_profile(), TYPE_CMYK_8, 4, flat);
}
void BM_Ratio_IccRgb_Photo(benchmark::State& s) {
  interleaved(s, icc_rgb(), adobe_like_rgb_profile(), TYPE_RGB_8, 3, photo);
}
void BM_Ratio_IccRgb_Flat(benchmark::State& s) {
  interleaved(s, icc_rgb(), adobe_like_rgb_profile(), TYPE_RGB_8, 3, flat);
}

// Receives one value per repetition, nine with COLOR_BENCH, so the range is never empty when the
// minimum is dereferenced.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

// The machine is shared: the minimum of the repetitions is the figure to compare.
#define COLOR_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(9)->ComputeStatistics("min", minimum)
COLOR_BENCH(BM_Cmyk_Photo_Ours);
COLOR_BENCH(BM_Cmyk_Photo_Lcms2);
COLOR_BENCH(BM_Cmyk_Flat_Ours);
COLOR_BENCH(BM_Cmyk_Flat_Lcms2);
COLOR_BENCH(BM_IccRgb_Photo_Ours);
COLOR_BENCH(BM_IccRgb_Photo_Lcms2);
COLOR_BENCH(BM_IccRgb_Flat_Ours);
COLOR_BENCH(BM_IccRgb_Flat_Lcms2);
// No repetitions or "min" statistic here, because interleaved() already keeps the best times
// itself. The time the framework reports covers both roads together, so read the counters instead.
BENCHMARK(BM_Ratio_Cmyk_Photo)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Ratio_Cmyk_Flat)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Ratio_IccRgb_Photo)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Ratio_IccRgb_Flat)->Unit(benchmark::kMillisecond)->Iterations(4);
