// Domain and Range clamping shared by every function type.
#pragma once

#include <optional>

#include "pdf-interpret/function/values.hpp"

namespace pdf_interpret::function {

// Limits v to [p.min, p.max]: min with p.max first, then max with p.min, a NaN
// operand yielding the other one. So NaN becomes p.max (or p.min when the pair
// is inverted), and an inverted pair sends every value to p.min.
float clamp_to(float v, Pair p);

struct Clamper {
  Pairs domain;
  std::optional<Pairs> range;

  // Clamps the inputs that have a Domain pair; a count mismatch is logged.
  void clamp_input(Values& values) const;
  // Clamps the outputs that have a Range pair; nothing without a Range.
  void clamp_output(Values& values) const;
};

}  // namespace pdf_interpret::function
