// The document checks the driver calls: file structure, streams, signatures,
// object syntax and limits, content, resources, pages, actions, annotations
// and forms, tagged structure, embedded files and optional content. Each
// appends its findings to the run's issue list under internal rule ids;
// `part` is 1 to 4, `rule` a rule id the driver chooses.
#pragma once

#include <cstdint>
#include <string_view>

#include "pdf-compliance/core/level.hpp"
#include "pdf-compliance/core/object_cache.hpp"

namespace pdf_compliance {

class RunContext;

namespace pdfa {
// File structure.
void check_file_header(RunContext& run, PdfALevel level);
void check_trailer_requirements(RunContext& run, PdfALevel level);
void check_xref_syntax_pdfa(RunContext& run, PdfALevel level);
// Streams.
void check_stream_external_refs_raw(RunContext& run);
// Object syntax.
void check_object_syntax(RunContext& run, PdfALevel level);
// Pages.
void check_page_dimensions(RunContext& run, const check::ObjectCache& cache, PdfALevel level);
void check_page_boundary_sizes(RunContext& run);
// Annotations, actions, optional content.
void check_annotation_types(RunContext& run, PdfALevel level);
void check_actions_deep(RunContext& run, PdfALevel level);
void check_optional_content(RunContext& run, PdfALevel level);
// Tagged structure.
void check_tagged_requirements(RunContext& run, PdfALevel level);
// Embedded files.
void check_no_embedded_files(RunContext& run, const check::ObjectCache& cache, PdfALevel level);
void check_embedded_files_a3(RunContext& run, const check::ObjectCache& cache);
void check_embedded_file_spec(RunContext& run, PdfALevel level);
}  // namespace pdfa

namespace check {
// File structure. is_encrypted_cached appends nothing.
bool is_encrypted_cached(RunContext& run, const ObjectCache& cache);
void check_xref_format(RunContext& run);
void check_linearization(RunContext& run);
void check_catalog_version_pdfa4(RunContext& run);
// Streams.
void check_stream_length(RunContext& run);
void check_stream_filters_cached(RunContext& run, const ObjectCache& cache, uint8_t part);
void check_stream_empty_keys_cached(RunContext& run, const ObjectCache& cache);
void check_stream_external_refs_cached(RunContext& run, const ObjectCache& cache);
// Signatures.
void check_signature_restrictions(RunContext& run);
void check_sig_byterange_coverage(RunContext& run);
void check_docmdp_signature_restriction(RunContext& run);
void check_perms_dict(RunContext& run, uint8_t part);
// Object limits.
void check_name_length_limit_cached(RunContext& run, const ObjectCache& cache);
void check_array_capacity_limit_cached(RunContext& run, const ObjectCache& cache);
void check_near_zero_reals_cached(RunContext& run, const ObjectCache& cache);
void check_integer_range_cached(RunContext& run, const ObjectCache& cache);
void check_real_value_limits_cached(RunContext& run, const ObjectCache& cache);
void check_name_utf8_cached(RunContext& run, const ObjectCache& cache);
// Content streams.
void check_page_content_streams_cached(RunContext& run, uint8_t part);
void check_hex_strings(RunContext& run, PdfALevel level);
// Resources.
void check_explicit_resources(RunContext& run);
void check_resource_names_exist(RunContext& run);
// Pages.
void check_all_page_boundaries(RunContext& run);
// Actions.
void check_forbidden_actions_rule(RunContext& run, uint8_t part, std::string_view rule);
void check_widget_no_action(RunContext& run, uint8_t part);
void check_field_aa_pdfa1(RunContext& run);
// Annotations and forms.
void check_annotation_flags(RunContext& run, uint8_t part);
void check_annotation_appearance(RunContext& run);
void check_annotation_color_arrays(RunContext& run);
void check_annotation_subtypes_deep(RunContext& run, uint8_t part);
void check_annotation_flags_deep(RunContext& run, uint8_t part);
void check_need_appearances(RunContext& run);
void check_acroform_no_xfa(RunContext& run, uint8_t part);
void check_catalog_needs_rendering(RunContext& run);
// Tagged structure.
void check_struct_elem_actualtext_pua(RunContext& run);
void check_table_structure(RunContext& run);
void check_figure_alt_text(RunContext& run);
void check_role_mapping(RunContext& run);
void check_rolemap_circular(RunContext& run);
void check_mark_info(RunContext& run);
void check_lang_values(RunContext& run, std::string_view rule);
// Embedded files.
void check_embedded_file_streams(RunContext& run, uint8_t part);
// Optional content and document structure.
void check_document_structure(RunContext& run);
}  // namespace check

}  // namespace pdf_compliance
