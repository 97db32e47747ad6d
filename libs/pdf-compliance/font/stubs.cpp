// Font checks not built yet: each is a no-op until its own file defines it
// (then its line here goes). The clause table marks what they will report as
// not checked.
#include "pdf-compliance/font/checks.hpp"

namespace pdf_compliance {

void check::check_notdef_glyph_usage(RunContext&) {}
void check::check_notdef_glyph_reference(RunContext&) {}

}  // namespace pdf_compliance
