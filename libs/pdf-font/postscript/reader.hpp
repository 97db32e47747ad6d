// Byte cursor and byte classes shared by the PostScript object readers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pdf_font::postscript {

namespace detail {

// Bit 0: white space; bit 1: delimiter. Font programs are scanned byte by
// byte, eexec ciphertext included, so the test is one load.
inline constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::uint8_t b : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) t[b] = 1;
  for (char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) t[std::uint8_t(c)] = 2;
  return t;
}();

}  // namespace detail

constexpr bool is_whitespace(std::uint8_t b) { return detail::kByteClass[b] & 1; }

constexpr bool is_delimiter(std::uint8_t b) { return detail::kByteClass[b] & 2; }

constexpr bool is_regular(std::uint8_t b) { return detail::kByteClass[b] == 0; }

constexpr bool is_hex_digit(std::uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
}

constexpr std::uint8_t hex_value(std::uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return b - 'A' + 10;
}

namespace reader {

// A forward-only position over borrowed bytes. Every access is bounds-checked.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  std::span<const std::uint8_t> data() const { return data_; }
  std::size_t offset() const { return offset_; }
  std::size_t len() const { return data_.size(); }
  bool at_end_raw() const { return offset_ >= data_.size(); }
  void set_offset(std::size_t o) { offset_ = o <= data_.size() ? o : data_.size(); }

  // The byte at offset + ahead, or -1 past the end.
  int peek(std::size_t ahead = 0) const {
    std::size_t i = offset_ + ahead;
    return i < data_.size() ? data_[i] : -1;
  }
  void skip(std::size_t n = 1) { set_offset(offset_ + n); }

  // Advances over the bytes satisfying `pred`; returns the slice passed.
  template <class Pred>
  std::span<const std::uint8_t> forward_while(Pred pred) {
    std::size_t start = offset_;
    while (offset_ < data_.size() && pred(data_[offset_])) ++offset_;
    return data_.subspan(start, offset_ - start);
  }

  std::span<const std::uint8_t> slice(std::size_t from, std::size_t to) const {
    return data_.subspan(from, to - from);
  }

  // Skips whitespace and comments (a comment ends before the next CR or LF).
  void skip_whitespace_and_comments() {
    while (offset_ < data_.size()) {
      std::uint8_t b = data_[offset_];
      if (is_whitespace(b)) {
        ++offset_;
      } else if (b == '%') {
        while (offset_ < data_.size() && data_[offset_] != '\n' && data_[offset_] != '\r')
          ++offset_;
      } else {
        break;
      }
    }
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t offset_ = 0;
};

}  // namespace reader
}  // namespace pdf_font::postscript
