/*
 * Raises the clamped first input to the power n and uses the result to blend from c0 towards c1,
 * clamping the outputs last.
 */
#include "pdf-interpret/function/type2.hpp"

#include <algorithm>
#include <cmath>

namespace pdf_interpret::function {

std::optional<Type2> Type2::from_params(Type2Params params) {
  if (!params.domain || !params.n) return std::nullopt;
  Type2 f;
  if (params.c0) f.c0 = std::move(*params.c0);
  if (params.c1) f.c1 = std::move(*params.c1);
  f.clamper.domain = std::move(*params.domain);
  f.clamper.range = std::move(params.range);
  f.n = *params.n;
  return f;
}

std::optional<Values> Type2::eval(const Values& input) const {
  if (input.empty()) return std::nullopt;
  Values x{input[0]};
  clamper.clamp_input(x);
  const float p = std::pow(x[0], n);
  // The shorter list sets the count: when only C1 is given, with three entries, c0 keeps its
  // single default and one output results.
  const std::size_t count = std::min(c0.size(), c1.size());
  Values out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back((c1[i] - c0[i]) * p + c0[i]);
  clamper.clamp_output(out);
  return out;
}

}  // namespace pdf_interpret::function
