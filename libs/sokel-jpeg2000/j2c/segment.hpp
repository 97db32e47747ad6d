// Packet headers and bodies: code-block inclusion, bit-planes, pass counts and the
// codeword segments each packet contributes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sokel-jpeg2000/j2c/progression.hpp"

namespace tarnwick_jpeg2000::j2c {

// Bit reader for packet headers, with the bit stuffing after 0xFF bytes.
struct HeaderBits {
  std::span<const std::uint8_t> data;
  std::size_t bit = 0;

  std::optional<unsigned> read();
  std::optional<std::uint32_t> read_bits(unsigned n);
  void align() { bit = (bit + 7) & ~std::size_t{7}; }
  std::size_t byte_pos() const { return bit / 8; }
  bool used_up() const { return byte_pos() >= data.size(); }
};

// Decodes the tag tree value at cell (x, y) of the subtree at `node`, up to `threshold`.
std::optional<std::uint32_t> read_tag_node(std::uint32_t node, std::uint32_t x, std::uint32_t y,
                                           HeaderBits& bits, std::uint32_t lower,
                                           std::uint32_t threshold, std::vector<TagNode>& nodes);

// Reads every packet of the tile it can; strict mode fails on any damaged packet. With
// `packet_lengths`, the bytes each in-band packet took (SOP and EPH included) are appended.
Result<void> parse_packets(const Tile& tile, Progression& progression, bool strict,
                           DecompositionStorage& storage,
                           std::vector<std::size_t>* packet_lengths = nullptr);

}  // namespace tarnwick_jpeg2000::j2c
