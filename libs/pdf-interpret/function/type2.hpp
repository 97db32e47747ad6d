// Exponential functions (FunctionType 2): C0 + x^N × (C1 − C0).
#pragma once

#include <optional>

#include "pdf-interpret/function/clamper.hpp"
#include "pdf-interpret/function/values.hpp"

namespace pdf_syntax {
class Dict;
}

namespace pdf_interpret::function {

// The entries of a type 2 dictionary as read; absent entries are nullopt.
struct Type2Params {
  std::optional<Values> c0;
  std::optional<Values> c1;
  std::optional<Pairs> domain;
  std::optional<Pairs> range;
  std::optional<float> n;
};

struct Type2 {
  Values c0{0.0f};
  Values c1{1.0f};
  Clamper clamper;
  float n = 1.0f;

  // C0 and C1 default to [0] and [1]; Domain and N are required.
  static std::optional<Type2> from_params(Type2Params params);
  static std::optional<Type2> create(const pdf_syntax::Dict& dict);

  // Uses the first input only; one output per index shared by C0 and C1.
  std::optional<Values> eval(const Values& input) const;
};

}  // namespace pdf_interpret::function
