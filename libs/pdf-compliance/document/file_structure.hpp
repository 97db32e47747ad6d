// The part-level forms of the file-structure checks, which the level entry
// points of document/checks.hpp run.
#pragma once

#include <cstdint>

namespace pdf_compliance {

class RunContext;

namespace check {
// Header line, version and binary comment (rule "6.1.2").
void check_file_header(RunContext& run, uint8_t part);
// File identifiers, linearized identifiers and, for part 4, the Info entry
// (rule "6.1.3").
void check_trailer_requirements(RunContext& run, uint8_t part);
// Cross-reference streams at part 1 and the "xref" keyword's line (rule "6.1.4").
void check_xref_syntax(RunContext& run, uint8_t part);
}  // namespace check

}  // namespace pdf_compliance
