// Bi-level bitmaps of pages, regions, symbols and patterns, and their combination.
#pragma once

#include <cstdint>
#include <vector>

#include "sokel-jbig2/error.hpp"
#include "support/big_buffer.hpp"

namespace tarnwick_jbig2 {

enum class CombinationOperator : std::uint8_t { Or = 0, And = 1, Xor = 2, Xnor = 3, Replace = 4 };

// Largest bitmap, in bits of its words; larger ones fail before allocation.
inline constexpr std::uint64_t kMaxBitmapBits = std::uint64_t{1} << 31;

// Bitmap words: page-sized bitmaps live in mapped storage, apart from the host's heap.
using Words = std::vector<std::uint32_t, support::BigAllocator<std::uint32_t>>;

// Rows of `stride` 32-bit words, bit 31 of a word the leftmost pixel, 1 black.
struct Bitmap {
  Words words{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;

  // A blank bitmap at (0, 0); fails with Region(InvalidDimension) past kMaxBitmapBits.
  static Result<Bitmap> make(std::uint32_t width, std::uint32_t height);
  // A bitmap at (x, y), all 0 or, with `fill`, all 1 (padding too).
  static Result<Bitmap> make_with(std::uint32_t width, std::uint32_t height, std::int32_t x,
                                  std::int32_t y, bool fill);
  // Bytes a bitmap of this size takes, or none past kMaxBitmapBits.
  static Result<std::uint64_t> byte_size(std::uint32_t width, std::uint32_t height);

  std::uint32_t* row(std::uint32_t r) { return words.data() + std::size_t{r} * stride; }
  const std::uint32_t* row(std::uint32_t r) const { return words.data() + std::size_t{r} * stride; }

  // Pixel (c, r); 0 outside the bitmap.
  std::uint32_t get(std::int64_t c, std::int64_t r) const {
    if (c < 0 || r < 0 || c >= width || r >= height) return 0;
    return (words[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c / 32)] >>
            (31 - c % 32)) &
           1;
  }
  void set(std::uint32_t c, std::uint32_t r) {
    words[std::size_t{r} * stride + c / 32] |= 0x80000000u >> (c % 32);
  }
};

// Bits of pixels j to j + n - 1 of a row's word (pixel 0 at bit 31); j < 32, j + n <= 32.
inline std::uint32_t pixel_bits(std::uint32_t j, std::uint32_t n) {
  return (0xFFFFFFFFu >> j) & ~(j + n >= 32 ? 0u : 0xFFFFFFFFu >> (j + n));
}

// What one decode may still spend on bitmaps: bytes to make them and pixels to decode them.
// Every region, symbol and pattern bitmap is counted before it is made. Bytes bound memory;
// pixels bound time, which a few bytes of data can otherwise stretch without end (a skewed
// arithmetic context codes thousands of pixels a bit).
struct Budget {
  std::uint64_t left = 0;
  std::uint64_t pixels_left = ~std::uint64_t{0};
  Result<> charge(std::uint32_t width, std::uint32_t height) {
    // Each row costs at least 8 bytes more: narrow tall bitmaps are decoded row by row. The
    // record counts too, so that a million empty symbols are not free.
    const std::uint64_t bytes =
        JBIG2_TRY(Bitmap::byte_size(width, height)) + std::uint64_t{height} * 8 + sizeof(Bitmap);
    // Rows count as a pixel each, for the same reason.
    const std::uint64_t pixels = std::uint64_t{width} * height + height;
    if (bytes > left) return fail(RegionError::InvalidDimension);
    JBIG2_CHECK(charge_pixels(pixels));
    left -= bytes;
    return {};
  }
  // Time alone: pixels drawn from bitmaps already made (symbol instances, patterns).
  Result<> charge_pixels(std::uint64_t pixels) {
    if (pixels > pixels_left) return fail(RegionError::PageWorkExceeded);
    pixels_left -= pixels;
    return {};
  }
  // Memory alone: buffers that are not decoded pixel by pixel.
  Result<> charge_bytes(std::uint64_t bytes) {
    if (bytes > left) return fail(RegionError::InvalidDimension);
    left -= bytes;
    return {};
  }
};

// Charges `budget` (when given) for a bitmap, then makes it blank.
inline Result<Bitmap> make_counted(Budget* budget, std::uint32_t width, std::uint32_t height) {
  if (budget) JBIG2_CHECK(budget->charge(width, height));
  return Bitmap::make(width, height);
}

// Combines `source` onto `destination` with its top-left pixel at (x, y), clipped.
void combine(Bitmap& destination, const Bitmap& source, std::int32_t x, std::int32_t y,
             CombinationOperator op);

}  // namespace tarnwick_jbig2
