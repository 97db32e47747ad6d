// Font checks not built yet: each is a no-op until its own file defines it
// (then its line here goes). The clause table marks what they will report as
// not checked.
#include "pdf-compliance/font/checks.hpp"

namespace pdf_compliance {

void check::check_font_base_encoding(RunContext&) {}
void check::check_type1_charset_coverage(RunContext&) {}
void check::check_type3_charproc_resources(RunContext&) {}
void check::check_tounicode_cmap(RunContext&, uint8_t, bool) {}
void check::check_tounicode_values(RunContext&, PdfALevel) {}
void check::check_font_program_widths(RunContext&) {}
void check::check_tounicode_glyph_coverage(RunContext&, uint8_t) {}
void check::check_notdef_glyph_usage(RunContext&) {}
void check::check_tounicode_c0_forbidden(RunContext&) {}
void check::check_type0_cid_tounicode_coverage(RunContext&) {}
void check::check_notdef_glyph_reference(RunContext&) {}
void check::check_symbolic_truetype_encoding(RunContext&) {}

}  // namespace pdf_compliance
