// Filter names as streams and inline images write them: one reader, so that
// every pass that looks at an image's filters sees the same list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"

namespace tarnwick_mardo {

// The full name for an inline image's abbreviation (Fl, AHx, A85, LZW, RL,
// CCF, DCT); any other name as it is.
std::string_view full_filter_name(std::string_view name);

// The filters `d` names under /Filter, or under /F (the inline images' key)
// when it has no /Filter: in order, spelled in full. References are followed;
// entries that are not names are skipped.
std::vector<std::string> filter_names(const Document& doc, const Dictionary& d);

}  // namespace tarnwick_mardo
