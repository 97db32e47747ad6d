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
};

inline std::size_t padded_length(std::size_t n) { return n / 8 * 8 + 8; }

struct TileDecodeContext {
  IdwtOutput idwt;
  BitPlaneDecodeContext bitplane;
  std::vector<ComponentData> planes;
  const Tile* tile = nullptr;
};

// Inverse component transform over the first three planes.
Result<void> mct_apply_inverse(TileDecodeContext& ctx, const Header& header);

Result<DecodedCodestream> decode_codestream(std::span<const std::uint8_t> tile_data,
                                            const Header& header);

// Step size and magnitude bit-planes of a sub-band (exposed for tests).
struct Dequantisation {
  float step = 1.0f;
  std::uint8_t mb = 0;
};
Result<Dequantisation> dequantisation(const ComponentInfo& ci, unsigned resolution,
                                      SubBandType type);

}  // namespace tarnwick_jpeg2000::j2c
