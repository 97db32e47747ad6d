// Small collection steps the checks share.
#pragma once

#include <utility>
#include <vector>

#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

// A dictionary's entries in ascending byte order of their keys, each with its
// value as written (a reference unresolved); keys whose value cannot be read
// are passed over.
std::vector<std::pair<pdf_syntax::Name, pdf_syntax::MaybeRef<pdf_syntax::Object>>>
entries_with_raw_values(const pdf_syntax::Dict& dict);

// An array's elements as objects, references resolved, up to the first
// element that cannot be read.
std::vector<pdf_syntax::Object> collect_array_objects(const pdf_syntax::Array& array);

}  // namespace pdf_compliance::check
