// How deep a page tree is walked: the one bound both document models hold
// to, for the pages they find and the resources a page inherits.
#pragma once

#include <cstdint>

namespace pdf_syntax {

// Nodes below the root a walk enters when the reader's limit is unset; the
// pages of the deepest node entered have this bound plus one ancestors.
inline constexpr uint32_t kDefaultPageTreeDepth = 256;

}  // namespace pdf_syntax
