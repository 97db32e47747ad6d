/*
 * Turns PDF colour-space objects into immutable ColorSpace values and answers what the interpreter
 * asks of them: component count, initial colour, default decode ranges and a final RGBA colour.
 * ColorSpace::create starts a builder at depth 0; build dispatches on the family name, and bases,
 * alternates and underlying spaces re-enter build one level deeper. Array operands come from one
 * forward-moving iterator, so each helper must read them in the order the PDF array lists them. A
 * part that cannot be read gives an empty optional, which the caller passes up or replaces with a
 * device space.
 */
#include "pdf-interpret/color/color_space.hpp"

#include <cmath>
#include <string_view>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

namespace pdf_interpret::color {

namespace {

constexpr const char* kTarget = "pdf_interpret::color";

using pdf_syntax::FlexArrayIter;
using pdf_syntax::Name;
using pdf_syntax::Object;

// Matching is exact and case-sensitive. CalCMYK has no conversion of its own and is treated as
// DeviceCMYK. Both bare names and array family names come through here, so /DeviceRGB and
// [/DeviceRGB] give the same kind of space.
std::optional<ColorSpaceType> device_from_name(std::string_view n) {
  if (n == "DeviceGray" || n == "G") return ColorSpaceType{DeviceGray{}};
  if (n == "DeviceRGB" || n == "RGB") return ColorSpaceType{DeviceRgb{}};
  if (n == "DeviceCMYK" || n == "CMYK" || n == "CalCMYK") return ColorSpaceType{DeviceCmyk{}};
  return std::nullopt;
}

}  // namespace

// Construction, with the nesting depth of the space being built.
struct ColorSpaceBuilder {
  // Both references are borrowed: a builder must not outlive the create call that supplies them.
  const cache::Cache& cache;
  const interpret::WarningSink& sink;

  std::optional<ColorSpace> build(const Object& object, int depth) const {
    // The test is strict: with a limit of 16, depths 0 to 16 are built and depth 17 gives nothing.
    if (depth > kMaxColorSpaceNesting) {
      TW_WARN(kTarget, "color space nesting deeper than {}", kMaxColorSpaceNesting);
      return std::nullopt;
    }
    // A bare name ends here. Families that need operands, such as Lab or Indexed, give nothing
    // when written without an array.
    if (const Name* name = object.as_name()) return ColorSpace::new_from_name(*name);
    const pdf_syntax::Array* array = object.as_array();
    if (!array) return std::nullopt;
    FlexArrayIter it = array->flex_iter();
    // Taking the family name moves the iterator on to the first operand, which is where the
    // helpers below expect to find it.
    auto family = it.next<Name>();
    if (!family) return std::nullopt;
    const std::string_view f = family->bytes_text();
    if (auto device = device_from_name(f)) return ColorSpace(std::move(*device));
    if (f == "CalGray") {
      if (auto d = it.next<pdf_syntax::Dict>())
        return ColorSpace(ColorSpaceType{CalGray::create(*d)});
      return std::nullopt;
    }
    if (f == "CalRGB") {
      if (auto d = it.next<pdf_syntax::Dict>())
        return ColorSpace(ColorSpaceType{CalRgb::create(*d)});
      return std::nullopt;
    }
    if (f == "Lab") {
      // Unlike the two Cal families, Lab can fail with a dictionary present, because its
      // conversion depends on a profile that may not be made.
      auto d = it.next<pdf_syntax::Dict>();
      if (!d) return std::nullopt;
      auto lab = Lab::create(*d);
      if (!lab) return std::nullopt;
      return ColorSpace(ColorSpaceType{std::move(*lab)});
    }
    if (f == "ICCBased") {
      auto s = it.next<pdf_syntax::Stream>();
      if (!s) return std::nullopt;
      return icc_based(*s, depth);
    }
    if (f == "Indexed" || f == "I") return indexed(it, depth);
    if (f == "Separation") return separation(it, depth);
    if (f == "DeviceN") return device_n(it, depth);
    if (f == "Pattern") {
      // An underlying space that is absent, unusable or nested too deeply does not spoil the
      // pattern: DeviceRGB stands in, so [/Pattern] alone is still a Pattern space.
      std::optional<ColorSpace> underlying;
      if (auto o = it.next<Object>()) underlying = build(*o, depth + 1);
      return ColorSpace(
          ColorSpaceType{PatternSpace{underlying ? *underlying : ColorSpace::device_rgb()}});
    }
    // Only an array with an unknown family name gets this warning; an unknown bare name has
    // already returned without one.
    TW_WARN(kTarget, "unsupported color space: {}", family->as_str());
    return std::nullopt;
  }

