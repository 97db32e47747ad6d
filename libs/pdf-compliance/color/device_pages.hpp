// The two resource scans of the page device-colour check: shadings by their
// /ColorSpace, patterns by their shading's /ColorSpace and their cell content.
#pragma once

#include <string_view>

#include "pdf-compliance/color/device_color.hpp"

namespace pdf_compliance {

class RunContext;

namespace check {

void scan_shading_dict_device_colors(const pdf_syntax::Dict& shadings, Allowances a,
                                     std::string_view location, Issues& issues);
// Tiling cells are decoded through the run's cache; issues go to the run's list.
void scan_pattern_dict_device_colors(RunContext& run, const pdf_syntax::Dict& patterns,
                                     Allowances a, std::string_view location);

}  // namespace check
}  // namespace pdf_compliance
