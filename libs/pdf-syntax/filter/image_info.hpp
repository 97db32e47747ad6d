// What an image filter adapter reports about the samples it decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf-syntax/filter/image_decode_options.hpp"

namespace pdf_syntax::filter {

// What the samples of a decoded pixel are.
enum class ImageColorKind : std::uint8_t {
  Gray,
  Rgb,
  RgbFromYcbcr,  // RGB the decoder converted from YCbCr
  Cmyk,
  Unnamed,  // `ImageInfo::num_components` components without a known meaning
  NotReported,
};

struct ImageInfo {
  std::optional<std::vector<std::uint8_t>> alpha{};  // one sample a pixel, packed like the colour
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImageColorKind color_kind = ImageColorKind::NotReported;
  std::uint8_t num_components = 0;  // meaningful for Unnamed only
  std::uint8_t bits_per_component = 8;
  // Samples averaged in blocks: the frame's size in blocks, the last column or row
  // possibly a partial block (so not a whole number); 0 when samples are not blocks.
  double width_in_blocks = 0;
  double height_in_blocks = 0;

  friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

// Output of the CCITT, DCT and JPX adapters; the dispatch wraps it into its filter result.
struct DecodedImage {
  std::vector<std::uint8_t> data{};
  ImageInfo info{};
};

}  // namespace pdf_syntax::filter
