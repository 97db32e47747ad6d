// JPXDecode adapter: decodes JPEG 2000 to interleaved samples, splits off alpha and
// rescales to the requested depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf-syntax/filter/image_info.hpp"
#include "sokel-jpeg2000/jpeg2000.hpp"

namespace pdf_syntax::filter::jpx {

// Largest output of `scale`.
inline constexpr std::size_t kMaxScaledBytes = std::size_t{512} << 20;

std::optional<DecodedImage> decode(std::span<const std::uint8_t> input,
                                   const ImageDecodeOptions& options);

// 8-bit samples to depth `bits` (1..31), MSB first, each row of width * components samples
// starting on a byte boundary.
std::optional<std::vector<std::uint8_t>> scale(std::span<const std::uint8_t> samples,
                                               std::uint8_t bits, std::uint8_t components,
                                               std::uint32_t width, std::uint32_t height);

// What the adapter needs of an opened image besides its samples.
struct JpxLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t first_precision = 8;
  tarnwick_jpeg2000::ColorSpace color_space{};
  bool has_alpha = false;
};

// Colour kind and components a pixel for a decoder colour space; none for an ICC profile
// with other than 1, 3 or 4 channels.
struct ColorLayout {
  ImageColorKind kind;
  std::uint8_t components;
};
std::optional<ColorLayout> color_layout(const tarnwick_jpeg2000::ColorSpace& cs);

// The steps after decoding: alpha split and rescaling of the decoder's 8-bit samples.
std::optional<DecodedImage> assemble(std::vector<std::uint8_t> samples, const JpxLayout& layout,
                                     const ImageDecodeOptions& options);

}  // namespace pdf_syntax::filter::jpx
