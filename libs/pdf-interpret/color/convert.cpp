// Conversion of colour components to 8-bit sRGB, per kind of space.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pdf-interpret/color/color_space.hpp"

namespace pdf_interpret::color {

namespace {

// Converts as many whole pixels as both spans hold: 10 inputs and 12 output bytes give 4 pixels.
// Output beyond that is left untouched.
void gray_f32(std::span<const float> input, std::span<std::uint8_t> output) {
  const std::size_t pixels = std::min(output.size() / 3, input.size());
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t g = quantize(input[p]);
    output[3 * p] = output[3 * p + 1] = output[3 * p + 2] = g;
  }
}

void rgb_f32(std::span<const float> input, std::span<std::uint8_t> output) {
  quantize_many(input, output);
}

// Only the profile branch can report failure; the formula used when there is no default CMYK
// profile always counts as success.
bool cmyk_f32(std::span<const float> input, std::span<std::uint8_t> output) {
  if (const auto& profile = default_cmyk_profile())
    return profile->convert_f32(input, output, false);
  cmyk_formula_f32(input, output);
  return true;
}

// The sRGB encoding of one linear channel, in 0..1.
float srgb_encode(float c) {
  // The straight segment near black meets the power curve at about 0.04045. The exponent below is
  // 1/2.4, so a linear 0.5 encodes to about 0.735. The clamp turns negative, out-of-gamut channels
  // into 0.
  if (c <= 0.0031308f) return std::clamp(12.92f * c, 0.0f, 1.0f);
  if (c >= 0.99554527f) return 1.0f;  // quantises to 255 from here on
  return std::clamp(1.055f * std::pow(c, 0.41666666f) - 0.055f, 0.0f, 1.0f);
}

// Bradford cone response matrix and its inverse, row-major.
constexpr float kBradford[9] = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f,
                                0.0367f, 0.0389f, -0.0685f, 1.0296f};
constexpr float kBradfordInv[9] = {0.9869929f, -0.1470543f, 0.1599627f, 0.4323053f, 0.5183603f,
                                   0.0492912f, -0.0085287f, 0.0400428f, 0.9684867f};

// Reads `m` as nine row-major floats and returns a new array, so a caller may assign the result
// over its own argument.
std::array<float, 3> mul(const float* m, const std::array<float, 3>& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// The XYZ of a black-point component b: CIE lightness inverted.
float black_point_y(float b) {
  const float a = std::fabs(b);
  // Both branches give about 0.008856 at the threshold of 8, so the curve has no jump. Working on
  // the magnitude and restoring the sign keeps the power away from negative bases.
  const float f = a > 8.0f ? std::pow((a + 16.0f) / 116.0f, 3.0f) : a * 0.0011070566f;
  return std::copysign(f, b);
}

}  // namespace

namespace {

// The device kinds and PatternSpace have no three-argument convert_f32 of their own and need the
// explicit overloads. Every other alternative satisfies ToRgb and takes the template, so a new
// kind with that method needs no change here.
struct ConvertVisitor {
  std::span<const float> in;
  std::span<std::uint8_t> out;
  bool scaled;
  bool operator()(const DeviceGray&) const {
    gray_f32(in, out);
    return true;
  }
  bool operator()(const DeviceRgb&) const {
    rgb_f32(in, out);
    return true;
  }
  bool operator()(const DeviceCmyk&) const { return cmyk_f32(in, out); }
  bool operator()(const PatternSpace& p) const { return p.underlying.convert_f32(in, out, scaled); }
  template <ToRgb T>
  bool operator()(const T& rec) const {
    return rec.convert_f32(in, out, scaled);
  }
};

}  // namespace

bool ColorSpace::convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                             bool already_scaled) const {
  return std::visit(ConvertVisitor{input, output, already_scaled}, inner_->v);
}

// Keeps byte samples away from the float path. A false result means the kind has no byte road, and
// the caller has to use convert_f32 with decoded components instead.
bool ColorSpace::convert_u8(std::span<const std::uint8_t> input,
                            std::span<std::uint8_t> output) const {
  switch (kind()) {
    case ColorSpaceKind::DeviceGray: {
      const std::size_t pixels = std::min(output.size() / 3, input.size());
      for (std::size_t p = 0; p < pixels; ++p)
        output[3 * p] = output[3 * p + 1] = output[3 * p + 2] = input[p];
      return true;
    }
    case ColorSpaceKind::DeviceRgb: {
      const std::size_t n = std::min(output.size(), input.size());
      std::copy_n(input.begin(), n, output.begin());
      return true;
    }
    case ColorSpaceKind::DeviceCmyk:
      if (const auto& profile = default_cmyk_profile()) return profile->convert_u8(input, output);
      cmyk_formula_u8(input, output);
      return true;
    case ColorSpaceKind::IccBased:
      return std::get<ICCProfile>(inner_->v).convert_u8(input, output);
    case ColorSpaceKind::Pattern:
      // The answer is that of the underlying space, so a Pattern over Lab, for instance, gives
      // false.
      return std::get<PatternSpace>(inner_->v).underlying.convert_u8(input, output);
    default:
      // Only images in the kinds above take the byte path.
      return false;
  }
}

