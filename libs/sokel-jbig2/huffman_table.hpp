// Huffman decoding tables: lines turned into prefix codes, custom table segments and the
// fifteen standard tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sokel-jbig2/error.hpp"
#include "sokel-jbig2/reader.hpp"

namespace tarnwick_jbig2 {

struct TableLine {
  std::int32_t range_low = 0;
  std::uint8_t prefix_length = 0;  // 0: the line gets no code
  std::uint8_t range_length = 0;
  bool lower = false;
  bool oob = false;
};

class HuffmanTable;
using SharedTable = std::shared_ptr<const HuffmanTable>;

class HuffmanTable {
 public:
  struct Node {
    enum class Tag : std::uint32_t { Internal = 0, Leaf = 1, Unused = 2 };
    Tag tag = Tag::Internal;
    std::uint32_t child[2] = {0, 0};  // internal: 0 means none
    std::int32_t range_low = 0;       // leaf
    std::uint8_t range_length = 0;
    bool lower = false;
    bool oob = false;
  };

  static Result<SharedTable> build(std::span<const TableLine> lines);
  static SharedTable build_uniform(std::uint32_t count, std::uint32_t prefix_length);
  static Result<SharedTable> read_custom(Reader& reader);

  // A value, or none for out-of-band.
  Result<std::optional<std::int32_t>> decode(Reader& reader) const;
  Result<std::int32_t> decode_no_oob(Reader& reader) const;

 private:
  std::vector<Node> nodes_;
};

// Tables B.1 to B.15, each made on first request and shared afterwards.
class StandardHuffmanTables {
 public:
  // n from 1 to 15.
  SharedTable get(unsigned n);

 private:
  std::array<SharedTable, 15> slots_{};
};

// The lines of standard table B.n, in building order.
std::span<const TableLine> standard_table_lines(unsigned n);

}  // namespace tarnwick_jbig2
