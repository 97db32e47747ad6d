#include "pdf-interpret/color/icc.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "icc_profile.hpp"
#include "support/log.hpp"

namespace color = pdf_interpret::color;

namespace {

using interpret_test::profile_bytes;

std::array<std::uint8_t, 3> rgb_f32(const color::ICCProfile& p, std::vector<float> in,
                                    bool scaled = false) {
  std::array<std::uint8_t, 3> out{1, 2, 3};
  EXPECT_TRUE(p.convert_f32(in, out, scaled));
  return out;
}

}  // namespace

TEST(Quantize, RoundsClampsAndMapsNaNToZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<float, int> rows[] = {{0.5f, 128}, {1.2f, 255}, {-0.1f, 0}, {nan, 0},
                                        {0.0f, 0},   {1.0f, 255}, {0.2f, 51}};
  for (auto [v, expected] : rows) EXPECT_EQ(color::quantize(v), expected) << v;
}

// The batch gives quantize()'s byte for every value, in its vector groups
// and the scalar tail alike: halves of a level either side, both zeros,
// infinities and NaN.
TEST(Quantize, ManyMatchesOneByOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> in{nan, -inf, inf, -0.0f, 0.0f, -1e-9f, 1e-9f, 2.0f, 1.0f};
  for (int level = 0; level < 256; level += 5)
    for (float d : {-0.5f, 0.0f, 0.4999f, 0.5f})
      in.push_back(std::nextafter((float(level) + d) / 255.0f, d < 0 ? -inf : inf));
  in.push_back(0.7f);  // a partial group at the end
  std::vector<std::uint8_t> out(in.size() + 1, 0xAB);
  color::quantize_many(in, std::span(out).first(in.size()));
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], color::quantize(in[i])) << in[i];
  EXPECT_EQ(out.back(), 0xAB);
}

TEST(CmykFormulas, WithoutProfile) {
  std::array<std::uint8_t, 3> out{};
  color::cmyk_formula_f32(std::vector<float>{0, 0, 0, 1}, out);
  EXPECT_EQ(out, (std::array<std::uint8_t, 3>{0, 0, 0}));
  color::cmyk_formula_f32(std::vector<float>{0.5f, 0, 0, 0.6f}, out);
  EXPECT_EQ(out, (std::array<std::uint8_t, 3>{0, 102, 102}));
  color::cmyk_formula_u8(std::vector<std::uint8_t>{128, 0, 0, 153}, out);
  EXPECT_EQ(out, (std::array<std::uint8_t, 3>{0, 102, 102}));
  // Short input converts nothing and leaves the output as it was.
  out = {9, 9, 9};
  color::cmyk_formula_u8(std::vector<std::uint8_t>{1, 2, 3}, out);
  EXPECT_EQ(out, (std::array<std::uint8_t, 3>{9, 9, 9}));
}

TEST(DefaultCmykProfile, LooksLikePrintOnCoatedPaper) {
  const auto& p = color::default_cmyk_profile();
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->number_components(), 4u);
  EXPECT_EQ(&p, &color::default_cmyk_profile());  // built once
  const auto white = rgb_f32(*p, {0, 0, 0, 0});
  for (auto c : white) EXPECT_GE(c, 250);
  const auto black = rgb_f32(*p, {0, 0, 0, 1});
  for (auto c : black) EXPECT_LE(c, 60);
  const auto cyan = rgb_f32(*p, {1, 0, 0, 0});
  EXPECT_LT(cyan[0], 60);
  EXPECT_GT(cyan[2], 180);
  // The byte path agrees with the float path.
  std::array<std::uint8_t, 3> via_u8{};
  ASSERT_TRUE(p->convert_u8(std::vector<std::uint8_t>{255, 0, 0, 0}, via_u8));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(via_u8[i], cyan[i], 2) << i;
}

TEST(LabProfile, TakesLabInTheUnitScale) {
  // The Lab profile itself is not flagged Lab: its callers scale (L/100, (a+128)/255, ...).
  const auto lab = color::ICCProfile::lab(0.9642, 1.0, 0.8249);
  ASSERT_TRUE(lab.has_value());
  EXPECT_FALSE(lab->is_lab());
  for (auto c : rgb_f32(*lab, {1.0f, 128.0f / 255, 128.0f / 255})) EXPECT_GE(c, 253);
  for (auto c : rgb_f32(*lab, {0.5f, 128.0f / 255, 128.0f / 255})) EXPECT_NEAR(c, 119, 3);
  const auto red = rgb_f32(*lab, {0.5f, (80.0f + 128) / 255, (60.0f + 128) / 255});
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[1], 80);
}

