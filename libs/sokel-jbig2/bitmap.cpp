/*
 * Sizes, allocates and combines bitmaps stored as rows of 32-bit words. Creation goes through one
 * size check before any memory is taken, and `combine` relies on the resulting layout to work a
 * word at a time instead of pixel by pixel.
 */
#include "sokel-jbig2/bitmap.hpp"

#include <algorithm>

namespace tarnwick_jbig2 {

Result<std::uint64_t> Bitmap::byte_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t stride = (std::uint64_t{width} + 31) / 32;
  const std::uint64_t bits = stride * 32 * height;  // at most 2^32 * 2^32: fits
  if (bits > kMaxBitmapBits) return fail(RegionError::InvalidDimension);
  // Exact, since rows are whole words: 203 by 61 takes 7 words a row, 13664 bits, 1708 bytes.
  return bits / 8;
}

Result<Bitmap> Bitmap::make(std::uint32_t width, std::uint32_t height) {
  return make_with(width, height, 0, 0, false);
}

Result<Bitmap> Bitmap::make_with(std::uint32_t width, std::uint32_t height, std::int32_t x,
                                 std::int32_t y, bool fill) {
  // Has to come before the allocation. For a nonzero height it also limits the width to 2^31, so
  // the 32-bit sum for `stride` below cannot wrap.
  JBIG2_TRY(byte_size(width, height));
  Bitmap b;
  b.width = width;
  b.height = height;
  b.stride = (width + 31) / 32;
  b.x = x;
  b.y = y;
  b.words.assign(std::size_t{b.stride} * height, fill ? 0xFFFFFFFFu : 0u);
  return b;
}

void combine(Bitmap& dst, const Bitmap& src, std::int32_t x, std::int32_t y,
             CombinationOperator op) {
  if (src.height == 0 || dst.height == 0) return;
  const std::int64_t x0 = std::max<std::int64_t>(x, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + src.width, dst.width);
  // Nothing overlaps horizontally. Past this point x1 is at least 1, so `last_word` is not
  // negative.
  if (x0 >= x1) return;
  const std::int64_t first_word = x0 / 32, last_word = (x1 - 1) / 32;
  for (std::uint32_t i = 0; i < src.height; ++i) {
    const std::int64_t dy = std::int64_t{y} + i;
    if (dy < 0) continue;
    if (dy >= dst.height) break;
    const std::uint32_t* s = src.row(i);
    std::uint32_t* d = dst.row(static_cast<std::uint32_t>(dy));
    for (std::int64_t w = first_word; w <= last_word; ++w) {
      // Destination columns c0 to c1 - 1 are the part of this word to change. With x = 5 and a
      // source 40 wide on a destination 64 wide, word 0 covers 5 to 31 (mask 0x07FFFFFF) and word
      // 1 covers 32 to 44 (mask 0xFFF80000).
      const std::int64_t c0 = std::max(w * 32, x0);
      const std::int64_t c1 = std::min(w * 32 + 32, x1);
      const unsigned lead = static_cast<unsigned>(c0 % 32);
      const unsigned count = static_cast<unsigned>(c1 - c0);
      const std::uint32_t mask =
          (count == 32 ? 0xFFFFFFFFu : ((0xFFFFFFFFu << (32 - count)) & 0xFFFFFFFFu)) >> lead;
      const std::int64_t sc = c0 - x;  // source column landing at c0
      const std::uint64_t k = static_cast<std::uint64_t>(sc / 32);
      const std::uint64_t hi = k < src.stride ? s[k] : 0;
      // The 32 pixels wanted may straddle two source words; past the end of the row zeros stand
      // in, so the next row is not read.
      const std::uint64_t lo = k + 1 < src.stride ? s[k + 1] : 0;
      const std::uint32_t aligned =
          static_cast<std::uint32_t>(((hi << 32 | lo) << (sc % 32)) >> 32) >> lead;
      const std::uint32_t dw = d[w];
      std::uint32_t r = 0;
      switch (op) {
        case CombinationOperator::Or:
          r = aligned | dw;
          break;
        case CombinationOperator::And:
          r = aligned & dw;
          break;
        case CombinationOperator::Xor:
          r = aligned ^ dw;
          break;
        case CombinationOperator::Xnor:
          r = ~(aligned ^ dw);
          break;
        case CombinationOperator::Replace:
          r = aligned;
          break;
      }
      // The mask keeps destination pixels outside the overlap, and drops source padding and the
      // bits that Xnor inverts there.
      d[w] = (r & mask) | (dw & ~mask);
    }
  }
}

}  // namespace tarnwick_jbig2
