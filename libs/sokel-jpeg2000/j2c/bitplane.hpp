// Code-block decoding: the three coding passes over the bit-planes of one code-block.
#pragma once

#include <cstdint>
#include <vector>

#include "sokel-jpeg2000/j2c/build.hpp"

namespace tarnwick_jpeg2000::j2c {

struct CodeBlockStyle {
  bool bypass = false;
  bool reset = false;
  bool terminate = false;
  bool vertically_causal = false;
  bool segmentation_symbols = false;
};

// State of one stripe column (four rows of one column), a word each, so that a pass tests a
// column's samples and their neighbourhoods at once:
// - bits 0-17: significance of rows -1..4 of the stripe (the row above and below included),
//   three bits a row for columns x-1, x, x+1 (bit 3 * (row + 1) + column offset + 1);
// - bits 32-49: the signs of the same samples (set when negative and significant);
// - bits 22, 25, 28, 31: the column's own rows coded in this bit-plane;
// - bits 50, 53, 56, 59: the column's own rows refined at least once.
struct BitPlaneDecodeContext {
  // Magnitude bits 0-30, sign bit 31; stripe by stripe, the four rows of a column together
  // (see sample()), so that a pass finds a column's samples beside its state word's index.
  std::vector<std::uint32_t> samples;
  std::vector<std::uint64_t> columns;  // stripe columns, a border column and stripe around
  std::uint32_t width = 0, height = 0, stride = 0;  // stride: words of a stripe in `columns`
  // Lowest bit-plane a refinement pass ran on (32: none). The last bit decoded for a
  // significant sample is at min(its significance plane, this).
  std::uint8_t refined_to = 32;
  CodeBlockStyle style;
  SubBandType band = SubBandType::LowLow;
  std::uint8_t numbps = 0;
  std::uint8_t max_passes = 0;
  std::uint32_t contexts[19] = {};  // see Context
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> segment_offsets;
  std::vector<std::uint8_t> segment_first_pass;

  // Sample at column x, row y of the decoded code-block.
  std::uint32_t sample(std::uint32_t x, std::uint32_t y) const {
    return samples[std::size_t{y & ~3u} * width + 4 * std::size_t{x} + y % 4];
  }
};

Result<void> decode_code_block(const CodeBlock& cb, SubBandType band, std::uint8_t mb,
                               const CodeBlockStyle& style, BitPlaneDecodeContext& ctx,
                               const DecompositionStorage& storage, bool strict);

}  // namespace tarnwick_jpeg2000::j2c
