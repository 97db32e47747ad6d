// Readings of graphics-state values shared by the graphics-state checks.
#pragma once

#include <string>

#include "pdf-compliance/core/report.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

// The shortest decimal that reads back as `v`, without exponent: 0.5, 0, 0.998.
std::string shortest_decimal(double v);

// /TR2 holds a value other than the name Default (a reference resolved; one
// that does not resolve counts as absent).
bool tr2_forbidden(const pdf_syntax::Dict& gs);

// The halftone, transfer-function and halftone-origin tests of every graphics
// state in `resources`' /ExtGState; issues carry `location`.
void check_halftone_in_extgstate(RunContext& run, const pdf_syntax::Dict& resources,
                                 std::string_view location, Issues& issues);

}  // namespace pdf_compliance::check
