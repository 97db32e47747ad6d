/*
 * Turns stored lists of code lengths and symbols into binary decoding trees, and walks those trees
 * bit by bit to read symbols. The builder and BitStream::next must agree on bit order: both take a
 * code's most significant bit first. Damaged input yields none instead of a partial result.
 */
#include "pdf-font/cmap/bcmap/huffman.hpp"

namespace pdf_font::cmap::bcmap::huffman {

namespace {

// Longer codes cannot be followed in a 32-bit code word.
constexpr std::size_t kMaxCodeLength = 32;

}  // namespace

std::optional<Table> decode_single_table(reader::Reader& r, SymbolWidth width) {
  Table tree(1);
  auto count = r.u16();
  if (!count) return std::nullopt;
  // An empty table still stores its byte for the number of lengths, which must be skipped so that
  // the next table starts at the right place.
  if (*count == 0) {
    if (!r.skip(1)) return std::nullopt;
    return tree;
  }
  auto lengths = r.u8();
  if (!lengths) return std::nullopt;
  std::vector<std::uint16_t> counts(*lengths);
  for (auto& c : counts) {
    auto v = r.u16();
    if (!v) return std::nullopt;
    c = *v;
  }
  struct Symbol {
    std::uint32_t value;
    std::uint8_t length;
  };
  std::vector<Symbol> symbols;
  for (std::size_t k = 1; k <= counts.size(); ++k) {
    for (std::uint16_t i = 0; i < counts[k - 1]; ++i) {
      auto v = r.uint_n(static_cast<std::size_t>(width));
      if (!v) return std::nullopt;
      symbols.push_back({*v, static_cast<std::uint8_t>(k)});
    }
  }
  if (symbols.empty()) return tree;
  // Canonical codes: consecutive within a length, doubled between lengths.
  std::uint64_t code = 0;
  std::size_t next = 0;
  // With one code of length 1 and two of length 2, the codes are 0, 10 and 11: after 0 the counter
  // is 1, and doubling makes it binary 10.
  for (std::size_t k = 1; k <= counts.size() && next < symbols.size(); ++k) {
    for (std::uint16_t i = 0; i < counts[k - 1]; ++i, ++code) {
      if (k > kMaxCodeLength) return std::nullopt;
      const Symbol& s = symbols[next++];
      std::uint32_t node = 0;
      bool dropped = false;
      for (std::size_t b = 0; b < k; ++b) {
        if (tree[node].leaf) {  // over-filled table: the path meets a leaf
          dropped = true;
          break;
        }
        unsigned bit = (code >> (k - 1 - b)) & 1u;
        if (tree[node].child[bit] == 0) {
          // Takes the size before the node is added, which is the new node's index. Links are
          // indices because growing the vector may move the nodes.
          tree[node].child[bit] = static_cast<std::uint32_t>(tree.size());
          tree.emplace_back();
        }
        node = tree[node].child[bit];
      }
      if (dropped) continue;
      tree[node] = Node{{0, 0}, s.value, true};
    }
    code <<= 1;
  }
  return tree;
}

// Both tables share one reader, so the second starts where the first ended.
std::optional<Tables> decode_tables(std::span<const std::uint8_t> area) {
  reader::Reader r(area);
  auto delta = decode_single_table(r, SymbolWidth::U32);
  if (!delta) return std::nullopt;
  auto span = decode_single_table(r, SymbolWidth::U8);
  if (!span) return std::nullopt;
  return Tables{std::move(*delta), std::move(*span)};
}

std::optional<std::uint32_t> BitStream::next(const Table& table) {
  if (table.empty()) return std::nullopt;
  std::uint32_t node = 0;
  while (!table[node].leaf) {
    if (bit_ >= bytes_.size() * 8) return std::nullopt;
    // Bit 10, for example, is in byte 1 and is shifted down by 5.
    unsigned b = (bytes_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1u;
    ++bit_;
    node = table[node].child[b];
    if (node == 0) return std::nullopt;
  }
  return table[node].symbol;
}

}  // namespace pdf_font::cmap::bcmap::huffman
