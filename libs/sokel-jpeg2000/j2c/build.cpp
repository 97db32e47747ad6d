/*
 * Turns a tile's component sizes and coding parameters into flat arrays of sub-bands, precincts,
 * code-blocks and tag-tree nodes that point at one another by index. build() walks components and
 * resolutions, asks ResolutionTile for the rectangles and precinct sequence, and has
 * build_sub_band append the records. Nothing here empties the storage, so it must be cleared
 * before each build, or the entries of tile_decompositions no longer line up with component
 * numbers. A failure returns at once and leaves the records appended so far in place. Size limits
 * are checked as the records grow, and the coefficient buffer is only measured, not allocated.
 */
#include "sokel-jpeg2000/j2c/build.hpp"

#include <algorithm>
#include <bit>
#include <cassert>

namespace tarnwick_jpeg2000::j2c {

using Kind = DecodeError::Kind;

namespace {

constexpr std::uint32_t clamp32(std::uint64_t v) {
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// The divisor is formed in 64 bits, so a shift of 32 is still defined.
std::uint32_t ceil_shift(std::uint32_t v, unsigned s) {
  return static_cast<std::uint32_t>(ceil_div(v, std::uint64_t{1} << s));
}

// Smallest k with 2^k >= n: 4 gives 2, 5 gives bit_width(4) = 3. Zero and one both give 0.
unsigned log2_ceil(std::uint32_t n) { return n <= 1 ? 0 : std::bit_width(n - 1); }

// Appends the subtree for a w by h grid of leaves and returns its root's index. Children are
// pushed before their parent, so the root is the last node. The node is built in a local and
// pushed at the end, because the recursion can reallocate the vector.
std::uint32_t build_node(std::uint32_t w, std::uint32_t h, unsigned level,
                         std::vector<TagNode>& nodes) {
  TagNode node;
  node.width = w;
  node.height = h;
  node.level = static_cast<std::uint16_t>(level);
  if (level > 0) {
    // Quadrants are split at a power of two, not at the middle: 5 by 3 at level 3 splits at 4,
    // giving children of 4 by 3 and 1 by 3. The two lower quadrants have height 0 and stay
    // kNoNode.
    const std::uint32_t half = std::uint32_t{1} << (level - 1);
    const std::uint32_t wl = std::min(w, half), ht = std::min(h, half);
    const std::uint32_t cw[4] = {wl, w - wl, wl, w - wl};
    const std::uint32_t ch[4] = {ht, ht, h - ht, h - ht};
    for (int i = 0; i < 4; ++i)
      if (cw[i] != 0 && ch[i] != 0) node.children[i] = build_node(cw[i], ch[i], level - 1, nodes);
  }
  nodes.push_back(node);
  return static_cast<std::uint32_t>(nodes.size() - 1);
}

}  // namespace

TagTree TagTree::make(std::uint32_t w, std::uint32_t h, std::vector<TagNode>& nodes) {
  const unsigned levels = std::max(log2_ceil(w), log2_ceil(h));
  TagTree t;
  t.width = w;
  t.height = h;
  // An empty grid gets a single node too, so root is a valid index even for a precinct without
  // code-blocks.
  if (w <= 1 && h <= 1) {
    nodes.push_back(TagNode{.width = w, .height = h});
    t.root = static_cast<std::uint32_t>(nodes.size() - 1);
  } else {
    t.root = build_node(w, h, levels, nodes);
  }
  return t;
}

// Leaves coefficients and coefficient_count alone; clear() also keeps the vectors' capacity for
// the next tile.
void DecompositionStorage::clear_records() {
  segments.clear();
  layers.clear();
  code_blocks.clear();
  precincts.clear();
  tag_nodes.clear();
  sub_bands.clear();
  decompositions.clear();
  tile_decompositions.clear();
}

ResolutionTile ResolutionTile::make(const ComponentTile& ct, std::uint8_t r) {
  const unsigned nl = ct.info->coding_style.decomposition_levels;
  assert(r <= nl);
  const unsigned s = nl - r;
  ResolutionTile rt;
  rt.ct = ct;
  rt.rect = {ceil_shift(ct.tcx0, s), ceil_shift(ct.tcy0, s), ceil_shift(ct.tcx1, s),
             ceil_shift(ct.tcy1, s)};
  rt.resolution = r;
  // Resolutions 0 and 1 share the deepest level, since the lowest low band and the first three
  // detail bands come from the same split. With nl = 5, r = 0 and r = 1 give 5, and r = 5 gives 1.
  rt.level = static_cast<std::uint8_t>(r == 0 ? nl : nl - r + 1);
  return rt;
}

Rect ResolutionTile::sub_band_rect(SubBandType t) const {
  const unsigned nb = level;
  // Without any decomposition the low band is the component itself, and nb - 1 below would wrap.
  if (nb == 0) return {ct.tcx0, ct.tcy0, ct.tcx1, ct.tcy1};
  const std::uint64_t half = std::uint64_t{1} << (nb - 1);
  // Bit 0 of the type marks a band that is high-pass horizontally, and values from 2 up are
  // high-pass vertically. At level 1 a span of 0 to 5 gives a low band of ceil(5/2) = 3 and a high
  // band of ceil(4/2) = 2 columns.
  const std::uint64_t xoff = (static_cast<unsigned>(t) & 1) ? half : 0;
  const std::uint64_t yoff = static_cast<unsigned>(t) >= 2 ? half : 0;
  const std::uint64_t div = std::uint64_t{1} << nb;
  auto f = [&](std::uint32_t v, std::uint64_t off) {
    // Coordinates below the offset become 0 instead of wrapping around.
    return static_cast<std::uint32_t>(ceil_div(v > off ? v - off : 0, div));
  };
  return {f(ct.tcx0, xoff), f(ct.tcy0, yoff), f(ct.tcx1, xoff), f(ct.tcy1, yoff)};
}

std::uint32_t ResolutionTile::num_precincts_x() const {
  // An empty span must be caught here: with x0 = x1 = 100 and pp = 7 the formula below would count
  // one precinct. A span of 100 to 300 gives 3 - 0 = 3.
  if (rect.x0 == rect.x1) return 0;
  const unsigned pp = ct.info->coding_style.precinct_sizes[resolution].first;
  return static_cast<std::uint32_t>(ceil_div(rect.x1, std::uint64_t{1} << pp) - (rect.x0 >> pp));
}

std::uint32_t ResolutionTile::num_precincts_y() const {
  if (rect.y0 == rect.y1) return 0;
  const unsigned pp = ct.info->coding_style.precinct_sizes[resolution].second;
  return static_cast<std::uint32_t>(ceil_div(rect.y1, std::uint64_t{1} << pp) - (rect.y0 >> pp));
}

std::optional<std::vector<PrecinctInfo>> ResolutionTile::precincts() const {
  const auto [ppx, ppy] = ct.info->coding_style.precinct_sizes[resolution];
  const unsigned r = resolution;
  unsigned bx = ppx, by = ppy;
  // Above resolution 0 a precinct covers half its size in each sub-band, so the exponents drop by
  // one; an exponent of 0 cannot be halved.
  if (r > 0) {
    if (ppx == 0 || ppy == 0) return std::nullopt;
    bx = ppx - 1u;
    by = ppy - 1u;
  }
  // Origin of the first precinct, rounded down to the precinct grid and then halved into sub-band
  // coordinates.
  std::uint64_t ox = (rect.x0 >> ppx) << ppx, oy = (rect.y0 >> ppy) << ppy;
  if (r > 0) ox >>= 1, oy >>= 1;
  const unsigned down = ct.info->coding_style.decomposition_levels - r;
  if (ppx + down >= 32 || ppy + down >= 32) return std::nullopt;
  // Distance between precincts on the reference grid: the precinct size scaled up by the remaining
  // decomposition levels and the component's subsampling.
  const std::uint64_t stepx = std::uint64_t{ct.info->xrsiz} << (ppx + down);
  const std::uint64_t stepy = std::uint64_t{ct.info->yrsiz} << (ppy + down);
  if (stepx > 0xFFFFFFFFu || stepy > 0xFFFFFFFFu) return std::nullopt;
  // The first column is visited at the tile's edge when the precinct grid of the
  // component's own resolution is not aligned there, else at the next multiple of the
  // step. Alignment is judged on the component's grid (2^(PP + levels)), without the
  // subsampling factor: with it, subsampled components would sort out of order.
  auto start = [&](std::uint64_t t0, std::uint64_t tr0, std::uint64_t step,
                   unsigned pp) -> std::optional<std::uint64_t> {
    // Example with xrsiz = 1, pp = 7, down = 1: the step is 256, and a tile edge at 255 has tr0 =
    // 128. 128 << 1 is a multiple of 256, so the first column sits at 256, not 255.
    if (t0 % step != 0 && ((tr0 << down) % (std::uint64_t{1} << (pp + down))) == 0) {
      const std::uint64_t next = (t0 / step + 1) * step;
      if (next > 0xFFFFFFFFu) return std::nullopt;
      return next;
    }
    return t0;
  };
  const auto sx = start(ct.tile->x0, rect.x0, stepx, ppx);
  const auto sy = start(ct.tile->y0, rect.y0, stepy, ppy);
  if (!sx || !sy) return std::nullopt;
  const std::uint32_t cols = num_precincts_x(), rows = num_precincts_y();
  std::vector<PrecinctInfo> out;
  out.reserve(std::size_t{cols} * rows);
  std::uint64_t y = *sy;
  for (std::uint32_t j = 0; j < rows; ++j) {
    // Moves to the next multiple strictly above y, so an unaligned first row is followed by
    // aligned ones: 300 with step 256 goes to 512.
    if (j > 0) y = (y / stepy + 1) * stepy;
    std::uint64_t x = *sx;
    for (std::uint32_t i = 0; i < cols; ++i) {
      if (i > 0) x = (x / stepx + 1) * stepx;
      PrecinctInfo p;
      const std::uint64_t x0 = ox + (std::uint64_t{i} << bx), y0 = oy + (std::uint64_t{j} << by);
      p.rect = {clamp32(x0), clamp32(y0), clamp32(x0 + (std::uint64_t{1} << bx)),
                clamp32(y0 + (std::uint64_t{1} << by))};
      p.index = std::uint64_t{j} * cols + i;
      p.x = clamp32(x);
      p.y = clamp32(y);
      out.push_back(p);
    }
  }
  return out;
}

namespace {

// Appends one sub-band with its precincts, code-blocks, layer slots and tag trees, and returns its
// index in sub_bands.
Result<std::uint32_t> build_sub_band(const ResolutionTile& rt, SubBandType type, unsigned layers,
                                     DecompositionStorage& st) {
  const Rect b = rt.sub_band_rect(type);
  // Checked before precincts() runs, because that call reserves memory for the whole sequence.
  if (rt.num_precincts() * 3 > kMaxGeometryRecords) return fail(Kind::Decoding, 4);
  const auto seq = rt.precincts();
  if (!seq) return fail(Kind::Decoding, 4);
  const auto& cs = rt.ct.info->coding_style;
  const auto [ppx, ppy] = cs.precinct_sizes[rt.resolution];
  const unsigned bx = rt.resolution == 0 ? ppx : ppx - 1u, by = rt.resolution == 0 ? ppy : ppy - 1u;
  // A code-block never extends past its precinct, so the smaller exponent wins.
  const unsigned ex = std::min<unsigned>(cs.xcb, bx), ey = std::min<unsigned>(cs.ycb, by);
  const std::uint64_t cbw = std::uint64_t{1} << ex, cbh = std::uint64_t{1} << ey;

  SubBand sb;
  sb.rect = b;
  sb.type = type;
  sb.precincts.start = static_cast<std::uint32_t>(st.precincts.size());
  for (const PrecinctInfo& p : *seq) {
    // Code-blocks lie on a grid anchored at 0. For a precinct of 0 to 128, a band of 10 to 100 and
    // cbw = 64, cx0 is 0 and e is 128, giving two columns clipped below to 10-64 and 64-100.
    const std::uint64_t cx0 = std::max(p.rect.x0, b.x0) / cbw * cbw;
    const std::uint64_t cy0 = std::max(p.rect.y0, b.y0) / cbh * cbh;
    std::uint64_t cols = 0, rows = 0;
    if (b.x0 != b.x1) {
      const std::uint64_t e = ceil_div(std::min(p.rect.x1, b.x1), cbw) * cbw;
      // A precinct wholly past the band can have e below cx0, where the unsigned difference would
      // wrap.
      cols = e > cx0 ? (e - cx0) / cbw : 0;
    }
    if (b.y0 != b.y1) {
      const std::uint64_t e = ceil_div(std::min(p.rect.y1, b.y1), cbh) * cbh;
      rows = e > cy0 ? (e - cy0) / cbh : 0;
    }
    // A grid empty in one direction is empty in both, so its tag trees are 0 by 0.
    if (cols == 0 || rows == 0) cols = rows = 0;
    const std::uint64_t blocks = cols * rows;
    // Tested before this precinct's blocks are appended, which also keeps their indices within the
    // 32 bits of Range.
    if ((st.code_blocks.size() + blocks) * 2 > kMaxGeometryRecords ||
        (st.layers.size() + blocks * layers) > kMaxGeometryRecords * 4)
      return fail(Kind::Decoding, 4);
    Precinct pr;
    pr.code_blocks.start = static_cast<std::uint32_t>(st.code_blocks.size());
    for (std::uint64_t j = 0; j < rows; ++j)
      for (std::uint64_t i = 0; i < cols; ++i) {
        CodeBlock cb;
        const std::uint64_t x0 = cx0 + i * cbw, y0 = cy0 + j * cbh;
        cb.rect = {static_cast<std::uint32_t>(std::max<std::uint64_t>(x0, b.x0)),
                   static_cast<std::uint32_t>(std::max<std::uint64_t>(y0, b.y0)),
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(x0 + cbw, b.x1)),
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(y0 + cbh, b.y1))};
        // Measures the clipped block, so a large nominal size passes when the band cuts it down
        // enough.
        if (std::uint64_t{cb.rect.width()} * cb.rect.height() > kMaxCodeBlockSamples)
          return fail(Kind::Decoding, 4);
        // Each block owns one consecutive slot per quality layer.
        cb.layers.start = static_cast<std::uint32_t>(st.layers.size());
        st.layers.resize(st.layers.size() + layers);
        cb.layers.end = static_cast<std::uint32_t>(st.layers.size());
        cb.column = static_cast<std::uint32_t>(i);
        cb.row = static_cast<std::uint32_t>(j);
        st.code_blocks.push_back(cb);
      }
    pr.code_blocks.end = static_cast<std::uint32_t>(st.code_blocks.size());
    pr.inclusion = TagTree::make(static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows),
                                 st.tag_nodes);
    pr.zero_bit_planes = TagTree::make(static_cast<std::uint32_t>(cols),
                                       static_cast<std::uint32_t>(rows), st.tag_nodes);
    // Precincts without code-blocks are stored too, so the same offset into the ranges of a
    // resolution's three bands means the same precinct.
    st.precincts.push_back(pr);
  }
  sb.precincts.end = static_cast<std::uint32_t>(st.precincts.size());
  st.sub_bands.push_back(sb);
  return static_cast<std::uint32_t>(st.sub_bands.size() - 1);
}

}  // namespace

