/*
 * Limits a function's arguments and results in place, pair by pair. A count mismatch is logged but
 * not fatal: the overlap is clamped and surplus values pass through unchanged.
 */
#include "pdf-interpret/function/clamper.hpp"

#include <algorithm>
#include <cmath>

#include "support/log.hpp"

namespace pdf_interpret::function {

void Clamper::clamp_input(Values& values) const {
  if (domain.size() != values.size())
    TW_WARN("pdf_interpret::function",
            "the domain of the function didn't match the input arguments");
  const std::size_t n = std::min(domain.size(), values.size());
  // With two pairs and three values n is 2, so values[2] stays as the caller passed it.
  for (std::size_t i = 0; i < n; ++i) values[i] = clamp_to(values[i], domain[i]);
}

void Clamper::clamp_output(Values& values) const {
  if (!range) return;
  if (range->size() != values.size())
    TW_WARN("pdf_interpret::function",
            "the range of the function didn't match the output arguments");
  const std::size_t n = std::min(range->size(), values.size());
  for (std::size_t i = 0; i < n; ++i) values[i] = clamp_to(values[i], (*range)[i]);
}

}  // namespace pdf_interpret::function
