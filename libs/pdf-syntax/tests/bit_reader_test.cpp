#include "pdf-syntax/bit_reader.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pdf_syntax {
namespace {

std::vector<std::vector<uint16_t>> walk(std::vector<uint8_t> bytes, uint8_t bits, size_t n) {
  std::vector<std::vector<uint16_t>> out;
  BitChunks chunks(bytes, bits, n);
  while (auto c = chunks.next()) {
    std::vector<uint16_t> v;
    for (size_t i = 0; i < c->size(); ++i) v.push_back((*c)[i]);
    out.push_back(v);
  }
  return out;
}

TEST(BitReader, ChunkWalks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint8_t bits;
    size_t components;
    std::vector<std::vector<uint16_t>> want;
  };
  const Case cases[] = {
      // The third 1-bit chunk would need bit 8 of a one-byte row.
      {"1-bit triples", {0b10110000}, 1, 3, {{1, 0, 1}, {1, 0, 0}}},
      {"2-bit", {0b11100100}, 2, 1, {{3}, {2}, {1}, {0}}},
      {"4-bit", {0xAB, 0xCD}, 4, 1, {{0xA}, {0xB}, {0xC}, {0xD}}},
      {"8-bit pixels", {1, 2, 3, 4, 5, 6, 7}, 8, 3, {{1, 2, 3}, {4, 5, 6}}},
      {"16-bit, byte short", {0x12, 0x34, 0x56}, 16, 1, {{0x1234}}},
      {"six components spill past the inline storage",
       {1, 2, 3, 4, 5, 6},
       8,
       6,
       {{1, 2, 3, 4, 5, 6}}},
      {"zero components never loop", {1, 2}, 8, 0, {}},
      {"width above 16", {1, 2, 3, 4}, 17, 1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.bytes, c.bits, c.components), c.want) << c.name;
}

TEST(BitReader, FromReader) {
  const std::vector<uint8_t> bytes = {0xF0, 0x0F};
  BitReader r{bytes, 0};
  auto empty = BitChunk::from_reader(r, 4, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(r.position, 0u);

  EXPECT_FALSE(BitChunk::from_reader(r, 17, 1));
  EXPECT_EQ(r.position, 0u);

  // 12-bit samples cross byte boundaries; the second one runs out of data.
  auto first = BitChunk::from_reader(r, 12, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0], 0xF00);
  EXPECT_FALSE(BitChunk::from_reader(r, 12, 1));

  // A partial pixel gives nothing, and the position stays after the last sample read.
  BitReader r2{bytes, 0};
  EXPECT_FALSE(BitChunk::from_reader(r2, 4, 5));
  EXPECT_EQ(r2.position, 16u);
}

}  // namespace
}  // namespace pdf_syntax
