// Document checks not built yet: each is a no-op until its own file defines it
// (then its line here goes). The clause table marks what they will report as
// not checked.
#include "pdf-compliance/document/checks.hpp"

namespace pdf_compliance {

// A qualified definition like this must match a declaration already seen in checks.hpp, so a
// parameter list changed there stops compiling here until this line follows. The parameters are
// unnamed because an empty body reads none of them, which also avoids unused-parameter warnings.
void pdfa::check_page_dimensions(RunContext&, const check::ObjectCache&, PdfALevel) {}
void pdfa::check_page_boundary_sizes(RunContext&) {}
void pdfa::check_annotation_types(RunContext&, PdfALevel) {}
void pdfa::check_actions_deep(RunContext&, PdfALevel) {}
void pdfa::check_optional_content(RunContext&, PdfALevel) {}
void pdfa::check_tagged_requirements(RunContext&, PdfALevel) {}
// The cache type is spelled check::ObjectCache in the pdfa functions because name lookup after
// pdfa:: does not search check.
void pdfa::check_no_embedded_files(RunContext&, const check::ObjectCache&, PdfALevel) {}
void pdfa::check_embedded_files_a3(RunContext&, const check::ObjectCache&) {}
void pdfa::check_embedded_file_spec(RunContext&, PdfALevel) {}
// A second definition with this signature elsewhere in the build would clash at link time, so a
// real body and this line cannot coexist.
void check::check_page_content_streams_cached(RunContext&, uint8_t) {}
void check::check_hex_strings(RunContext&, PdfALevel) {}
void check::check_explicit_resources(RunContext&) {}
void check::check_resource_names_exist(RunContext&) {}
void check::check_all_page_boundaries(RunContext&) {}
void check::check_forbidden_actions_rule(RunContext&, uint8_t, std::string_view) {}
void check::check_widget_no_action(RunContext&, uint8_t) {}
void check::check_field_aa_pdfa1(RunContext&) {}
void check::check_annotation_flags(RunContext&, uint8_t) {}
void check::check_annotation_appearance(RunContext&) {}
void check::check_annotation_color_arrays(RunContext&) {}
void check::check_annotation_subtypes_deep(RunContext&, uint8_t) {}
void check::check_annotation_flags_deep(RunContext&, uint8_t) {}
void check::check_need_appearances(RunContext&) {}
void check::check_acroform_no_xfa(RunContext&, uint8_t) {}
void check::check_catalog_needs_rendering(RunContext&) {}
void check::check_struct_elem_actualtext_pua(RunContext&) {}
void check::check_table_structure(RunContext&) {}
void check::check_figure_alt_text(RunContext&) {}
void check::check_role_mapping(RunContext&) {}
void check::check_rolemap_circular(RunContext&) {}
void check::check_mark_info(RunContext&) {}
// The run is passed by non-const reference so that a check can add to it; an empty body leaves it
// as it was.
void check::check_lang_values(RunContext&, std::string_view) {}
void check::check_embedded_file_streams(RunContext&, uint8_t) {}
void check::check_document_structure(RunContext&) {}

}  // namespace pdf_compliance
