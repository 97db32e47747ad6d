#include "support/big_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using namespace support::big_buffer;

TEST(BigBuffer, KeepsTheLastBlockForTheNextOfItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "blocks come from the heap under the address sanitizer";
#endif
  constexpr std::size_t kPage = 3 << 20;
  void* a = allocate(kPage);
  static_cast<std::uint8_t*>(a)[kPage - 1] = 7;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % (2 << 20), 0u);  // huge-page aligned
  deallocate(a, kPage);
  EXPECT_EQ(kept_bytes(), std::size_t{4} << 20);
  // A request rounding to the same mapping takes it back.
  void* b = allocate(kPage - 100);
  EXPECT_EQ(a, b);
  EXPECT_EQ(kept_bytes(), 0u);
  deallocate(b, kPage - 100);
  // Another size releases what is kept instead of adding to it.
  void* c = allocate(9 << 20);
  EXPECT_EQ(kept_bytes(), 0u);
  deallocate(c, 9 << 20);
  EXPECT_EQ(kept_bytes(), std::size_t{10} << 20);
  // Past the kept budget nothing stays; small blocks never enter the pool.
  void* big = allocate(kKeptBytes + 1);
  deallocate(big, kKeptBytes + 1);
  void* small = allocate(1000);
  deallocate(small, 1000);
  EXPECT_LE(kept_bytes(), kKeptBytes);
  // Below its own threshold a block stays in the heap and leaves the pool be.
  const std::size_t before = kept_bytes();
  void* heap = allocate(kPage, kPage + 1);
  deallocate(heap, kPage, kPage + 1);
  EXPECT_EQ(kept_bytes(), before);
}

// Pages given back read as zeros; a heap block is not ours to give back and keeps its bytes.
TEST(BigBuffer, DiscardsOnlyItsOwnMappings) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "blocks come from the heap under the address sanitizer";
#endif
  constexpr std::size_t kSize = 4 << 20;
  for (const std::size_t map_from : {kMappedFrom, kSize + 1}) {
    SCOPED_TRACE(map_from);
    auto* p = static_cast<std::uint8_t*>(allocate(kSize, map_from));
    std::fill(p, p + kSize, std::uint8_t{9});
    discard(p + 100, p + kSize - 100, kSize, map_from);
    const bool mapped = map_from == kMappedFrom;
    EXPECT_EQ(p[kSize / 2], mapped ? 0 : 9);
    EXPECT_EQ(p[99], 9);
    EXPECT_EQ(p[kSize - 1], 9);
    deallocate(p, kSize, map_from);
  }
}

// Zeros whether the block is a fresh mapping, a kept one that held other
// bytes, or heap memory.
TEST(BigBuffer, ZeroedBytesAreZeroFromEverySource) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1000}, std::size_t{3} << 20}) {
    for (int round = 0; round < 2; ++round) {
      support::ByteBuffer v = support::zeroed_bytes(n);
      ASSERT_EQ(v.size(), n);
      EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](std::uint8_t b) { return b == 0; }))
          << n << " round " << round;
      std::fill(v.begin(), v.end(), std::uint8_t{5});  // the next round may get this block back
    }
  }
  void* p = allocate(1000);
  EXPECT_FALSE(fresh(p)) << "heap blocks are never fresh";
  deallocate(p, 1000);
}

// A kept block is fresh again only when freed right after being declared
// zeros; the declaration is for that block and the next free alone.
TEST(BigBuffer, BlocksFreedAsZerosAreNotClearedAgain) {
  if (!kMaps) GTEST_SKIP() << "no mappings under the address sanitizer";
  constexpr std::size_t kSize = std::size_t{3} << 20;
  struct Case {
    const char* name;
    bool declare;      // will_free_zeroed(p) before freeing p
    bool other_first;  // another block freed between the declaration and p's free
    bool fresh;
  };
  for (const Case& c :
       {Case{"declared", true, false, true}, Case{"not declared", false, false, false},
        Case{"another freed first", true, true, false}}) {
    void* p = allocate(kSize);
    static_cast<unsigned char*>(p)[0] = 0;
    if (c.declare) will_free_zeroed(p);
    if (c.other_first) deallocate(allocate(1000), 1000);
    deallocate(p, kSize);
    void* q = allocate(kSize);
    EXPECT_EQ(q, p) << c.name << ": the kept block comes back";
    EXPECT_EQ(fresh(q), c.fresh) << c.name;
    deallocate(q, kSize);
  }
}

TEST(BigBuffer, VectorsUseIt) {
  support::ByteBuffer v(5 << 20, 1);
  EXPECT_EQ(v[(5 << 20) - 1], 1);
  support::ByteBuffer w = std::move(v);
  EXPECT_EQ(w.size(), std::size_t{5} << 20);
  EXPECT_THROW(support::BigAllocator<std::uint64_t>().allocate(~std::size_t{0} / 4),
               std::bad_alloc);
}

// Bytes handed over arrive whole wherever the destination starts within its page; blocks small
// enough to be kept, and placements that do not match, are refused untouched.
TEST(BigBuffer, HandsOverPagesOfLargeBlocks) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "blocks come from the heap under the address sanitizer";
#endif
  const std::size_t bytes = kKeptBytes + (3 << 20), n = kKeptBytes + 12345;
  for (const std::size_t at : {std::size_t{0}, std::size_t{48}, std::size_t{4095}}) {
    SCOPED_TRACE(at);
    auto* block = static_cast<std::uint8_t*>(allocate(bytes));
    std::vector<std::uint8_t> to(n + 8192);
    std::uint8_t* dst = to.data() + at;
    std::uint8_t* src = block + page_shift(block, dst);
    ASSERT_LE(src + n, block + room(bytes));
    for (std::size_t i = 0; i < n; ++i) src[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
    EXPECT_FALSE(hand_over(block, bytes, src + 1, dst, n)) << "placements differ";
    ASSERT_TRUE(hand_over(block, bytes, src, dst, n));
    bool same = true;
    for (std::size_t i = 0; i < n; ++i)
      same &= dst[i] == static_cast<std::uint8_t>(i * 31 + i / 4096);
    EXPECT_TRUE(same);
    deallocate(block, bytes);
  }
  void* kept = allocate(4 << 20);
  std::vector<std::uint8_t> to(5 << 20);
  EXPECT_FALSE(hand_over(kept, 4 << 20, kept, to.data() + page_shift(to.data(), kept), 1 << 20))
      << "a block kept for reuse";
  deallocate(kept, 4 << 20);
}

}  // namespace
