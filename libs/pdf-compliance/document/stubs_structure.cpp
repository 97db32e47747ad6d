// File-structure, stream, signature and object checks being built.
#include "pdf-compliance/document/checks.hpp"

namespace pdf_compliance {

// Any caller still needs one body to link against. Dropping a line before its replacement is built
// leaves an unresolved symbol, and keeping both gives a duplicate one, so the two changes belong
// together.
void pdfa::check_file_header(RunContext&, PdfALevel) {}
void pdfa::check_trailer_requirements(RunContext&, PdfALevel) {}
void pdfa::check_xref_syntax_pdfa(RunContext&, PdfALevel) {}
void pdfa::check_stream_external_refs_raw(RunContext&) {}
void pdfa::check_object_syntax(RunContext&, PdfALevel) {}
void check::check_xref_format(RunContext&) {}
void check::check_linearization(RunContext&) {}
void check::check_catalog_version_pdfa4(RunContext&) {}
void check::check_stream_length(RunContext&) {}
// ObjectCache needs no qualifier here: once the function name is qualified with check::, the names
// in its parameter list are looked up in that namespace too. Moving such a line to a pdfa function
// means writing check::ObjectCache.
void check::check_stream_filters_cached(RunContext&, const ObjectCache&, uint8_t) {}
void check::check_stream_empty_keys_cached(RunContext&, const ObjectCache&) {}
void check::check_stream_external_refs_cached(RunContext&, const ObjectCache&) {}
void check::check_signature_restrictions(RunContext&) {}
void check::check_sig_byterange_coverage(RunContext&) {}
void check::check_docmdp_signature_restriction(RunContext&) {}
void check::check_perms_dict(RunContext&, uint8_t) {}
void check::check_name_length_limit_cached(RunContext&, const ObjectCache&) {}
void check::check_array_capacity_limit_cached(RunContext&, const ObjectCache&) {}
void check::check_near_zero_reals_cached(RunContext&, const ObjectCache&) {}
void check::check_integer_range_cached(RunContext&, const ObjectCache&) {}
void check::check_real_value_limits_cached(RunContext&, const ObjectCache&) {}
void check::check_name_utf8_cached(RunContext&, const ObjectCache&) {}

}  // namespace pdf_compliance
