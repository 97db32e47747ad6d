#include "sokel-jpeg2000/j2c/decode.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

#include "sokel-jpeg2000/j2c/progression.hpp"
#include "sokel-jpeg2000/j2c/segment.hpp"
#include "sokel-jpeg2000/j2c/simd.hpp"
#include "support/big_buffer.hpp"

namespace tarnwick_jpeg2000::j2c {

using Kind = DecodeError::Kind;

// Sum of all plane samples a decode may hold (floats).
inline constexpr std::uint64_t kMaxPlaneSamples = std::uint64_t{1} << 29;

Result<Dequantisation> dequantisation(const ComponentInfo& ci, unsigned r, SubBandType type) {
  const auto& q = ci.quantization;
  const unsigned nl = ci.coding_style.decomposition_levels;
  const unsigned t = static_cast<unsigned>(type);
  const int gain = t == 0 ? 0 : t == 3 ? 2 : 1;
  StepSize entry;
  int eps;
  if (q.style == 1) {
    if (q.step_sizes.empty()) return fail(Kind::Parameter, 9);
    entry = q.step_sizes[0];
    if (entry.exponent < nl) return fail(Kind::Parameter, 10);
    const unsigned nb = r == 0 ? nl : nl - r + 1;
    eps = int{entry.exponent} - int(nl) + int(nb);
  } else {
    const std::size_t idx = r == 0 ? 0 : 3 * std::size_t{r} - 2 + (t - 1);
    if (idx >= q.step_sizes.size()) return fail(Kind::Parameter, 9);
    entry = q.step_sizes[idx];
    eps = entry.exponent;
  }
  Dequantisation d;
  if (q.style != 0) {
    const int e = int{ci.precision} + gain - eps;
    // ldexp: exponents of any size, never a shift past the word.
    d.step = std::ldexp(1.0f + static_cast<float>(entry.mantissa) / 2048.0f, e);
  }
  const int g_eps = int{q.guard_bits} + eps;
  if (g_eps == 0) return fail(Kind::Decoding, 3);
  if (g_eps - 1 > 32) return fail(Kind::Decoding, 1);
  d.mb = static_cast<std::uint8_t>(g_eps - 1);
  return d;
}

namespace {

// Values that construct nothing (see BigAllocator), to grow a buffer at its end without
// clearing it. Assignment, which a vector's insert also compiles, never happens there.
struct Uninitialised {
  struct Value : support::big_buffer::NoInit {
    operator float() const { return 0.0f; }
  };
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = const Value*;
  using reference = Value;
  std::ptrdiff_t i;
  Value operator*() const { return {}; }
  Uninitialised& operator++() { return ++i, *this; }
  Uninitialised& operator--() { return --i, *this; }
  Uninitialised operator++(int) { return {i++}; }
  Uninitialised& operator+=(difference_type n) { return i += n, *this; }
  difference_type operator-(const Uninitialised& o) const { return i - o.i; }
  bool operator==(const Uninitialised& o) const { return i == o.i; }
};

// The sub-bands of the decoded levels of component `c`, low band first.
template <typename Body>
void for_each_sub_band(const DecompositionStorage& st, std::size_t c, unsigned levels, Body body) {
  const TileDecompositions& td = st.tile_decompositions[c];
  for (unsigned r = 0; r < levels; ++r) {
    if (r == 0) {
      body(r, st.sub_bands[td.low_low]);
      continue;
    }
    const Decomposition& d = st.decompositions[td.decompositions.start + r - 1];
    for (const std::uint32_t b : d.sub_bands) body(r, st.sub_bands[b]);
  }
}

// Whether the code-blocks of the decoded levels write every one of the `area` coefficients of
// the component: they lie inside their sub-bands without overlapping, and the sub-bands tile
// the component (build checks both), so their areas add up to it exactly when they do.
bool code_blocks_cover(const DecompositionStorage& st, std::size_t c, unsigned levels,
                       std::uint64_t area) {
  std::uint64_t sum = 0;
  for_each_sub_band(st, c, levels, [&](unsigned, const SubBand& sb) {
    for (std::uint32_t p = sb.precincts.start; p < sb.precincts.end; ++p) {
      const Range blocks = st.precincts[p].code_blocks;
      for (std::uint32_t b = blocks.start; b < blocks.end; ++b)
        sum += std::uint64_t{st.code_blocks[b].rect.width()} * st.code_blocks[b].rect.height();
    }
  });
  return sum == area;
}

// Planes are allocated by the first tile that reaches them, so that a tile covering the
// whole plane hands over its transform output instead of a copy into a second, zeroed buffer.
void allocate(ComponentData& plane) {
  if (plane.samples.empty()) plane.samples.assign(padded_length(plane.n), 0.0f);
}

void place(const Header& h, const ComponentInfo& ci, const Rect& rt, IdwtOutput& idwt,
           ComponentData& plane, std::uint32_t w, std::uint32_t hgt) {
  const std::uint32_t wi = rt.width(), hi = rt.height();
  if (wi == 0 || hi == 0) return;
  // Image offset at the decoded resolution on the plane's grid.
  const std::uint64_t ox = ceil_div(h.xosiz, std::uint64_t{h.sub_x} * h.scale_x);
  const std::uint64_t oy = ceil_div(h.yosiz, std::uint64_t{h.sub_y} * h.scale_y);
  if (plane.samples.empty() && ci.xrsiz == 1 && ci.yrsiz == 1 && rt.x0 == ox && rt.y0 == oy &&
      wi == w && hi == hgt && idwt.result.size() == plane.n) {
    plane.samples = std::move(idwt.result);
    plane.samples.resize(padded_length(plane.n));  // the padding is zeros, as when allocated
    idwt.result = FloatBuffer();
    return;
  }
  allocate(plane);
  float* dst = plane.samples.data();
  const float* src = idwt.result.data();
  if (ci.xrsiz == 1 && ci.yrsiz == 1) {
    const std::uint64_t skip_c = ox > rt.x0 ? ox - rt.x0 : 0, skip_r = oy > rt.y0 ? oy - rt.y0 : 0;
    const std::uint64_t dst_c = rt.x0 > ox ? rt.x0 - ox : 0, dst_r = rt.y0 > oy ? rt.y0 - oy : 0;
    if (skip_c >= wi || dst_c >= w) return;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(wi - skip_c, w - dst_c));
    for (std::uint64_t sr = skip_r, dr = dst_r; sr < hi && dr < hgt; ++sr, ++dr)
      std::copy_n(src + sr * wi + skip_c, count, dst + dr * w + dst_c);
    return;
  }
  for (std::uint32_t y = rt.y0; y < rt.y1; ++y) {
    const std::uint64_t py0 = std::uint64_t{y} * ci.yrsiz / h.sub_y;
    const std::uint64_t ya = std::max(py0, oy), yb = std::min(py0 + ci.yrsiz, oy + hgt);
    if (ya >= yb) continue;
    for (std::uint32_t x = rt.x0; x < rt.x1; ++x) {
      const std::uint64_t px0 = std::uint64_t{x} * ci.xrsiz / h.sub_x;
      const std::uint64_t xa = std::max(px0, ox), xb = std::min(px0 + ci.xrsiz, ox + w);
      if (xa >= xb) continue;
      const float v = src[std::size_t{y - rt.y0} * wi + (x - rt.x0)];
      for (std::uint64_t py = ya; py < yb; ++py)
        std::fill(dst + (py - oy) * w + (xa - ox), dst + (py - oy) * w + (xb - ox), v);
    }
  }
}

// The transform a whole-image decode applies to every tile: the last tile's, as the planes
// path takes it (see mct_apply_inverse); none when that path would not apply one.
struct DirectPlan {
  const DirectOutput* out = nullptr;
  bool mct = false;
  std::uint8_t transform = 0;
  bool covered = false;  // the tiles reach every output pixel
};

// Where a tile's decoded rectangle `rt` lands on the output grid (place()'s arithmetic):
// `rows` rows of `count` samples from (skip_c, skip_r) of the tile to (dst_c, dst_r).
struct Placement {
  std::uint64_t skip_c = 0, skip_r = 0, dst_c = 0, dst_r = 0, count = 0, rows = 0;
};

Placement placement(const Header& h, const Rect& rt) {
  Placement pl;
  const std::uint32_t wi = rt.width(), hi = rt.height();
  const std::uint32_t w = h.output_width(), hgt = h.output_height();
  const std::uint64_t ox = ceil_div(h.xosiz, std::uint64_t{h.sub_x} * h.scale_x);
  const std::uint64_t oy = ceil_div(h.yosiz, std::uint64_t{h.sub_y} * h.scale_y);
  pl.skip_c = ox > rt.x0 ? ox - rt.x0 : 0, pl.skip_r = oy > rt.y0 ? oy - rt.y0 : 0;
  pl.dst_c = rt.x0 > ox ? rt.x0 - ox : 0, pl.dst_r = rt.y0 > oy ? rt.y0 - oy : 0;
  if (pl.skip_c >= wi || pl.dst_c >= w || pl.skip_r >= hi || pl.dst_r >= hgt) return pl;
  pl.count = std::min<std::uint64_t>(wi - pl.skip_c, w - pl.dst_c);
  pl.rows = std::min<std::uint64_t>(hi - pl.skip_r, hgt - pl.dst_r);
  return pl;
}

// The tile's rectangle at the decoded resolution (that of every component, none being
// subsampled); none when the tile has fewer levels than the decode skips.
std::optional<Rect> decoded_rect(const Tile& tile, std::size_t k, unsigned skipped) {
  const ComponentInfo& ci = tile.components[k];
  if (ci.coding_style.decomposition_levels < skipped) return std::nullopt;
  return ResolutionTile::make(
             component_tile(tile, k),
             static_cast<std::uint8_t>(ci.coding_style.num_resolution_levels - 1 - skipped))
      .rect;
}

std::optional<DirectPlan> direct_plan(const std::vector<Tile>& tiles, const Header& h,
                                      const DirectOutput& out) {
  if (tiles.empty() || out.pixels == nullptr || out.channels == 0 || out.channels > 4)
    return std::nullopt;
  for (std::uint8_t c = 0; c < out.channels; ++c)
    if (out.order[c] >= h.components.size()) return std::nullopt;
  for (const ComponentInfo& ci : h.components)
    if (ci.xrsiz != 1 || ci.yrsiz != 1) return std::nullopt;
  DirectPlan plan{&out, tiles.back().mct, 0};
  for (const Tile& t : tiles)
    if (t.mct != plan.mct) return std::nullopt;
  if (plan.mct) {
    const auto& comps = tiles.back().components;
    if (comps.size() < 3) return std::nullopt;
    plan.transform = comps[0].coding_style.transform;
    if (comps[1].coding_style.transform != plan.transform ||
        comps[2].coding_style.transform != plan.transform)
      return std::nullopt;
  }
  // Tiles partition the image, so their areas on the output add up to it when they reach
  // every pixel.
  std::uint64_t area = 0;
  for (const Tile& t : tiles) {
    const auto rt = decoded_rect(t, 0, h.skipped_levels);
    if (!rt) return plan;
    const Placement pl = placement(h, *rt);
    area += pl.count * pl.rows;
  }
  plan.covered = area == std::uint64_t{h.output_width()} * h.output_height();
  return plan;
}

// The bytes a pixel no tile reached holds: that of zero planes after the final steps.
void fill_blank(const DirectPlan& plan, const Header& h, std::vector<std::uint8_t>& pixels) {
  const DirectOutput& out = *plan.out;
  float values[4][8] = {};
  const float* at[4] = {};
  for (std::uint8_t c = 0; c < out.channels; ++c) {
    const float shift = plan.mct ? std::ldexp(1.0f, h.components[out.order[c]].precision - 1) : 0;
    std::fill(std::begin(values[c]), std::end(values[c]), shift);
    at[c] = values[c];
  }
  std::uint8_t pixel[32];
  simd::to_bytes(std::span<const float* const>(at, out.channels), out.divs, 8, pixel);
  const std::size_t n = std::size_t{h.output_width()} * h.output_height();
  pixels.resize(n * out.channels);
  if (out.channels == 1) {
    std::fill(pixels.begin(), pixels.end(), pixel[0]);
    return;
  }
  for (std::size_t i = 0; i < n; ++i)
    std::memcpy(pixels.data() + i * out.channels, pixel, out.channels);
}

// The tile's components, transformed back and shifted as the planes would be, to bytes where
// the tile sits on the output grid. The output grows a row at a time (it was only reserved
// when the tiles cover it), and the last tile's buffers go back to the system as they are
// converted: a one-tile image never holds its planes and its pixels whole at once.
Result<void> write_tile(const Tile& tile, const Header& h, const DirectPlan& plan,
                        TileDecodeContext& ctx, bool last) {
  const DirectOutput& out = *plan.out;
  auto& comps = ctx.tile_components;
  Rect rt;
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const auto r = decoded_rect(tile, k, h.skipped_levels);
    if (!r) return fail(DecodeError::Kind::Decoding, 6);
    if (k == 0) rt = *r;
    // Every component covers the same rectangle when none is subsampled.
    if (r->x0 != rt.x0 || r->y0 != rt.y0 || r->x1 != rt.x1 || r->y1 != rt.y1)
      return fail(DecodeError::Kind::Decoding, 4);
    // The whole buffer, padding included, goes through the vector kernels, as a plane does.
    comps[k].resize(padded_length(std::size_t{r->width()} * r->height()));
  }
  if (plan.mct) {
    const std::size_t n = comps[0].size();
    if (plan.transform)
      simd::inverse_rct(comps[0].data(), comps[1].data(), comps[2].data(), n);
    else
      simd::inverse_ict(comps[0].data(), comps[1].data(), comps[2].data(), n);
    for (std::size_t k = 0; k < comps.size(); ++k) {
      const float shift = std::ldexp(1.0f, h.components[k].precision - 1);
      for (float& v : comps[k]) v += shift;
    }
  }
  const Placement pl = placement(h, rt);
  const std::size_t wi = rt.width(), w = h.output_width();
  std::vector<std::uint8_t>& pixels = *out.pixels;
  const float* at[4] = {};
  constexpr std::size_t kSlice = std::size_t{1} << 19;  // samples given back at once: 2 MB
  std::size_t kept_from = 0;
  for (std::uint64_t r = 0; r < pl.rows; ++r) {
    const std::size_t sr = pl.skip_r + r, dr = pl.dst_r + r;
    const std::size_t end = ((dr + 1) * w) * out.channels;
    if (pixels.size() < end) pixels.resize(end);
    for (std::uint8_t c = 0; c < out.channels; ++c)
      at[c] = comps[out.order[c]].data() + sr * wi + pl.skip_c;
    simd::to_bytes(std::span<const float* const>(at, out.channels), out.divs, pl.count,
                   pixels.data() + (dr * w + pl.dst_c) * out.channels);
    // Whole slices only: they are whole huge pages of the mapping, which part of one would
    // split.
    const std::size_t upto = (sr + 1) * wi / kSlice * kSlice;
    if (last && upto > kept_from) {
      for (FloatBuffer& b : comps)
        support::big_buffer::discard(b.data() + kept_from, b.data() + upto,
                                     b.capacity() * sizeof(float));
      kept_from = upto;
    }
  }
  return {};
}

