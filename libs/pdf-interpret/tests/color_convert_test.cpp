// Conversion of components to RGB bytes, kind by kind.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/color/color_space.hpp"
#include "pdf_fixture.hpp"

namespace pdf_interpret::color {
namespace {

using pdf_interpret::testing::Doc;
using pdf_interpret::testing::Objects;
using RGB = std::array<std::uint8_t, 3>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

ColorSpace space(Objects& objs, const std::string& text) {
  auto cs = ColorSpace::create(objs.parse(text), cache::Cache{}, {});
  EXPECT_TRUE(cs) << text;
  return cs ? *cs : ColorSpace::device_gray();
}

RGB rgb(const ColorSpace& cs, std::vector<float> in, bool scaled = false) {
  RGB out{0, 0, 0};
  EXPECT_TRUE(cs.convert_f32(in, out, scaled));
  return out;
}

// lcms2 on its own, from `src` (closed here) to its built-in sRGB with the intent the
// conversions try first: the independent expectation for the profile roads.
RGB lcms_srgb(cmsHPROFILE src, cmsUInt32Number format, const void* pixel) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE);
  RGB out{};
  EXPECT_NE(t, nullptr);
  if (t) {
    cmsDoTransform(t, pixel, out.data(), 1);
    cmsDeleteTransform(t);
  }
  cmsCloseProfile(srgb);
  cmsCloseProfile(src);
  return out;
}

cmsHPROFILE default_cmyk_in_lcms() {
  const auto bytes = embedded_cmyk_profile();
  return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

::testing::AssertionResult near(RGB got, RGB want, int tol) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tol)
      return ::testing::AssertionFailure()
             << "got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << " want "
             << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
  return ::testing::AssertionSuccess();
}

TEST(ConvertF32, DeviceSpaces) {
  EXPECT_EQ(rgb(ColorSpace::device_gray(), {0.5f}), (RGB{128, 128, 128}));
  EXPECT_EQ(rgb(ColorSpace::device_rgb(), {1.2f, -0.1f, kNaN}), (RGB{255, 0, 0}));
  // DeviceCMYK goes through the default profile (the formula would give 178, 128, 77 for
  // the first row): as lcms2 converts with that profile, float CMYK in 0..100.
  const double cmyk[][4] = {{20, 40, 60, 10}, {0, 0, 0, 0}, {100, 0, 0, 0}, {0, 0, 0, 100}};
  for (const auto& c : cmyk) {
    SCOPED_TRACE(c[0] + 1000 * c[3]);
    EXPECT_TRUE(near(rgb(ColorSpace::device_cmyk(), {float(c[0] / 100), float(c[1] / 100),
                                                     float(c[2] / 100), float(c[3] / 100)}),
                     lcms_srgb(default_cmyk_in_lcms(), TYPE_CMYK_DBL, c), 1));
  }

  // Output beyond the converted pixels is left alone; nothing is read past the input.
  std::array<std::uint8_t, 9> out;
  out.fill(7);
  ASSERT_TRUE(ColorSpace::device_gray().convert_f32(std::vector<float>{1, 0}, out, false));
  EXPECT_EQ(out, (std::array<std::uint8_t, 9>{255, 255, 255, 0, 0, 0, 7, 7, 7}));
  out.fill(7);
  ASSERT_TRUE(ColorSpace::device_rgb().convert_f32(std::vector<float>{1, 0, 1, 0}, out, false));
  EXPECT_EQ(out, (std::array<std::uint8_t, 9>{255, 0, 255, 0, 7, 7, 7, 7, 7}));
}

