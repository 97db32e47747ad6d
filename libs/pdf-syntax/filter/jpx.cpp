/*
 * Turns a JPEG 2000 stream into separate colour and alpha buffers at the depth the caller asked
 * for, or at the first component's precision. decode() opens the image, refuses colour spaces that
 * color_layout() cannot map, and passes the decoder's samples with a JpxLayout to assemble(). That
 * step splits off alpha and, when the depth is not 8, runs scale() on each buffer.
 */
#include "pdf-syntax/filter/jpx.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace pdf_syntax::filter::jpx {

// An ICC profile is judged by its channel count alone, while an unknown space keeps whatever count
// it reports as Unnamed.
std::optional<ColorLayout> color_layout(const tarnwick_jpeg2000::ColorSpace& cs) {
  using Kind = tarnwick_jpeg2000::ColorSpace::Kind;
  switch (cs.kind) {
    case Kind::Gray:
      return ColorLayout{ImageColorKind::Gray, 1};
    case Kind::Rgb:
      return ColorLayout{ImageColorKind::Rgb, 3};
    case Kind::Cmyk:
      return ColorLayout{ImageColorKind::Cmyk, 4};
    case Kind::Unknown:
      return ColorLayout{ImageColorKind::Unnamed, cs.unknown_channels};
    case Kind::Icc:
      switch (cs.unknown_channels) {
        case 1:
          return ColorLayout{ImageColorKind::Gray, 1};
        case 3:
          return ColorLayout{ImageColorKind::Rgb, 3};
        case 4:
          return ColorLayout{ImageColorKind::Cmyk, 4};
        default:
          return std::nullopt;
      }
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> scale(std::span<const std::uint8_t> samples,
                                               std::uint8_t bits, std::uint8_t components,
                                               std::uint32_t width, std::uint32_t height) {
  // The upper limit keeps a code within 32 bits and acc within 64: at most 7 pending bits plus 31
  // new ones make 38.
  if (bits < 1 || bits > 31) return std::nullopt;
  const std::uint64_t row_samples = std::uint64_t{width} * components;  // < 2^40
  const std::uint64_t row_bytes = (row_samples * bits + 7) / 8;         // < 2^45
  // Dividing the cap avoids a product that could pass 64 bits. A zero height skips the division
  // and gives an empty buffer.
  if (height != 0 && row_bytes > kMaxScaledBytes / height) return std::nullopt;
  const std::uint64_t size = row_bytes * height;
  std::vector<std::uint8_t> out;
  try {
    out.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (row_samples == 0) return out;
  // Each 8-bit value maps to one code: compute the 256 codes once. Single precision,
  // halves away from zero; for depths past float's mantissa the rounded value can land one
  // above the largest code, so it is held at the top.
  const std::uint64_t max_value = (std::uint64_t{1} << bits) - 1;
  const float top = static_cast<float>(max_value);
  std::uint32_t codes[256];
  for (int v = 0; v < 256; ++v) {
    // At 4 bits, 128 becomes 128 / 255 * 15 = 7.53 and so code 8.
    const auto code = static_cast<std::uint64_t>(std::round(static_cast<float>(v) / 255.0f * top));
    codes[v] = static_cast<std::uint32_t>(std::min(code, max_value));
  }
  // Only complete rows are converted; rows the samples do not reach stay zero.
  std::uint64_t rows = std::min<std::uint64_t>(samples.size() / row_samples, height);
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::uint8_t* in = samples.data() + y * row_samples;
    std::uint8_t* dst = out.data() + y * row_bytes;
    std::uint64_t acc = 0;  // pending bits, right-aligned
    unsigned pending = 0;
    for (std::uint64_t i = 0; i < row_samples; ++i) {
      const std::uint64_t v = codes[in[i]];
      acc = (acc << bits) | v;
      pending += bits;
      while (pending >= 8) {
        pending -= 8;
        *dst++ = static_cast<std::uint8_t>(acc >> pending);
      }
      acc &= (std::uint64_t{1} << pending) - 1;
    }
    // Leftover bits go to the top of the last byte: three 4-bit samples fill one byte and the high
    // half of the next.
    if (pending > 0) *dst = static_cast<std::uint8_t>(acc << (8 - pending));
  }
  return out;
}

std::optional<DecodedImage> assemble(std::vector<std::uint8_t> samples, const JpxLayout& layout,
                                     const ImageDecodeOptions& options) {
  const auto colour = color_layout(layout.color_space);
  if (!colour) return std::nullopt;
  const std::uint8_t bits = options.bits_per_component.value_or(layout.first_precision);
  const std::uint8_t c = colour->components;

  DecodedImage out;
  out.info.width = layout.width;
  out.info.height = layout.height;
  out.info.color_kind = colour->kind;
  out.info.num_components = colour->kind == ImageColorKind::Unnamed ? c : 0;
  out.info.bits_per_component = bits;

  if (layout.has_alpha) {
    if (c == 255) return std::nullopt;  // c + 1 samples a pixel do not fit the count
    const std::size_t stride = std::size_t{c} + 1;
    const std::size_t pixels = samples.size() / stride;  // a trailing partial pixel is dropped
    std::vector<std::uint8_t> colour_samples(pixels * c);
    std::vector<std::uint8_t> alpha(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::uint8_t* px = samples.data() + p * stride;
      std::copy(px, px + c, colour_samples.data() + p * c);
      alpha[p] = px[c];
    }
    samples = std::move(colour_samples);
    out.info.alpha = std::move(alpha);
  }

  // Only scale() pads short data to the full frame; at 8 bits the buffers keep the length the
  // samples gave them.
  if (bits != 8) {
    auto scaled = scale(samples, bits, c, layout.width, layout.height);
    if (!scaled) return std::nullopt;
    samples = std::move(*scaled);
    if (out.info.alpha) {
      // Alpha must follow the colour to the new depth, since both share bits_per_component. If its
      // scaling fails, the image is kept without alpha.
      auto alpha = scale(*out.info.alpha, bits, 1, layout.width, layout.height);
      if (alpha) {
        out.info.alpha = std::move(*alpha);
      } else {
        out.info.alpha.reset();
      }
    }
  }
  out.data = std::move(samples);
  return out;
}

std::optional<DecodedImage> decode(std::span<const std::uint8_t> input,
                                   const ImageDecodeOptions& options) {
  tarnwick_jpeg2000::JpxDecodeSettings settings;
  settings.target_size = options.target_size;
  // The handler also covers the buffers assemble() allocates for the alpha split, which it does
  // not guard itself.
  try {
    auto image = tarnwick_jpeg2000::Image::open(input, settings);
    if (!image || image->components().empty()) return std::nullopt;
    // Checked before the samples are decoded, so an unusable colour space costs no decoding;
    // assemble() repeats the test for its other callers.
    if (!color_layout(image->color_space())) return std::nullopt;
    JpxLayout layout{image->width(), image->height(), image->components().front().precision,
                     image->color_space(), image->has_alpha()};
    auto samples = image->decode();
    if (!samples) return std::nullopt;
    return assemble(std::move(*samples), layout, options);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace pdf_syntax::filter::jpx
