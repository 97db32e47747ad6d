// Canonical Huffman tables of the binary CMap format and the bit streams coded
// with them. Tables are stored once, at the head of the embedded bundle.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf-font/cmap/bcmap/reader.hpp"

namespace pdf_font::cmap::bcmap::huffman {

// A tree node: a leaf with its symbol, or an inner node with child indices
// (0 = no child; the root, node 0, is never a child).
struct Node {
  std::uint32_t child[2] = {0, 0};
  std::uint32_t symbol = 0;
  bool leaf = false;
};

// A decoding tree, root first. An empty table is a lone root without children.
using Table = std::vector<Node>;

enum class SymbolWidth : std::uint8_t { U32 = 4, U8 = 1 };

// Reads one table at the reader's position and moves past it; none when cut short.
std::optional<Table> decode_single_table(reader::Reader& r, SymbolWidth width);

struct Tables {
  Table delta;  // 32-bit symbols: code gaps
  Table span;   // 8-bit symbols: range extents
};

// The delta table then the span table; bytes after them are ignored.
std::optional<Tables> decode_tables(std::span<const std::uint8_t> area);

// Reads symbols from a bit stream, most significant bit of each byte first.
class BitStream {
 public:
  explicit BitStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // The next symbol; none when the stream runs out or a bit leads nowhere.
  std::optional<std::uint32_t> next(const Table& table);

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t bit_ = 0;
};

}  // namespace pdf_font::cmap::bcmap::huffman
