// The image tests of the XObject restrictions, for one resource dictionary
// and for the raw data of a JPEG 2000 image.
#pragma once

#include <span>
#include <string_view>

#include "pdf-compliance/core/report.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

void check_image_restrictions_in_res(RunContext& run, const pdf_syntax::Dict& resources,
                                     std::string_view location, Issues& issues);

// The first "colr" box found by a byte search in `data`: METH and, for METH
// 1, the enumerated colour space.
void check_jpx_colr(std::span<const uint8_t> data, std::string_view image,
                    std::string_view location, Issues& issues);

}  // namespace pdf_compliance::check
