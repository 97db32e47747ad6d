/*
 * Turns a tile's progression order into the sequence of packets its codestream holds. Orders 0 and
 * 1 are counted out on the fly by nested counters, while for the others make() lists the precincts
 * and sorts them once. next() then hands out one packet a call and returns nothing once the
 * sequence has ended, so a Progression serves for a single pass over the tile.
 */
#include "sokel-jpeg2000/j2c/progression.hpp"

#include <algorithm>
#include <tuple>

namespace tarnwick_jpeg2000::j2c {

std::optional<Progression> Progression::make(const Tile& tile) {
  Progression p;
  p.order_ = tile.progression;
  p.layers_ = tile.layers;
  p.components_ = static_cast<std::uint16_t>(tile.components.size());
  std::uint8_t nr = 1;
  for (std::size_t c = 0; c < tile.components.size(); ++c) {
    p.cts_.push_back(component_tile(tile, c));
    nr = std::max(nr, tile.components[c].coding_style.num_resolution_levels);
  }
  p.resolutions_ = nr;
  p.layer_driven_ = p.order_ <= 1;
  if (p.layer_driven_) return p;

  std::uint64_t total = 0;
  for (std::uint16_t c = 0; c < p.components_; ++c) {
    const unsigned nrc = tile.components[c].coding_style.num_resolution_levels;
    for (unsigned r = 0; r < nrc; ++r) {
      const ResolutionTile rt = ResolutionTile::make(p.cts_[c], static_cast<std::uint8_t>(r));
      // Counted before the precincts are listed, so an oversized tile is refused before its
      // records are built.
      total += rt.num_precincts();
      if (total > kMaxGeometryRecords) return std::nullopt;
      const auto seq = rt.precincts();
      if (!seq) return std::nullopt;
      for (const auto& info : *seq)
        p.stores_.push_back({info.index, info.x, info.y, c, static_cast<std::uint8_t>(r)});
    }
  }
  // Leading fields vary slowest: order 2 finishes a resolution before the next, order 3 goes by
  // position first, the rest take one component at a time.
  auto key = [&](const PrecinctStore& s) {
    switch (p.order_) {
      case 2:
        return std::make_tuple(std::uint64_t{s.resolution}, std::uint64_t{s.y}, std::uint64_t{s.x},
                               std::uint64_t{s.component}, s.index);
      case 3:
        return std::make_tuple(std::uint64_t{s.y}, std::uint64_t{s.x}, std::uint64_t{s.component},
                               std::uint64_t{s.resolution}, s.index);
      default:
        return std::make_tuple(std::uint64_t{s.component}, std::uint64_t{s.y}, std::uint64_t{s.x},
                               std::uint64_t{s.resolution}, s.index);
    }
  };
  std::stable_sort(p.stores_.begin(), p.stores_.end(),
                   [&](const PrecinctStore& a, const PrecinctStore& b) { return key(a) < key(b); });
  return p;
}

std::optional<ProgressionData> Progression::next() {
  if (!layer_driven_) {
    if (cursor_ >= stores_.size()) return std::nullopt;
    const PrecinctStore& s = stores_[cursor_];
    ProgressionData d{s.index, l_, s.resolution, s.component};
    // A precinct gives out its layers before the cursor moves: with 2 layers, precinct 5 comes out
    // as layer 0, then layer 1.
    if (++l_ >= layers_) {
      l_ = 0;
      ++cursor_;
    }
    return d;
  }
  // Layer-driven: advance (component, then the middle and outer counters) until a
  // (component, resolution) pair with precincts left is found.
  if (finished_) return std::nullopt;
  for (;;) {
    if (!started_) {
      started_ = true;
      l_ = 0, r_ = 0, c_ = 0, p_ = 0, count_ = 0;
    } else if (p_ < count_) {
      ProgressionData d{p_, l_, r_, c_};
      ++p_;
      return d;
    } else {
      p_ = 0;
      if (++c_ >= components_) {
        c_ = 0;
        // Order 0 runs through the resolutions within a layer, order 1 through the layers within a
        // resolution.
        if (order_ == 0) {
          if (++r_ >= resolutions_) {
            r_ = 0;
            if (++l_ >= layers_) return finished_ = true, std::nullopt;
          }
        } else {
          if (++l_ >= layers_) {
            l_ = 0;
            if (++r_ >= resolutions_) return finished_ = true, std::nullopt;
          }
        }
      }
    }
    const ComponentTile& ct = cts_[c_];
    // A component with fewer resolutions than the tile's maximum counts zero precincts here, and
    // the loop moves on to the next pair.
    count_ = r_ < ct.info->coding_style.num_resolution_levels
                 ? ResolutionTile::make(ct, r_).num_precincts()
                 : 0;
  }
}

}  // namespace tarnwick_jpeg2000::j2c
