// Comparison of function outputs in tests: NaN matches NaN, other values
// match within `tol` (0 for exact).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "pdf-interpret/function/values.hpp"

namespace pdf_interpret::function::testing {

using Expected = std::optional<std::vector<float>>;

inline std::string show(const std::optional<Values>& v) {
  if (!v) return "nothing";
  std::string s = "[";
  // Appended piece by piece: `"literal" + std::string` trips a false overlap warning of g++ 12
  // at -O3 (-Wrestrict) once inlined.
  for (std::size_t i = 0; i < v->size(); ++i) {
    if (i) s += ' ';
    s += std::to_string((*v)[i]);
  }
  return s + "]";
}

inline ::testing::AssertionResult values_match(const std::optional<Values>& got,
                                               const Expected& want, float tol = 1e-6f) {
  if (!want) {
    if (!got) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected nothing, got " << show(got);
  }
  if (!got) return ::testing::AssertionFailure() << "expected values, got nothing";
  if (got->size() != want->size())
    return ::testing::AssertionFailure()
           << "expected " << want->size() << " values, got " << show(got);
  for (std::size_t i = 0; i < got->size(); ++i) {
    const float g = (*got)[i];
    const float w = (*want)[i];
    const bool ok = std::isnan(w) ? std::isnan(g) : (g == w || std::fabs(g - w) <= tol);
    if (!ok) return ::testing::AssertionFailure() << "value " << i << " differs: got " << show(got);
  }
  return ::testing::AssertionSuccess();
}

inline Pairs pairs(std::initializer_list<float> flat) {
  Pairs p;
  const float* f = flat.begin();
  for (std::size_t i = 0; i + 1 < flat.size(); i += 2) p.push_back({f[i], f[i + 1]});
  return p;
}

}  // namespace pdf_interpret::function::testing
