// Fax code tables: binary decoding trees for white runs, black runs and 2-D modes.
#pragma once

#include <array>
#include <cstdint>

namespace tarnwick_ccitt::codes {

// A node holds the successor for a 0 bit and for a 1 bit. An entry with bit 15 set is
// a leaf carrying its value in the low 13 bits; kNoCode marks a bit string that is no code.
inline constexpr std::uint16_t kLeaf = 0x8000;
inline constexpr std::uint16_t kNoCode = 0xFFFF;

struct Node {
  std::uint16_t next[2];
};

// Mode values of the mode tree.
enum Mode : std::uint16_t { Pass = 0, Horizontal, V0, VR1, VR2, VR3, VL1, VL2, VL3 };

// Trees with room for every node they use; `size` nodes are in use.
template <std::size_t N>
struct Tree {
  std::array<Node, N> nodes{};
  std::size_t size = 0;
};

const Tree<128>& white_tree();
const Tree<128>& black_tree();
const Tree<16>& mode_tree();

// Multi-bit lookups over the trees: the next `kRunBits` / `kModeBits` bits index an entry
// that gives the decoded value and code length, or marks the bits as no code.
struct Lookup {
  std::uint16_t value;  // leaf value
  std::uint8_t length;  // code length in bits; 0 when the bits are no code
};
inline constexpr unsigned kRunBits = 13;
inline constexpr unsigned kModeBits = 7;

const std::array<Lookup, 1u << kRunBits>& white_lookup();
const std::array<Lookup, 1u << kRunBits>& black_lookup();
const std::array<Lookup, 1u << kModeBits>& mode_lookup();

}  // namespace tarnwick_ccitt::codes
