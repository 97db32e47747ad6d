/*
 * Compares the hasher with known SipHash results for the 1-3 and 2-4 round variants, in 64-bit and
 * 128-bit form, then checks that splitting the input between writes does not change the hash. The
 * helpers turn strings and results into bytes so that the vectors can be compared directly.
 */
#include "support/siphash.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// The key bytes 00 to 0f, read as two little-endian words.
constexpr std::uint64_t kK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ULL;

std::array<std::uint8_t, 16> bytes_of(support::Hash128 h) {
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) {
    // Lowest byte first, lo before hi, whatever the host's byte order.
    out[i] = static_cast<std::uint8_t>(h.lo >> (8 * i));
    out[8 + i] = static_cast<std::uint8_t>(h.hi >> (8 * i));
  }
  return out;
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(SipHash, PublishedVectors) {
  // Reference key 00..0f, empty message.
  support::SipHasher128<1, 3> h13(kK0, kK1);
  EXPECT_EQ(bytes_of(h13.finish128()),
            (std::array<std::uint8_t, 16>{231, 126, 188, 178, 39, 136, 165, 190, 253, 98, 219, 106,
                                          221, 48, 48, 1}));
  support::SipHasher128<2, 4> h24(kK0, kK1);
  EXPECT_EQ(bytes_of(h24.finish128()),
            (std::array<std::uint8_t, 16>{163, 129, 127, 4, 186, 37, 168, 230, 109, 246, 114, 20,
                                          199, 85, 2, 147}));
  // Finishing again on the same hasher must still work, so finish128 may not disturb the state.
  EXPECT_EQ(h24.finish64(), 0x726fdb47dd0e0e31ULL);
  // SipHash-2-4-64 of 00..0e (15 bytes), from the reference vector table.
  std::vector<std::uint8_t> msg;
  // Fifteen bytes make one full 8-byte word and a 7-byte tail, the longest tail possible.
  for (int i = 0; i < 15; ++i) msg.push_back(static_cast<std::uint8_t>(i));
  support::SipHasher128<2, 4> h15(kK0, kK1);
  h15.write(msg);
  EXPECT_EQ(h15.finish64(), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, OneThreeSixtyFourBitAgreesWithZeroKeyReference) {
  // Values of CPython's siphash13 string hash with a zero key.
  struct Row {
    std::string input;
    std::uint64_t expected;
  };
  // Lengths 1, 8 and 23 cover a tail alone, one exact word, and two words with a tail.
  const Row rows[] = {{"a", 4644417185603328019ULL},
                      {"abcdefgh", 4574395652268504554ULL},
                      {"hello, world 0123456789", 2872935252367502360ULL}};
  for (const auto& row : rows) {
    support::SipHasher13 h;
    h.write(as_bytes(row.input));
    EXPECT_EQ(h.finish64(), row.expected) << row.input;
  }
}

TEST(SipHash, IncrementalWritesEqualOneShot) {
  std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
  auto whole = support::siphash13_128(as_bytes(text), kK0, kK1);
  // Both ends are included, so an empty write comes first once and last once. A split at 3 leaves
  // a partial word that the second write has to complete.
  for (std::size_t split = 0; split <= text.size(); ++split) {
    support::SipHasher13 h(kK0, kK1);
    // The temporary from substr lives until the end of this statement, which keeps the span valid
    // during the write.
    h.write(as_bytes(text.substr(0, split)));
    h.write(as_bytes(text.substr(split)));
    EXPECT_EQ(h.finish128(), whole) << split;
  }
}
