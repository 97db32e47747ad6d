// The inline-first vector of the object layer, for colour components and
// function inputs and outputs.
#pragma once

#include "pdf-syntax/small.hpp"

namespace pdf_interpret {
using pdf_syntax::SmallVec;
}  // namespace pdf_interpret
