/*
 * Picks the sub-function whose interval holds the clamped input, maps the input into that
 * interval's encode pair, evaluates the sub-function and clamps its result.
 */
#include "pdf-interpret/function/type3.hpp"

namespace pdf_interpret::function::type3 {

std::optional<Type3> Type3::from_params(Type3Params params) {
  if (!params.domain || !params.functions || params.domain->empty() || !params.encode)
    return std::nullopt;
  Type3 f;
  const Pair d = (*params.domain)[0];
  f.bounds.push_back(d.min + -0.0001f);
  if (params.bounds)
    for (float b : *params.bounds) f.bounds.push_back(b);
  // The upper test in eval is strict, so this margin lets an input at the Domain end reach the
  // last sub-function: for [0 1], 1 is below 1.0001.
  f.bounds.push_back(d.max + 0.0001f);
  f.functions = std::move(*params.functions);
  f.encode = std::move(*params.encode);
  f.clamper.domain = std::move(*params.domain);
  f.clamper.range = std::move(params.range);
  return f;
}

std::optional<Values> Type3::eval(float input) const {
  Values in{input};
  clamper.clamp_input(in);
  const float x = in[0];
  const std::size_t len = bounds.size();
  if (bounds[0] > x || x >= bounds[len - 1]) return std::nullopt;

  // Count of bounds <= x (bounds need not be sorted; this is the same search
  // whatever their order, so unsorted data gives a stable answer).
  std::size_t base = 0;
  std::size_t size = len;
  while (size > 1) {
    const std::size_t half = size / 2;
    if (bounds[base + half] <= x) base += half;
    size -= half;
  }
  // With bounds -0.0001, 0.5, 1.0001 and x = 0.5, base ends at 1 and g is 2, so a bound belongs to
  // the interval it starts (k = 1).
  const std::size_t g = bounds[base] <= x ? base + 1 : base;
  if (g == len || g == 0) return std::nullopt;
  const std::size_t k = g - 1;
  if (k >= encode.size() || k >= functions.size()) return std::nullopt;

  const Pair e = encode[k];
  const float xe = ((e.max - e.min) * (x - bounds[k])) / (bounds[k + 1] - bounds[k]) + e.min;
  auto out = functions[k].eval(Values{xe});
  if (!out) return std::nullopt;
  clamper.clamp_output(*out);
  return out;
}

}  // namespace pdf_interpret::function::type3
