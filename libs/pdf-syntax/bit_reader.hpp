// Unpacking of samples stored most significant bit first (image rows and the
// rows the LZW and Flate predictors work on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_syntax {

// A cursor over packed samples; bit 0 is the most significant bit of the first byte.
struct BitReader {
  std::span<const uint8_t> data;
  size_t position = 0;  // in bits

  // Reads one sample of `width` bits (1..32) and advances; absent when the data ends first.
  std::optional<uint32_t> read(uint8_t width);
  // Skips to the next byte boundary (mesh data aligns each vertex row or patch).
  void align() { position = (position + 7) / 8 * 8; }
  // Whether any unread byte remains.
  bool inside() const { return position / 8 < data.size(); }
};

// The components of one pixel; up to four are kept without a heap allocation.
class BitChunk {
 public:
  static constexpr size_t kInline = 4;

  BitChunk() = default;

  // Reads `count` samples of `bits` each (at most 16). Absent when the data ends
  // before the last sample; no partial chunk is returned.
  static std::optional<BitChunk> from_reader(BitReader& reader, uint8_t bits, size_t count);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint16_t operator[](size_t i) const { return i < kInline ? inline_[i] : heap_[i - kInline]; }
  void push_back(uint16_t v);

  friend bool operator==(const BitChunk& a, const BitChunk& b);

 private:
  uint16_t inline_[kInline] = {};
  std::vector<uint16_t> heap_;
  size_t size_ = 0;
};

// Walks one row one pixel at a time, starting at bit 0 of `data`. A walk of zero
// components yields nothing.
class BitChunks {
 public:
  BitChunks(std::span<const uint8_t> data, uint8_t bits, size_t components)
      : reader_{data, 0}, bits_(bits), components_(components) {}

  // The next pixel, or absent when the data does not hold another whole one.
  std::optional<BitChunk> next();

 private:
  BitReader reader_;
  uint8_t bits_;
  size_t components_;
};

}  // namespace pdf_syntax
