// Tile geometry: resolutions, sub-bands, precincts, code-blocks and their tag trees, laid
// out as flat records that refer to each other by index ranges.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "sokel-jpeg2000/j2c/buffer.hpp"
#include "sokel-jpeg2000/j2c/tile.hpp"

namespace tarnwick_jpeg2000::j2c {

// Geometry records a tile may need before it is refused (each a few dozen bytes).
inline constexpr std::uint64_t kMaxGeometryRecords = std::uint64_t{1} << 24;

struct Range {
  std::uint32_t start = 0, end = 0;
  std::uint32_t size() const { return end - start; }
  bool empty() const { return start == end; }
};

enum class SubBandType : std::uint8_t { LowLow = 0, HighLow = 1, LowHigh = 2, HighHigh = 3 };

struct Rect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint32_t width() const { return x1 - x0; }
  std::uint32_t height() const { return y1 - y0; }
};

inline constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

struct TagNode {
  std::uint32_t children[4] = {kNoNode, kNoNode, kNoNode, kNoNode};
  std::uint32_t width = 0, height = 0;
  std::uint32_t value = 0;
  std::uint16_t level = 0;
  bool known = false;
};

struct TagTree {
  std::uint32_t root = 0;
  std::uint32_t width = 0, height = 0;

  static TagTree make(std::uint32_t w, std::uint32_t h, std::vector<TagNode>& nodes);
};

struct Segment {
  std::span<const std::uint8_t> data;
  std::uint32_t length = 0;
  std::uint8_t index = 0;
  std::uint8_t passes = 0;
};

struct CodeBlockLayer {
  Range segments;
};

struct CodeBlock {
  Rect rect;
  Range layers;
  std::uint32_t column = 0, row = 0;
  std::uint32_t lblock = 3;
  std::uint8_t missing_bit_planes = 0;
  std::uint8_t passes = 0;
  std::uint8_t contributions = 0;
  bool included = false;
};

struct Precinct {
  Range code_blocks;
  TagTree inclusion;
  TagTree zero_bit_planes;
};

struct SubBand {
  Rect rect;
  Range precincts;
  // Offset of the first coefficient and the row stride in the component's buffer; the
  // bands of each level sit beside their level's low band so that the inverse transform
  // runs in place (low band top left, HL right of it, LH below, HH diagonal).
  std::size_t coeff_start = 0, coeff_stride = 0;
  SubBandType type = SubBandType::LowLow;
};

struct Decomposition {
  Rect rect;
  std::uint32_t sub_bands[3] = {};  // HighLow, LowHigh, HighHigh
};

struct TileDecompositions {
  Range decompositions;
  std::uint32_t low_low = 0;
};

struct DecompositionStorage {
  std::vector<Segment> segments;
  std::vector<CodeBlockLayer> layers;
  std::vector<CodeBlock> code_blocks;
  std::vector<Precinct> precincts;
  std::vector<TagNode> tag_nodes;
  FloatBuffer coefficients;
  std::size_t coefficient_count = 0;
  std::vector<SubBand> sub_bands;
  std::vector<Decomposition> decompositions;
  std::vector<TileDecompositions> tile_decompositions;

  void clear_records();
};

struct PrecinctInfo {
  Rect rect;  // in sub-band coordinates, unclipped
  std::uint64_t index = 0;
  std::uint32_t x = 0, y = 0;  // reference-grid position
};

// One resolution level of a tile-component.
struct ResolutionTile {
  ComponentTile ct;
  Rect rect;
  std::uint8_t resolution = 0;
  std::uint8_t level = 0;  // decomposition level of its sub-bands

  // Requires resolution < num_resolution_levels (callers check it).
  static ResolutionTile make(const ComponentTile& ct, std::uint8_t resolution);
  Rect sub_band_rect(SubBandType t) const;
  std::uint32_t num_precincts_x() const;
  std::uint32_t num_precincts_y() const;
  std::uint64_t num_precincts() const {
    return std::uint64_t{num_precincts_x()} * num_precincts_y();
  }
  // The precinct sequence in raster order; none when it cannot be formed.
  std::optional<std::vector<PrecinctInfo>> precincts() const;
};

// Fills the cleared storage with the geometry of every resolution of every component.
// Sub-bands of the `skipped` highest resolutions get no coefficients: nothing reads them.
// Coefficient offsets are per component and `coefficient_count` is the largest component:
// the decoder's `coefficients` holds one component at a time.
Result<void> build(const Tile& tile, DecompositionStorage& storage, unsigned skipped = 0);

}  // namespace tarnwick_jpeg2000::j2c
