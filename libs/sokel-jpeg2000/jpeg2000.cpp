/*
 * Opens a JP2 file or a bare codestream and turns it into interleaved 8-bit pixels, in two stages.
 * Image::open() tells the two forms apart by their first bytes, reads the headers and settles
 * colour space and alpha, so the caller knows the bytes per pixel before any sample is decoded.
 * Image::decode() keeps to that layout: either the codestream decoder writes the pixels itself, or
 * it returns float planes that go through palette lookup, channel ordering, colour conversion and
 * byte conversion, in that order and as far as the image needs them. Failures come back as
 * DecodeError values.
 */
#include "sokel-jpeg2000/jpeg2000.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "sokel-jpeg2000/image.hpp"
#include "sokel-jpeg2000/j2c/decode.hpp"
#include "sokel-jpeg2000/j2c/simd.hpp"
#include "support/big_buffer.hpp"

namespace tarnwick_jpeg2000 {

using Kind = DecodeError::Kind;

std::uint8_t ColorSpace::num_channels() const {
  switch (kind) {
    case Kind::Gray:
      return 1;
    case Kind::Rgb:
      return 3;
    case Kind::Cmyk:
      return 4;
    // Unknown and Icc have no fixed count, so whoever builds one must fill in unknown_channels;
    // left at 0 it would make the colour space count as having no channels.
    case Kind::Unknown:
    case Kind::Icc:
      return unknown_channels;
  }
  return 0;
}

std::string_view to_string(DecodeError::Kind kind) {
  switch (kind) {
    case Kind::NoMarker:
      return "NoMarker";
    case Kind::UnexpectedMarker:
      return "UnexpectedMarker";
    case Kind::ExpectedMarker:
      return "ExpectedMarker";
    case Kind::MissingMarker:
      return "MissingMarker";
    case Kind::BadMarkerSegment:
      return "BadMarkerSegment";
    case Kind::FileFormat:
      return "FileFormat";
    case Kind::Tile:
      return "Tile";
    case Kind::Parameter:
      return "Parameter";
    case Kind::Decoding:
      return "Decoding";
    case Kind::Color:
      return "Color";
  }
  return "DecodeError";
}

namespace {

// Reads the four-character colour space signature at bytes 16 to 19 of the ICC header, hence the
// minimum of 20 bytes. Short names are padded with spaces, which are part of the comparison. A
// short profile or an unlisted signature gives nullopt, and the caller chooses the fallback.
std::optional<std::uint8_t> icc_channels(const std::vector<std::uint8_t>& p) {
  if (p.size() < 20) return std::nullopt;
  const std::string_view sig(reinterpret_cast<const char*>(p.data()) + 16, 4);
  if (sig == "GRAY" || sig == "1CLR") return 1;
  if (sig == "CMYK" || sig == "4CLR") return 4;
  for (const char* s :
       {"RGB ", "XYZ ", "Lab ", "Luv ", "YCbr", "Yxy ", "HSV ", "HLS ", "CMY ", "LMS ", "3CLR"})
    if (sig == s) return 3;
  return std::nullopt;
}

// Picks a colour space from the channel count alone, for images whose boxes give neither an
// enumerated value nor an ICC profile. Two channels, for example, give Unknown with a count of 2.
ColorSpace from_count(std::size_t h) {
  switch (h) {
    case 1:
      return {ColorSpace::Kind::Gray};
    case 3:
      return {ColorSpace::Kind::Rgb};
    case 4:
      return {ColorSpace::Kind::Cmyk};
    default:
      return {ColorSpace::Kind::Unknown, static_cast<std::uint8_t>(h)};
  }
}

}  // namespace

// Settles what each pixel of the output will hold. The colour box, or failing that the channel
// count, proposes a colour space; the proposal stands if its channels plus alpha equal the
// component count, and is otherwise replaced by one that fits the count.
Result<Settled> resolve_alpha_and_color_space(const jp2::ImageBoxes& boxes,
                                              const j2c::Header& header,
                                              const JpxDecodeSettings& settings) {
  const std::size_t c = header.components.size();
  const bool palette_used = boxes.palette && settings.resolve_palette_indices;
  // A resolved palette turns index components into one channel per column, so the columns are
  // counted here instead of the codestream's components.
  const std::size_t h = palette_used ? boxes.palette->bit_depths.size() : c;
  const bool alpha0 = boxes.channel_definitions && boxes.channel_definitions->back().opacity;

  ColorSpace cs;
  if (boxes.color && std::holds_alternative<jp2::Enumerated>(*boxes.color)) {
    switch (std::get<jp2::Enumerated>(*boxes.color).value) {
      case 12:
      case 13:
        cs = {ColorSpace::Kind::Cmyk};
        break;
      case 14:
        cs = {ColorSpace::Kind::Icc, 3, lab_profile()};
        break;
      case 16:
      case 18:
      case 20:
        cs = {ColorSpace::Kind::Rgb};
        break;
      case 17:
        cs = {ColorSpace::Kind::Gray};
        break;
      case 21:
        cs = {ColorSpace::Kind::Icc, 3, romm_profile()};
        break;
      default:
        return fail(Kind::FileFormat, 4);
    }
  } else if (boxes.color && std::holds_alternative<jp2::IccProfile>(*boxes.color)) {
    const auto& bytes = std::get<jp2::IccProfile>(*boxes.color).bytes;
    // A profile with an unrecognised signature is dropped and the image treated as Rgb, since no
    // channel count could be given for it.
    if (const auto n = icc_channels(bytes))
      cs = {ColorSpace::Kind::Icc, *n, bytes};
    else
      cs = {ColorSpace::Kind::Rgb};
  } else {
    cs = from_count(h);
  }

  // With a palette the component count says nothing about the output channels, so the checks below
  // are skipped. Unresolved indices go out as a single Gray channel, whatever the colour box says.
  if (boxes.palette) {
    if (!settings.resolve_palette_indices) return Settled{{ColorSpace::Kind::Gray}, false};
    return Settled{std::move(cs), alpha0};
  }
  const auto want = static_cast<std::uint8_t>(cs.num_channels() + (alpha0 ? 1 : 0));
  if (c == want) return Settled{std::move(cs), alpha0};
  // Lenient mode takes exactly one surplus component as alpha. A bare codestream with four
  // components is proposed as Rgb, so it becomes Rgb with alpha here; in strict mode it falls
  // through to the switch and becomes Cmyk.
  if (!settings.strict && !alpha0 && c == static_cast<std::uint8_t>(cs.num_channels() + 1))
    return Settled{std::move(cs), true};
  // The proposal does not fit, so the component count decides. Four components with an opacity
  // channel and no colour box were proposed as Cmyk, which would need five; they become Rgb with
  // alpha.
  switch (c) {
    case 1:
      return Settled{{ColorSpace::Kind::Gray}, alpha0};
    case 2:
      if (alpha0) return Settled{{ColorSpace::Kind::Gray}, true};
      return fail(Kind::Parameter, 2);
    case 3:
      return Settled{{ColorSpace::Kind::Rgb}, alpha0};
    case 4:
      if (alpha0) return Settled{{ColorSpace::Kind::Rgb}, true};
      return Settled{{ColorSpace::Kind::Cmyk}, false};
    default:
      return fail(Kind::Parameter, 2);
  }
}

Result<Image> Image::open(std::span<const std::uint8_t> data, const JpxDecodeSettings& settings) {
  static constexpr std::uint8_t kSignature[8] = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  auto opened = std::make_shared<detail::OpenedImage>();
  if (data.size() >= 8 && std::memcmp(data.data(), kSignature, 8) == 0) {
    auto file = jp2::parse(data, settings);
    if (!file) return std::unexpected(file.error());
    opened->header = std::move(file->header);
    opened->boxes = std::move(file->boxes);
    opened->tile_data = file->tile_data;
    opened->settings = file->settings;
  } else if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF &&
             data[3] == 0x51) {
    // Starts at byte 2, past the SOC marker (0xFF4F) already matched above, so the header reader
    // begins at SIZ.
    reader::BitReader r{data, 2};
    auto h = j2c::read_header(r, settings);
    if (!h) return std::unexpected(h.error());
    opened->header = std::move(*h);
    opened->tile_data = r.rest();
    opened->settings = settings;
    // A bare codestream has no colour box, so one is made up: 16 (Rgb) from three components on,
    // 17 (Gray) below. Later steps can then treat both forms alike.
    opened->boxes.color = jp2::Enumerated{opened->header.components.size() >= 3 ? 16u : 17u, {}};
  } else {
    return fail(Kind::FileFormat, 0);
  }
  auto settled = resolve_alpha_and_color_space(opened->boxes, opened->header, opened->settings);
  if (!settled) return std::unexpected(settled.error());
  Image image;
  image.width_ = opened->header.output_width();
  image.height_ = opened->header.output_height();
  for (const auto& c : opened->header.components) image.components_.push_back({c.precision});
  image.color_space_ = std::move(settled->color_space);
  image.has_alpha_ = settled->has_alpha;
  // Moved last, because the size and component list above are still read through it.
  image.opened_ = std::move(opened);
  return image;
}

