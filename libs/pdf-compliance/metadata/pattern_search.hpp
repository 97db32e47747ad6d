// Searches of a packet that stay linear however many patterns, names or
// occurrences the packet holds.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace pdf_compliance::check {

// Where the first occurrence of each pattern starts in `text`; npos for a
// pattern that does not occur (an empty pattern occurs at 0). One pass over
// the text through an automaton of all the patterns, so the cost is the
// text's length plus the patterns' total length, not their product.
std::vector<size_t> first_occurrences(std::string_view text,
                                      std::span<const std::string_view> patterns);

}  // namespace pdf_compliance::check
