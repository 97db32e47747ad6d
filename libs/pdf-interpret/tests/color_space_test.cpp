// Colour-space construction from names and objects, the questions callers
// ask of a space, to_rgba, and hostile spaces.
#include "pdf-interpret/color/color_space.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "icc_profile.hpp"
#include "pdf-interpret/cache.hpp"
#include "pdf_fixture.hpp"
#include "support/log.hpp"

namespace pdf_interpret::color {
namespace {

using pdf_interpret::testing::Doc;
using pdf_interpret::testing::Objects;
using support::log::CaptureSink;
using support::log::Level;
using K = ColorSpaceKind;

// Builds a space with no warning sink. The default cache is a new, empty one for each call, so
// tests about sharing have to pass their own.
std::optional<ColorSpace> make(const pdf_syntax::Object& o, const cache::Cache& cache = {}) {
  return ColorSpace::create(o, cache, {});
}

// Writes bytes as a PDF hex string, high digit first: {0xFF, 0x0A} becomes <FF0A>. It lets binary
// lookup tables be placed in object text.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s = "<";
  for (auto b : bytes) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s + ">";
}

using interpret_test::profile_bytes;

// The curve can be freed before returning because lcms2 stores its own copy of it in the profile.
// The returned handle is still open and belongs to the caller.
cmsHPROFILE gray_profile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return h;
}

// Copies by iterators, so zero bytes inside a profile are kept; building from a C string would
// stop at the first one.
std::string as_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A tint transform from one input to three outputs: (t, t/2, 0).
constexpr const char* kTintRgb = "<</FunctionType 2/Domain[0 1]/C0[0 0 0]/C1[1 0.5 0]/N 1>>";

// One object text and what it should build. components and initial are left at their defaults in
// rows that expect no space, since the loop does not read them there.
struct Row {
  const char* text;
  std::optional<K> kind;  // nothing: no space
  int components = 0;
  std::vector<float> initial = {};
};

TEST(ColorSpaceNew, FromObjects) {
  // CMYK starts as black, {0, 0, 0, 1}, and Separation and DeviceN start at full tint, 1. A
  // Pattern reports the component count of its underlying space, or 3 when that is absent or
  // unusable. DeviceN names are read up to the first element that is not a name, so [/Cyan 5
  // /Magenta] gives one colorant. An Indexed lookup needs (hival + 1) * components bytes: for
  // hival 1 over RGB that is 6, so 5 are refused and 7 accepted.
  const Row rows[] = {
      {"/DeviceGray", K::DeviceGray, 1, {0}},
      {"/G", K::DeviceGray, 1, {0}},
      {"/RGB", K::DeviceRgb, 3, {0, 0, 0}},
      {"/CalCMYK", K::DeviceCmyk, 4, {0, 0, 0, 1}},
      {"/CMYK", K::DeviceCmyk, 4, {0, 0, 0, 1}},
      {"/Pattern", K::Pattern, 3, {0, 0, 0}},
      {"/devicegray", std::nullopt},  // case matters
      {"/Foo", std::nullopt},
      {"[/DeviceGray 7 /junk]", K::DeviceGray, 1, {0}},  // further elements not read
      {"[/DeviceRGB]", K::DeviceRgb, 3, {0, 0, 0}},
      {"[/CalGray << >>]", K::CalGray, 1, {0}},
      {"[/CalGray]", std::nullopt},
      {"[/CalRGB << >>]", K::CalRgb, 3, {0, 0, 0}},
      {"[/CalRGB /x]", std::nullopt},
      {"[/Lab << >>]", K::Lab, 3, {0, 0, 0}},
      {"[/Lab]", std::nullopt},
      {"[/ICCBased << >>]", std::nullopt},  // a dictionary is not a stream
      {"[/Pattern]", K::Pattern, 3, {0, 0, 0}},
      {"[/Pattern /Foo]", K::Pattern, 3, {0, 0, 0}},
      {"[/Pattern /DeviceCMYK]", K::Pattern, 4, {0, 0, 0, 1}},
      {"[/Pattern [/Indexed /DeviceRGB 0 <FFFFFF>]]", K::Pattern, 1, {0}},
      {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", K::Indexed, 1, {0}},
      {"[/Indexed /DeviceRGB 1 <FF000000FF>]", std::nullopt},            // lookup one byte short
      {"[/Indexed /DeviceRGB 1 <FF000000FF0000>]", K::Indexed, 1, {0}},  // extra byte ignored
      {"[/Indexed /DeviceRGB 256 <FF>]", std::nullopt},
      {"[/Indexed /DeviceRGB -1 <FF>]", std::nullopt},
      {"[/Indexed /DeviceRGB 0]", std::nullopt},
      {"[/Indexed /Foo 0 <FF>]", std::nullopt},
      {"[/Indexed /DeviceRGB 0 /notalookup]", std::nullopt},
      {"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /N 1 >>]",
       K::Separation,
       1,
       {1}},
      {"[/Separation /Spot /DeviceRGB]", std::nullopt},  // no tint transform
      {"[/Separation (Spot) /DeviceRGB << /FunctionType 2 /Domain [0 1] /N 1 >>]", std::nullopt},
      {"[/Separation /Spot /Foo << /FunctionType 2 /Domain [0 1] /N 1 >>]", std::nullopt},
      {"[/DeviceN [/Cyan /Magenta] /DeviceCMYK << /FunctionType 2 /Domain [0 1] /N 1 >>]",
       K::DeviceN,
       2,
       {1, 1}},
      {"[/DeviceN [/Cyan 5 /Magenta] /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]",
       K::DeviceN,
       1,
       {1}},
      {"[/DeviceN [] /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]", std::nullopt},
      {"[/DeviceN /Cyan /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]", std::nullopt},
      {"[(DeviceRGB)]", std::nullopt},
      {"[]", std::nullopt},
      {"42", std::nullopt},
      {"(DeviceRGB)", std::nullopt},
      {"<< /DeviceRGB 1 >>", std::nullopt},
      {"null", std::nullopt},
  };
  Objects objs;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto cs = make(objs.parse(r.text));
    // Stops the test on a mismatch, so the checks below never dereference an empty optional.
    ASSERT_EQ(cs.has_value(), r.kind.has_value());
    if (!cs) continue;
    EXPECT_EQ(cs->kind(), *r.kind);
    EXPECT_EQ(cs->num_components(), r.components);
    const auto init = cs->initial_color();
    EXPECT_EQ(std::vector<float>(init.begin(), init.end()), r.initial);
  }
}

