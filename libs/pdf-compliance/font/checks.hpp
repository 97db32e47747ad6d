// The font checks the driver calls. Each appends its findings to the run's
// issue list under internal rule ids; `part` is 1 to 4.
#pragma once

#include <cstdint>

#include "pdf-compliance/core/level.hpp"
#include "pdf-compliance/core/object_cache.hpp"

namespace pdf_compliance {

class RunContext;

namespace check {
// The font walk with the embedding presence test (driver step 18). The walk
// itself, taking any per-font test, is an overload beside it.
void for_each_font(RunContext& run);

void check_cidfont_embedding(RunContext& run);
void check_cidfont_w_arrays(RunContext& run);
void check_cidsystem_info_consistency(RunContext& run);
void check_font_base_encoding(RunContext& run);
void check_type1_charset_coverage(RunContext& run);
void check_cidset_content_coverage(RunContext& run, uint8_t part);
void check_type3_charproc_resources(RunContext& run);
void check_font_type_key(RunContext& run);
void check_font_embedding_deep(RunContext& run, uint8_t part);
void check_tounicode_cmap(RunContext& run, uint8_t part, bool unicode_required);
void check_tounicode_values(RunContext& run, PdfALevel level);
void check_font_widths(RunContext& run);
void check_font_program_widths(RunContext& run);
void check_tounicode_glyph_coverage(RunContext& run, uint8_t part);
void check_notdef_glyph_usage(RunContext& run);
void check_tounicode_c0_forbidden(RunContext& run);
void check_type0_cid_tounicode_coverage(RunContext& run);
void check_notdef_glyph_reference(RunContext& run);
void check_symbolic_truetype_encoding(RunContext& run);
void check_cidtogidmap_identity(RunContext& run);
void check_cmap_embedding(RunContext& run);
void check_cidsysteminfo_compat(RunContext& run);
void check_cid_value_limit(RunContext& run);
void check_font_file_subtype_cached(RunContext& run, const ObjectCache& cache, uint8_t part);
}  // namespace check

}  // namespace pdf_compliance
