// Device colour spaces of image XObjects reached through forms, and the
// walk's bound.
#pragma once

#include <cstddef>
#include <string_view>

#include "pdf-compliance/color/device_color.hpp"

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

// Forms are entered while the depth is below this.
inline constexpr unsigned kImageWalkDepth = 2;
// XObject entries one run of the image check visits at most: forms that list
// each other make the depth-bounded walk grow as the square of their number.
inline constexpr size_t kImageWalkVisits = 1'000'000;
// Pages the image check examines.
inline constexpr size_t kImageWalkPages = 1000;

// Reports the images of `x_objects` and of the forms placed there (to the
// depth bound); every entry visited takes one from `visits_left`, and the
// walk stops when none is left.
void check_image_cs_in_xobjects(RunContext& run, const pdf_syntax::Dict& x_objects, Allowances a,
                                std::string_view location, Issues& issues, unsigned depth,
                                size_t& visits_left);

}  // namespace pdf_compliance::check
