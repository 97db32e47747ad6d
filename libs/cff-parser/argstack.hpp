// Operand stack of the font checks' charstring runs: 48 64-bit floats.
#pragma once

#include <array>
#include <cstddef>

namespace cff_parser::argstack {

class ArgumentsStack {
 public:
  static constexpr std::size_t kMaxLen = 48;

  // False (StackFull for the caller) when the stack already holds 48 values.
  [[nodiscard]] bool push(double v) {
    if (len_ == kMaxLen) return false;
    data_[len_++] = v;
    return true;
  }
  // The top value, or 0 when empty.
  double pop() { return len_ == 0 ? 0.0 : data_[--len_]; }
  double at(std::size_t i) const { return data_[i]; }
  std::size_t len() const { return len_; }
  bool empty() const { return len_ == 0; }
  void clear() { len_ = 0; }

 private:
  std::array<double, kMaxLen> data_{};
  std::size_t len_ = 0;
};

}  // namespace cff_parser::argstack
