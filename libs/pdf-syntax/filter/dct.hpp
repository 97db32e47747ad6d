// DCTDecode adapter: baseline and progressive JPEG to interleaved 8-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pdf-syntax/filter/image_info.hpp"

namespace pdf_syntax::filter::dct {

// DecodeParms entries of DCTDecode.
struct DctParams {
  std::optional<std::uint8_t> color_transform{};  // "ColorTransform"
};

// Most bytes a decoded JPEG may take; larger frames fail before anything is allocated.
inline constexpr std::size_t kMaxOutputBytes = std::size_t{1} << 30;

// Offset of the 0xFF of the first start-of-frame marker whose size bytes are all present.
std::optional<std::size_t> find_frame_header(std::span<const std::uint8_t> input);

std::optional<DecodedImage> decode(std::span<const std::uint8_t> input, const DctParams& params,
                                   const ImageDecodeOptions& options);

}  // namespace pdf_syntax::filter::dct
