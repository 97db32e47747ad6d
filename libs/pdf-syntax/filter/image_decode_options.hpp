// The image facts a caller hands to every filter call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

// The stream layer's ImageDecodeOptions (dispatch.hpp) is this record.
namespace pdf_syntax::filter {

// Image facts handed to every filter call; all zero for streams decoded without
// image context. Only the image adapters read it.
struct ImageDecodeOptions {
  std::optional<std::pair<uint32_t, uint32_t>> target_size{};
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<uint8_t> bits_per_component{};
  std::optional<uint8_t> num_components{};
  bool is_indexed = false;
  // The general decoders' output cap (LzwFlateParams::max_output); 0 for their own.
  std::size_t max_output = 0;
};

}  // namespace pdf_syntax::filter