// Long RGB runs go sixteen channels at a time; every channel must still
// quantise as one alone would, the edge values and a NaN included, whatever
// its place in a group and in the tail.
TEST(ConvertF32, RgbRunsMatchSingleChannels) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<float> in{kNaN,        -kInf,       kInf,    -0.0f,  0.0f,         -1e-9f,
                        1e30f,       -1e30f,      1.0f,    0.999f, 254.5f / 255, 0.5f / 255,
                        0.49f / 255, 0.51f / 255, 1.0001f, 2.0f,   -0.5f};
  for (int k = 0; k < 4 * 255; ++k) in.push_back(float(k) / (4 * 255) + 1e-7f * float(k % 3));
  const std::size_t all = in.size();
  for (const auto& [skip, len] : {std::pair<std::size_t, std::size_t>{0, all},
                                  {1, all - 1},
                                  {0, 15},
                                  {0, 16},
                                  {0, 17},
                                  {3, 33}}) {
    std::vector<float> part(in.begin() + std::ptrdiff_t(skip),
                            in.begin() + std::ptrdiff_t(skip + len));
    std::vector<std::uint8_t> run(len + 2, 7);
    ASSERT_TRUE(ColorSpace::device_rgb().convert_f32(part, std::span(run).first(len), false));
    for (std::size_t i = 0; i < len; ++i) {
      RGB one{0, 0, 0};
      ASSERT_TRUE(
          ColorSpace::device_rgb().convert_f32(std::vector<float>{part[i], 0, 0}, one, false));
      EXPECT_EQ(run[i], one[0]) << "length " << len << " at " << i << " value " << part[i];
    }
    EXPECT_EQ(run[len], 7) << "wrote past the run of " << len;
  }
}

TEST(ConvertF32, CalGray) {
  Objects objs;
  const auto plain = space(objs, "[/CalGray << >>]");
  const auto bright = space(objs, "[/CalGray << /WhitePoint [0.9505 2 1.089] /Gamma 2.2 >>]");
  struct R {
    const ColorSpace* cs;
    float g;
    int want;
  } rows[] = {
      {&plain, 0, 0},      {&plain, 0.01f, 23}, {&plain, 0.18f, 126},
      {&plain, 0.5f, 194}, {&plain, 1, 255},    {&plain, -0.5f, 0},
      {&plain, kNaN, 0},   {&plain, 2, 255},    {&bright, 0.5f, 183},  // Y = 2 × 0.5^2.2
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.g);
    const auto got = rgb(*r.cs, {r.g});
    EXPECT_EQ(got, (RGB{std::uint8_t(r.want), std::uint8_t(r.want), std::uint8_t(r.want)}));
  }
}

