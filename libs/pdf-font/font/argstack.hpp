// Operand stack of the charstring interpreters: 48 floats.
#pragma once

#include <array>
#include <cstddef>

#include "pdf-font/font/charstring_error.hpp"

namespace pdf_font::font::argstack {

class ArgumentsStack {
 public:
  static constexpr std::size_t kMaxLen = 48;

  // False (StackFull for the caller) when the stack already holds 48 values.
  [[nodiscard]] bool push(float v) {
    if (len_ == kMaxLen) return false;
    data_[len_++] = v;
    return true;
  }
  // The top value, or 0 when empty.
  float pop() { return len_ == 0 ? 0.0f : data_[--len_]; }
  float at(std::size_t i) const { return data_[i]; }
  float& operator[](std::size_t i) { return data_[i]; }
  std::size_t len() const { return len_; }
  bool empty() const { return len_ == 0; }
  void clear() { len_ = 0; }
  void truncate(std::size_t n) {
    if (n < len_) len_ = n;
  }
  // Drops the first n values, keeping the rest in order.
  void remove_front(std::size_t n) {
    if (n >= len_) {
      len_ = 0;
      return;
    }
    for (std::size_t i = n; i < len_; ++i) data_[i - n] = data_[i];
    len_ -= n;
  }

 private:
  std::array<float, kMaxLen> data_{};
  std::size_t len_ = 0;
};

}  // namespace pdf_font::font::argstack
