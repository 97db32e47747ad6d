// Tiles and tile-parts: the tile grid, tile-part headers and the data filed under each tile.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sokel-jpeg2000/j2c/codestream.hpp"

namespace tarnwick_jpeg2000::j2c {

struct TilePart {
  std::span<const std::uint8_t> data;                  // packet headers and bodies, or bodies only
  std::vector<std::span<const std::uint8_t>> headers;  // packed packet headers; empty: in-band
};

struct Tile {
  std::vector<TilePart> tile_parts;
  std::vector<ComponentInfo> components;
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint32_t index = 0;
  bool mct = false;
  std::uint8_t progression = 0;
  std::uint8_t layers = 1;

  static Tile make(std::uint32_t index, const Header& header);
};

// One component of one tile on its own sample grid.
struct ComponentTile {
  const Tile* tile = nullptr;
  const ComponentInfo* info = nullptr;
  std::uint32_t tcx0 = 0, tcy0 = 0, tcx1 = 0, tcy1 = 0;
};

ComponentTile component_tile(const Tile& tile, std::size_t component);

// Reader on the first SOT: all tiles in index order.
Result<std::vector<Tile>> parse_tiles(reader::BitReader& r, const Header& header);
Result<void> parse_tile_part(reader::BitReader& r, const Header& header, std::vector<Tile>& tiles,
                             std::size_t ordinal);

}  // namespace tarnwick_jpeg2000::j2c
