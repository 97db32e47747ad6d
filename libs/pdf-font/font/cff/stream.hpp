// Bounds-checked big-endian reader over borrowed program bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pdf_font::font::cff {

using Bytes = std::span<const std::uint8_t>;

// Offsets inside a program are 32-bit; a position at or past this counts as out of bounds.
inline constexpr std::size_t kMaxOffset = 0xFFFFFFFFu;

class Stream {
 public:
  explicit Stream(Bytes data, std::size_t offset = 0) : data_(data), offset_(offset) {}

  std::size_t offset() const { return offset_; }
  bool at_end() const { return offset_ >= data_.size(); }
  std::size_t remaining() const { return offset_ >= data_.size() ? 0 : data_.size() - offset_; }
  bool has(std::size_t n) const { return n <= remaining(); }

  // Moves without checking: a later read past the end fails.
  void advance(std::size_t n) { offset_ = n > kMaxOffset - offset_ ? kMaxOffset : offset_ + n; }

  std::optional<std::uint8_t> read_u8() {
    if (!has(1)) return std::nullopt;
    return data_[offset_++];
  }
  std::optional<std::uint16_t> read_u16() {
    if (!has(2)) return std::nullopt;
    std::uint16_t v = static_cast<std::uint16_t>(data_[offset_] << 8 | data_[offset_ + 1]);
    offset_ += 2;
    return v;
  }
  // Unsigned big-endian integer of 1 to 4 bytes.
  std::optional<std::uint32_t> read_uint(std::size_t size) {
    if (!has(size)) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = v << 8 | data_[offset_ + i];
    offset_ += size;
    return v;
  }
  std::optional<Bytes> read_bytes(std::size_t n) {
    if (!has(n)) return std::nullopt;
    Bytes b = data_.subspan(offset_, n);
    offset_ += n;
    return b;
  }
  Bytes data() const { return data_; }
  // The bytes from `start` up to the current position.
  Bytes since(std::size_t start) const { return data_.subspan(start, offset_ - start); }
  Bytes tail() const { return at_end() ? Bytes{} : data_.subspan(offset_); }

 private:
  Bytes data_;
  std::size_t offset_;
};

}  // namespace pdf_font::font::cff
