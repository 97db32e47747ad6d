// Division of many small sums by one count (box averages) as a multiply.
#pragma once

#include <cstdint>

namespace support {

// ⌊x ÷ d⌋ for x below 2^32 and 2 ≤ d ≤ 2^32: with m = ⌊(2^64 − 1) ÷ d⌋ + 1 (at least
// 2^64 ÷ d, by less than 1), x·m ÷ 2^64 exceeds x ÷ d by less than 2^−32 ≤ 1 ÷ d, which
// the fraction of x ÷ d never reaches 1 with.
class Reciprocal {
 public:
  explicit Reciprocal(std::uint64_t d) : m_(~std::uint64_t{0} / d + 1) {}
  std::uint64_t divide(std::uint64_t x) const {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(x) * m_ >> 64);
  }

 private:
  std::uint64_t m_;
};

// Whether sums of `count` bytes, rounded (plus count ÷ 2), stay below 2^32 for Reciprocal.
constexpr bool byte_sums_fit(std::uint64_t count) {
  return count >= 2 && count < (std::uint64_t{1} << 32) / 256;
}

}  // namespace support