TEST(ConvertF32, CalRgb) {
  // The white-point step is the definition's own (not a colour engine's Bradford adaptation),
  // so these rows hold its arithmetic worked in double precision; one step of rounding is
  // allowed for the 32-bit path.
  const std::string srgb_matrix =
      "/Matrix [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505]";
  struct R {
    const char* name;
    std::string dict;
    std::vector<float> abc;
    RGB want;
  } rows[] = {
      {"defaults black", "<< >>", {0, 0, 0}, {0, 0, 0}},
      {"defaults white", "<< >>", {1, 1, 1}, {255, 250, 255}},
      {"defaults mid", "<< >>", {0.5f, 0.2f, 0.8f}, {239, 0, 245}},
      {"clamped", "<< >>", {1.5f, -0.2f, 0.3f}, {255, 0, 171}},
      {"gamma", "<< /Gamma [2.2 2.2 2.2] >>", {0.5f, 0.5f, 0.5f}, {133, 126, 129}},
      {"Bradford, D65 white",
       "<< /WhitePoint [0.9505 1 1.089] " + srgb_matrix + " >>",
       {1, 1, 1},
       {255, 255, 255}},
      {"Bradford, D65 red",
       "<< /WhitePoint [0.9505 1 1.089] " + srgb_matrix + " >>",
       {1, 0, 0},
       {255, 0, 0}},
      {"Bradford, D50 white",
       "<< /WhitePoint [0.9642 1 0.8249] /Gamma [1.8 1.8 1.8] /Matrix [0.4497 0.2446 0.0252 "
       "0.3163 0.672 0.1412 0.1845 0.0833 0.9227] >>",
       {0.3f, 0.6f, 0.9f},
       {79, 168, 255}},
      {"black point", "<< /BlackPoint [0.05 0.05 0.05] >>", {0.5f, 0.5f, 0.5f}, {194, 184, 188}},
      {"black point above 8", "<< /BlackPoint [10 10 10] >>", {0.5f, 0.5f, 0.5f}, {193, 183, 187}},
  };
  Objects objs;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(near(rgb(space(objs, "[/CalRGB " + r.dict + "]"), r.abc), r.want, 1));
  }
  // With sRGB's own primaries and white point the white step is (nearly) the identity, and
  // the space is sRGB with a plain gamma: lcms2 converts it from a profile made of the same
  // primaries, white point and gamma.
  for (const double gamma : {1.0, 2.2}) {
    const auto cs = space(objs, "[/CalRGB << /WhitePoint [0.9505 1 1.089] " + srgb_matrix +
                                    " /Gamma [" + std::to_string(gamma) + " " +
                                    std::to_string(gamma) + " " + std::to_string(gamma) + "] >>]");
    for (const auto& abc : {std::array<double, 3>{0.2, 0.5, 0.8},
                            {0.9, 0.1, 0.3},
                            {0.05, 0.05, 0.05},
                            {0.6, 0.6, 0.6},
                            {1, 0, 0}}) {
      SCOPED_TRACE(std::to_string(gamma) + " " + std::to_string(abc[0]));
      const cmsCIExyY d65{0.3127, 0.3290, 1.0};
      const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
      cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
      cmsToneCurve* curves[3] = {curve, curve, curve};
      cmsHPROFILE cal = cmsCreateRGBProfile(&d65, &primaries, curves);
      cmsFreeToneCurve(curve);
      EXPECT_TRUE(near(rgb(cs, {float(abc[0]), float(abc[1]), float(abc[2])}),
                       lcms_srgb(cal, TYPE_RGB_DBL, abc.data()), 1));
    }
  }
  // A white point with X and Z of 1 skips the white step whatever its Y.
  const auto y_half = space(objs, "[/CalRGB << /WhitePoint [1 0.5 1] >>]");
  const auto plain = space(objs, "[/CalRGB << >>]");
  for (const auto& abc : {std::vector<float>{0.3f, 0.6f, 0.9f}, std::vector<float>{1, 0.2f, 0}})
    EXPECT_EQ(rgb(y_half, abc), rgb(plain, abc));
  // Runs of equal pixels take their first one's colour; each change, however
  // small (a sign of zero, one channel), is converted anew.
  const auto gamma = space(objs, "[/CalRGB << /Gamma [1.8 2.2 2.4] >>]");
  const std::vector<std::array<float, 3>> pixels{
      {0.5f, 0.2f, 0.8f}, {0.5f, 0.2f, 0.8f}, {0.5f, 0.2f, 0.8f},  {0.5f, 0.2f, 0.7f},
      {0.5f, 0.2f, 0.7f}, {0.0f, 0.3f, 0.3f}, {-0.0f, 0.3f, 0.3f}, {kNaN, 0.3f, 0.3f},
      {kNaN, 0.3f, 0.3f}, {0.9f, 0.9f, 0.1f}, {0.9f, 0.9f, 0.1f}};
  std::vector<float> all;
  for (const auto& px : pixels) all.insert(all.end(), px.begin(), px.end());
  std::vector<std::uint8_t> out(pixels.size() * 3);
  ASSERT_TRUE(gamma.convert_f32(all, out, false));
  for (std::size_t i = 0; i < pixels.size(); ++i)
    EXPECT_EQ((RGB{out[3 * i], out[3 * i + 1], out[3 * i + 2]}),
              rgb(gamma, {pixels[i][0], pixels[i][1], pixels[i][2]}))
        << i;
}

