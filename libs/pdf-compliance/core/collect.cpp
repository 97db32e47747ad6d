/*
 * Drains the reader's forward iterators into vectors, so that a check can walk the elements
 * repeatedly; an empty dictionary or array gives an empty vector.
 */
#include "pdf-compliance/core/collect.hpp"

namespace pdf_compliance::check {

std::vector<std::pair<pdf_syntax::Name, pdf_syntax::MaybeRef<pdf_syntax::Object>>>
entries_with_raw_values(const pdf_syntax::Dict& dict) {
  std::vector<std::pair<pdf_syntax::Name, pdf_syntax::MaybeRef<pdf_syntax::Object>>> out;
  // Each result is moved out of the iterator's optional, and the first empty optional ends the
  // loop.
  auto it = dict.entries();
  while (auto e = it.next()) out.push_back(std::move(*e));
  return out;
}

std::vector<pdf_syntax::Object> collect_array_objects(const pdf_syntax::Array& array) {
  std::vector<pdf_syntax::Object> out;
  auto it = array.flex_iter();
  while (auto o = it.next<pdf_syntax::Object>()) out.push_back(std::move(*o));
  return out;
}

}  // namespace pdf_compliance::check
