// Domain and Range clamping shared by every function type.
#pragma once

#include <optional>

#include "pdf-interpret/function/values.hpp"

namespace pdf_interpret::function {

// std::fmin and std::fmax inline (batch evaluations call them per value): a
// NaN operand yields the other one, two NaNs the first, and of two equal
// operands (zeros of either sign) the second is returned, as the library
// does.
inline float min_of(float x, float y) {
  if (y != y) return x;
  if (x != x) return y;
  return x < y ? x : y;
}
inline float max_of(float x, float y) {
  if (y != y) return x;
  if (x != x) return y;
  return x > y ? x : y;
}

// Limits v to [p.min, p.max]: min with p.max first, then max with p.min, a NaN
// operand yielding the other one. So NaN becomes p.max (or p.min when the pair
// is inverted), and an inverted pair sends every value to p.min.
inline float clamp_to(float v, Pair p) { return max_of(min_of(v, p.max), p.min); }

struct Clamper {
  Pairs domain;
  std::optional<Pairs> range;

  // Clamps the inputs that have a Domain pair; a count mismatch is logged.
  void clamp_input(Values& values) const;
  // Clamps the outputs that have a Range pair; nothing without a Range.
  void clamp_output(Values& values) const;
};

}  // namespace pdf_interpret::function