  // Built once per distinct stream in the cache, failures included. The key
  // covers the stream's data as well as its dictionary, so two profiles that
  // share a dictionary text are not mistaken for one another.
  std::optional<ColorSpace> icc_based(const pdf_syntax::Stream& stream, int depth) const {
    // The callback can re-enter the cache: an Alternate that is itself ICCBased goes through build
    // into another icc_based call before this one has finished.
    return cache.get_or_insert_with<ColorSpace>(
        cache::cache_key(stream), [&]() -> std::optional<ColorSpace> {
          const pdf_syntax::Dict& dict = stream.dict();
          const auto n = dict.get<std::uint32_t>("N");
          // Without /N there is no width to check the profile against, so the stream is not
          // decoded and only Alternate can still give a space.
          if (n) {
            if (auto bytes = decode_or_warn(stream, sink)) {
              auto profile = ICCProfile::from_bytes(*bytes, *n);
              // The data is laid out by /N: a profile of another width would
              // misread every sample, so it is dropped for the fallbacks.
              if (profile && profile->number_components() == *n) {
                // An sRGB profile becomes plain DeviceRGB, so its colours skip the profile
                // conversion and kind() reports DeviceRgb.
                if (profile->is_srgb()) return ColorSpace::device_rgb();
                return ColorSpace(ColorSpaceType{std::move(*profile)});
              }
            }
          }
          // Reached when /N is missing, the data does not decode, the profile is not accepted or
          // its width differs from /N.
          if (auto alternate = dict.get<Object>("Alternate")) {
            if (auto space = build(*alternate, depth + 1)) return space;
          }
          if (!n) return std::nullopt;
          // The last resort picks a device space by width alone: 1 is gray, 3 is RGB, 4 is CMYK. A
          // width of 2, for example, gives no space.
          switch (*n) {
            case 1:
              return ColorSpace::device_gray();
            case 3:
              return ColorSpace::device_rgb();
            case 4:
              return ColorSpace::device_cmyk();
            default:
              return std::nullopt;
          }
        });
  }

  std::optional<ColorSpace> indexed(FlexArrayIter& it, int depth) const {
    auto base_object = it.next<Object>();
    if (!base_object) return std::nullopt;
    auto base = build(*base_object, depth + 1);
    if (!base) return std::nullopt;
    auto hival = it.next<std::uint8_t>();
    if (!hival) return std::nullopt;
    // A lookup stream or string, given directly or by reference.
    std::vector<std::uint8_t> decoded;
    // A view into either `decoded` or the string held by `lookup_object`; both have to stay alive
    // until the table has been filled.
    std::span<const std::uint8_t> lookup;
    auto lookup_object = it.next<Object>();
    if (!lookup_object) return std::nullopt;
    if (const auto* s = lookup_object->as_stream()) {
      auto bytes = decode_or_warn(*s, sink);
      if (!bytes) return std::nullopt;
      decoded = std::move(*bytes);
      lookup = decoded;
    } else if (const auto* str = lookup_object->as_string()) {
      lookup = str->as_bytes();
    } else {
      return std::nullopt;
    }
    const std::uint32_t m = base->num_components();
    // One byte for each base component of entries 0 to hival: hival 255 over DeviceRGB needs 256 *
    // 3 = 768 bytes. Spare bytes are ignored, but a short table makes no space, which keeps
    // entry(i) in bounds for every i up to hival.
    const std::size_t needed = (std::size_t{*hival} + 1) * m;
    if (lookup.size() < needed) return std::nullopt;
    // The base is moved from here, which is why its component count was read into `m` beforehand.
    Indexed rec{{}, m, std::move(*base), *hival};
    rec.table.reserve(needed);
    // Table values are fractions of the byte range, not the base's natural units: byte 255 is
    // stored as 1.0 even for the L* of a Lab base. Indexed::convert_f32 therefore passes
    // already_scaled as true.
    for (std::size_t i = 0; i < needed; ++i) rec.table.push_back(lookup[i] / 255.0f);
    return ColorSpace(ColorSpaceType{std::move(rec)});
  }