TEST(ConvertF32, LabScalesToTheProfile) {
  Objects objs;
  const auto lab = space(objs, "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]");
  // Real L*a*b* units, as lcms2 converts them from its D50 Lab profile.
  const cmsCIELab rows[] = {{100, 0, 0}, {50, 0, 0}, {50, 80, 0}, {50, -40, 30}, {25, 10, -60}};
  for (const auto& v : rows) {
    SCOPED_TRACE(std::to_string(v.L) + " " + std::to_string(v.a) + " " + std::to_string(v.b));
    EXPECT_TRUE(near(rgb(lab, {float(v.L), float(v.a), float(v.b)}),
                     lcms_srgb(cmsCreateLab4Profile(cmsD50_xyY()), TYPE_Lab_DBL, &v), 1));
  }
  // Already scaled input is taken as (L / 100, (a + 128) / 255, (b + 128) / 255).
  const RGB direct = rgb(lab, {100, 0, 0});
  EXPECT_EQ(rgb(lab, {1, 128 / 255.0f, 128 / 255.0f}, true), direct);
  // Range is not applied: a* beyond it still converts as given.
  const auto narrow =
      space(objs, "[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-10 10 -10 10] >>]");
  EXPECT_EQ(rgb(narrow, {50, 80, 0}), rgb(lab, {50, 80, 0}));
  // Five values make one pixel.
  std::array<std::uint8_t, 6> out;
  out.fill(9);
  ASSERT_TRUE(lab.convert_f32(std::vector<float>{100, 0, 0, 50, 0}, out, false));
  EXPECT_EQ((RGB{out[0], out[1], out[2]}), direct);
}

