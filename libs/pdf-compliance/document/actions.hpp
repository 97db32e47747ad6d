// The action checks' walks, and the AcroForm field /AA walk the XMP
// validation of the metadata checks runs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf-compliance/core/level.hpp"
#include "pdf-compliance/core/report.hpp"

namespace pdf_syntax {
class Array;
class Dict;
}  // namespace pdf_syntax

namespace pdf_compliance {

class RunContext;

namespace check {

// The action types forbidden at `level` (of part `part`), in the order they
// are tested. PDF/A-4e, which exists for 3D content, allows SetOCGState and
// GoTo3DView.
std::vector<std::string_view> forbidden_action_types(uint8_t part, PdfALevel level);

// Tests one action's /S against `forbidden`; /Next is not followed.
void check_action_forbidden(const pdf_syntax::Dict& action,
                            const std::vector<std::string_view>& forbidden, std::string_view rule,
                            std::string_view location, Issues& issues);

// Whole action chains from the catalog, its /AA, the form fields, the
// outline, named JavaScript, and the pages' /AA and annotations.
void check_actions_deep(RunContext& run, uint8_t part, std::string_view rule);

// Part 1's field walk: every field dictionary with /AA, located "field {k}".
void check_field_aa_recursive(const pdf_syntax::Array& fields, Issues& issues);

}  // namespace check

namespace xmp {

// Error "6.6.2" for every field node of `fields` and its /Kids that carries
// /AA and /T or /FT (a widget kid without either is not reported). Shared
// children are walked once per path; a node on its own path is skipped.
void check_field_aa_recursive(const pdf_syntax::Array& fields, Issues& issues);

}  // namespace xmp

}  // namespace pdf_compliance
