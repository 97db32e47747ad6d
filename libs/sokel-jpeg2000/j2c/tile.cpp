/*
 * Builds the tile grid from the main header and files the tile-parts under their tiles.
 * parse_tiles makes the tiles first, then calls parse_tile_part for as long as another SOT marker
 * follows. A tile begins with copies of the main header's settings, so markers in its tile-part
 * headers change that tile alone. Packet data is kept as spans into the reader's buffer, which
 * must outlive the tiles. component_tile later maps a tile's corners onto the sample grid of one
 * component.
 */
#include "sokel-jpeg2000/j2c/tile.hpp"

#include <algorithm>

namespace tarnwick_jpeg2000::j2c {

using Kind = DecodeError::Kind;

// Tiles are numbered row by row. With xsiz 1000, xtsiz 300 and no offsets there are 4 columns, so
// index 5 is column 1 of row 1, from x 300 to 600, and index 3 is clipped to 900 to 1000.
Tile Tile::make(std::uint32_t index, const Header& h) {
  Tile t;
  const std::uint64_t nx = ceil_div(h.xsiz - h.xtosiz, h.xtsiz);
  const std::uint64_t p = index % nx, q = index / nx;
  // Corners in 64 bits: the last column may reach past 2^32 before clipping to the image.
  t.x0 = static_cast<std::uint32_t>(std::max<std::uint64_t>(h.xtosiz + p * h.xtsiz, h.xosiz));
  t.y0 = static_cast<std::uint32_t>(std::max<std::uint64_t>(h.ytosiz + q * h.ytsiz, h.yosiz));
  t.x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(h.xtosiz + (p + 1) * h.xtsiz, h.xsiz));
  t.y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(h.ytosiz + (q + 1) * h.ytsiz, h.ysiz));
  t.index = index;
  t.components = h.components;
  t.mct = h.coding_style.mct;
  t.progression = h.coding_style.progression;
  t.layers = h.coding_style.layers;
  return t;
}

// The result points into the tile, so the tile must outlive it and its components must not be
// reallocated meanwhile.
ComponentTile component_tile(const Tile& tile, std::size_t c) {
  const ComponentInfo& info = tile.components[c];
  ComponentTile ct{&tile, &info, tile.x0, tile.y0, tile.x1, tile.y1};
  // Both edges are rounded up, so neighbouring tiles meet without gap or overlap: with xrsiz 2, x
  // from 5 to 10 becomes 3 to 5 and the next tile starts at 5.
  if (info.xrsiz != 1 || info.yrsiz != 1) {
    ct.tcx0 = static_cast<std::uint32_t>(ceil_div(tile.x0, info.xrsiz));
    ct.tcy0 = static_cast<std::uint32_t>(ceil_div(tile.y0, info.yrsiz));
    ct.tcx1 = static_cast<std::uint32_t>(ceil_div(tile.x1, info.xrsiz));
    ct.tcy1 = static_cast<std::uint32_t>(ceil_div(tile.y1, info.yrsiz));
  }
  return ct;
}

