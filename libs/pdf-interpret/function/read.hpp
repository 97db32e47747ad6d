// Typed reading of function dictionary entries.
#pragma once

#include <optional>
#include <string_view>

#include "pdf-interpret/function/values.hpp"

namespace pdf_syntax {
class Dict;
}

namespace pdf_interpret::function::detail {

// An array's elements as 32-bit floats up to the first that is not a number;
// nothing when the value is absent or not an array.
std::optional<Values> read_floats(const pdf_syntax::Dict& dict, std::string_view key);

// An array read two numbers at a time as (min, max) up to the first pair that
// is incomplete or not numeric; nothing when absent or not an array.
std::optional<Pairs> read_pairs(const pdf_syntax::Dict& dict, std::string_view key);

}  // namespace pdf_interpret::function::detail
