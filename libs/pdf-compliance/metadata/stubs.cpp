// Metadata checks not built yet: each is a no-op until its own file defines
// it (then its line here goes). The clause table marks what they will report
// as not checked.
#include "pdf-compliance/metadata/checks.hpp"

namespace pdf_compliance {

void pdfa::check_xmp_extension_schema_pdfa(RunContext&) {}
void xmp::validate_xmp(RunContext&, PdfALevel) {}
void check::check_info_xmp_consistency(RunContext&) {}
void check::check_xmp_lang_alt_properties(RunContext&) {}

}  // namespace pdf_compliance
