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
  // The caller takes colour samples box-averaged toward target_size (blocks of
  // box_factor on each axis), which a decoder may do while its rows come out
  // instead of handing over the full-size frame.
  bool box_average = false;
  // Whether this filter's output is the image's samples: the stream's last filter.
  bool last_filter = true;
  // Rows of `height`, from the top, that can show (0: all). A decoder whose rows
  // come out top first may stop a few rows past them; the rest read as 0, as
  // the rows past a truncated scan do.
  uint32_t rows_shown = 0;
};

// The block side a renderer reducing n samples to `target` averages by before
// it filters: ⌊n ÷ target⌋, 1 when there is nothing to average. Blocks of it
// made while decoding are the renderer's own, to the rounding.
inline uint32_t box_factor(uint32_t n, uint32_t target) {
  return target == 0 || n / target < 2 ? 1 : n / target;
}

}  // namespace pdf_syntax::filter