TEST(IccProfile, LabDataProfileScalesRealUnits) {
  cmsHPROFILE h = cmsCreateLab4Profile(nullptr);
  const auto p = color::ICCProfile::from_bytes(profile_bytes(h), 3);
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->is_lab());
  EXPECT_EQ(rgb_f32(*p, {50, 0, 0}), rgb_f32(*p, {0.5f, 128.0f / 255, 128.0f / 255}, true));
  // Five values make one pixel; the rest of the output is black.
  std::array<std::uint8_t, 6> out{};
  out.fill(7);
  ASSERT_TRUE(p->convert_f32(std::vector<float>{100, 0, 0, 50, 0}, out, false));
  EXPECT_GE(out[0], 253);
  EXPECT_EQ(out[3], 0);
}

TEST(IccProfile, SrgbCopiesBytesAndCountsComeFromTheProfile) {
  auto srgb_bytes = profile_bytes(cmsCreate_sRGBProfile());
  // Our sRGB profile's header says "sRGB" as device model only if set; set it.
  std::memcpy(srgb_bytes.data() + 52, "sRGB", 4);
  const auto srgb = color::ICCProfile::from_bytes(srgb_bytes, 3);
  ASSERT_TRUE(srgb.has_value());
  EXPECT_TRUE(srgb->is_srgb());
  std::vector<std::uint8_t> in{10, 20, 30, 40, 50, 60}, out(6);
  ASSERT_TRUE(srgb->convert_u8(in, out));
  EXPECT_EQ(out, in);

  support::log::CaptureSink sink;
  const auto cmyk = color::ICCProfile::from_bytes(color::embedded_cmyk_profile(), 3);
  ASSERT_TRUE(cmyk.has_value());
  EXPECT_EQ(cmyk->number_components(), 4u);
  EXPECT_TRUE(sink.contains("ICCBased /N=3 does not match embedded ICC profile component count 4"));
}

TEST(IccProfile, UnsupportedAndBrokenProfilesGiveNone) {
  support::log::CaptureSink sink;
  cmsHPROFILE two = cmsCreateProfilePlaceholder(nullptr);
  cmsSetColorSpace(two, cmsSig2colorData);
  cmsSetPCS(two, cmsSigLabData);
  EXPECT_FALSE(color::ICCProfile::from_bytes(profile_bytes(two), 2).has_value());
  EXPECT_TRUE(sink.contains("unsupported ICC profile color space"));
  const std::vector<std::uint8_t> junk(200, 0x41);
  EXPECT_FALSE(color::ICCProfile::from_bytes(junk, 3).has_value());
  EXPECT_FALSE(color::ICCProfile::from_bytes({}, 3).has_value());
}

// Runs of identical pixels are converted once and spread; the result must be
// what converting each pixel alone gives, across block boundaries too.
TEST(IccProfile, ByteRunsMatchPixelByPixel) {
  cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE gray_h = cmsCreateGrayProfile(cmsD50_xyY(), g);
  cmsFreeToneCurve(g);
  const auto gray = color::ICCProfile::from_bytes(profile_bytes(gray_h), 1);
  const auto lab = color::ICCProfile::from_bytes(profile_bytes(cmsCreateLab4Profile(nullptr)), 3);
  const auto& cmyk = color::default_cmyk_profile();
  ASSERT_TRUE(gray && lab && cmyk);
  for (const auto* p : {&*gray, &*lab, &*cmyk}) {
    const std::size_t n = p->number_components();
    SCOPED_TRACE(n);
    // Mostly runs (long, short, one crossing the 1024-pixel block edge), then noise.
    std::vector<std::uint8_t> in;
    std::uint32_t seed = 7;
    for (std::size_t px = 0; px < 3000; ++px) {
      const bool noisy = px > 2500;
      const std::size_t run = px < 1000 ? px / 100 : px / 7;
      for (std::size_t c = 0; c < n; ++c) {
        seed = seed * 1664525u + 1013904223u;
        in.push_back(static_cast<std::uint8_t>(noisy ? seed >> 24 : run * (c + 5) * 13));
      }
    }
    std::vector<std::uint8_t> whole(3000 * 3 + 3, 0xAB);
    ASSERT_TRUE(p->convert_u8(in, whole));
    for (std::size_t px = 0; px < 3000; ++px) {
      std::array<std::uint8_t, 3> one{};
      ASSERT_TRUE(p->convert_u8(std::span(in).subspan(px * n, n), one));
      ASSERT_EQ(one,
                (std::array<std::uint8_t, 3>{whole[3 * px], whole[3 * px + 1], whole[3 * px + 2]}))
          << "pixel " << px;
    }
    // Output past the converted pixels is untouched.
    EXPECT_EQ(whole[9000], 0xAB);
  }
}