bool CalGray::convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                          bool) const {
  const std::size_t pixels = std::min(output.size() / 3, input.size());
  const float yw = white_point[1];
  for (std::size_t p = 0; p < pixels; ++p) {
    const float y = yw * std::pow(input[p], gamma);
    // CIE lightness scaled to bytes: 295.8 is 116 * 2.55 and 40.8 is 16 * 2.55. A y of 1 gives 255
    // and 0.18 gives about 126; below roughly 0.0026 the result is negative and ends as 0.
    const float l = 295.8f * std::pow(y, 0.33333334f) - 40.8f;
    // Negative and NaN lightness give 0 (a negative g, or NaN on the way).
    std::uint8_t b = 0;
    // The upper bound is tested before the cast because converting a float outside the byte's
    // range is undefined behaviour.
    if (l > 0.0f) b = l + 0.5f >= 255.0f ? 255 : static_cast<std::uint8_t>(l + 0.5f);
    output[3 * p] = output[3 * p + 1] = output[3 * p + 2] = b;
  }
  return true;
}

// Takes each pixel through gamma, the matrix to XYZ, the optional white and black point steps,
// scaling towards D65, and then linear sRGB and its encoding. The order matters, as each step
// expects the scale left by the one before.
bool CalRgb::convert_f32(std::span<const float> input, std::span<std::uint8_t> output, bool) const {
  const std::size_t pixels = std::min(output.size() / 3, input.size() / 3);
  const bool adapt_white = !(white_point[0] == 1.0f && white_point[2] == 1.0f);
  const bool black = black_point[0] != 0.0f || black_point[1] != 0.0f || black_point[2] != 0.0f;
  std::array<float, 3> bp{};
  for (int i = 0; i < 3; ++i) bp[i] = black_point_y(black_point[i]);
  for (std::size_t p = 0; p < pixels; ++p) {
    // A pixel as its predecessor (flat images are common) takes its bytes:
    // the same values give the same colour.
    if (p > 0 && std::memcmp(&input[3 * p], &input[3 * p - 3], 3 * sizeof(float)) == 0) {
      // The previous triple is already written, even if it was itself a copy, so a run of equal
      // pixels is computed once. The comparison is bitwise: 0.0 and -0.0 count as different and
      // merely cost a recomputation.
      std::memcpy(&output[3 * p], &output[3 * p - 3], 3);
      continue;
    }
    std::array<float, 3> abc;
    for (int i = 0; i < 3; ++i) {
      // Without the clamp a negative component raised to a fractional gamma would be NaN.
      const float v = std::clamp(input[3 * p + i], 0.0f, 1.0f);
      abc[i] = v == 1.0f ? 1.0f : std::pow(v, gamma[i]);
    }
    const auto& m = matrix;
    // The Matrix array is stored by component, XA YA ZA first, so X gathers elements 0, 3 and 6.
    // mul reads rows and would give the transposed product.
    std::array<float, 3> xyz{m[0] * abc[0] + m[3] * abc[1] + m[6] * abc[2],
                             m[1] * abc[0] + m[4] * abc[1] + m[7] * abc[2],
                             m[2] * abc[0] + m[5] * abc[1] + m[8] * abc[2]};
    if (adapt_white) {
      auto cone = mul(kBradford, xyz);
      for (int i = 0; i < 3; ++i) cone[i] /= white_point[i];
      xyz = mul(kBradfordInv, cone);
    }
    if (black) {
      for (int i = 0; i < 3; ++i) {
        // Stretches each axis so that the black point goes to 0 while 1 stays at 1. With bp 0.2, s
        // is 1.25: 0.2 becomes 0.25 - 0.25 = 0, and 1 becomes 1.25 - 0.25 = 1.
        const float s = 1.0f / (1.0f - bp[i]);
        xyz[i] = xyz[i] * s + (1.0f - s);
      }
    }
    auto cone = mul(kBradford, xyz);
    // The factors are the X and Z of the D65 white that sRGB uses; its Y is 1, so the middle
    // response stays as it is.
    cone[0] *= 0.95047f;
    cone[2] *= 1.08883f;
    xyz = mul(kBradfordInv, cone);
    // The matrix from XYZ to linear sRGB. Results can fall outside 0..1 for colours sRGB cannot
    // show, and srgb_encode clamps them.
    const float r = 3.2404542f * xyz[0] - 1.5371385f * xyz[1] - 0.4985314f * xyz[2];
    const float g = -0.969266f * xyz[0] + 1.8760108f * xyz[1] + 0.041556f * xyz[2];
    const float b = 0.0556434f * xyz[0] - 0.2040259f * xyz[1] + 1.0572252f * xyz[2];
    output[3 * p] = quantize(srgb_encode(r));
    output[3 * p + 1] = quantize(srgb_encode(g));
    output[3 * p + 2] = quantize(srgb_encode(b));
  }
  return true;
}

