// Tile decoding driver: whole codestream to one float plane per component.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sokel-jpeg2000/j2c/bitplane.hpp"
#include "sokel-jpeg2000/j2c/idwt.hpp"

namespace tarnwick_jpeg2000::j2c {

struct ComponentData {
  FloatBuffer samples;  // row-major, padded to floor(n / 8) * 8 + 8
  std::size_t n = 0;
  std::uint8_t bit_depth = 8;
};

struct DecodedCodestream {
  std::vector<ComponentData> components;
  bool direct = false;  // written to DirectOutput::pixels instead; no components
};

// Interleaved 8-bit output the decoder may write tile by tile, each tile's components going
// to bytes as soon as the tile is done, so that no whole-image float plane is held.
struct DirectOutput {
  std::vector<std::uint8_t>* pixels = nullptr;  // filled: output width * height * channels
  std::uint8_t channels = 0;                    // bytes a pixel, 1 to 4
  std::uint16_t order[4] = {};                  // component of each byte
  // Per byte, scale by 255 / divs[c] first; none for 8-bit data.
  const float* divs = nullptr;
};

inline std::size_t padded_length(std::size_t n) { return n / 8 * 8 + 8; }

struct TileDecodeContext {
  IdwtOutput idwt;
  BitPlaneDecodeContext bitplane;
  std::vector<ComponentData> planes;
  const Tile* tile = nullptr;
  // Direct output: the current tile's components, and buffers of earlier tiles to reuse.
  std::vector<FloatBuffer> tile_components;
  std::vector<FloatBuffer> spare;
};

// Inverse component transform over the first three planes.
Result<void> mct_apply_inverse(TileDecodeContext& ctx, const Header& header);

// With `direct`, an image whose components sit unsubsampled on the output grid and whose tiles
// share one component transform is written to it (the samples what the planes would give);
// any other gives the planes.
Result<DecodedCodestream> decode_codestream(std::span<const std::uint8_t> tile_data,
                                            const Header& header,
                                            const DirectOutput* direct = nullptr);

// Step size and magnitude bit-planes of a sub-band (exposed for tests).
struct Dequantisation {
  float step = 1.0f;
  std::uint8_t mb = 0;
};
Result<Dequantisation> dequantisation(const ComponentInfo& ci, unsigned resolution,
                                      SubBandType type);

}  // namespace tarnwick_jpeg2000::j2c
