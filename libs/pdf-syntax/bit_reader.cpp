#include "pdf-syntax/bit_reader.hpp"

#include <algorithm>

namespace pdf_syntax {

std::optional<uint32_t> BitReader::read(uint8_t width) {
  if (width == 0 || width > 32) return std::nullopt;
  const size_t first = position / 8;
  if (first >= data.size()) return std::nullopt;
  if (width == 8 && position % 8 == 0) {
    position += 8;
    return data[first];
  }
  const size_t offset = position % 8;
  const size_t bytes = (offset + width - 1) / 8 + 1;  // at most 5
  if (bytes > data.size() - first) return std::nullopt;
  // One big-endian load of the touched bytes, then shift and mask.
  uint64_t word = 0;
  for (size_t i = 0; i < bytes; ++i) word = (word << 8) | data[first + i];
  const size_t unused_low = bytes * 8 - offset - width;
  const uint64_t mask = (uint64_t{1} << width) - 1;
  position += width;
  return static_cast<uint32_t>((word >> unused_low) & mask);
}

void BitChunk::push_back(uint16_t v) {
  if (size_ < kInline)
    inline_[size_] = v;
  else
    heap_.push_back(v);
  ++size_;
}

bool operator==(const BitChunk& a, const BitChunk& b) {
  if (a.size_ != b.size_) return false;
  for (size_t i = 0; i < a.size_; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::optional<BitChunk> BitChunk::from_reader(BitReader& reader, uint8_t bits, size_t count) {
  if (bits > 16) return std::nullopt;
  BitChunk chunk;
  for (size_t i = 0; i < count; ++i) {
    auto sample = reader.read(bits);
    if (!sample) return std::nullopt;
    chunk.push_back(static_cast<uint16_t>(*sample));
  }
  return chunk;
}

std::optional<BitChunk> BitChunks::next() {
  // Samples are 16-bit values: wider samples are refused like from_reader does.
  // A walk of zero components would never advance, so it ends at once.
  if (components_ == 0) return std::nullopt;
  return BitChunk::from_reader(reader_, bits_, components_);
}

}  // namespace pdf_syntax
