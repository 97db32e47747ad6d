// Font checks not built yet: each is a no-op until its own file defines it
// (then its line here goes). The clause table marks what they will report as
// not checked.
#include "pdf-compliance/font/checks.hpp"

namespace pdf_compliance {

void check::for_each_font(RunContext&) {}
void check::check_cidfont_embedding(RunContext&) {}
void check::check_cidfont_w_arrays(RunContext&) {}
void check::check_cidsystem_info_consistency(RunContext&) {}
void check::check_font_base_encoding(RunContext&) {}
void check::check_type1_charset_coverage(RunContext&) {}
void check::check_cidset_content_coverage(RunContext&, uint8_t) {}
void check::check_type3_charproc_resources(RunContext&) {}
void check::check_font_type_key(RunContext&) {}
void check::check_font_embedding_deep(RunContext&, uint8_t) {}
void check::check_tounicode_cmap(RunContext&, uint8_t, bool) {}
void check::check_tounicode_values(RunContext&, PdfALevel) {}
void check::check_font_widths(RunContext&) {}
void check::check_font_program_widths(RunContext&) {}
void check::check_tounicode_glyph_coverage(RunContext&, uint8_t) {}
void check::check_notdef_glyph_usage(RunContext&) {}
void check::check_tounicode_c0_forbidden(RunContext&) {}
void check::check_type0_cid_tounicode_coverage(RunContext&) {}
void check::check_notdef_glyph_reference(RunContext&) {}
void check::check_symbolic_truetype_encoding(RunContext&) {}
void check::check_cidtogidmap_identity(RunContext&) {}
void check::check_cmap_embedding(RunContext&) {}
void check::check_cidsysteminfo_compat(RunContext&) {}
void check::check_cid_value_limit(RunContext&) {}
void check::check_font_file_subtype_cached(RunContext&, const ObjectCache&, uint8_t) {}

}  // namespace pdf_compliance
