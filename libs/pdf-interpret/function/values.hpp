// Value vectors of function evaluation: inputs, outputs and (min, max) pairs.
#pragma once

#include <cstdint>

#include "support/small_vec.hpp"

namespace pdf_interpret::function {

// Inputs and outputs: up to four held inline.
using Values = support::SmallVec<float, 4>;

struct Pair {
  float min = 0.0f;
  float max = 0.0f;
  friend bool operator==(const Pair&, const Pair&) = default;
};

// Domain, Range, Encode and Decode entries.
using Pairs = support::SmallVec<Pair, 4>;

}  // namespace pdf_interpret::function
