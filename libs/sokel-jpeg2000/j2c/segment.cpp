/*
 * Reads a tile's packets in progression order and records which bytes belong to each code-block.
 * parse_packets takes a packet from the Progression, read_packet decodes its header bits, and
 * read_code_block turns them into pass counts and segment lengths; only then are body bytes handed
 * out, in the order the header named the blocks. Tag-tree nodes, pass totals and length widths
 * live in the DecompositionStorage and carry over between packets, so a packet can be read only
 * after those before it.
 */
#include "sokel-jpeg2000/j2c/segment.hpp"

#include <bit>

namespace tarnwick_jpeg2000::j2c {

// Bits come most significant first. Reading the last bit of an 0xFF byte at position 7 leaves the
// cursor at 9, past the stuffed bit.
std::optional<unsigned> HeaderBits::read() {
  const std::size_t byte = bit / 8;
  if (byte >= data.size()) return std::nullopt;
  const unsigned shift = 7 - bit % 8;
  const unsigned b = data[byte] >> shift & 1;
  ++bit;
  if (shift == 0 && data[byte] == 0xFF) {
    // The next byte's first bit is stuffed and must be 0.
    if (byte + 1 >= data.size() || (data[byte + 1] & 0x80)) return std::nullopt;
    ++bit;
  }
  return b;
}

std::optional<std::uint32_t> HeaderBits::read_bits(unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    const auto b = read();
    if (!b) return std::nullopt;
    v = v << 1 | *b;
  }
  return v;
}

// A node's value is a lower bound until a 1 bit fixes it; each 0 raises it by one. With threshold
// 2 and a bound of 0, bits 0 1 fix the value at 1, while 0 0 leave it at 2, still open, for a
// later call with a higher threshold to resume.
std::optional<std::uint32_t> read_tag_node(std::uint32_t node, std::uint32_t x, std::uint32_t y,
                                           HeaderBits& bits, std::uint32_t lower,
                                           std::uint32_t threshold, std::vector<TagNode>& nodes) {
  // Walks down iteratively: the depth is the tree's level count.
  for (;;) {
    TagNode& n = nodes[node];
    if (!n.known) {
      std::uint32_t v = std::max(lower, n.value);
      while (v < threshold) {
        const auto b = bits.read();
        if (!b) return std::nullopt;
        if (*b) {
          n.known = true;
          break;
        }
        ++v;
      }
      n.value = v;
    }
    if (n.value >= threshold || n.level == 0) return n.value;
    // Children split at half the node's nominal span: at level 2 with width 3, wl is 2, so x = 2
    // falls in child 1 with x = 0.
    const std::uint32_t half = std::uint32_t{1} << (n.level - 1);
    const std::uint32_t wl = std::min(n.width, half), ht = std::min(n.height, half);
    unsigned child = 0;
    if (x >= wl) child |= 1, x -= wl;
    if (y >= ht) child |= 2, y -= ht;
    if (n.children[child] == kNoNode) return n.value;  // unreachable for cells inside the grid
    lower = n.value;
    node = n.children[child];
  }
}

namespace {

// Neighbouring passes with equal indices share a segment. With bypass, passes 0 to 9 get index 0,
// 10 and 11 get 1, 12 gets 2, 13 and 14 get 3; with neither flag, a packet's passes share the
// block's contribution count.
std::uint8_t segment_index(const CodingStyleComponent& cs, unsigned k, std::uint8_t contributions) {
  if (cs.terminate) return static_cast<std::uint8_t>(k);
  if (cs.bypass) {
    if (k < 10) return 0;
    return static_cast<std::uint8_t>(1 + 2 * ((k - 10) / 3) + ((k - 10) % 3 == 2 ? 1 : 0));
  }
  return contributions;
}

// Prefix code for 1 to 164 passes, an all-ones field leading on to a longer one: bits 1 1 0 1 give
// 4.
std::optional<unsigned> read_pass_count(HeaderBits& h) {
  auto b = h.read();
  if (!b) return std::nullopt;
  if (!*b) return 1u;
  if (!(b = h.read())) return std::nullopt;
  if (!*b) return 2u;
  auto v = h.read_bits(2);
  if (!v) return std::nullopt;
  if (*v != 3) return 3 + *v;
  if (!(v = h.read_bits(5))) return std::nullopt;
  if (*v != 31) return 6 + *v;
  if (!(v = h.read_bits(7))) return std::nullopt;
  return 37 + *v;
}

struct PacketReader {
  const Tile& tile;
  DecompositionStorage& st;
  std::span<const std::uint8_t> body;
  std::size_t body_pos = 0;
  HeaderBits header;
  // When set, headers come from their own chunks and the two cursors move independently; otherwise
  // both walk the same bytes and are synchronised around each header.
  bool packed = false;
  std::vector<std::uint32_t> included;  // code-blocks of the current packet