  std::optional<ColorSpace> separation(FlexArrayIter& it, int depth) const {
    auto colorant = it.next<Name>();
    if (!colorant) return std::nullopt;
    auto alternate = next_space(it, depth);
    if (!alternate) return std::nullopt;
    auto tint = next_function(it);
    if (!tint) return std::nullopt;
    // The None flag affects only the alpha in to_rgba; convert_f32 still runs the tint transform
    // for such a space.
    return ColorSpace(
        ColorSpaceType{Separation{std::move(*alternate), std::move(*tint), *colorant == "None"}});
  }

  std::optional<ColorSpace> device_n(FlexArrayIter& it, int depth) const {
    auto colorants = it.next<pdf_syntax::Array>();
    if (!colorants) return std::nullopt;
    std::size_t count = 0;
    bool all_none = true;
    FlexArrayIter names = colorants->flex_iter();
    while (auto name = names.next<Name>()) {
      // The count is later narrowed to a byte, so the 256th colorant refuses the space before the
      // value could wrap to 0.
      if (++count > 255) return std::nullopt;
      all_none = all_none && *name == "None";
    }
    // Zero must not get through: component_count is the divisor that splits the input in
    // convert_tints, and all_none would still be true with no name seen.
    if (count == 0) return std::nullopt;
    auto alternate = next_space(it, depth);
    if (!alternate) return std::nullopt;
    auto tint = next_function(it);
    if (!tint) return std::nullopt;
    return ColorSpace(ColorSpaceType{DeviceN{std::move(*alternate), std::move(*tint),
                                             static_cast<std::uint8_t>(count), all_none}});
  }

  // Reads the alternate space for Separation and DeviceN. It consumes one operand even when that
  // operand fails to build.
  std::optional<ColorSpace> next_space(FlexArrayIter& it, int depth) const {
    auto o = it.next<Object>();
    if (!o) return std::nullopt;
    return build(*o, depth + 1);
  }