namespace {

using j2c::ComponentData;

// Round half away from zero and clamp to a byte; NaN gives 0.
inline std::uint8_t to_byte(float v) {
  // NaN is the one value unequal to itself. It has to be caught before the clamp, which would let
  // it through to a cast with undefined behaviour.
  if (!(v == v)) return 0;
  const float r = std::round(v);
  return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// Builds one output plane per mapping entry, either a copy of a component or a palette column
// looked up through it. Both the palette and the component mapping must be present. `comps` is
// replaced only once every entry has succeeded.
Result<void> map_palette(std::vector<ComponentData>& comps, const jp2::ImageBoxes& boxes) {
  const auto& pal = *boxes.palette;
  std::vector<ComponentData> out;
  for (const auto& m : *boxes.component_mapping) {
    if (m.component >= comps.size()) return fail(Kind::Color, 1);
    const ComponentData& src = comps[m.component];
    if (m.type == 0) {
      // Copied, not moved, since a later entry may refer to the same component again.
      out.push_back(src);
      continue;
    }
    if (m.column >= pal.bit_depths.size()) return fail(Kind::Color, 1);
    ComponentData d;
    d.n = src.n;
    d.bit_depth = pal.bit_depths[m.column];
    d.samples.assign(j2c::padded_length(src.n), 0.0f);
    for (std::size_t i = 0; i < src.n; ++i) {
      const float v = src.samples[i];
      const double r = std::round(static_cast<double>(v));
      std::int64_t idx = 0;
      // Converting a double outside the int64 range is undefined, so large values are saturated
      // first and then rejected by the range check below. NaN keeps index 0.
      if (r == r)
        idx = r >= 9.2e18 ? INT64_MAX : r <= -9.2e18 ? INT64_MIN : static_cast<std::int64_t>(r);
      if (idx < 0 || static_cast<std::uint64_t>(idx) >= pal.entries.size())
        return fail(Kind::Color, 1);
      d.samples[i] = static_cast<float>(pal.entries[static_cast<std::size_t>(idx)][m.column]);
    }
    out.push_back(std::move(d));
  }
  comps = std::move(out);
  return {};
}

// Sorts the planes by the colour each is associated with and drops those beyond the definitions.
// Associations none, 1, 2, 3 give the plane order 1, 2, 3, 0, which puts an opacity plane for the
// whole image last.
void order_channels(std::vector<ComponentData>& comps,
                    const std::vector<jp2::ChannelDefinition>& defs) {
  const std::size_t kept = std::min(comps.size(), defs.size());
  std::vector<std::pair<std::uint32_t, std::size_t>> keys;
  // 65535 stands in for a missing association so that it sorts to the end; the stable sort keeps
  // planes with equal keys in their original order.
  for (std::size_t i = 0; i < kept; ++i)
    keys.emplace_back(defs[i].association ? *defs[i].association : 65535u, i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ComponentData> out;
  for (const auto& k : keys) out.push_back(std::move(comps[k.second]));
  comps = std::move(out);
}

// Converts YCbCr (18), its inverted four-channel form (13) and CIELab (14) in place; other values
// pass through untouched. It expects the planes already in channel order, because it works on the
// first three by position. With value 13 the fourth plane is left as it is.
Result<void> convert_colour(std::vector<ComponentData>& comps, const jp2::Enumerated& e) {
  if (e.value != 18 && e.value != 13 && e.value != 14) return {};
  if (comps.empty()) return fail(Kind::Color, e.value == 14 ? 3 : 2);
  const unsigned b0 = comps[0].bit_depth;
  // Both come from the first plane's depth: 8 bits give a max of 255 and a half of 128, the zero
  // point of the chroma planes.
  const float max = static_cast<float>(std::ldexp(1.0, static_cast<int>(b0)) - 1.0);
  const float half = std::ldexp(1.0f, static_cast<int>(b0) - 1);
  if (e.value == 18 || e.value == 13) {
    if (comps.size() < 3) return fail(Kind::Color, 2);
    float* y = comps[0].samples.data();
    float* cb = comps[1].samples.data();
    float* cr = comps[2].samples.data();
    // The planes may differ in length, so the joint conversion stops at the shortest.
    const std::size_t n =
        std::min({comps[0].samples.size(), comps[1].samples.size(), comps[2].samples.size()});
    const bool invert = e.value == 13;
    j2c::simd::ycc_to_rgb(y, cb, cr, n, half, max, invert);
    // Samples past the shortest plane are only inverted.
    if (invert)
      for (int k = 0; k < 3; ++k) {
        auto& samples = comps[static_cast<std::size_t>(k)].samples;
        for (std::size_t i = n; i < samples.size(); ++i) samples[i] = max - samples[i];
      }
    return {};
  }
  if (comps.size() < 3 || comps[0].bit_depth < 4 || comps[1].bit_depth < 4 ||
      comps[2].bit_depth < 4)
    return fail(Kind::Color, 3);
  // The range and offset of each axis fall back to defaults when the box omits them. At 8 bits the
  // a* offset becomes 128 and the b* offset 64 + 32 = 96.
  const double rl = e.lab[0].value_or(100), ol = e.lab[1].value_or(0), ra = e.lab[2].value_or(170);
  const double oa = e.lab[3] ? double(*e.lab[3]) : std::ldexp(1.0, int(b0) - 1);
  const double rb = e.lab[4].value_or(200);
  const double ob =
      e.lab[5] ? double(*e.lab[5]) : std::ldexp(1.0, int(b0) - 2) + std::ldexp(1.0, int(b0) - 3);
  auto m = [&](std::size_t k) {
    return static_cast<float>(std::ldexp(1.0, comps[k].bit_depth) - 1.0);
  };
  // L* = (L - OL) * RL / mL, stored as L* * max / 100; a*, b* offset by 128 over 255.
  const float fl = static_cast<float>(rl) / m(0) * max / 100.0f;
  // At 8 bits with the defaults fa is 170 / 255, about 0.667, and aa about 42.67, so a stored a*
  // of 128, the neutral value, comes out as 128 again.
  const float fa = static_cast<float>(ra) / m(1) * max / 255.0f;
  const float fb = static_cast<float>(rb) / m(2) * max / 255.0f;
  const float al = -static_cast<float>(ol) * fl;
  const float aa = -static_cast<float>(oa) * fa + 128.0f * max / 255.0f;
  const float ab = -static_cast<float>(ob) * fb + 128.0f * max / 255.0f;
  for (float& v : comps[0].samples) v = v * fl + al;
  for (float& v : comps[1].samples) v = v * fa + aa;
  for (float& v : comps[2].samples) v = v * fb + ab;
  return {};
}

// The components in the order order_channels() leaves them.
std::vector<std::uint16_t> component_order(const j2c::Header& header,
                                           const jp2::ImageBoxes& boxes) {
  std::vector<std::uint16_t> order;
  const std::size_t n = header.components.size();
  if (!boxes.channel_definitions) {
    for (std::size_t i = 0; i < n; ++i) order.push_back(static_cast<std::uint16_t>(i));
    return order;
  }
  // The keys and the sort must stay the same as in order_channels(), or pixels written directly by
  // the decoder would have their channels in another order than those made from planes.
  const auto& defs = *boxes.channel_definitions;
  const std::size_t kept = std::min(n, defs.size());
  std::vector<std::pair<std::uint32_t, std::size_t>> keys;
  for (std::size_t i = 0; i < kept; ++i)
    keys.emplace_back(defs[i].association ? *defs[i].association : 65535u, i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& key : keys) order.push_back(static_cast<std::uint16_t>(key.second));
  return order;
}

}  // namespace

// Produces width * height * k bytes, where k is the channel count fixed by open(). It needs an
// image that came from open(), and changes nothing in it, so it can be called again.
Result<std::vector<std::uint8_t>> Image::decode() const {
  const detail::OpenedImage& o = *opened_;
  const std::uint64_t k = std::uint64_t{color_space_.num_channels()} + (has_alpha_ ? 1 : 0);
  const std::uint64_t pixels = std::uint64_t{width_} * height_;
  // Checked by division so that pixels * k cannot wrap in the sizes computed below; the test for 0
  // comes first to keep the division valid.
  if (k != 0 && pixels > UINT64_MAX / k) return fail(Kind::Parameter, 1);
  try {
    // The components each byte of a pixel takes, when the steps below only pick components
    // and convert them to bytes: then the decoder writes the pixels tile by tile.
    std::vector<std::uint8_t> direct_pixels;
    j2c::DirectOutput direct;
    float divs[4] = {};
    // These three values make convert_colour() change samples, which needs whole planes and so
    // rules out direct output.
    const bool colour_step = o.boxes.color &&
                             std::holds_alternative<jp2::Enumerated>(*o.boxes.color) &&
                             (std::get<jp2::Enumerated>(*o.boxes.color).value == 18 ||
                              std::get<jp2::Enumerated>(*o.boxes.color).value == 13 ||
                              std::get<jp2::Enumerated>(*o.boxes.color).value == 14);
    if (!(o.settings.resolve_palette_indices && o.boxes.palette) && !colour_step && k >= 1 &&
        k <= 4) {
      const std::vector<std::uint16_t> order = component_order(o.header, o.boxes);
      if (order.size() >= k) {
        // Same condition as for the planes further down, so that both paths scale or skip scaling
        // alike and give the same bytes.
        const bool plain =
            order.size() <= 4 && std::all_of(order.begin(), order.end(), [&](auto c) {
              return o.header.components[c].precision == 8;
            });
        direct.pixels = &direct_pixels;
        direct.channels = static_cast<std::uint8_t>(k);
        for (std::size_t c = 0; c < k; ++c) {
          direct.order[c] = order[c];
          divs[c] =
              static_cast<float>(std::ldexp(1.0, o.header.components[order[c]].precision) - 1.0);
        }
        // A null divisor list means samples are already on the 0 to 255 scale and are only rounded
        // and clamped.
        direct.divs = plain ? nullptr : divs;
      }
    }
    auto decoded = j2c::decode_codestream(o.tile_data, o.header, direct.pixels ? &direct : nullptr);
    if (!decoded) return std::unexpected(decoded.error());
    // Offering direct output does not oblige the decoder to use it; when it has not, the planes
    // are processed below.
    if (decoded->direct) return direct_pixels;
    auto& comps = decoded->components;
    if (o.settings.resolve_palette_indices && o.boxes.palette) {
      // Caps the expanded planes at 2^29 samples, 2 GiB as floats, before anything is allocated.
      // With three mapped channels that allows about 178.9 million pixels.
      if (o.boxes.component_mapping->size() * pixels > (std::uint64_t{1} << 29))
        return fail(Kind::Parameter, 1);
      if (auto ok = map_palette(comps, o.boxes); !ok) return std::unexpected(ok.error());
    }
    // Has to come before the colour conversion, which takes the first three planes by position. It
    // can also shorten the list: two definitions leave two planes, and a YCbCr image then fails
    // with Color 2.
    if (o.boxes.channel_definitions) order_channels(comps, *o.boxes.channel_definitions);
    if (o.boxes.color && std::holds_alternative<jp2::Enumerated>(*o.boxes.color))
      if (auto ok = convert_colour(comps, std::get<jp2::Enumerated>(*o.boxes.color)); !ok)
        return std::unexpected(ok.error());
    if (comps.empty()) return fail(Kind::Color, 0);

    // Pixels keep the layout the caller was told (k bytes); components beyond it are
    // dropped and missing ones stay 0.
    const std::size_t n = std::min<std::size_t>(comps[0].n, static_cast<std::size_t>(pixels));
    const std::size_t used = std::min<std::size_t>(comps.size(), static_cast<std::size_t>(k));
    const bool plain =
        comps.size() <= 4 &&
        std::all_of(comps.begin(), comps.end(), [](const auto& c) { return c.bit_depth == 8; });
    // The common case, every channel present and complete, in one vectorised pass.
    if (used == k && k <= 4 &&
        std::all_of(comps.begin(), comps.begin() + static_cast<std::ptrdiff_t>(used),
                    [n](const auto& c) { return c.n >= n; })) {
      const float* planes[4] = {};
      float divs[4] = {};
      for (std::size_t c = 0; c < used; ++c) {
        planes[c] = comps[c].samples.data();
        divs[c] = static_cast<float>(std::ldexp(1.0, comps[c].bit_depth) - 1.0);
      }
      // In slices (2 MB of each plane, its huge pages whole), so that the output grows while
      // the planes' pages (those of our own mappings) go back to the system: the float
      // planes and the 8-bit image are never held whole at the same time.
      std::vector<std::uint8_t> out;
      // Reserving the full size up front keeps the resizes in the loop from reallocating, which
      // would hold two copies of the output.
      out.reserve(static_cast<std::size_t>(pixels * k));
      constexpr std::size_t kSlice = std::size_t{1} << 19;
      // For 1,100,000 pixels the slices are 524,288, 524,288 and 51,424 samples long.
      for (std::size_t i = 0; i < n; i += kSlice) {
        const std::size_t m = std::min(kSlice, n - i);
        const float* at[4] = {};
        for (std::size_t c = 0; c < used; ++c) at[c] = planes[c] + i;
        out.resize(out.size() + m * k);
        j2c::simd::to_bytes(std::span<const float* const>(at, used), plain ? nullptr : divs, m,
                            out.data() + i * k);
        // Only after the slice has been converted, since discarded pages no longer hold their
        // samples.
        for (std::size_t c = 0; c < used; ++c)
          support::big_buffer::discard(planes[c] + i, planes[c] + i + m,
                                       comps[c].samples.capacity() * sizeof(float));
      }
      // Pads with zeros when the first plane has fewer samples than the image has pixels.
      out.resize(static_cast<std::size_t>(pixels * k));
      return out;
    }
    // Reached when a channel is missing or short, or when there are more than four. The buffer
    // starts at 0, and each plane fills every k-th byte from its own offset, so gaps stay 0.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pixels * k), 0);
    for (std::size_t c = 0; c < used; ++c) {
      const float* s = comps[c].samples.data();
      const std::size_t count = std::min(n, comps[c].n);
      std::uint8_t* dst = out.data() + c;
      if (plain) {
        for (std::size_t i = 0; i < count; ++i) dst[i * k] = to_byte(s[i]);
      } else {
        const float div = static_cast<float>(std::ldexp(1.0, comps[c].bit_depth) - 1.0);
        // A 12-bit sample of 2048 gives 2048 / 4095 * 255 = 127.53, which rounds to 128.
        for (std::size_t i = 0; i < count; ++i) dst[i * k] = to_byte(s[i] / div * 255.0f);
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported like an oversized image instead of leaving as an
    // exception.
    return fail(Kind::Parameter, 1);
  }
}

}  // namespace tarnwick_jpeg2000