// Expects the reader on an SOT marker and, once a part is filed, leaves it just after that part's
// data. The ordinal counts tile-parts in stream order over all tiles.
Result<void> parse_tile_part(reader::BitReader& r, const Header& h, std::vector<Tile>& tiles,
                             std::size_t ordinal) {
  if (r.remaining() < 2 || r.data[r.pos] != 0xFF) return fail(Kind::NoMarker);
  if (r.data[r.pos + 1] != marker::SOT) return fail(Kind::ExpectedMarker, marker::SOT);
  r.pos += 2;
  const auto bad_sot = fail(Kind::BadMarkerSegment, marker::SOT);
  if (!r.skip(2)) return bad_sot;
  const auto isot = r.u16();
  const auto psot = isot ? r.u32() : std::nullopt;
  if (!psot || !r.skip(2)) return bad_sot;
  if (*isot >= tiles.size()) return fail(Kind::Tile, 1);
  const std::size_t header_start = r.pos;
  std::uint64_t part_length;
  // A length of zero means the tile-part runs to the end of the data.
  if (*psot == 0) {
    part_length = r.remaining();
  } else if (*psot < 12) {
    return fail(Kind::Tile, 0);
  } else {
    // The stored length counts from the SOT marker itself, and 12 bytes have been read since:
    // marker 2, segment length 2, tile index 2, this length 4 and the 2 skipped.
    part_length = *psot - 12u;
  }
  Tile& tile = tiles[*isot];
  const std::size_t nc = tile.components.size();
  struct Ppt {
    std::span<const std::uint8_t> bytes;
    std::uint8_t z;
  };
  std::vector<Ppt> ppts;

  for (;;) {
    if (r.remaining() < 2 || r.data[r.pos] != 0xFF) {
      if (h.strict) return fail(Kind::NoMarker);
      return {};  // header cut off: the tile-part is dropped
    }
    const std::uint8_t m = r.data[r.pos + 1];
    if (m == marker::EOC) break;
    r.pos += 2;
    if (m == marker::SOD) break;
    switch (m) {
      case marker::COD: {
        auto c = cod_marker(r);
        if (!c) return fail(Kind::BadMarkerSegment, m);
        tile.mct = c->mct;
        tile.progression = c->progression;
        tile.layers = c->layers;
        for (auto& ci : tile.components) {
          // Flags are added to those already set, while the coding style below is replaced
          // outright.
          ci.style_flags |= c->scod;
          ci.coding_style = c->component;
        }
        break;
      }
      case marker::COC: {
        auto c = coc_marker(r, nc);
        if (!c) return fail(Kind::BadMarkerSegment, m);
        if (c->component >= nc) return fail(Kind::Parameter, 3);
        tile.components[c->component].coding_style = std::move(c->style);
        tile.components[c->component].style_flags |= c->scoc;
        break;
      }
      case marker::QCD: {
        auto q = qcd_marker(r);
        if (!q) return fail(Kind::BadMarkerSegment, m);
        for (auto& ci : tile.components) ci.quantization = *q;
        break;
      }
      case marker::QCC: {
        auto q = qcc_marker(r, nc);
        if (!q) return fail(Kind::BadMarkerSegment, m);
        if (q->component >= nc) return fail(Kind::Parameter, 3);
        tile.components[q->component].quantization = std::move(q->quantization);
        break;
      }
      case marker::PPT: {
        // Packed headers come either from the main header or from the tile-parts; having both is
        // refused.
        if (!h.packed_headers.empty()) return fail(Kind::Tile, 3);
        const auto len = r.u16();
        // The length includes its own two bytes and the index byte, so a value under 3 would make
        // the subtraction below wrap. A length of 10 leaves 7 bytes of headers.
        const auto z = (len && *len >= 3) ? r.u8() : std::nullopt;
        if (!z || r.remaining() < *len - 3u) return fail(Kind::BadMarkerSegment, m);
        ppts.push_back({r.data.subspan(r.pos, *len - 3u), *z});
        r.pos += *len - 3u;
        break;
      }
      case marker::PLT:
      case marker::COM:
        if (!skip_marker_segment(r)) return fail(Kind::BadMarkerSegment, m);
        break;
      default:
        // Markers in this range stand alone with no length field, so stepping over the marker is
        // enough.
        if (m >= 0x30 && m <= 0x3F) break;
        return fail(Kind::UnexpectedMarker);
    }
  }
  const std::uint64_t header_length = r.pos - header_start;
  // Checked before the subtraction below, which is unsigned and would wrap.
  if (header_length > part_length) {
    if (h.strict) return fail(Kind::Tile, 0);
    return {};
  }
  const std::uint64_t data_length = part_length - header_length;
  // Segments are joined in order of their index, and equal indexes keep their stream order.
  std::stable_sort(ppts.begin(), ppts.end(), [](const Ppt& a, const Ppt& b) { return a.z < b.z; });
  TilePart part;
  for (const auto& p : ppts) part.headers.push_back(p.bytes);
  // The main header's packed headers are matched by position in the stream, not by tile, which is
  // why the ordinal also advances past dropped tile-parts.
  if (ordinal < h.packed_headers.size()) part.headers.push_back(h.packed_headers[ordinal]);
  if (data_length > r.remaining()) return fail(Kind::Tile, 0);
  part.data = r.data.subspan(r.pos, static_cast<std::size_t>(data_length));
  r.pos += static_cast<std::size_t>(data_length);
  tile.tile_parts.push_back(std::move(part));
  return {};
}

Result<std::vector<Tile>> parse_tiles(reader::BitReader& r, const Header& h) {
  const std::uint64_t count =
      ceil_div(h.xsiz - h.xtosiz, h.xtsiz) * ceil_div(h.ysiz - h.ytosiz, h.ytsiz);
  // Comes before the reserve and the loop, so an oversized grid costs no memory.
  if (count > kMaxTiles) return fail(Kind::Tile, 2);  // the header refuses it already
  std::vector<Tile> tiles;
  tiles.reserve(static_cast<std::size_t>(count));
  for (std::uint32_t i = 0; i < count; ++i) tiles.push_back(Tile::make(i, h));

  std::size_t ordinal = 0;
  // The first tile-part is mandatory and its absence an error, whereas the loop below just ends at
  // any other marker.
  if (auto ok = parse_tile_part(r, h, tiles, ordinal++); !ok) return std::unexpected(ok.error());
  while (r.peek16() == 0xFF90)
    if (auto ok = parse_tile_part(r, h, tiles, ordinal++); !ok) return std::unexpected(ok.error());
  // Only strict mode insists on the EOC marker; otherwise whatever follows the last tile-part is
  // ignored.
  if (h.strict) {
    if (r.remaining() < 2 || r.data[r.pos] != 0xFF) return fail(Kind::NoMarker);
    const std::uint8_t m = r.data[r.pos + 1];
    r.pos += 2;
    if (m != marker::EOC) return fail(Kind::ExpectedMarker, marker::EOC);
  }
  return tiles;
}

}  // namespace tarnwick_jpeg2000::j2c