Result<void> decode_tile(const Tile& tile, const Header& h, TileDecodeContext& ctx,
                         DecompositionStorage& st, const DirectPlan* direct,
                         const Tile* last_tile = nullptr) {
  ctx.tile = &tile;
  auto progression = Progression::make(tile);
  if (!progression) return fail(Kind::Decoding, 5);
  st.clear_records();
  if (auto ok = build(tile, st, h.skipped_levels); !ok) return ok;
  if (auto ok = parse_packets(tile, *progression, h.strict, st); !ok) return ok;

  const unsigned s = h.skipped_levels;
  for (std::size_t c = 0; c < tile.components.size(); ++c) {
    const ComponentInfo& ci = tile.components[c];
    const auto& cs = ci.coding_style;
    // A tile may give a component fewer levels than the header chose to skip.
    if (cs.decomposition_levels < s) return fail(Kind::Decoding, 6);
    const unsigned levels = cs.num_resolution_levels - s;
    // A fully decoded reversible coefficient is exact; an irreversible one sits mid-step.
    const float final_half = cs.transform ? 0.0f : 0.5f;
    const CodeBlockStyle style{cs.bypass, cs.reset, cs.terminate, cs.vertically_causal,
                               cs.segmentation_symbols};
    const ComponentTile ct = component_tile(tile, c);
    const Rect rt =
        ResolutionTile::make(
            ct, static_cast<std::uint8_t>(ci.coding_style.num_resolution_levels - 1 - s))
            .rect;
    // Every coefficient is written by a code-block, so the buffer (often an earlier one, or
    // fresh) is cleared only where they would not reach all of it.
    const std::size_t count = st.coefficient_count;
    const bool covered = code_blocks_cover(st, c, levels, std::uint64_t{rt.width()} * rt.height());
    // Room for a plane's padding too: the buffer may become a plane.
    if (st.coefficients.size() < count) st.coefficients.reserve(padded_length(count));
    if (!covered)
      st.coefficients.assign(count, 0.0f);
    else if (st.coefficients.size() < count)
      st.coefficients.insert(
          st.coefficients.end(), Uninitialised{0},
          Uninitialised{static_cast<std::ptrdiff_t>(count - st.coefficients.size())});
    Result<void> decoded;
    for_each_sub_band(st, c, levels, [&](unsigned r, const SubBand& sb) {
      if (!decoded) return;
      const auto dq = dequantisation(ci, r, sb.type);
      if (!dq) {
        decoded = std::unexpected(dq.error());
        return;
      }
      const std::size_t sw = sb.coeff_stride;
      for (std::uint32_t p = sb.precincts.start; p < sb.precincts.end && decoded; ++p) {
        const Precinct& pr = st.precincts[p];
        for (std::uint32_t b = pr.code_blocks.start; b < pr.code_blocks.end; ++b) {
          const CodeBlock& cb = st.code_blocks[b];
          decoded = decode_code_block(cb, sb.type, dq->mb, style, ctx.bitplane, st, h.strict);
          if (!decoded) return;
          const auto& bp = ctx.bitplane;
          simd::dequantise(
              bp.samples.data(),
              st.coefficients.data() + sb.coeff_start + std::size_t{cb.rect.y0 - sb.rect.y0} * sw +
                  (cb.rect.x0 - sb.rect.x0),
              sw, cb.rect.width(), cb.rect.height(), bp.refined_to, final_half, dq->step);
        }
      }
    });
    if (!decoded) return decoded;
    // The component is complete in the coefficient buffer: transform and place it before
    // the next one reuses the buffer.
    if (c >= h.components.size()) continue;
    const std::size_t k = c;
    idwt_apply(st, st.coefficients, ctx.idwt.scratch, k, s, ci.coding_style.transform);
    // The transformed component is the buffer's first rows (its stride is the component's
    // width): hand the buffer over, so that a whole-plane tile becomes the plane.
    ctx.idwt.result = std::move(st.coefficients);
    ctx.idwt.result.resize(std::size_t{rt.width()} * rt.height());
    if (!tile.mct) {
      const float shift = std::ldexp(1.0f, ci.precision - 1);
      for (float& v : ctx.idwt.result) v += shift;
    }
    if (direct) {
      ctx.tile_components[k] = std::move(ctx.idwt.result);
      ctx.idwt.result = FloatBuffer();
      // A finished tile's buffer, when there is one: it is resident already.
      if (!ctx.spare.empty()) {
        st.coefficients = std::move(ctx.spare.back());
        ctx.spare.pop_back();
        st.coefficients.clear();
      }
      continue;
    }
    place(h, h.components[k], rt, ctx.idwt, ctx.planes[k], h.output_width(), h.output_height());
    // Kept, when copied, for the next component; otherwise that one allocates afresh.
    st.coefficients = std::move(ctx.idwt.result);
    ctx.idwt.result = FloatBuffer();
  }
  if (direct) {
    if (auto ok = write_tile(tile, h, *direct, ctx, &tile == last_tile); !ok) return ok;
    for (FloatBuffer& b : ctx.tile_components)
      if (b.capacity() != 0) ctx.spare.push_back(std::move(b));
  }
  return {};
}

}  // namespace

