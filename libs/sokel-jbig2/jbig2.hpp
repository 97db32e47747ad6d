// JBIG2 decoder interface: the decoded page, its packed output and the entry.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sokel-jbig2/bitmap.hpp"
#include "sokel-jbig2/error.hpp"
#include "sokel-jbig2/segment.hpp"

namespace tarnwick_jbig2 {

// Receiver of packed output rows. Bits are output values: 1 white, 0 black.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void write_pixel(bool bit) = 0;
  // count whole bytes of 8 pixels of `bit`; only called on a byte boundary of the row.
  virtual void write_pixel_bytes(bool bit, std::uint32_t count) = 0;
  // Pads the row to a whole byte; the next row starts on a byte boundary.
  virtual void finish_row() = 0;
};

// A decoded page: rows of `stride` 32-bit words, bit 31 the leftmost pixel, 1 black.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // ceil(width / 32)
  Words data{};

  // Writes every row, top first, inverting the pixels (black becomes 0), merging
  // uniform bytes into runs.
  void decode(PageSink& sink) const;
  // The bytes `decode` writes, stored straight into `out` (zero-filled), the rows one after
  // another; rows that do not fit whole are left out.
  void pack(std::span<std::uint8_t> out) const;
};

// Decodes the page of an embedded (PDF) JBIG2 stream with its optional global segments.
std::expected<Image, DecodeError> decode_embedded(
    std::span<const std::uint8_t> data, std::optional<std::span<const std::uint8_t>> globals);

// The page decoding driver over segments already in decoding order.
std::expected<Image, DecodeError> decode_with_segments(std::span<const segment::Segment> segments);

// Most bytes all bitmaps of one page decode may take together.
inline constexpr std::uint64_t kMaxPageBytes = std::uint64_t{256} << 20;

// Pixels all bitmaps of one page may decode and draw together, the page's own included:
// kPageWorkFactor times the page's pixels, and never fewer than kMinPageWork, so that a
// dictionary shared with a small page still fits. A segment past it fails with
// Region(PageWorkExceeded): a few bytes of arithmetic data can ask for billions of pixels.
inline constexpr std::uint64_t kPageWorkFactor = 32;
inline constexpr std::uint64_t kMinPageWork = std::uint64_t{1} << 26;
std::uint64_t page_work_bound(std::uint32_t width, std::uint32_t height);

}  // namespace tarnwick_jbig2