Result<void> build(const Tile& tile, DecompositionStorage& st, unsigned skipped) {
  std::uint64_t total = 0;
  for (std::size_t c = 0; c < tile.components.size(); ++c) {
    const ComponentTile ct = component_tile(tile, c);
    total += std::uint64_t{ct.tcx1 - ct.tcx0} * (ct.tcy1 - ct.tcy0);
  }
  // The sum over all components is tested before any geometry is built.
  if (total > kMaxComponentSamples * 2) return fail(Kind::Parameter, 1);

  std::size_t largest = 0;
  for (std::size_t c = 0; c < tile.components.size(); ++c) {
    const ComponentTile ct = component_tile(tile, c);
    TileDecompositions td;
    td.decompositions.start = static_cast<std::uint32_t>(st.decompositions.size());
    const unsigned nr = ct.info->coding_style.num_resolution_levels;
    // With 6 resolutions and 2 skipped, 4 are kept and resolution 3 sets the buffer size. If all
    // are skipped, the stride and size are 0.
    const unsigned kept = nr > skipped ? nr - skipped : 0;
    // The buffer is the highest kept resolution; each level's bands at their in-place spots.
    const Rect top =
        kept > 0 ? ResolutionTile::make(ct, static_cast<std::uint8_t>(kept - 1)).rect : Rect{};
    const std::size_t stride = top.width();
    const auto ll =
        build_sub_band(ResolutionTile::make(ct, 0), SubBandType::LowLow, tile.layers, st);
    if (!ll) return std::unexpected(ll.error());
    td.low_low = *ll;
    st.sub_bands[*ll].coeff_stride = stride;
    if (kept > 0 &&
        (st.sub_bands[*ll].rect.width() > stride || st.sub_bands[*ll].rect.height() > top.height()))
      return fail(Kind::Decoding, 4);
    // Runs over skipped resolutions as well: they get their precinct and code-block records, but
    // their coefficient offset and stride stay 0.
    for (unsigned r = 1; r < nr; ++r) {
      const ResolutionTile rt = ResolutionTile::make(ct, static_cast<std::uint8_t>(r));
      Decomposition d;
      d.rect = rt.rect;
      // Low-band size, which counts the even coordinates: for 3 to 10 it is 5 - 2 = 3, leaving 4
      // columns for the high band.
      const std::size_t lw = (d.rect.x1 + 1) / 2 - (d.rect.x0 + 1) / 2;
      const std::size_t lh = (d.rect.y1 + 1) / 2 - (d.rect.y0 + 1) / 2;
      const std::size_t at[3] = {lw, lh * stride, lh * stride + lw};
      for (int k = 0; k < 3; ++k) {
        const auto sb = build_sub_band(rt, static_cast<SubBandType>(k + 1), tile.layers, st);
        if (!sb) return std::unexpected(sb.error());
        d.sub_bands[k] = *sb;
        if (r < kept) {
          // The bands tile the level exactly; anything else would write outside it.
          const Rect& b = st.sub_bands[*sb].rect;
          // Only LowHigh (k = 1) has the low width and only HighLow (k = 0) the low height;
          // HighHigh takes the remainder both ways.
          const std::size_t bw = k == 1 ? lw : d.rect.width() - lw;
          const std::size_t bh = k == 0 ? lh : d.rect.height() - lh;
          if (b.width() != bw || b.height() != bh) return fail(Kind::Decoding, 4);
          st.sub_bands[*sb].coeff_start = at[k];
          st.sub_bands[*sb].coeff_stride = stride;
        }
      }
      st.decompositions.push_back(d);
    }
    td.decompositions.end = static_cast<std::uint32_t>(st.decompositions.size());
    st.tile_decompositions.push_back(td);
    largest = std::max(largest, stride * top.height());
  }
  // Set only on success, as the maximum rather than the sum, because components take turns in the
  // buffer.
  st.coefficient_count = largest;
  return {};
}

}  // namespace tarnwick_jpeg2000::j2c