Result<DecodedCodestream> decode_codestream(std::span<const std::uint8_t> tile_data,
                                            const Header& h, const DirectOutput* direct) {
  reader::BitReader r{tile_data, 0};
  auto tiles = parse_tiles(r, h);
  if (!tiles) return std::unexpected(tiles.error());
  const std::uint32_t w = h.output_width(), hgt = h.output_height();
  const std::size_t n = std::size_t{w} * hgt;
  if (std::uint64_t{n} * h.components.size() > kMaxPlaneSamples) return fail(Kind::Parameter, 1);
  TileDecodeContext ctx;
  ctx.planes.resize(h.components.size());
  for (std::size_t k = 0; k < h.components.size(); ++k) {
    ctx.planes[k].n = n;
    ctx.planes[k].bit_depth = h.components[k].precision;
  }
  DecompositionStorage st;
  if (const auto plan = direct ? direct_plan(*tiles, h, *direct) : std::nullopt) {
    std::vector<std::uint8_t>& pixels = *direct->pixels;
    const std::size_t bytes = std::size_t{h.output_width()} * h.output_height() * direct->channels;
    if (plan->covered)
      pixels.reserve(bytes);
    else
      fill_blank(*plan, h, pixels);
    ctx.planes.clear();
    ctx.tile_components.resize(h.components.size());
    for (const Tile& tile : *tiles)
      if (auto ok = decode_tile(tile, h, ctx, st, &*plan, &tiles->back()); !ok)
        return std::unexpected(ok.error());
    pixels.resize(bytes);
    DecodedCodestream out;
    out.direct = true;
    return out;
  }
  for (const Tile& tile : *tiles)
    if (auto ok = decode_tile(tile, h, ctx, st, nullptr); !ok) return std::unexpected(ok.error());
  // Planes no tile reached stay zero.
  for (ComponentData& plane : ctx.planes) allocate(plane);
  if (!tiles->empty() && tiles->back().mct) {
    ctx.tile = &tiles->back();
    if (auto ok = mct_apply_inverse(ctx, h); !ok) return std::unexpected(ok.error());
    for (std::size_t k = 0; k < h.components.size() && k < ctx.planes.size(); ++k) {
      const float shift = std::ldexp(1.0f, h.components[k].precision - 1);
      for (float& v : ctx.planes[k].samples) v += shift;
    }
  }
  return DecodedCodestream{std::move(ctx.planes)};
}

}  // namespace tarnwick_jpeg2000::j2c