TEST(ConvertF32, IndexedLookups) {
  Objects objs;
  const auto idx = space(objs, "[/Indexed /DeviceRGB 1 <FF000000FF00>]");
  struct R {
    float v;
    RGB want;
  } rows[] = {
      {0, {255, 0, 0}}, {0.49f, {255, 0, 0}}, {0.5f, {0, 255, 0}}, {-3, {255, 0, 0}},
      {7, {0, 255, 0}}, {kNaN, {255, 0, 0}},  {1, {0, 255, 0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.v);
    EXPECT_EQ(rgb(idx, {r.v}), r.want);
  }
  // Several indices at once.
  std::array<std::uint8_t, 6> two{};
  ASSERT_TRUE(idx.convert_f32(std::vector<float>{1, 0}, two, false));
  EXPECT_EQ(two, (std::array<std::uint8_t, 6>{0, 255, 0, 255, 0, 0}));
}

TEST(ConvertF32, IndexedOverLabPassesTableValuesUnscaled) {
  Objects objs;
  // Entry 0 is L* 100 (white) in the 0..1 scale; read as real units it would be near black.
  const auto over_lab =
      space(objs, "[/Indexed [/Lab << /WhitePoint [0.9642 1 0.8249] >>] 0 <FF8080>]");
  for (auto c : rgb(over_lab, {0})) EXPECT_GE(c, 250);

  cmsHPROFILE h = cmsCreateLab4Profile(nullptr);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(h, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(h, bytes.data(), &size);
  cmsCloseProfile(h);
  Doc doc({{3, "[/Indexed 4 0 R 0 <FF8080>]"},
           {4, "[/ICCBased 5 0 R]"},
           {5, "<</N 3/Length " + std::to_string(bytes.size()) + ">>\nstream\n" + bytes +
                   "\nendstream"}});
  auto over_icc = ColorSpace::create(doc.get(3), cache::Cache{}, {});
  ASSERT_TRUE(over_icc);
  for (auto c : rgb(*over_icc, {0})) EXPECT_GE(c, 250);
}

TEST(ConvertF32, SeparationAndDeviceNThroughTintTransforms) {
  Objects objs;
  const auto sep = space(
      objs,
      "[/Separation /Spot /DeviceRGB <</FunctionType 2/Domain[0 1]/C0[0 0 0]/C1[1 0.5 0]/N 1>>]");
  EXPECT_EQ(rgb(sep, {1}), (RGB{255, 128, 0}));
  EXPECT_EQ(rgb(sep, {0.5f}), (RGB{128, 64, 0}));

  // Two colourants: (a, b) -> (a, b, 0) in RGB. Five values make two groups.
  Doc doc({{3, "[/DeviceN [/A /B] /DeviceRGB 4 0 R]"},
           {4,
            "<</FunctionType 4/Domain[0 1 0 1]/Range[0 1 0 1 0 1]/Length 8>>\nstream\n{ 0 }   "
            "\nendstream"},
           // Fails for tint 0 (integer division by zero), gives cyan for tint 1.
           {5, "[/Separation /S /DeviceCMYK 6 0 R]"},
           {6,
            "<</FunctionType 4/Domain[0 1]/Range[0 1 0 1 0 1 0 1]/Length 19>>\nstream\n"
            "{1 exch idiv 0 0 0}\nendstream"}});
  auto dn = ColorSpace::create(doc.get(3), cache::Cache{}, {});
  ASSERT_TRUE(dn);
  std::array<std::uint8_t, 9> out;
  out.fill(7);
  ASSERT_TRUE(dn->convert_f32(std::vector<float>{1, 0.5f, 0.2f, 0, 1}, out, false));
  EXPECT_EQ(out, (std::array<std::uint8_t, 9>{255, 128, 0, 51, 0, 0, 7, 7, 7}));

  auto failing = ColorSpace::create(doc.get(5), cache::Cache{}, {});
  ASSERT_TRUE(failing);
  // The failed input converts as DeviceCMYK's initial colour, black.
  EXPECT_EQ(rgb(*failing, {0}), rgb(ColorSpace::device_cmyk(), {0, 0, 0, 1}));
  EXPECT_EQ(rgb(*failing, {1}), rgb(ColorSpace::device_cmyk(), {1, 0, 0, 0}));
}

// Many tints converted at once (the batched road of calculator functions)
// give the bytes of each group's own evaluation, its outputs laid end to
// end: points that fail take the alternate's initial colour, and a point
// leaving another count of outputs shifts the ones after it.
TEST(ConvertF32, TintRunsMatchPointByPointEvaluation) {
  struct Case {
    const char* what;
    const char* program;
  };
  const Case cases[] = {
      {"straight line", "{dup 0.5 mul exch dup 1 exch sub 0}"},
      {"fails below a half", "{dup 0.5 lt {1 0 idiv} if dup 2 copy}"},
      {"three outputs below a half", "{dup 0.5 lt {0 0} {0 0 0} ifelse}"},
  };
  std::vector<float> tints;
  for (int k = 0; k < 40; ++k) tints.push_back(float((k * 7) % 41) / 40.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string program = c.program;
    Doc doc({{3, "[/Separation /S /DeviceCMYK 4 0 R]"},
             {4, "<</FunctionType 4/Domain[0 1]/Range[0 1 0 1 0 1 0 1]/Length " +
                     std::to_string(program.size()) + ">>\nstream\n" + program + "\nendstream"}});
    auto cs = ColorSpace::create(doc.get(3), cache::Cache{}, {});
    ASSERT_TRUE(cs);
    const auto& sep = std::get<Separation>(cs->type().v);
    std::vector<float> values;
    for (float t : tints) {
      const auto out = sep.tint_transform.eval(Components{t});
      const Components v = out ? *out : ColorSpace::device_cmyk().initial_color();
      values.insert(values.end(), v.begin(), v.end());
    }
    std::vector<std::uint8_t> expected(tints.size() * 3, 7), got(tints.size() * 3, 7);
    ASSERT_TRUE(ColorSpace::device_cmyk().convert_f32(values, expected, false));
    ASSERT_TRUE(cs->convert_f32(tints, got, false));
    EXPECT_EQ(got, expected);
  }
}

TEST(ConvertU8, DeviceAndIccSpaces) {
  std::array<std::uint8_t, 6> out{};
  ASSERT_TRUE(ColorSpace::device_gray().convert_u8(std::vector<std::uint8_t>{10, 200}, out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 6>{10, 10, 10, 200, 200, 200}));
  const std::vector<std::uint8_t> pixels{1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(ColorSpace::device_rgb().convert_u8(pixels, out));
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), pixels);

  // DeviceCMYK bytes as lcms2 converts them with the default profile.
  const std::vector<std::uint8_t> cmyk{128, 0, 0, 153, 0, 0, 0, 0};
  const RGB first = lcms_srgb(default_cmyk_in_lcms(), TYPE_CMYK_8, cmyk.data());
  const RGB second = lcms_srgb(default_cmyk_in_lcms(), TYPE_CMYK_8, cmyk.data() + 4);
  ASSERT_TRUE(ColorSpace::device_cmyk().convert_u8(cmyk, out));
  EXPECT_TRUE(near({out[0], out[1], out[2]}, first, 1));
  EXPECT_TRUE(near({out[3], out[4], out[5]}, second, 1));
  // Pattern follows its underlying space.
  Objects objs;
  std::array<std::uint8_t, 6> via_pattern{};
  ASSERT_TRUE(space(objs, "[/Pattern /DeviceCMYK]").convert_u8(cmyk, via_pattern));
  EXPECT_EQ(via_pattern, out);
}

}  // namespace
}  // namespace pdf_interpret::color

