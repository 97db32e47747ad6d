// PDF colour spaces: the shared, immutable description of a space that the
// interpreter attaches to its state, images, shadings and patterns, and the
// conversion of its colours to 8-bit sRGB.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "pdf-interpret/color/icc.hpp"
#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/function/values.hpp"
#include "pdf-interpret/warning.hpp"

namespace pdf_syntax {
class Dict;
class Name;
class Object;
class FlexArrayIter;
}  // namespace pdf_syntax

namespace pdf_interpret::cache {
class Cache;
}

namespace pdf_interpret::color {

// Colour components: four held inline.
using Components = function::Values;
// Decode ranges: four (min, max) pairs held inline.
using DecodePairs = function::Pairs;

// Colour spaces nested inside colour spaces (bases, alternates, Alternate
// entries, Pattern underlying spaces) deeper than this make no space. The
// object layer's reference guards stop true cycles; this also bounds long
// chains of distinct objects.
inline constexpr int kMaxColorSpaceNesting = 16;

// The kinds, in the order the dispatchers test them.
enum class ColorSpaceKind : std::uint8_t {
  DeviceCmyk,
  DeviceGray,
  DeviceRgb,
  Pattern,
  Indexed,
  IccBased,
  CalGray,
  CalRgb,
  Lab,
  Separation,
  DeviceN,
};

struct ColorSpaceType;

// Something that converts float components to RGB bytes (see convert_f32).
template <typename T>
concept ToRgb = requires(const T& t, std::span<const float> in, std::span<std::uint8_t> out) {
  { t.convert_f32(in, out, false) } -> std::same_as<bool>;
};

class ColorSpace {
 public:
  explicit ColorSpace(ColorSpaceType type);

  // The space a colour-space object describes: a name or an array. Nothing
  // when the object is not a usable space. ICCBased spaces are built once per
  // distinct stream through `cache`; stream-limit warnings go to `sink`.
  static std::optional<ColorSpace> create(const pdf_syntax::Object& object,
                                          const cache::Cache& cache,
                                          const interpret::WarningSink& sink);
  // The device spaces and Pattern by name (short names included).
  static std::optional<ColorSpace> new_from_name(const pdf_syntax::Name& name);

  static ColorSpace device_gray();
  static ColorSpace device_rgb();
  static ColorSpace device_cmyk();
  // Pattern over DeviceGray: the fill space of the sh operator.
  static ColorSpace pattern();

  ColorSpaceKind kind() const;
  const ColorSpaceType& type() const { return *inner_; }
  bool shares(const ColorSpace& other) const { return inner_ == other.inner_; }

  std::uint8_t num_components() const;
  Components initial_color() const;
  DecodePairs default_decode_arr(float bits_per_component) const;

  // Straight RGBA in 0..1; a failed conversion gives opaque black.
  std::array<float, 4> to_rgba(std::span<const float> components, bool already_scaled,
                               float alpha) const;

  // Components (pixel after pixel) to RGB triples. `already_scaled`: Lab
  // components are already in the 0..1 scale (Indexed bases only). Converts
  // as many pixels as input and output both hold; false on failure.
  bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                   bool already_scaled) const;
  // Bytes to RGB triples, for the device kinds, ICCBased and Pattern over
  // them; false for every other kind.
  bool convert_u8(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) const;

 private:
  friend struct ColorSpaceBuilder;
  std::shared_ptr<const ColorSpaceType> inner_;
};

struct CalGray {
  std::array<float, 3> white_point{1, 1, 1};
  std::array<float, 3> black_point{0, 0, 0};
  float gamma = 1.0f;

  static CalGray create(const pdf_syntax::Dict& dict);
  bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                   bool already_scaled) const;
};

struct CalRgb {
  std::array<float, 3> white_point{1, 1, 1};
  std::array<float, 3> black_point{0, 0, 0};
  // XA YA ZA XB YB ZB XC YC ZC, as the Matrix array writes them.
  std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<float, 3> gamma{1, 1, 1};

  static CalRgb create(const pdf_syntax::Dict& dict);
  bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                   bool already_scaled) const;
};

struct Lab {
  ICCProfile profile;
  // amin, amax, bmin, bmax.
  std::array<float, 4> range{-100, 100, -100, 100};

  static std::optional<Lab> create(const pdf_syntax::Dict& dict);
  bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                   bool already_scaled) const;
};

struct Indexed {
  // hival + 1 entries of `stride` base components each, every value in 0..1.
  std::vector<float> table;
  std::uint32_t stride = 0;
  ColorSpace base;
  std::uint8_t hival = 0;

  std::span<const float> entry(std::size_t i) const {
    return std::span<const float>(table).subspan(i * stride, stride);
  }
  bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                   bool already_scaled) const;
};

struct Separation {
  ColorSpace alternate;
  function::Function tint_transform;
  bool is_none = false;

  bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                   bool already_scaled) const;
};

struct DeviceN {
  ColorSpace alternate;
  function::Function tint_transform;
  std::uint8_t component_count = 1;
  bool all_none = false;

  bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                   bool already_scaled) const;
};

struct PatternSpace {
  ColorSpace underlying;
};

struct DeviceCmyk {};
struct DeviceGray {};
struct DeviceRgb {};

// Alternatives in ColorSpaceKind order.
struct ColorSpaceType {
  std::variant<DeviceCmyk, DeviceGray, DeviceRgb, PatternSpace, Indexed, ICCProfile, CalGray,
               CalRgb, Lab, Separation, DeviceN>
      v;
};

struct Color {
  Components components;
  ColorSpace color_space;
  float alpha = 1.0f;

  std::array<float, 4> to_rgba() const { return color_space.to_rgba(components, false, alpha); }
};

// The tint-transform road shared by Separation (group 1) and DeviceN.
bool convert_tints(std::span<const float> input, std::size_t group,
                   const function::Function& tint_transform, const ColorSpace& alternate,
                   std::span<std::uint8_t> output);

}  // namespace pdf_interpret::color
