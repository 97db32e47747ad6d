// The JPEG 2000 data of an image without /ColorSpace: its colour
// specification boxes, channel count and bit depths, as read from the JP2
// header boxes (or the codestream's SIZ segment when there is no header).
#pragma once

#include <span>
#include <string_view>

#include "pdf-compliance/core/report.hpp"

namespace pdf_compliance::check {

// Several "colr" boxes need exactly one with APPROX 1, which is the one a
// reader uses: its METH is 1, 2 or 3, and an enumerated space is sRGB,
// greyscale or sYCC. One, three or four colour channels, all of one bit
// depth from 1 to 38.
void check_jpx_header(std::span<const uint8_t> data, std::string_view image,
                      std::string_view location, Issues& issues);

}  // namespace pdf_compliance::check
