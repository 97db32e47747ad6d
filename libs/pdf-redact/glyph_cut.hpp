// Taking glyphs out of one text-showing operation while every other glyph
// stays where it was drawn: the string becomes a TJ array in which each run
// of removed glyphs is replaced by the number that moves the text position
// as they did.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "mardo/content.hpp"

namespace pdf_redact::glyph_cut {

using tarnwick_mardo::Operation;

// One glyph to remove: its bytes in string `element` (the TJ array index,
// 0 for the string of Tj, ' and ") and the TJ number equal to its
// displacement (NaN when none is).
struct Cut {
  std::size_t element = 0;
  std::size_t start = 0, end = 0;
  double tj = 0;
};

// The operations replacing `op`: Tj becomes TJ, ' becomes T* and TJ, "
// becomes Tw, Tc, T* and TJ. None when a cut glyph has no number (the caller
// drops the operation whole).
std::optional<std::vector<Operation>> cut_glyphs(const Operation& op, std::span<const Cut> cuts);

}  // namespace pdf_redact::glyph_cut
