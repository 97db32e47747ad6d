// The metadata checks the driver calls. Each appends its findings to the
// run's issue list under internal rule ids.
#pragma once

#include "pdf-compliance/core/level.hpp"

namespace pdf_compliance {

class RunContext;

namespace pdfa {
// The metadata stream and the identification it declares against `level`.
void check_xmp_metadata(RunContext& run, PdfALevel level);
// Extension schema findings, compared before and after the inner check.
void check_xmp_extension_schema_pdfa(RunContext& run);
}  // namespace pdfa

namespace xmp {
// The text-level validation of the packet and its document-level tests.
void validate_xmp(RunContext& run, PdfALevel level);
}  // namespace xmp

namespace check {
// The packet names pdfaid:part anywhere.
void check_xmp_pdfa_identification(RunContext& run);
// A plain PDF/A-4 packet carries no pdfaid:conformance.
void check_pdfa4_conformance_absent(RunContext& run);
void check_info_xmp_consistency(RunContext& run);
void check_xmp_lang_alt_properties(RunContext& run);
}  // namespace check

}  // namespace pdf_compliance
