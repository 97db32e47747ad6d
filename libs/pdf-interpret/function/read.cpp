/*
 * Turns number arrays of a function dictionary into flat or paired floats. Reading stops quietly
 * at the first unusable element, so an array that starts with one gives an empty list, not
 * nullopt.
 */
#include "pdf-interpret/function/read.hpp"

#include "pdf-syntax/object/object.hpp"

namespace pdf_interpret::function::detail {

std::optional<Values> read_floats(const pdf_syntax::Dict& dict, std::string_view key) {
  auto array = dict.get<pdf_syntax::Array>(key);
  if (!array) return std::nullopt;
  Values out;
  auto it = array->iter<float>();
  while (auto v = it.next()) out.push_back(*v);
  return out;
}

std::optional<Pairs> read_pairs(const pdf_syntax::Dict& dict, std::string_view key) {
  auto array = dict.get<pdf_syntax::Array>(key);
  if (!array) return std::nullopt;
  Pairs out;
  auto it = array->iter<float>();
  for (;;) {
    auto min = it.next();
    if (!min) break;
    // [0 1 5] gives only (0, 1); the unpaired 5 is dropped.
    auto max = it.next();
    if (!max) break;
    out.push_back({*min, *max});
  }
  return out;
}

}  // namespace pdf_interpret::function::detail
