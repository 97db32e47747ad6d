// Operand stack of the charstring interpreters: 48 values. Both CFF readers
// (floats here, doubles in cff_parser's stricter reader) and the Type 1
// interpreter use it.
#pragma once

#include <array>
#include <cstddef>

namespace pdf_font::font::argstack {

template <class Float>
class BasicArgumentsStack {
 public:
  static constexpr std::size_t kMaxLen = 48;

  // False (StackFull for the caller) when the stack already holds 48 values.
  [[nodiscard]] bool push(Float v) {
    if (len_ == kMaxLen) return false;
    data_[len_++] = v;
    return true;
  }
  // The top value, or 0 when empty.
  Float pop() { return len_ == 0 ? Float(0) : data_[--len_]; }
  Float at(std::size_t i) const { return data_[i]; }
  Float& operator[](std::size_t i) { return data_[i]; }
  std::size_t len() const { return len_; }
  bool empty() const { return len_ == 0; }
  void clear() { len_ = 0; }
  void truncate(std::size_t n) {
    if (n < len_) len_ = n;
  }

 private:
  std::array<Float, kMaxLen> data_{};
  std::size_t len_ = 0;
};

using ArgumentsStack = BasicArgumentsStack<float>;

}  // namespace pdf_font::font::argstack
