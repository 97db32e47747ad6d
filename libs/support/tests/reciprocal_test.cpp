#include "support/reciprocal.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Every rounded byte sum of the small counts, and the sums on either side of each multiple
// of the largest counts that fit and of divisors up to 2^32: the quotient of a division.
TEST(Reciprocal, DividesByteSumsExactly) {
  for (std::uint64_t d = 2; d <= 600; ++d) {
    const support::Reciprocal r(d);
    for (std::uint64_t x = 0; x < 256 * d; ++x) ASSERT_EQ(r.divide(x), x / d) << x << " / " << d;
  }
  for (std::uint64_t d :
       {std::uint64_t{1} << 23, (std::uint64_t{1} << 24) - 3, (std::uint64_t{1} << 24) - 1,
        std::uint64_t{4294967291}, std::uint64_t{1} << 32}) {
    const support::Reciprocal r(d);
    for (std::uint64_t q = 0; q * d < (std::uint64_t{1} << 32); q += 1 + q / 16)
      for (std::uint64_t x : {q * d, q * d + d - 1, q * d - (q > 0)})
        if (x < (std::uint64_t{1} << 32)) {
          ASSERT_EQ(r.divide(x), x / d) << x << " / " << d;
        }
  }
  EXPECT_TRUE(support::byte_sums_fit(2));
  EXPECT_TRUE(support::byte_sums_fit((std::uint64_t{1} << 24) - 1));
  EXPECT_FALSE(support::byte_sums_fit(1));
  EXPECT_FALSE(support::byte_sums_fit(std::uint64_t{1} << 24));
}

}  // namespace