  std::optional<function::Function> next_function(FlexArrayIter& it) const {
    auto o = it.next<Object>();
    if (!o) return std::nullopt;
    return function::Function::create_with_sink(*o, sink);
  }
};

// Copies of a ColorSpace share the one const description. shares() compares that pointer, so two
// spaces built separately from equal objects do not count as shared.
ColorSpace::ColorSpace(ColorSpaceType type)
    : inner_(std::make_shared<const ColorSpaceType>(std::move(type))) {}

std::optional<ColorSpace> ColorSpace::create(const Object& object, const cache::Cache& cache,
                                             const interpret::WarningSink& sink) {
  return ColorSpaceBuilder{cache, sink}.build(object, 0);
}

std::optional<ColorSpace> ColorSpace::new_from_name(const Name& name) {
  const std::string_view n = name.bytes_text();
  if (auto device = device_from_name(n)) return ColorSpace(std::move(*device));
  // The name alone carries no underlying space, so DeviceRGB is assumed, as for a Pattern array
  // without one; pattern() differs in using DeviceGray.
  if (n == "Pattern") return ColorSpace(ColorSpaceType{PatternSpace{device_rgb()}});
  return std::nullopt;
}

// The device spaces are shared process-wide: they hold nothing.
ColorSpace ColorSpace::device_gray() {
  // The static is initialised once, and every call returns a copy of the same pointer. Spaces
  // built from the name DeviceGray get their own allocation, so test kind(), not shares(), to
  // recognise the device space.
  static const ColorSpace s(ColorSpaceType{DeviceGray{}});
  return s;
}
ColorSpace ColorSpace::device_rgb() {
  static const ColorSpace s(ColorSpaceType{DeviceRgb{}});
  return s;
}
ColorSpace ColorSpace::device_cmyk() {
  static const ColorSpace s(ColorSpaceType{DeviceCmyk{}});
  return s;
}
ColorSpace ColorSpace::pattern() { return ColorSpace(ColorSpaceType{PatternSpace{device_gray()}}); }

// The cast relies on the variant listing its alternatives in enum order: index 5 must be
// ICCProfile for IccBased to be right. A new kind has to go at the same position in both.
ColorSpaceKind ColorSpace::kind() const { return static_cast<ColorSpaceKind>(inner_->v.index()); }

// Counts the values a colour operand carries, not those of the space behind it: Indexed over
// DeviceCMYK has 1 component, though its table stride is 4. Pattern answers for its underlying
// space.
std::uint8_t ColorSpace::num_components() const {
  struct Visitor {
    std::uint8_t operator()(const DeviceCmyk&) const { return 4; }
    std::uint8_t operator()(const DeviceRgb&) const { return 3; }
    std::uint8_t operator()(const CalRgb&) const { return 3; }
    std::uint8_t operator()(const Lab&) const { return 3; }
    std::uint8_t operator()(const ICCProfile& p) const {
      return static_cast<std::uint8_t>(p.number_components());
    }
    std::uint8_t operator()(const DeviceN& d) const { return d.component_count; }
    std::uint8_t operator()(const PatternSpace& p) const { return p.underlying.num_components(); }
    std::uint8_t operator()(const DeviceGray&) const { return 1; }
    std::uint8_t operator()(const Indexed&) const { return 1; }
    std::uint8_t operator()(const CalGray&) const { return 1; }
    std::uint8_t operator()(const Separation&) const { return 1; }
  };
  return std::visit(Visitor{}, inner_->v);
}

// Black in the additive spaces is all zeros, while CMYK needs its last component at 1. Separation
// and DeviceN start at full tint, 1.0 in each colorant.
Components ColorSpace::initial_color() const {
  struct Visitor {
    Components operator()(const DeviceCmyk&) const { return {0, 0, 0, 1}; }
    Components operator()(const DeviceRgb&) const { return {0, 0, 0}; }
    Components operator()(const CalRgb&) const { return {0, 0, 0}; }
    Components operator()(const Lab&) const { return {0, 0, 0}; }
    Components operator()(const ICCProfile& p) const {
      switch (p.number_components()) {
        case 1:
          return {0};
        case 3:
          return {0, 0, 0};
        default:
          return {0, 0, 0, 1};
      }
    }
    Components operator()(const Separation&) const { return {1.0f}; }
    Components operator()(const DeviceN& d) const { return Components(d.component_count, 1.0f); }
    Components operator()(const PatternSpace& p) const { return p.underlying.initial_color(); }
    Components operator()(const DeviceGray&) const { return {0}; }
    Components operator()(const Indexed&) const { return {0}; }
    Components operator()(const CalGray&) const { return {0}; }
  };
  return std::visit(Visitor{}, inner_->v);
}

// Gives one (min, max) pair for each component, the range that raw image samples are stretched
// over when the image has no Decode array.
DecodePairs ColorSpace::default_decode_arr(float bits_per_component) const {
  const function::Pair unit{0, 1};
  auto units = [&](std::size_t n) { return DecodePairs(n, unit); };
  struct Visitor {
    decltype(units)& u;
    float bpc;
    DecodePairs operator()(const DeviceCmyk&) const { return u(4); }
    DecodePairs operator()(const DeviceRgb&) const { return u(3); }
    DecodePairs operator()(const CalRgb&) const { return u(3); }
    DecodePairs operator()(const ICCProfile& p) const { return u(p.number_components()); }
    DecodePairs operator()(const DeviceN& d) const { return u(d.component_count); }
    DecodePairs operator()(const Indexed&) const {
      // The range spans the raw sample values so that a decoded sample is the table index itself:
      // 0 to 15 at 4 bits, 0 to 255 at 8.
      return {function::Pair{0, std::pow(2.0f, bpc) - 1.0f}};
    }
    DecodePairs operator()(const Lab& l) const {
      // Lab keeps its natural units here, L* from 0 to 100 and a*, b* from Range; Lab::convert_f32
      // brings them to 0..1 later.
      return {function::Pair{0, 100}, function::Pair{l.range[0], l.range[1]},
              function::Pair{l.range[2], l.range[3]}};
    }
    DecodePairs operator()(const DeviceGray&) const { return u(1); }
    DecodePairs operator()(const CalGray&) const { return u(1); }
    DecodePairs operator()(const Separation&) const { return u(1); }
    DecodePairs operator()(const PatternSpace&) const { return u(1); }
  };
  return std::visit(Visitor{units, bits_per_component}, inner_->v);
}

std::array<float, 4> ColorSpace::to_rgba(std::span<const float> components, bool already_scaled,
                                         float alpha) const {
  std::array<std::uint8_t, 3> rgb{0, 0, 0};
  // Returning before alpha is looked at makes a failed conversion opaque whatever alpha was passed
  // in.
  if (!convert_f32(components, rgb, already_scaled)) return {0, 0, 0, 1};
  float a;
  const auto* sep = std::get_if<Separation>(&inner_->v);
  const auto* dn = std::get_if<DeviceN>(&inner_->v);
  // The colorant None leaves no mark, so the colour is fully transparent regardless of the
  // requested alpha. DeviceN needs every colorant to be None.
  if ((sep && sep->is_none) || (dn && dn->all_none)) {
    a = 0.0f;
  } else {
    // Passing alpha through quantize puts it on the same steps of 1/255 as the colour channels.
    a = quantize(alpha) / 255.0f;
  }
  return {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, a};
}

// An entry that is missing or cannot be read as the requested type leaves the member's default in
// place; CalRgb::create works the same way.
CalGray CalGray::create(const pdf_syntax::Dict& dict) {
  CalGray c;
  if (auto w = dict.get<std::array<float, 3>>("WhitePoint")) c.white_point = *w;
  if (auto b = dict.get<std::array<float, 3>>("BlackPoint")) c.black_point = *b;
  if (auto g = dict.get<float>("Gamma")) c.gamma = *g;
  return c;
}

CalRgb CalRgb::create(const pdf_syntax::Dict& dict) {
  CalRgb c;
  if (auto w = dict.get<std::array<float, 3>>("WhitePoint")) c.white_point = *w;
  if (auto b = dict.get<std::array<float, 3>>("BlackPoint")) c.black_point = *b;
  if (auto m = dict.get<std::array<float, 9>>("Matrix")) c.matrix = *m;
  // Gamma is three numbers here, one per channel, where CalGray takes a single one.
  if (auto g = dict.get<std::array<float, 3>>("Gamma")) c.gamma = *g;
  return c;
}

std::optional<Lab> Lab::create(const pdf_syntax::Dict& dict) {
  std::array<float, 3> white{1, 1, 1};
  if (auto w = dict.get<std::array<float, 3>>("WhitePoint")) white = *w;
  // The white point is built into the profile and not kept in Lab, so it has to be read first.
  auto profile = ICCProfile::lab(white[0], white[1], white[2]);
  if (!profile) return std::nullopt;
  Lab lab{std::move(*profile)};
  // Range only shapes default_decode_arr; it is not used to make the profile.
  if (auto r = dict.get<std::array<float, 4>>("Range")) lab.range = *r;
  return lab;
}

}  // namespace pdf_interpret::color