namespace {

// A CMYK input profile of one table: L* falls by `ink_weight` for each ink
// at full strength (grid of two points a side), a* and b* follow C and M.
std::vector<std::uint8_t> cmyk_table_profile(double ink_weight) {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, 4.3);
  cmsSetDeviceClass(h, cmsSigInputClass);
  cmsSetColorSpace(h, cmsSigCmykData);
  cmsSetPCS(h, cmsSigLabData);
  std::vector<cmsUInt16Number> table;
  for (int corner = 0; corner < 16; ++corner) {
    const int inks = (corner & 1) + (corner >> 1 & 1) + (corner >> 2 & 1) + (corner >> 3 & 1);
    const double l = std::max(0.0, 1.0 - ink_weight * inks);
    table.push_back(static_cast<cmsUInt16Number>(l * 65535));
    table.push_back(static_cast<cmsUInt16Number>((corner & 1 ? 0.3 : 0.5) * 65535));
    table.push_back(static_cast<cmsUInt16Number>((corner & 2 ? 0.7 : 0.5) * 65535));
  }
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  // Curves each side of the table, as the v4 table type wants.
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, table.data()));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(h, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  return profile_bytes(h);
}

// What the engine gives each CMYK pixel of `in` alone, through a transform
// of its own.
std::vector<std::uint8_t> engine_cmyk(std::span<const std::uint8_t> profile,
                                      std::span<const std::uint8_t> in) {
  cmsHPROFILE src = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_CMYK_8, srgb, TYPE_RGB_8,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  std::vector<std::uint8_t> out(in.size() / 4 * 3);
  for (std::size_t px = 0; px < in.size() / 4; ++px)
    if (t) cmsDoTransform(t, &in[px * 4], &out[px * 3], 1);
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(srgb);
  return out;
}

}  // namespace

// Four-channel colours seen before are answered from a per-thread memo. It
// must give what the engine gives: across evictions (more colours than
// entries, so colours of one block also push each other out), across
// profiles converting the same colours in turn, and on noise (where it
// stands aside) between repeats.
TEST(IccProfile, FourChannelMemoMatchesTheEngine) {
  const std::vector<std::uint8_t> bytes[] = {
      {color::embedded_cmyk_profile().begin(), color::embedded_cmyk_profile().end()},
      cmyk_table_profile(0.2),
      cmyk_table_profile(0.1)};
  std::vector<std::optional<color::ICCProfile>> profiles;
  for (const auto& b : bytes) profiles.push_back(color::ICCProfile::from_bytes(b, 4));
  for (const auto& p : profiles) ASSERT_TRUE(p);
  ASSERT_NE(profiles[1]->id(), profiles[2]->id());
  // Blocks of 1024 pixels, each repeating 256 colours of its own (153,600
  // in all, more than the memo's entries); then noise; then the first blocks
  // again.
  std::vector<std::uint8_t> in;
  auto push = [&](std::uint32_t k) {
    for (int i = 0; i < 4; ++i) in.push_back(static_cast<std::uint8_t>(k >> (8 * i)));
  };
  auto block = [&](std::uint32_t b) {
    for (std::uint32_t i = 0; i < 1024; ++i) push((b * 256 + i * 7 % 256) * 2654435761u);
  };
  for (std::uint32_t b = 0; b < 600; ++b) block(b);
  std::uint32_t seed = 11;
  for (int i = 0; i < 4 * 1024; ++i) push(seed = seed * 1664525u + 1013904223u);
  for (std::uint32_t b = 0; b < 20; ++b) block(b);
  std::vector<std::vector<std::uint8_t>> want;
  for (const auto& b : bytes) want.push_back(engine_cmyk(b, in));
  ASSERT_NE(want[1], want[2]);
  // Each profile twice in turn; a fresh thread starts with an empty memo.
  std::thread([&] {
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t k = 0; k < profiles.size(); ++k) {
        std::vector<std::uint8_t> got(in.size() / 4 * 3);
        ASSERT_TRUE(profiles[k]->convert_u8(in, got));
        for (std::size_t px = 0; px < got.size() / 3; ++px)
          ASSERT_TRUE(std::equal(&got[px * 3], &got[px * 3 + 3], &want[k][px * 3]))
              << "profile " << k << " pass " << pass << " pixel " << px;
      }
  }).join();
}

// Transforms are built once per distinct profile: pages repeating a profile
// share them, while a different profile or white point gets its own.
TEST(IccProfile, RepeatedProfilesShareTheirTransforms) {
  const auto a = color::ICCProfile::from_bytes(color::embedded_cmyk_profile(), 4);
  const auto b = color::ICCProfile::from_bytes(color::embedded_cmyk_profile(), 4);
  const auto lab = color::ICCProfile::from_bytes(profile_bytes(cmsCreateLab4Profile(nullptr)), 3);
  ASSERT_TRUE(a && b && lab);
  EXPECT_EQ(a->id(), b->id());
  EXPECT_NE(a->id(), lab->id());
  const auto d50 = color::ICCProfile::lab(0.9642, 1.0, 0.8249);
  const auto d65 = color::ICCProfile::lab(0.9505, 1.0, 1.089);
  ASSERT_TRUE(d50 && d65);
  EXPECT_EQ(d50->id(), color::ICCProfile::lab(0.9642, 1.0, 0.8249)->id());
  EXPECT_NE(d50->id(), d65->id());
}
