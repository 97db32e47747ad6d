// Bit reader over fax data: most significant bit first, position in bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace tarnwick_ccitt {

struct BitReader {
  std::span<const std::uint8_t> data{};
  std::uint64_t pos = 0;

  std::uint64_t bits_left() const {
    const std::uint64_t total = std::uint64_t{data.size()} * 8;
    return pos < total ? total - pos : 0;
  }

  // The next n (1 to 25) bits as a number, zeros standing in past the end.
  std::uint32_t peek(unsigned n) const {
    const std::uint64_t byte = pos / 8;
    if (byte + 8 <= data.size()) {
      std::uint64_t word;
      std::memcpy(&word, data.data() + byte, 8);
      word = __builtin_bswap64(word);
      return static_cast<std::uint32_t>((word << (pos % 8)) >> (64 - n));
    }
    std::uint32_t word = 0;
    for (std::uint64_t i = 0; i < 4; ++i)
      word = word << 8 | (byte + i < data.size() ? data[byte + i] : 0u);
    return (word << (pos % 8)) >> (32 - n);
  }

  void skip(unsigned n) { pos += n; }
  void align() { pos = (pos + 7) & ~std::uint64_t{7}; }
};

}  // namespace tarnwick_ccitt