TEST(ColorSpaceNew, ShortNamesAndLookupTables) {
  Objects objs;
  // Byte i holds the value i, so an entry read from the wrong offset shows up as a wrong value:
  // entry 51 must be 51 / 255 = 0.2.
  std::vector<std::uint8_t> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = static_cast<std::uint8_t>(i);
  auto gray = make(objs.parse("[/I /G 255 " + hex(ramp) + "]"));
  ASSERT_TRUE(gray);
  const auto& idx = std::get<Indexed>(gray->type().v);
  EXPECT_EQ(idx.base.kind(), K::DeviceGray);
  EXPECT_EQ(idx.hival, 255);
  EXPECT_EQ(idx.entry(51)[0], 51 / 255.0f);

  auto rgb = make(objs.parse("[/Indexed /DeviceRGB 1 <FF000000FF00>]"));
  ASSERT_TRUE(rgb);
  const auto& t = std::get<Indexed>(rgb->type().v);
  // Entries lie one after another, with the bytes scaled to 0..1: FF0000 gives 1, 0, 0 and 00FF00
  // gives 0, 1, 0.
  EXPECT_EQ(t.table, (std::vector<float>{1, 0, 0, 0, 1, 0}));

  // A Pattern base counts the components of its underlying space.
  auto pat = make(objs.parse("[/Indexed [/Pattern /DeviceCMYK] 0 <01020304>]"));
  ASSERT_TRUE(pat);
  // A hival of 0 still means one entry, so the four lookup bytes are exactly enough for one CMYK
  // colour. With a stride of 3 the entry would lose its last component.
  EXPECT_EQ(std::get<Indexed>(pat->type().v).stride, 4u);
}

TEST(ColorSpaceNew, UnsupportedFamilyWarnsBareNameIsSilent) {
  Objects objs;
  CaptureSink sink;
  EXPECT_FALSE(make(objs.parse("[/Foo]")));
  EXPECT_TRUE(sink.contains(Level::Warn, "unsupported color space: Foo"));
  // A second sink, so that the warning from the array form above is not counted against the bare
  // name.
  CaptureSink quiet;
  EXPECT_FALSE(make(objs.parse("/Foo")));
  EXPECT_FALSE(quiet.contains(Level::Warn, "unsupported"));
}

