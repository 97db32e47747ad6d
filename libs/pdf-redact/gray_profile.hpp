// The gray ICC profile a redaction box of a PDF/A file without an output
// intent is painted through.
#pragma once

#include <cstdint>
#include <span>

namespace pdf_redact::box_paint {

// A version 2.1 monochrome display profile (D50 white, gamma 2.2), which
// every PDF/A part admits. Its description and copyright are empty: it
// carries only the tags and type signatures the format requires, and no
// words a search could take for text.
std::span<const std::uint8_t> gray_profile();

}  // namespace pdf_redact::box_paint
