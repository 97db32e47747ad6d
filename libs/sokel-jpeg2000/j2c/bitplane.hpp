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

// Per-sample state word: bits 0-7 which neighbours are significant, 8-10 significant /
// refined / coded in this bit-plane, 16-23 the signs of the four direct neighbours (the sign
// context index as is), 24-28 the bit-plane at which the sample became significant.
inline constexpr std::uint32_t kPlaneShift = 24;

struct BitPlaneDecodeContext {
  std::vector<std::uint32_t> samples;  // magnitude bits 0-30, sign bit 31; one-sample border
  std::vector<std::uint32_t> flags;    // state words, same layout as samples
  std::uint32_t width = 0, height = 0, stride = 0;
  // Lowest bit-plane a refinement pass ran on (32: none). The last bit decoded for a
  // significant sample is at min(its significance plane, this).
  std::uint8_t refined_to = 32;
  CodeBlockStyle style;
  SubBandType band = SubBandType::LowLow;
  std::uint8_t numbps = 0;
  std::uint8_t max_passes = 0;
  std::uint8_t contexts[19] = {};
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> segment_offsets;
  std::vector<std::uint8_t> segment_first_pass;

  // Sample at column x, row y of the decoded code-block.
  std::uint32_t sample(std::uint32_t x, std::uint32_t y) const {
    return samples[(y + 1) * stride + x + 1];
  }
};

Result<void> decode_code_block(const CodeBlock& cb, SubBandType band, std::uint8_t mb,
                               const CodeBlockStyle& style, BitPlaneDecodeContext& ctx,
                               const DecompositionStorage& storage, bool strict);

}  // namespace tarnwick_jpeg2000::j2c