TEST(ColorSpaceNew, RecordDefaultsAndEntries) {
  Objects objs;
  auto cal = make(objs.parse("[/CalRGB << >>]"));
  ASSERT_TRUE(cal);
  const auto& c = std::get<CalRgb>(cal->type().v);
  // With an empty dictionary the record maps linearly: white point and gamma are all ones and the
  // matrix is the identity.
  EXPECT_EQ(c.white_point, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(c.matrix, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(c.gamma, (std::array<float, 3>{1, 1, 1}));

  // A bad entry falls back by itself: the short BlackPoint takes its default while WhitePoint and
  // Gamma from the same dictionary are kept. Padding it would have given {1, 2, 0} instead.
  auto g = make(
      objs.parse("[/CalGray << /WhitePoint [0.9505 1 1.089] /BlackPoint [1 2] /Gamma 2.2 >>]"));
  ASSERT_TRUE(g);
  const auto& cg = std::get<CalGray>(g->type().v);
  EXPECT_FLOAT_EQ(cg.gamma, 2.2f);
  EXPECT_FLOAT_EQ(cg.white_point[2], 1.089f);
  EXPECT_EQ(cg.black_point, (std::array<float, 3>{0, 0, 0}));  // two numbers: default

  auto lab = make(objs.parse("[/Lab << >>]"));
  ASSERT_TRUE(lab);
  // These four numbers are the minimum and maximum of a*, then of b*. L* has no entry here, since
  // its range is fixed at 0 to 100.
  EXPECT_EQ(std::get<Lab>(lab->type().v).range, (std::array<float, 4>{-100, 100, -100, 100}));
  auto lab2 = make(objs.parse("[/Lab << /Range [-50 50 -20 30] >>]"));
  ASSERT_TRUE(lab2);
  EXPECT_EQ(std::get<Lab>(lab2->type().v).range, (std::array<float, 4>{-50, 50, -20, 30}));
}

// A colorant named None leaves no mark, which to_rgba expresses as alpha 0 even when asked for
// alpha 1. A DeviceN space counts as such only if all its colorants are None; one real name beside
// it keeps the alpha. All is treated as an ordinary colorant here.
TEST(ColorSpaceNew, NoneColorants) {
  Objects objs;
  struct R {
    std::string text;
    bool none;
  } rows[] = {
      {std::string("[/Separation /None /DeviceGray ") + kTintRgb + "]", true},
      {std::string("[/Separation /All /DeviceCMYK ") + kTintRgb + "]", false},
      {std::string("[/DeviceN [/None /None] /DeviceRGB ") + kTintRgb + "]", true},
      {std::string("[/DeviceN [/None /Cyan] /DeviceRGB ") + kTintRgb + "]", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto cs = make(objs.parse(r.text));
    ASSERT_TRUE(cs);
    // Only the alpha is compared. The shared tint function gives three outputs, which does not
    // match the DeviceGray and DeviceCMYK alternates, so the colour itself is not what these rows
    // test.
    const auto rgba = cs->to_rgba(std::vector<float>(cs->num_components(), 1.0f), false, 1.0f);
    EXPECT_EQ(rgba[3], r.none ? 0.0f : 1.0f);
  }
}

TEST(ColorSpaceNew, DeviceNColorantCountLimit) {
  Objects objs;
  // Gives n different names, for example "[/C0 /C1 ]" for 2, so that the limit is tested on the
  // number of colorants alone.
  auto names = [](int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += "/C" + std::to_string(i) + " ";
    return s + "]";
  };
  auto with = [&](int n) {
    return make(objs.parse("[/DeviceN " + names(n) + " /DeviceGray " + kTintRgb + "]"));
  };
  // 255 colorants is the largest accepted number and 256 builds no space at all, rather than one
  // cut down to the limit.
  auto max = with(255);
  ASSERT_TRUE(max);
  EXPECT_EQ(max->num_components(), 255);
  EXPECT_EQ(max->initial_color().size(), 255u);
  EXPECT_FALSE(with(256));
}

TEST(ColorSpace, DefaultDecodeArrays) {
  Objects objs;
  using P = function::Pair;
  // The bit depth matters only to Indexed, whose samples are table indices: 4 bits give 0..15 and
  // 8 bits give 0..255. Lab uses 0..100 and then its Range. A Pattern has a single pair even over
  // DeviceCMYK, although num_components reports 4 for the same space.
  struct R {
    const char* text;
    float bpc;
    std::vector<P> want;
  } rows[] = {
      {"/DeviceCMYK", 8, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}},
      {"/DeviceRGB", 8, {{0, 1}, {0, 1}, {0, 1}}},
      {"[/CalRGB << >>]", 8, {{0, 1}, {0, 1}, {0, 1}}},
      {"/DeviceGray", 1, {{0, 1}}},
      {"[/CalGray << >>]", 8, {{0, 1}}},
      {"[/Indexed /DeviceRGB 0 <000000>]", 4, {{0, 15}}},
      {"[/Indexed /DeviceRGB 0 <000000>]", 8, {{0, 255}}},
      {"[/Lab << /Range [-50 50 -20 30] >>]", 8, {{0, 100}, {-50, 50}, {-20, 30}}},
      {"[/Pattern /DeviceCMYK]", 8, {{0, 1}}},
      {"[/DeviceN [/A /B] /DeviceRGB << /FunctionType 2 /Domain [0 1] /N 1 >>]",
       8,
       {{0, 1}, {0, 1}}},
      {"[/Separation /A /DeviceRGB << /FunctionType 2 /Domain [0 1] /N 1 >>]", 8, {{0, 1}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto cs = make(objs.parse(r.text));
    ASSERT_TRUE(cs);
    const auto got = cs->default_decode_arr(r.bpc);
    EXPECT_EQ(std::vector<P>(got.begin(), got.end()), r.want);
  }
}

TEST(ColorSpace, ToRgba) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Color red{{1.0f}, ColorSpace::device_rgb(), 1.0f};
  EXPECT_EQ(red.to_rgba(), (std::array<float, 4>{1, 0, 0, 1}));  // missing components are 0
  // Colour and alpha are both rounded to bytes on the way: 0.5 * 255 = 127.5 becomes 128, so the
  // result is 128 / 255 and not 0.5.
  Color half{{0.5f}, ColorSpace::device_gray(), 0.5f};
  EXPECT_EQ(half.to_rgba(),
            (std::array<float, 4>{128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f}));
  // NaN compares false with everything, so an ordinary clamp could let it through. Here it must
  // end as 0, fully transparent, while an alpha above 1 is cut to 1.
  Color nan_alpha{{0, 0, 0}, ColorSpace::device_rgb(), nan};
  EXPECT_EQ(nan_alpha.to_rgba()[3], 0.0f);
  Color over{{0, 0, 0}, ColorSpace::device_rgb(), 3.0f};
  EXPECT_EQ(over.to_rgba()[3], 1.0f);
  // Pattern colours convert in the underlying space.
  EXPECT_EQ(ColorSpace::pattern().to_rgba(std::vector<float>{1.0f}, false, 1.0f),
            (std::array<float, 4>{1, 1, 1, 1}));
  // The byte path exists only for device and ICC spaces.
  Objects objs;
  // CalGray reports false from convert_u8, so callers have to check the result and take the float
  // path for such spaces.
  auto cal = make(objs.parse("[/CalGray << >>]"));
  std::array<std::uint8_t, 3> out{};
  EXPECT_FALSE(cal->convert_u8(std::vector<std::uint8_t>{1}, out));
}

// ICCBased spaces: the profile, then the Alternate, then the count N.
TEST(IccBased, DegradesToAlternateThenComponentCount) {
  const auto cmyk = color::embedded_cmyk_profile();
  const std::string cmyk_text(cmyk.begin(), cmyk.end());
  auto srgb = profile_bytes(cmsCreate_sRGBProfile());
  // Bytes 52 to 55 of an ICC header hold the device model. With "sRGB" there, the stream is
  // expected to become plain DeviceRGB instead of an ICC space, though the profile itself is
  // valid.
  std::memcpy(srgb.data() + 52, "sRGB", 4);
  auto gray = profile_bytes(gray_profile());
  // Longer than the 128-byte ICC header, but without the "acsp" signature a profile must carry, so
  // it cannot be parsed as one.
  const std::string junk(300, 'x');
  // The embedded profile is used only when N is present and equals its component count; a good
  // CMYK profile without N is passed over. Next comes the Alternate, which is taken without being
  // compared with N. Last, N picks a device space: 1 gray, 3 RGB, 4 CMYK. Other counts, such as 2
  // or 5, have no device space, so nothing is built.
  struct R {
    const char* name;
    std::string dict;
    std::string data;
    std::optional<K> kind;
    int components = 0;
  } rows[] = {
      {"profile", "<</N 4>>", cmyk_text, K::IccBased, 4},
      {"gray profile", "<</N 1>>", as_text(gray), K::IccBased, 1},
      {"sRGB device model", "<</N 3>>", as_text(srgb), K::DeviceRgb, 3},
      {"N mismatch: N", "<</N 3>>", cmyk_text, K::DeviceRgb, 3},
      {"N mismatch: Alternate", "<</N 1/Alternate/DeviceGray>>", cmyk_text, K::DeviceGray, 1},
      {"no N: Alternate", "<</Alternate/DeviceCMYK>>", cmyk_text, K::DeviceCmyk, 4},
      {"no N, no Alternate", "<<>>", cmyk_text, std::nullopt},
      {"broken profile: Alternate", "<</N 3/Alternate[/CalRGB<<>>]>>", junk, K::CalRgb, 3},
      {"broken profile, Alternate broken: N", "<</N 3/Alternate/Foo>>", junk, K::DeviceRgb, 3},
      {"broken profile: N 1", "<</N 1>>", junk, K::DeviceGray, 1},
      {"broken profile: N 4", "<</N 4>>", junk, K::DeviceCmyk, 4},
      {"broken profile: N 2", "<</N 2>>", junk, std::nullopt},
      {"broken profile: N 5", "<</N 5>>", junk, std::nullopt},
      {"empty stream: N 3", "<</N 3>>", "", K::DeviceRgb, 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Drops the closing ">>" of the row's dictionary to add the Length, so "<</N 4>>" becomes
    // "<</N 4/Length ...>>". Each row must therefore end in exactly those two characters, with
    // nothing after them.
    Doc doc({{3, "[/ICCBased 4 0 R]"},
             {4, r.dict.substr(0, r.dict.size() - 2) + "/Length " + std::to_string(r.data.size()) +
                     ">>\nstream\n" + r.data + "\nendstream"}});
    auto cs = make(doc.get(3));
    ASSERT_EQ(cs.has_value(), r.kind.has_value());
    if (!cs) continue;
    EXPECT_EQ(cs->kind(), *r.kind);
    EXPECT_EQ(cs->num_components(), r.components);
  }
}

TEST(IccBased, MismatchIsLoggedAndNWins) {
  const auto cmyk = color::embedded_cmyk_profile();
  Doc doc({{3, "[/ICCBased 4 0 R]"},
           {4, "<</N 3/Length " + std::to_string(cmyk.size()) + ">>\nstream\n" +
                   std::string(cmyk.begin(), cmyk.end()) + "\nendstream"}});
  // Has to exist before the space is built, since the warning is logged during construction.
  CaptureSink sink;
  auto cs = make(doc.get(3));
  ASSERT_TRUE(cs);
  EXPECT_TRUE(sink.contains(Level::Warn,
                            "ICCBased /N=3 does not match embedded ICC profile component count 4"));
  // Kind and decode array must agree on three components. If either followed the profile's four,
  // image samples laid out for N would be read with the wrong stride.
  EXPECT_EQ(cs->kind(), K::DeviceRgb);
  EXPECT_EQ(cs->default_decode_arr(8).size(), 3u);
}

TEST(IccBased, BuiltOncePerStreamThroughTheCache) {
  const auto cmyk = color::embedded_cmyk_profile();
  // The same text serves objects 5 and 6, so the two streams differ only in object number. That
  // separates a cache keyed by content from one keyed by object.
  const std::string stream = "<</N 4/Length " + std::to_string(cmyk.size()) + ">>\nstream\n" +
                             std::string(cmyk.begin(), cmyk.end()) + "\nendstream";
  Doc doc({{3, "[/ICCBased 5 0 R]"},
           {4, "[/ICCBased 6 0 R]"},
           {5, stream},
           {6, stream},
           {7, "[/ICCBased 8 0 R]"},
           {8, "<</N 3/Length 3>>\nstream\nabc\nendstream"}});
  // One cache for all three calls. It holds one entry after the two equal streams, and the
  // different stream in object 8 adds the second.
  cache::Cache cache;
  auto a = make(doc.get(3), cache);
  auto b = make(doc.get(4), cache);
  ASSERT_TRUE(a && b);
  // Byte-identical streams at different numbers share one profile.
  EXPECT_EQ(std::get<ICCProfile>(a->type().v).id(), std::get<ICCProfile>(b->type().v).id());
  EXPECT_EQ(cache.len(), 1u);
  // The degraded result is cached as well.
  auto c = make(doc.get(7), cache);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind(), K::DeviceRgb);
  EXPECT_EQ(cache.len(), 2u);
}

// Spaces that contain themselves, long chains and big tables stay bounded.
TEST(Hostile, SelfReferencingSpacesEnd) {
  const std::string tint = kTintRgb;
  // Objects 3, 4 and 5 name themselves as base or alternate, 9 and 10 name each other, and the ICC
  // pairs 7/8 and 11/12 loop through the Alternate. Their N values of 7 and 5 are chosen because
  // no device space has that many components; with N 3 the fallback would give DeviceRGB and hide
  // whether the loop was refused.
  Doc doc({
      {3, "[/Indexed 3 0 R 0 <00>]"},
      {4, "[/Separation /S 4 0 R " + tint + "]"},
      {5, "[/DeviceN [/A] 5 0 R " + tint + "]"},
      {6, "[/Pattern 6 0 R]"},
      {7, "[/ICCBased 8 0 R]"},
      {8, "<</N 7/Alternate 7 0 R/Length 3>>\nstream\nabc\nendstream"},
      {9, "[/Indexed 10 0 R 0 <00>]"},
      {10, "[/Separation /S 9 0 R " + tint + "]"},
      {11, "[/ICCBased 12 0 R]"},
      {12, "<</N 5/Alternate[/ICCBased 12 0 R]/Length 3>>\nstream\nabc\nendstream"},
  });
  // Shared by all the lookups, so the cached path is covered as well: the Alternate of stream 12
  // asks for stream 12 again while its own result is still being worked out.
  cache::Cache cache;
  for (int n : {3, 4, 5, 9, 10, 11, 7}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(make(doc.get(n), cache));
  }
  // A Pattern whose base is itself falls back to DeviceRGB.
  auto p = make(doc.get(6), cache);
  ASSERT_TRUE(p);
  EXPECT_EQ(std::get<PatternSpace>(p->type().v).underlying.kind(), K::DeviceRgb);
}

TEST(Hostile, LongChainsOfDistinctSpacesAreCut) {
  // 40 Indexed spaces, each the base of the one before: deeper than the bound.
  std::map<int, std::string> bodies;
  // Objects 3 to 42 each point to the next, and 43 ends the chain. An Indexed space has one
  // component, so the single lookup byte is enough at each level and depth is the only reason to
  // refuse object 3. From object 30 there are 13 Indexed spaces before DeviceGray, which stays
  // under 16.
  for (int i = 0; i < 40; ++i)
    bodies[3 + i] = "[/Indexed " + std::to_string(4 + i) + " 0 R 0 <00>]";
  bodies[43] = "/DeviceGray";
  Doc doc(bodies);
  CaptureSink sink;
  EXPECT_FALSE(make(doc.get(3)));
  EXPECT_TRUE(sink.contains(Level::Warn, "color space nesting deeper than 16"));
  // A chain within the bound builds.
  EXPECT_TRUE(make(doc.get(30)));

  // Direct nesting is cut the same way.
  Objects objs;
  std::string nested = "/DeviceRGB";
  // Unlike Indexed, a Pattern does not fail with its base but replaces it by DeviceRGB. The cut at
  // the bound is therefore absorbed there, and the outer levels pass on its three components.
  for (int i = 0; i < 40; ++i) nested = "[/Pattern " + nested + "]";
  auto pat = make(objs.parse(nested));
  ASSERT_TRUE(pat);  // the innermost Pattern past the bound takes DeviceRGB
  EXPECT_EQ(pat->num_components(), 3);
}

TEST(Hostile, IndexedTablesAreBoundedByHival) {
  Objects objs;
  // 255 colourants and 256 entries: the largest table a file can ask for.
  std::string names = "[";
  for (int i = 0; i < 255; ++i) names += "/C" + std::to_string(i);
  names += "]";
  // The table needs 256 * 255 = 65280 bytes, and 1000 more are supplied. The size check below
  // shows that the surplus is not stored.
  const std::vector<std::uint8_t> lookup(256 * 255 + 1000, 0x80);
  auto big = make(objs.parse("[/Indexed [/DeviceN " + names + " /DeviceGray " + kTintRgb +
                             "] 255 " + hex(lookup) + "]"));
  ASSERT_TRUE(big);
  EXPECT_EQ(std::get<Indexed>(big->type().v).table.size(), 256u * 255u);
  // A hival past a byte is refused whatever the lookup holds.
  EXPECT_FALSE(make(objs.parse("[/Indexed /DeviceRGB 4294967296 <00>]")));
  EXPECT_FALSE(make(objs.parse("[/Indexed /DeviceRGB 300.5 <00>]")));
}

TEST(Indexed, LookupStreamsAndReferencedStrings) {
  // The lookup may be a stream or a string, reached through a reference in both cases, and must
  // give the same table. The stream bodies are built with an explicit length because they contain
  // zero bytes, at which a plain literal would end.
  Doc doc({
      {3, "[/Indexed /DeviceRGB 1 4 0 R]"},
      {4, "<</Length 6>>\nstream\n" + std::string("\xFF\0\0\0\xFF\0", 6) + "\nendstream"},
      {5, "[/Indexed /DeviceRGB 1 6 0 R]"},
      {6, "<FF000000FF00>"},
      {7, "[/Indexed /DeviceRGB 1 8 0 R]"},
      {8, "<</Length 5>>\nstream\n" + std::string("\xFF\0\0\0\xFF", 5) + "\nendstream"},
  });
  for (int n : {3, 5}) {
    SCOPED_TRACE(n);
    auto cs = make(doc.get(n));
    ASSERT_TRUE(cs);
    EXPECT_EQ(std::get<Indexed>(cs->type().v).table, (std::vector<float>{1, 0, 0, 0, 1, 0}));
  }
  // Five bytes where two RGB entries need six: a short lookup stream is refused just like a short
  // string.
  EXPECT_FALSE(make(doc.get(7)));
}

}  // namespace
}  // namespace pdf_interpret::color

namespace pdf_interpret::color {
namespace {

// ICC and lookup streams past the decode limit tell the interpreter's sink;
// the space then degrades as for any unreadable stream.
TEST(ColorSpaceNew, StreamsPastTheDecodeLimitWarn) {
  pdf_syntax::ReadLimits limits;
  // Both streams are longer than these 10 bytes. The lookup's 12 bytes are exactly what hival 3
  // over RGB needs, 4 * 3, so the limit is the only thing that can make the Indexed space fail.
  limits.max_decoded_bytes = 10;
  Doc doc({{3, "[/ICCBased 4 0 R]"},
           {4, "<</N 3/Length 40>>\nstream\n" + std::string(40, 'x') + "\nendstream"},
           {5, "[/Indexed /DeviceRGB 3 6 0 R]"},
           {6, "<</Length 12>>\nstream\n" + std::string(12, 'y') + "\nendstream"}},
          limits);
  // The sink's callback holds a reference to this vector, so it has to be declared first and
  // outlive the sink.
  std::vector<interpret::InterpreterWarning> seen;
  auto sink =
      interpret::make_warning_sink([&](interpret::InterpreterWarning w) { seen.push_back(w); });
  // Calls create directly because make passes no sink. The ICC space can still fall back to
  // DeviceRGB through its N of 3; the Indexed space has nothing to replace its table with and is
  // not built.
  auto icc = ColorSpace::create(doc.get(3), cache::Cache{}, sink);
  ASSERT_TRUE(icc);
  EXPECT_EQ(icc->kind(), K::DeviceRgb);
  auto idx = ColorSpace::create(doc.get(5), cache::Cache{}, sink);
  EXPECT_FALSE(idx);
  using W = interpret::InterpreterWarning;
  // Comparing the whole list checks order and number too: one warning per stream, holding the
  // stream's size and then the limit.
  EXPECT_EQ(seen,
            (std::vector<W>{W{W::StreamLimitExceeded{40, 10}}, W{W::StreamLimitExceeded{12, 10}}}));
}

}  // namespace
}  // namespace pdf_interpret::color
