// The five progression orders: the packets of a tile in codestream order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sokel-jpeg2000/j2c/build.hpp"

namespace tarnwick_jpeg2000::j2c {

struct ProgressionData {
  std::uint64_t precinct = 0;
  std::uint8_t layer = 0;
  std::uint8_t resolution = 0;
  std::uint16_t component = 0;  // wider than a byte: up to 16384 components
};

struct PrecinctStore {
  std::uint64_t index = 0;
  std::uint32_t x = 0, y = 0;
  std::uint16_t component = 0;
  std::uint8_t resolution = 0;
};

class Progression {
 public:
  // Full ranges over the tile; none when a position-driven order cannot be formed.
  static std::optional<Progression> make(const Tile& tile);
  std::optional<ProgressionData> next();

 private:
  bool layer_driven_ = true;
  std::uint8_t order_ = 0;
  std::uint8_t layers_ = 1, resolutions_ = 1;
  std::uint16_t components_ = 1;
  std::vector<ComponentTile> cts_;
  // Layer-driven state.
  std::uint8_t l_ = 0, r_ = 0;
  std::uint16_t c_ = 0;
  std::uint64_t p_ = 0, count_ = 0;
  bool started_ = false;
  bool finished_ = false;
  // Position-driven state.
  std::vector<PrecinctStore> stores_;
  std::size_t cursor_ = 0;
};

}  // namespace tarnwick_jpeg2000::j2c