bool Lab::convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                      bool already_scaled) const {
  // Indexed tables already hold 0..1 values; scaling them again would squeeze every colour towards
  // one corner of the range.
  if (already_scaled) return profile.convert_f32(input, output, true);
  // Real L*a*b* to the profile's 0..1 scale; Range is not applied here.
  std::vector<float> scaled;
  // Rounds down to whole pixels, as the loop does: 10 floats give 9 values and the odd one is
  // dropped.
  scaled.reserve(input.size() / 3 * 3);
  for (std::size_t i = 0; i + 3 <= input.size(); i += 3) {
    // L* 50 becomes 0.5, and a* or b* runs from -128 at 0 to 127 at 1, so a neutral 0 becomes
    // 128/255, about 0.502.
    scaled.push_back(input[i] / 100.0f);
    scaled.push_back((input[i + 1] + 128.0f) / 255.0f);
    scaled.push_back((input[i + 2] + 128.0f) / 255.0f);
  }
  return profile.convert_f32(scaled, output, true);
}

bool Indexed::convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                          bool) const {
  // Indices beyond what the output can show are not looked up.
  const std::size_t count = std::min(input.size(), output.size() / 3);
  std::vector<float> values;
  values.reserve(count * stride);
  const float top = hival;
  for (std::size_t i = 0; i < count; ++i) {
    const float v = input[i];
    std::size_t index = 0;
    // Rounds to the nearest index after capping at hival: with hival 3, 1.6 gives 2 and 9 gives 3.
    // Capping before the cast keeps huge values convertible, and negative or NaN input fails the
    // test and stays at 0.
    if (v > 0.0f) index = static_cast<std::size_t>(std::min(v, top) + 0.5f);
    const auto e = entry(std::min<std::size_t>(index, hival));
    values.insert(values.end(), e.begin(), e.end());
  }
  // The gathered entries go to the base in one call. The flag is true because the table is in
  // 0..1, which a Lab base would otherwise take for real L*a*b* values.
  return base.convert_f32(values, output, true);
}

bool convert_tints(std::span<const float> input, std::size_t group,
                   const function::Function& tint_transform, const ColorSpace& alternate,
                   std::span<std::uint8_t> output) {
  // Every group is evaluated: a tint transform need not give as many values
  // as the alternate has components, so groups and pixels may not pair up.
  const std::size_t groups = input.size() / group;
  const std::size_t n = alternate.num_components();
  std::vector<float> values;
  // Replaces any group whose tint transform fails, so one bad pixel does not fail the run: over
  // DeviceCMYK it becomes 0 0 0 1, black.
  const Components fallback = alternate.initial_color();
  // Functions with a batched road take runs of groups at once (a point at a
  // time costs a dispatch per operator, a batch some set-up); the groups it
  // leaves, short runs and every group of other functions go one at a time.
  constexpr std::size_t kMinBatch = 16;
  std::vector<float> batch;
  std::vector<std::uint8_t> ok;
  if (groups >= kMinBatch && n > 0) {
    batch.resize(groups * n);
    ok.resize(groups);
    // When the batch is refused, clearing `ok` marks its contents as unusable, and the loop below
    // evaluates every group singly.
    if (!tint_transform.eval_many(input.first(groups * group), group, batch, n, ok)) ok.clear();
    // With every group done the batch is already the complete input for the alternate, and the
    // copy into `values` is saved.
    if (!ok.empty() && std::all_of(ok.begin(), ok.end(), [](std::uint8_t k) { return k == 1; }))
      return alternate.convert_f32(batch, output, false);
  }
  values.reserve(groups * n);
  for (std::size_t g = 0; g < groups; ++g) {
    // A mark of 1 means the batch holds the group's n values, 2 leaves the group to the single
    // evaluation below, and any other mark is a failure that takes the fallback.
    if (!ok.empty() && ok[g] != 2) {
      if (ok[g] == 1)
        values.insert(values.end(), batch.begin() + std::ptrdiff_t(g * n),
                      batch.begin() + std::ptrdiff_t((g + 1) * n));
      else
        values.insert(values.end(), fallback.begin(), fallback.end());
      continue;
    }
    auto out = tint_transform.eval(Components(input.subspan(g * group, group)));
    const Components& v = out ? *out : fallback;
    values.insert(values.end(), v.begin(), v.end());
  }
  // Tint transforms give values in the alternate's natural units, such as L* up to 100 for Lab, so
  // they are not flagged as scaled.
  return alternate.convert_f32(values, output, false);
}

bool Separation::convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                             bool) const {
  return convert_tints(input, 1, tint_transform, alternate, output);
}

bool DeviceN::convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                          bool) const {
  // The builder guarantees a component_count of 1 to 255, so the division into groups never meets
  // zero for a space it made.
  return convert_tints(input, component_count, tint_transform, alternate, output);
}

}  // namespace pdf_interpret::color
