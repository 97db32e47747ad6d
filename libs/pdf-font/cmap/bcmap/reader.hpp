// Bounds-checked big-endian byte cursor of the binary CMap format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pdf_font::cmap::bcmap::reader {

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ >= data_.size(); }
  std::span<const std::uint8_t> data() const { return data_; }

  bool skip(std::size_t n) {
    if (remaining() < n) return false;
    pos_ += n;
    return true;
  }
  std::optional<std::uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return data_[pos_++];
  }
  std::optional<std::uint16_t> u16() {
    if (remaining() < 2) return std::nullopt;
    std::uint16_t v = std::uint16_t(data_[pos_] << 8 | data_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  std::optional<std::uint32_t> u32() { return uint_n(4); }
  // An n-byte (0 to 4) big-endian unsigned integer.
  std::optional<std::uint32_t> uint_n(std::size_t n) {
    if (n > 4 || remaining() < n) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | data_[pos_ + i];
    pos_ += n;
    return v;
  }
  std::optional<std::span<const std::uint8_t>> bytes(std::size_t n) {
    if (remaining() < n) return std::nullopt;
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // The bytes up to the next zero byte (not included), or to the end; the
  // position is left on that zero byte (or at the end). Never fails.
  std::span<const std::uint8_t> eat_until() {
    std::size_t start = pos_;
    while (pos_ < data_.size() && data_[pos_] != 0) ++pos_;
    return data_.subspan(start, pos_ - start);
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace pdf_font::cmap::bcmap::reader
