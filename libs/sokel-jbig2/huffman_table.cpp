/*
 * Turns lists of value ranges into binary prefix trees and reads signed integers by walking them
 * bit by bit. Lines come from the built-in tables, a uniform run of values or a custom table in
 * the stream, and all of them pass through build. A tree is a vector of nodes linked by index,
 * with the root at 0. Decoding follows one bit per level to a leaf, then applies the offset bits
 * that the leaf asks for. Finished tables are handed out as shared pointers to const, and the
 * standard ones are cached after their first use.
 */
#include "sokel-jbig2/huffman_table.hpp"

#include <algorithm>

namespace tarnwick_jbig2 {
namespace {

using Tag = HuffmanTable::Node::Tag;

// An ordinary line covers low to low + 2^range - 1: L(16, 2, 8) covers 16 to 271.
constexpr TableLine L(std::int32_t low, std::uint8_t prefix, std::uint8_t range) {
  return {low, prefix, range, false, false};
}
// Here low is the highest value of the range, and the 32-bit offset counts down from it.
constexpr TableLine Lower(std::int32_t low, std::uint8_t prefix) {
  return {low, prefix, 32, true, false};
}
// Open-ended upwards: the 32-bit offset is added to low.
constexpr TableLine Upper(std::int32_t low, std::uint8_t prefix) {
  return {low, prefix, 32, false, false};
}
constexpr TableLine Oob(std::uint8_t prefix) { return {0, prefix, 0, false, true}; }

// Ordinary lines by ascending range low, then lower range, upper range and OOB lines.
constexpr TableLine kB1[] = {L(0, 1, 4), L(16, 2, 8), L(272, 3, 16), Upper(65808, 3)};
// Line order decides codes of equal length. Both 6-bit lines here follow the 5-bit code 11110, so
// Upper gets 111110 and Oob gets 111111.
constexpr TableLine kB2[] = {L(0, 1, 0),  L(1, 2, 0),   L(2, 3, 0), L(3, 4, 3),
                             L(11, 5, 6), Upper(75, 6), Oob(6)};
constexpr TableLine kB3[] = {L(-256, 8, 8), L(0, 1, 0),     L(1, 2, 0),   L(2, 3, 0), L(3, 4, 3),
                             L(11, 5, 6),   Lower(-257, 8), Upper(75, 7), Oob(6)};
constexpr TableLine kB4[] = {L(1, 1, 0), L(2, 2, 0),  L(3, 3, 0),
                             L(4, 4, 3), L(12, 5, 6), Upper(76, 5)};
constexpr TableLine kB5[] = {L(-255, 7, 8), L(1, 1, 0),  L(2, 2, 0),     L(3, 3, 0),
                             L(4, 4, 3),    L(12, 5, 6), Lower(-256, 7), Upper(76, 6)};
constexpr TableLine kB6[] = {L(-2048, 5, 10), L(-1024, 4, 9), L(-512, 4, 8), L(-256, 4, 7),
                             L(-128, 5, 6),   L(-64, 5, 5),   L(-32, 4, 5),  L(0, 2, 7),
                             L(128, 3, 7),    L(256, 3, 8),   L(512, 4, 9),  L(1024, 4, 10),
                             Lower(-2049, 6), Upper(2048, 6)};
constexpr TableLine kB7[] = {L(-1024, 4, 9), L(-512, 3, 8),   L(-256, 4, 7), L(-128, 5, 6),
                             L(-64, 5, 5),   L(-32, 4, 5),    L(0, 4, 5),    L(32, 5, 5),
                             L(64, 5, 6),    L(128, 4, 7),    L(256, 3, 8),  L(512, 3, 9),
                             L(1024, 3, 10), Lower(-1025, 5), Upper(2048, 5)};
constexpr TableLine kB8[] = {
    L(-15, 8, 3),  L(-7, 9, 1),    L(-5, 8, 1),  L(-3, 9, 0),  L(-2, 7, 0),  L(-1, 4, 0),
    L(0, 2, 1),    L(2, 5, 0),     L(3, 6, 0),   L(4, 3, 4),   L(20, 6, 1),  L(22, 4, 4),
    L(38, 4, 5),   L(70, 5, 6),    L(134, 5, 7), L(262, 6, 7), L(390, 7, 8), L(646, 6, 10),
    Lower(-16, 9), Upper(1670, 9), Oob(2)};
constexpr TableLine kB9[] = {
    L(-31, 8, 4),   L(-15, 9, 2),  L(-11, 8, 2),   L(-7, 9, 1),  L(-5, 7, 1),  L(-3, 4, 1),
    L(-1, 3, 1),    L(1, 3, 1),    L(3, 5, 1),     L(5, 6, 1),   L(7, 3, 5),   L(39, 6, 2),
    L(43, 4, 5),    L(75, 4, 6),   L(139, 5, 7),   L(267, 5, 8), L(523, 6, 8), L(779, 7, 9),
    L(1291, 6, 11), Lower(-32, 9), Upper(3339, 9), Oob(2)};
constexpr TableLine kB10[] = {
    L(-21, 7, 4),  L(-5, 8, 0),    L(-4, 7, 0),  L(-3, 5, 0),  L(-2, 2, 2),    L(2, 5, 0),
    L(3, 6, 0),    L(4, 7, 0),     L(5, 8, 0),   L(6, 2, 6),   L(70, 5, 5),    L(102, 6, 5),
    L(134, 6, 6),  L(198, 6, 7),   L(326, 6, 8), L(582, 6, 9), L(1094, 6, 10), L(2118, 7, 11),
    Lower(-22, 8), Upper(4166, 8), Oob(2)};
constexpr TableLine kB11[] = {L(1, 1, 0),  L(2, 2, 1),  L(4, 4, 0),   L(5, 4, 1),  L(7, 5, 1),
                              L(9, 5, 2),  L(13, 6, 2), L(17, 7, 2),  L(21, 7, 3), L(29, 7, 4),
                              L(45, 7, 5), L(77, 7, 6), Upper(141, 7)};
constexpr TableLine kB12[] = {L(1, 1, 0),  L(2, 2, 0),  L(3, 3, 1),  L(5, 5, 0),  L(6, 5, 1),
                              L(8, 6, 1),  L(10, 7, 0), L(11, 7, 1), L(13, 7, 2), L(17, 7, 3),
                              L(25, 7, 4), L(41, 8, 5), Upper(73, 8)};
constexpr TableLine kB13[] = {L(1, 1, 0),  L(2, 3, 0),  L(3, 4, 0),   L(4, 5, 0),  L(5, 4, 1),
                              L(7, 3, 3),  L(15, 6, 1), L(17, 6, 2),  L(21, 6, 3), L(29, 6, 4),
                              L(45, 6, 5), L(77, 7, 6), Upper(141, 7)};
// Lines need not be sorted by length: 0 gets the code 0, while -2, -1, 1 and 2 get 100, 101, 110
// and 111 in that order.
constexpr TableLine kB14[] = {L(-2, 3, 0), L(-1, 3, 0), L(0, 1, 0), L(1, 3, 0), L(2, 3, 0)};
constexpr TableLine kB15[] = {L(-24, 7, 4), L(-8, 6, 2),   L(-4, 5, 1), L(-2, 4, 0), L(-1, 3, 0),
                              L(0, 1, 0),   L(1, 3, 0),    L(2, 4, 0),  L(3, 5, 1),  L(5, 6, 2),
                              L(9, 7, 4),   Lower(-25, 7), Upper(25, 7)};

constexpr std::span<const TableLine> kStandard[15] = {kB1, kB2,  kB3,  kB4,  kB5,  kB6,  kB7, kB8,
                                                      kB9, kB10, kB11, kB12, kB13, kB14, kB15};

}  // namespace

// Table numbers start at 1, and a number out of range gives an empty span.
std::span<const TableLine> standard_table_lines(unsigned n) {
  return n >= 1 && n <= 15 ? kStandard[n - 1] : std::span<const TableLine>{};
}

Result<SharedTable> HuffmanTable::build(std::span<const TableLine> lines) {
  // Code assignment: canonical codes by prefix length, in line order within a length.
  unsigned max_length = 0;
  for (const TableLine& l : lines) {
    // Codes are 32-bit: longer prefixes cannot be assigned.
    if (l.prefix_length > 32) return fail(HuffmanError::MalformedTable);
    max_length = std::max<unsigned>(max_length, l.prefix_length);
  }
  // count[n] is the number of codes of length n, and first[n] is the next code to give out at that
  // length. Prefix lengths 1, 2, 3, 3 as in kB1 give first codes 0, 10 and 110 in binary, and the
  // second 3-bit line then takes 111.
  std::vector<std::uint32_t> count(max_length + 1, 0), first(max_length + 1, 0);
  for (const TableLine& l : lines) ++count[l.prefix_length];
  // Lines with length 0 get no code; leaving them counted would shift first[1] and every longer
  // code.
  count[0] = 0;
  for (unsigned n = 1; n <= max_length; ++n) first[n] = (first[n - 1] + count[n - 1]) * 2;

  auto table = std::make_shared<HuffmanTable>();
  auto& nodes = table->nodes_;
  // The root takes index 0. No node has the root as its child, which is why a child index of 0 can
  // mean none.
  nodes.push_back(Node{});
  for (const TableLine& l : lines) {
    const unsigned n = l.prefix_length;
    if (n == 0) continue;
    const std::uint32_t code = first[n]++;
    std::uint32_t at = 0;
    // Bits are placed from the most significant down, the order in which decode reads them.
    for (unsigned depth = 0; depth < n; ++depth) {
      const unsigned bit = (code >> (n - 1 - depth)) & 1;
      if (nodes[at].tag == Tag::Internal && nodes[at].child[bit] != 0) {
        at = nodes[at].child[bit];
        continue;
      }
      // A leaf with code bits still to place means that a shorter code is a prefix of this one.
      if (nodes[at].tag == Tag::Leaf) return fail(HuffmanError::MalformedTable);
      // push_back can move the nodes, so the walk keeps indices and not references. The new node
      // is Internal until the path ends or continues through it.
      nodes.push_back(Node{});
      const std::uint32_t next = static_cast<std::uint32_t>(nodes.size() - 1);
      nodes[at].child[bit] = next;
      at = next;
    }
    Node& leaf = nodes[at];
    leaf = Node{};
    leaf.tag = Tag::Leaf;
    leaf.range_low = l.range_low;
    leaf.range_length = l.range_length;
    leaf.lower = l.lower;
    leaf.oob = l.oob;
  }
  return SharedTable(std::move(table));
}

// Gives value i the code i, because canonical codes of one shared length count up from 0 in line
// order. Four values of length 2 get 00, 01, 10 and 11, and no offset bits follow.
SharedTable HuffmanTable::build_uniform(std::uint32_t count, std::uint32_t prefix_length) {
  std::vector<TableLine> lines(count);
  for (std::uint32_t i = 0; i < count; ++i)
    lines[i] = L(static_cast<std::int32_t>(i), static_cast<std::uint8_t>(prefix_length), 0);
  auto table = build(lines);
  return table ? *table : std::make_shared<HuffmanTable>();
}

// Reads the flags and bounds, then the packed lines in the order ordinary, lower, upper and
// optional OOB. build breaks ties by this order, so it must stay as it is.
Result<SharedTable> HuffmanTable::read_custom(Reader& reader) {
  const std::uint8_t flags = JBIG2_TRY(reader.u8());
  const std::int32_t low = JBIG2_TRY(reader.i32());
  const std::int32_t high = JBIG2_TRY(reader.i32());
  const bool has_oob = flags & 1;
  // Both widths are stored minus one. Flags of 0x42 give 2 prefix bits, 5 range bits and no OOB
  // line.
  const unsigned prefix_bits = ((flags >> 1) & 7) + 1;
  const unsigned range_bits = ((flags >> 4) & 7) + 1;
  // Reports a failed read inside the line list as InvalidCode, whereas failures in the header
  // above keep the reader's own error.
  auto field = [&](unsigned n) -> Result<std::uint32_t> {
    auto v = reader.bits(n);
    if (!v) return fail(HuffmanError::InvalidCode);
    return *v;
  };
  std::vector<TableLine> lines;
  // Only the first low is stored; each later one is the previous low plus 2^range. From 0, ranges
  // 4 and 8 give lows 0 and 16, with the next at 272.
  std::int64_t current = low;
  while (current < high) {
    const std::uint32_t prefix = JBIG2_TRY(field(prefix_bits));
    const std::uint32_t range = JBIG2_TRY(field(range_bits));
    // 8 range bits give at most 255: the check below bounds the 64-bit step.
    if (range > 63) return fail(HuffmanError::InvalidCode);
    lines.push_back(L(static_cast<std::int32_t>(current), static_cast<std::uint8_t>(prefix),
                      static_cast<std::uint8_t>(range)));
    current += std::int64_t{1} << range;
    if (current > INT32_MAX) return fail(HuffmanError::InvalidCode);
  }
  const std::uint32_t lower_prefix = JBIG2_TRY(field(prefix_bits));
  // Subtracting as unsigned avoids signed overflow when low is INT32_MIN. A low of 0 gives a lower
  // range that starts at -1 and runs down.
  lines.push_back(Lower(static_cast<std::int32_t>(static_cast<std::uint32_t>(low) - 1),
                        static_cast<std::uint8_t>(lower_prefix)));
  const std::uint32_t upper_prefix = JBIG2_TRY(field(prefix_bits));
  // Starts where the ordinary ranges stopped, which can be past high: low 0, high 10 and one range
  // of 4 bits put it at 16.
  lines.push_back(
      Upper(static_cast<std::int32_t>(current), static_cast<std::uint8_t>(upper_prefix)));
  if (has_oob) {
    const std::uint32_t oob_prefix = JBIG2_TRY(field(prefix_bits));
    lines.push_back(Oob(static_cast<std::uint8_t>(oob_prefix)));
  }
  return build(lines);
}

// With kB1, the bits 10 lead to the line at 16, and the next 8 bits 00000100 make the result 20.
Result<std::optional<std::int32_t>> HuffmanTable::decode(Reader& reader) const {
  std::uint32_t at = 0;
  while (nodes_[at].tag == Tag::Internal) {
    const std::uint32_t bit = JBIG2_TRY(reader.bit());
    at = nodes_[at].child[bit];
    // No line owns this bit sequence, which happens when the prefix lengths leave codes
    // unassigned.
    if (at == 0) return fail(HuffmanError::InvalidCode);
  }
  const Node& leaf = nodes_[at];
  if (leaf.tag != Tag::Leaf) return fail(HuffmanError::InvalidCode);
  // Out-of-band is a successful result holding an empty optional, so callers must test both
  // levels.
  if (leaf.oob) return Result<std::optional<std::int32_t>>(std::in_place, std::nullopt);
  auto offset = reader.bits(leaf.range_length);
  if (!offset) return fail(HuffmanError::InvalidCode);
  // Unsigned arithmetic wraps where a 32-bit offset would overflow a signed sum. A lower line at
  // -257 with offset 3 gives -260.
  const std::uint32_t low = static_cast<std::uint32_t>(leaf.range_low);
  return std::optional<std::int32_t>(
      static_cast<std::int32_t>(leaf.lower ? low - *offset : low + *offset));
}

// For fields where out-of-band has no meaning: it turns the empty optional into UnexpectedOob and
// passes other errors through.
Result<std::int32_t> HuffmanTable::decode_no_oob(Reader& reader) const {
  const auto v = decode(reader);
  if (!v) return fail(v.error());
  if (!v->has_value()) return fail(HuffmanError::UnexpectedOob);
  return v->value();
}

// Returns null for a number outside 1 to 15. Otherwise the slot is filled once, and later calls
// share the same table.
SharedTable StandardHuffmanTables::get(unsigned n) {
  if (n < 1 || n > 15) return nullptr;
  SharedTable& slot = slots_[n - 1];
  // The result is dereferenced unchecked, so every built-in table must be one that build accepts;
  // keep this in mind when editing the lines above.
  if (!slot) slot = *HuffmanTable::build(standard_table_lines(n));
  return slot;
}

}  // namespace tarnwick_jbig2
