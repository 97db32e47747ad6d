// Clearing parts of a JPEG without decoding it: the 8x8 blocks that hold chosen pixels
// become one flat colour, and every other block is written back with the coefficients it
// had, under the same quantisation tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf-syntax/filter/dct.hpp"

namespace pdf_syntax::filter::dct {

// The frame as its header gives it.
struct FrameLayout {
  std::uint32_t width = 0, height = 0;
  int components = 0;
  // Bytes of the coefficient arrays of all components, as the library holds them.
  std::uint64_t coefficient_bytes = 0;
};

// None when the header does not read.
std::optional<FrameLayout> frame_layout(std::span<const std::uint8_t> input);

// Pixels [x0, x1) of frame row `row`.
struct PixelSpan {
  std::uint32_t row = 0, x0 = 0, x1 = 0;
};

// The JPEG with every block (in each component's own sampling) that holds a pixel of
// `spans` set to the colour `fill`, given as `decode` would hand it on with the same
// parameters and options (gray, RGB or CMYK; the frame's own components where `decode`
// passes them through). Of the input's markers only those that decide how the samples draw
// stay: the JFIF header (without a thumbnail), the ICC profile's chunks byte for byte, and
// the fields of the Adobe marker the frame is read by (nothing that runs on after them). None when
// the library cannot read or write the data, when `fill` does not have one value a component, or
// when the coefficients would take more than `max_bytes`.
std::optional<std::vector<std::uint8_t>> clear_blocks(
    std::span<const std::uint8_t> input, const DctParams& params, const ImageDecodeOptions& options,
    std::span<const PixelSpan> spans, std::span<const std::uint8_t> fill, std::uint64_t max_bytes);

}  // namespace pdf_syntax::filter::dct
