// Reader over segment bytes: a position in bits, whole-byte reads big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sokel-jbig2/error.hpp"

namespace tarnwick_jbig2 {

// Borrows its bytes, so they must outlive the reader and the spans it returns. A failed read
// leaves the position where it was. After single-bit reads call `align` before whole-byte reads,
// which otherwise keep the bit offset.
class Reader {
 public:
  Reader() = default;
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  std::span<const std::uint8_t> data() const { return data_; }
  std::size_t byte_pos() const { return static_cast<std::size_t>(pos_ / 8); }
  // Bytes from the byte holding the position to the end.
  std::span<const std::uint8_t> rest() const {
    // The position can lie past the end, where `subspan` would be undefined.
    return byte_pos() < data_.size() ? data_.subspan(byte_pos()) : std::span<const std::uint8_t>{};
  }
  bool at_end() const { return byte_pos() >= data_.size(); }

  // Whole-byte reads take the byte holding the position and move on by 8 bits a byte.
  Result<std::uint8_t> u8() {
    if (byte_pos() >= data_.size()) return fail(ParseError::UnexpectedEof);
    const std::uint8_t b = data_[byte_pos()];
    pos_ += 8;
    return b;
  }
  Result<std::uint16_t> u16() {
    // The size is tested first because `size() - 2` would wrap on shorter data.
    if (data_.size() < 2 || byte_pos() > data_.size() - 2) return fail(ParseError::UnexpectedEof);
    const std::size_t p = byte_pos();
    pos_ += 16;
    return static_cast<std::uint16_t>(data_[p] << 8 | data_[p + 1]);
  }
  Result<std::uint32_t> u32() {
    if (data_.size() < 4 || byte_pos() > data_.size() - 4) return fail(ParseError::UnexpectedEof);
    const std::size_t p = byte_pos();
    pos_ += 32;
    // Widened before shifting, so that a byte of 0x80 or more does not overflow a signed int at
    // 24.
    return std::uint32_t{data_[p]} << 24 | std::uint32_t{data_[p + 1]} << 16 |
           std::uint32_t{data_[p + 2]} << 8 | data_[p + 3];
  }
  Result<std::int8_t> i8() {
    auto v = u8();
    if (!v) return fail(v.error());
    return static_cast<std::int8_t>(*v);
  }
  Result<std::int32_t> i32() {
    auto v = u32();
    if (!v) return fail(v.error());
    return static_cast<std::int32_t>(*v);
  }

  Result<std::uint32_t> bit() {
    if (byte_pos() >= data_.size()) return fail(ParseError::UnexpectedEof);
    // Offset 0 is the byte's top bit.
    const std::uint32_t b = (data_[byte_pos()] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  // n (0 to 32) bits, most significant first.
  Result<std::uint32_t> bits(unsigned n) {
    const std::uint64_t total = std::uint64_t{data_.size()} * 8;
    // A whole-byte read from mid-byte can pass the end: in one byte of data, position 3 becomes
    // 11. Testing that first keeps the subtraction from wrapping.
    if (pos_ > total || total - pos_ < n) return fail(ParseError::UnexpectedEof);
    std::uint64_t v = 0;
    while (n > 0) {
      const unsigned offset = pos_ % 8;
      // Takes what the current byte still holds, at most n: 6 bits from offset 5 come as 3 low
      // bits of one byte, then the 3 top bits of the next.
      const unsigned take = n < 8 - offset ? n : 8 - offset;
      const unsigned byte = data_[byte_pos()];
      v = v << take | ((byte >> (8 - offset - take)) & ((1u << take) - 1));
      pos_ += take;
      n -= take;
    }
    return static_cast<std::uint32_t>(v);
  }

  // Rounds up: 9 becomes 16, while 16 stays.
  void align() { pos_ = (pos_ + 7) & ~std::uint64_t{7}; }
  // Moves past n whole bytes; fails when fewer remain.
  Result<std::span<const std::uint8_t>> take_bytes(std::size_t n) {
    const std::size_t p = byte_pos();
    // Compared by subtraction, so a huge n cannot wrap.
    if (p > data_.size() || n > data_.size() - p) return fail(ParseError::UnexpectedEof);
    pos_ += std::uint64_t{n} * 8;
    return data_.subspan(p, n);
  }

 private:
  std::span<const std::uint8_t> data_{};
  std::uint64_t pos_ = 0;
};

using SegmentReader = Reader;

}  // namespace tarnwick_jbig2