  // False when the packet is damaged.
  bool read_packet(const ProgressionData& pd) {
    const ComponentInfo& ci = tile.components[pd.component];
    const auto& td = st.tile_decompositions[pd.component];
    std::uint32_t bands[3];
    unsigned nbands = 1;
    if (pd.resolution == 0) {
      bands[0] = td.low_low;
    } else {
      const Decomposition& d = st.decompositions[td.decompositions.start + pd.resolution - 1u];
      bands[0] = d.sub_bands[0], bands[1] = d.sub_bands[1], bands[2] = d.sub_bands[2];
      nbands = 3;
    }
    if (!packed) header.bit = body_pos * 8;
    // The SOP marker may be absent even when signalled; its six bytes are skipped when found.
    if ((ci.style_flags & 0x02) && body.size() - body_pos >= 2 && body[body_pos] == 0xFF &&
        body[body_pos + 1] == marker::SOP) {
      if (body.size() - body_pos - 2 < 4) return false;
      body_pos += 6;
      if (!packed) header.bit = body_pos * 8;
    }
    included.clear();
    const auto first = header.read();
    if (!first) return false;
    if (*first) {
      for (unsigned k = 0; k < nbands; ++k) {
        const SubBand& sb = st.sub_bands[bands[k]];
        if (pd.precinct >= sb.precincts.size()) return false;
        Precinct& pr = st.precincts[sb.precincts.start + pd.precinct];
        for (std::uint32_t i = pr.code_blocks.start; i < pr.code_blocks.end; ++i)
          if (!read_code_block(pd, ci, pr, i)) return false;
      }
    }
    header.align();
    if (ci.style_flags & 0x04) {
      const std::size_t pos = header.byte_pos();
      if (pos + 2 > header.data.size() || header.data[pos] != 0xFF ||
          header.data[pos + 1] != marker::EPH)
        return false;
      header.bit += 16;
    }
    if (!packed) body_pos = header.byte_pos();
    // The header has given every length by now. Each segment gets a view of the tile-part's bytes,
    // which must outlive it.
    for (const std::uint32_t i : included) {
      const CodeBlockLayer& layer = st.layers[st.code_blocks[i].layers.start + pd.layer];
      for (std::uint32_t s = layer.segments.start; s < layer.segments.end; ++s) {
        Segment& seg = st.segments[s];
        if (seg.length > body.size() - body_pos) return false;
        seg.data = body.subspan(body_pos, seg.length);
        body_pos += seg.length;
      }
    }
    if (!packed) header.bit = body_pos * 8;
    return true;
  }

  bool read_code_block(const ProgressionData& pd, const ComponentInfo& ci, Precinct& pr,
                       std::uint32_t i) {
    CodeBlock& cb = st.code_blocks[i];
    bool in = false;
    if (cb.included) {
      const auto b = header.read();
      if (!b) return false;
      in = *b;
    } else {
      // Until a block is first included, the tree is asked only whether its value is at most this
      // layer.
      const auto v = read_tag_node(pr.inclusion.root, cb.column, cb.row, header, 0, pd.layer + 1u,
                                   st.tag_nodes);
      if (!v) return false;
      in = *v <= pd.layer;
    }
    if (!in) return true;
    if (!cb.included) {
      // The huge threshold makes the tree read on until the exact value is fixed.
      const auto z = read_tag_node(pr.zero_bit_planes.root, cb.column, cb.row, header, 0,
                                   0xFFFFFFFFu, st.tag_nodes);
      if (!z) return false;
      cb.missing_bit_planes = static_cast<std::uint8_t>(*z);
      cb.included = true;
    }
    const auto passes = read_pass_count(header);
    if (!passes) return false;
    for (;;) {
      const auto b = header.read();
      if (!b) return false;
      if (!*b) break;
      ++cb.lblock;
    }
    if (cb.passes + *passes > 94) return false;
    const std::uint32_t seg_start = static_cast<std::uint32_t>(st.segments.size());
    const auto& cs = ci.coding_style;
    unsigned k = cb.passes;
    const unsigned end = cb.passes + *passes;
    while (k < end) {
      const std::uint8_t idx = segment_index(cs, k, cb.contributions);
      unsigned n = 1;
      while (k + n < end && segment_index(cs, k + n, cb.contributions) == idx) ++n;
      // Longer runs of passes get wider length fields: lblock 3 with 5 passes reads 3 + 2 = 5
      // bits.
      const unsigned bits = (cb.lblock + static_cast<unsigned>(std::bit_width(n) - 1)) & 0xFF;
      const auto len = header.read_bits(bits);
      if (!len) return false;
      st.segments.push_back({{}, *len, idx, static_cast<std::uint8_t>(n)});
      k += n;
    }
    st.layers[cb.layers.start + pd.layer].segments = {
        seg_start, static_cast<std::uint32_t>(st.segments.size())};
    cb.passes = static_cast<std::uint8_t>(end);
    // Gives the next packet's passes a new segment index when neither flag is set.
    ++cb.contributions;
    included.push_back(i);
    return true;
  }
};

}  // namespace

Result<void> parse_packets(const Tile& tile, Progression& progression, bool strict,
                           DecompositionStorage& st, std::vector<std::size_t>* packet_lengths) {
  for (const TilePart& part : tile.tile_parts) {
    PacketReader pr{tile, st, part.data, 0, {}, !part.headers.empty(), {}};
    std::size_t chunk = 0;
    if (pr.packed)
      pr.header.data = part.headers[0];
    else
      pr.header.data = part.data;
    for (;;) {
      if (!pr.packed) {
        if (pr.body_pos >= pr.body.size()) break;
      } else {
        if (pr.header.used_up() && chunk + 1 < part.headers.size()) {
          pr.header = {part.headers[++chunk], 0};
        }
        if (pr.header.used_up()) break;
      }
      const std::size_t start = pr.body_pos;
      const auto pd = progression.next();
      // In lenient mode a damaged packet, or data left after the last one, ends just this
      // tile-part; the next part goes on from where the progression stands.
      if (!pd || !pr.read_packet(*pd)) {
        if (strict) return fail(DecodeError::Kind::Tile, 0);
        break;
      }
      // With packed headers this counts only the bytes taken from the body.
      if (packet_lengths) packet_lengths->push_back(pr.body_pos - start);
    }
  }
  return {};
}

}  // namespace tarnwick_jpeg2000::j2c
