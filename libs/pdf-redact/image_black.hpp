// The samples that draw an image black, for clearing it where its data stays encoded.
#pragma once

#include <optional>

#include "mardo/document.hpp"

namespace pdf_redact::image_black {

// One 8-bit sample a component that draws black (the most ink, for subtractive and
// separation spaces) through the image's colour space and /Decode; none for a colour
// space this cannot read.
std::optional<tarnwick_mardo::Bytes> black_samples(const tarnwick_mardo::Document& doc,
                                                   const tarnwick_mardo::Dictionary& image);

}  // namespace pdf_redact::image_black