namespace pdf_interpret::color {
namespace {

// Every kind, odd buffer lengths and hostile numbers: nothing is written past
// the output, and degenerate white points give some colour rather than a fault.
TEST(ConvertF32, BuffersOfAnyLengthStayInBounds) {
  Objects objs;
  const char* spaces[] = {
      "/DeviceGray",
      "/DeviceRGB",
      "/DeviceCMYK",
      "[/Pattern /DeviceCMYK]",
      "[/CalGray << /WhitePoint [0 0 0] /Gamma -3 >>]",
      "[/CalRGB << /WhitePoint [0 0 0] /BlackPoint [100 -100 1] /Gamma [0 -1 1000] >>]",
      "[/Lab << /WhitePoint [0 0 0] >>]",
      "[/Lab << /WhitePoint [-1 10000000000 5] >>]",
      "[/Indexed /DeviceCMYK 1 <0102030405060708>]",
      "[/Indexed [/Lab << >>] 0 <FFFFFF>]",
      "[/Separation /S /DeviceRGB <</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>]",
      "[/DeviceN [/A /B /C] /DeviceCMYK <</FunctionType 2/Domain[0 1]/N 1>>]",
  };
  const float values[] = {0.5f, kNaN, -1e30f, 1e30f, std::numeric_limits<float>::infinity(),
                          2.0f, 0.0f};
  for (const char* text : spaces) {
    SCOPED_TRACE(text);
    auto cs = ColorSpace::create(objs.parse(text), cache::Cache{}, {});
    ASSERT_TRUE(cs);
    for (std::size_t in_len = 0; in_len <= 7; ++in_len) {
      for (std::size_t out_len = 0; out_len <= 10; ++out_len) {
        std::vector<float> in(values, values + in_len);
        std::vector<std::uint8_t> out(out_len + 8, 0xEE);
        cs->convert_f32(in, std::span(out).first(out_len), false);
        for (std::size_t i = out_len; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << out_len;
      }
    }
    const auto rgba = cs->to_rgba(std::vector<float>{kNaN, kNaN, kNaN, kNaN}, false, kNaN);
    for (float v : rgba) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
  }
}

}  // namespace
}  // namespace pdf_interpret::color
