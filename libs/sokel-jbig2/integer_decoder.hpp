// Arithmetic integer decoding: a value or OOB from a 512-context list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sokel-jbig2/arithmetic_decoder.hpp"

namespace tarnwick_jbig2 {

class IntegerDecoder {
 public:
  // The value, or none for OOB.
  // `ad`: the arithmetic decoder, or anything else with its decode_bit.
  template <class Decoder = ArithmeticDecoder>
  std::optional<std::int32_t> decode(Decoder& ad) {
    std::uint32_t prev = 1;
    auto bit = [&] {
      const std::uint32_t d = ad.decode_bit(contexts_[prev]);
      prev = prev < 256 ? (prev << 1 | d) : (((prev << 1 | d) & 511) | 256);
      return d;
    };
    const std::uint32_t s = bit();
    unsigned n;
    std::uint32_t offset;
    if (!bit()) {
      n = 2, offset = 0;
    } else if (!bit()) {
      n = 4, offset = 4;
    } else if (!bit()) {
      n = 6, offset = 20;
    } else if (!bit()) {
      n = 8, offset = 84;
    } else if (!bit()) {
      n = 12, offset = 340;
    } else {
      n = 32, offset = 4436;
    }
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 1 | bit();
    v += offset;
    if (s == 1 && v == 0) return std::nullopt;
    return static_cast<std::int32_t>(s ? 0u - v : v);
  }

  std::array<ContextState, 512>& contexts() { return contexts_; }

 private:
  std::array<ContextState, 512> contexts_{};
};

}  // namespace tarnwick_jbig2
