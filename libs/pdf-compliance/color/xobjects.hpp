// The image tests of the XObject restrictions, for one resource dictionary.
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

}  // namespace pdf_compliance::check
