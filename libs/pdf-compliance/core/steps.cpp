// The 108 steps of a validation run. Each row names one call; a step of
// several calls has several rows, and a step taken only at some levels lists
// them. Check families plug in by defining the functions called here.
#include "pdf-compliance/core/steps.hpp"

#include <fmt/format.h>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/metadata/checks.hpp"

namespace pdf_compliance {

namespace {

using A = StepArgs;
using R = RunContext;
// Short local name for the mask of rows that run whatever the level. A row's mask is the only
// place its level condition is stated: the lambdas below call their check without testing the
// level again, so widening a mask is enough to make a check run at more levels.
constexpr LevelMask kAll = kAllLevels;
// A mask holding the single level A4, narrower than the kPart4 used by the rows of step 64. It
// serves the last row of step 84, which must not run at 4f and 4e, so the two masks are not
// interchangeable.
constexpr LevelMask kLevel4Only = mask_of(PdfALevel::A4);

// Each row carries the call twice: as text in the name and the StepArgs value, and as code in the
// lambda. Nothing ties the two together, so a change to what a lambda calls or passes has to be
// repeated by hand in the name and the args, or the recorded run will describe a call that was not
// made. The lambdas capture nothing, which is what lets them convert to the plain function pointer
// in StepCall; whatever a check needs must come from the RunContext it is given. Step 7 leaves a
// gap at levels outside its mask.
constexpr StepCall kPhaseOne[] = {
    {1, kAll, "pdfa::check_xmp_metadata", A::Level,
     [](R& r) { pdfa::check_xmp_metadata(r, r.level()); }},
    {2, kAll, "xmp::validate_xmp", A::Level, [](R& r) { xmp::validate_xmp(r, r.level()); }},
    {3, kAll, "rule: identification", A::None, [](R& r) { pdfa::identification_rule(r); }},
    {4, kAll, "rule: encryption", A::Cache, [](R& r) { pdfa::encryption_rule(r); }},
    {5, kAll, "pdfa::check_file_header", A::Level,
     [](R& r) { pdfa::check_file_header(r, r.level()); }},
    {6, kAll, "check::check_xref_format", A::None, [](R& r) { check::check_xref_format(r); }},
    {7, kPart1 | kParts2And3, "rule: output intents", A::None,
     [](R& r) { pdfa::output_intent_rule(r); }},
    {8, kAll, "check::check_forbidden_actions_rule", A::PartRule,
     [](R& r) {
       // Part and rule id both come from the run's level, so they cannot disagree: a part 2 run
       // passes 2 and "6.5.1", a part 1 run passes 1 and "6.6.1". The PartRule case of
       // describe_args() asks the same function for the rule, which keeps the recorded text equal
       // to what is passed here.
       check::check_forbidden_actions_rule(r, r.part(), forbidden_actions_rule(r.level()));
     }},
    {9, kAll, "check::check_annotation_flags", A::Part,
     [](R& r) { check::check_annotation_flags(r, r.part()); }},
    {10, kAll, "pdfa::check_annotation_types", A::Level,
     [](R& r) { pdfa::check_annotation_types(r, r.level()); }},
    {11, kAll, "check::check_annotation_appearance", A::None,
     [](R& r) { check::check_annotation_appearance(r); }},
    {12, kAll, "pdfa::check_trailer_requirements", A::Level,
     [](R& r) { pdfa::check_trailer_requirements(r, r.level()); }},
    {13, kAll, "check::check_xmp_pdfa_identification", A::None,
     [](R& r) { check::check_xmp_pdfa_identification(r); }},
    {14, kAll, "rule: end of file", A::None, [](R& r) { pdfa::end_of_file_rule(r); }},
    {15, kAll, "check::check_stream_length", A::None, [](R& r) { check::check_stream_length(r); }},
    {16, kAll, "pdfa::check_xref_syntax_pdfa", A::Level,
     [](R& r) { pdfa::check_xref_syntax_pdfa(r, r.level()); }},
};

// Both rows are step 17, and both calls come back in kPhaseTwo as steps 20 and 21. The tables are
// therefore alternatives after phase one: running this one and then kPhaseTwo would make the same
// two calls twice in one run. It also means that a call name alone does not identify a row; the
// step number is needed with it.
constexpr StepCall kShortRoad[] = {
    {17, kAll, "check::check_device_colorspaces", A::None,
     [](R& r) { check::check_device_colorspaces(r); }},
    {17, kAll, "check::check_device_color_vs_output_intent", A::None,
     [](R& r) { check::check_device_color_vs_output_intent(r); }},
};

// Rows stand in rising step order, and rows sharing a number are separate calls of one step, each
// with its own mask. Step 84 has nine rows, some for the A levels, others for one part or one
// level; step 105 has one row for parts 2 to 4 and another for part 1. A level can thus skip
// numbers altogether, as step 72 is for part 1 only. All rows receive the same RunContext, so
// streams decoded and kept for an early row are reused by later ones. The xref syntax check of
// step 16 appears again as step 99.
constexpr StepCall kPhaseTwo[] = {
    {18, kAll, "check::for_each_font", A::None, [](R& r) { check::for_each_font(r); }},
    {19, kAll, "pdfa::check_color_spaces", A::None, [](R& r) { pdfa::check_color_spaces(r); }},
    {20, kAll, "check::check_device_colorspaces", A::None,
     [](R& r) { check::check_device_colorspaces(r); }},
    {21, kAll, "check::check_device_color_vs_output_intent", A::None,
     [](R& r) { check::check_device_color_vs_output_intent(r); }},
    {22, kAll, "pdfa::check_page_dimensions", A::CacheLevel,
     [](R& r) { pdfa::check_page_dimensions(r, r.objects(), r.level()); }},
    {23, kAll, "check::check_annotation_color_arrays", A::None,
     [](R& r) { check::check_annotation_color_arrays(r); }},
    {24, kAll, "check::check_form_xobjects", A::Part,
     [](R& r) { check::check_form_xobjects(r, r.part()); }},
    {25, kAll, "pdfa::check_page_boundary_sizes", A::None,
     [](R& r) { pdfa::check_page_boundary_sizes(r); }},
    {26, kAll, "check::check_icc_profile_version", A::Part,
     [](R& r) { check::check_icc_profile_version(r, r.part()); }},
    {27, kAll, "check::check_iccbased_alternate", A::None,
     [](R& r) { check::check_iccbased_alternate(r); }},
    {28, kAll, "check::check_iccbased_cmyk_not_identical_to_outputintent", A::None,
     [](R& r) { check::check_iccbased_cmyk_not_identical_to_outputintent(r); }},
    {29, kAll, "check::check_devicen_separation_alternate", A::None,
     [](R& r) { check::check_devicen_separation_alternate(r); }},
    {30, kAll, "check::check_separation_consistency", A::None,
     [](R& r) { check::check_separation_consistency(r); }},
    {31, kAll, "check::check_devicen_colorants", A::None,
     [](R& r) { check::check_devicen_colorants(r); }},
    {32, kAll, "check::check_rendering_intents", A::None,
     [](R& r) { check::check_rendering_intents(r); }},
    {33, kAll, "check::check_image_xobjects", A::None,
     [](R& r) { check::check_image_xobjects(r); }},
    {34, kAll, "check::check_halftone_and_transfer", A::None,
     [](R& r) { check::check_halftone_and_transfer(r); }},
    {35, kAll, "check::check_extgstate_restrictions", A::Part,
     [](R& r) { check::check_extgstate_restrictions(r, r.part()); }},
    {36, kAll, "check::check_cidfont_embedding", A::None,
     [](R& r) { check::check_cidfont_embedding(r); }},
    {37, kAll, "check::check_cidfont_w_arrays", A::None,
     [](R& r) { check::check_cidfont_w_arrays(r); }},
    {38, kAll, "check::check_cidsystem_info_consistency", A::None,
     [](R& r) { check::check_cidsystem_info_consistency(r); }},
    {39, kAll, "check::check_font_base_encoding", A::None,
     [](R& r) { check::check_font_base_encoding(r); }},
    {40, kAll, "check::check_output_intent_profile", A::None,
     [](R& r) { check::check_output_intent_profile(r); }},
    {41, kAll, "check::check_type1_charset_coverage", A::None,
     [](R& r) { check::check_type1_charset_coverage(r); }},
    {42, kAll, "check::check_cidset_content_coverage", A::Part,
     [](R& r) { check::check_cidset_content_coverage(r, r.part()); }},
    {43, kAll, "check::check_all_page_boundaries", A::None,
     [](R& r) { check::check_all_page_boundaries(r); }},
    {44, kAll, "check::check_stream_filters_cached", A::CachePart,
     [](R& r) { check::check_stream_filters_cached(r, r.objects(), r.part()); }},
    {45, kAll, "check::check_embedded_file_streams", A::Part,
     [](R& r) { check::check_embedded_file_streams(r, r.part()); }},
    {46, kAll, "pdfa::check_actions_deep", A::Level,
     [](R& r) { pdfa::check_actions_deep(r, r.level()); }},
    {47, kAll, "check::check_form_xobject_geometry", A::None,
     [](R& r) { check::check_form_xobject_geometry(r); }},
    {48, kAll, "pdfa::check_optional_content", A::Level,
     [](R& r) { pdfa::check_optional_content(r, r.level()); }},
    {49, kAll, "check::check_linearization", A::None, [](R& r) { check::check_linearization(r); }},
    {50, kAll, "check::check_image_xobject_colorspaces", A::None,
     [](R& r) { check::check_image_xobject_colorspaces(r); }},
    {51, kAll, "check::check_page_group_colorspaces", A::None,
     [](R& r) { check::check_page_group_colorspaces(r); }},
    {52, kAll, "check::check_output_intent_consistency_pdfa", A::Part,
     [](R& r) { check::check_output_intent_consistency_pdfa(r, r.part()); }},
    {53, kAll, "check::check_transparency_vs_output_intent", A::Part,
     [](R& r) { check::check_transparency_vs_output_intent(r, r.part()); }},
    {54, kAll, "check::check_transparency_blending_vs_output_intent", A::Part,
     [](R& r) { check::check_transparency_blending_vs_output_intent(r, r.part()); }},
    {55, kAll, "check::check_output_intent_icc_signature", A::None,
     [](R& r) { check::check_output_intent_icc_signature(r); }},
    {56, kParts2To4, "check::check_type3_charproc_resources", A::None,
     [](R& r) { check::check_type3_charproc_resources(r); }},
    {57, kAll, "check::check_page_content_streams_cached", A::Part,
     [](R& r) { check::check_page_content_streams_cached(r, r.part()); }},
    {58, kAll, "check::check_font_type_key", A::None, [](R& r) { check::check_font_type_key(r); }},
    {59, kAll, "check::check_font_embedding_deep", A::Part,
     [](R& r) { check::check_font_embedding_deep(r, r.part()); }},
    {60, kAll, "check::check_tounicode_cmap", A::PartFlag,
     [](R& r) { check::check_tounicode_cmap(r, r.part(), in(kUnicodeLevels, r.level())); }},
    {61, kAll, "check::check_tounicode_values", A::Level,
     [](R& r) { check::check_tounicode_values(r, r.level()); }},
    {62, kAll, "check::check_font_widths", A::None, [](R& r) { check::check_font_widths(r); }},
    {63, kAll, "check::check_font_program_widths", A::None,
     [](R& r) { check::check_font_program_widths(r); }},
    {64, kPart4, "check::check_tounicode_glyph_coverage", A::Four,
     [](R& r) { check::check_tounicode_glyph_coverage(r, 4); }},
    {64, kPart4, "check::check_notdef_glyph_usage", A::None,
     [](R& r) { check::check_notdef_glyph_usage(r); }},
    {64, kPart4, "check::check_tounicode_c0_forbidden", A::None,
     [](R& r) { check::check_tounicode_c0_forbidden(r); }},
    {64, kPart4, "check::check_type0_cid_tounicode_coverage", A::None,
     [](R& r) { check::check_type0_cid_tounicode_coverage(r); }},
    {64, kPart4, "check::check_struct_elem_actualtext_pua", A::None,
     [](R& r) { check::check_struct_elem_actualtext_pua(r); }},
    {65, kParts2And3, "check::check_notdef_glyph_reference", A::None,
     [](R& r) { check::check_notdef_glyph_reference(r); }},
    {66, kAll, "check::check_symbolic_truetype_encoding", A::None,
     [](R& r) { check::check_symbolic_truetype_encoding(r); }},
    {67, kAll, "check::check_cidtogidmap_identity", A::None,
     [](R& r) { check::check_cidtogidmap_identity(r); }},
    {68, kAll, "check::check_cmap_embedding", A::None,
     [](R& r) { check::check_cmap_embedding(r); }},
    {69, kAll, "check::check_cidsysteminfo_compat", A::None,
     [](R& r) { check::check_cidsysteminfo_compat(r); }},
    {70, kAll, "check::check_annotation_subtypes_deep", A::Part,
     [](R& r) { check::check_annotation_subtypes_deep(r, r.part()); }},
    {71, kAll, "check::check_annotation_flags_deep", A::Part,
     [](R& r) { check::check_annotation_flags_deep(r, r.part()); }},
    {72, kPart1, "rule: transparency", A::None, [](R& r) { pdfa::transparency_rule(r); }},
    {73, kAll, "check::check_transparency_deep", A::Part,
     [](R& r) { check::check_transparency_deep(r, r.part()); }},
    {74, kAll, "check::check_blending_modes", A::Part,
     [](R& r) { check::check_blending_modes(r, r.part()); }},
    {75, kAll, "check::check_soft_mask_structure", A::None,
     [](R& r) { check::check_soft_mask_structure(r); }},
    {76, kAll, "check::check_need_appearances", A::None,
     [](R& r) { check::check_need_appearances(r); }},
    {77, kAll, "check::check_acroform_no_xfa", A::Part,
     [](R& r) { check::check_acroform_no_xfa(r, r.part()); }},
    {78, kAll, "check::check_signature_restrictions", A::None,
     [](R& r) { check::check_signature_restrictions(r); }},
    {79, kAll, "check::check_sig_byterange_coverage", A::None,
     [](R& r) { check::check_sig_byterange_coverage(r); }},
    {80, kParts2To4, "check::check_docmdp_signature_restriction", A::None,
     [](R& r) { check::check_docmdp_signature_restriction(r); }},
    {80, kParts2To4, "check::check_perms_dict", A::Part,
     [](R& r) { check::check_perms_dict(r, r.part()); }},
    {81, kAll, "check::check_document_structure", A::None,
     [](R& r) { check::check_document_structure(r); }},
    {82, kAll, "check::check_stream_empty_keys_cached", A::Cache,
     [](R& r) { check::check_stream_empty_keys_cached(r, r.objects()); }},
    {83, kAll, "check::check_lang_values", A::Rule,
     [](R& r) { check::check_lang_values(r, lang_values_rule(r.level())); }},
    {84, kALevels, "pdfa::check_tagged_requirements", A::Level,
     [](R& r) { pdfa::check_tagged_requirements(r, r.level()); }},
    {84, kALevels, "check::check_table_structure", A::None,
     [](R& r) { check::check_table_structure(r); }},
    {84, kALevels, "check::check_figure_alt_text", A::None,
     [](R& r) { check::check_figure_alt_text(r); }},
    {84, kALevels, "check::check_role_mapping", A::None,
     [](R& r) { check::check_role_mapping(r); }},
    {84, kALevels, "check::check_rolemap_circular", A::None,
     [](R& r) { check::check_rolemap_circular(r); }},
    {84, kALevels, "check::check_mark_info", A::None, [](R& r) { check::check_mark_info(r); }},
    {84, kPart1, "pdfa::check_no_embedded_files", A::CacheLevel,
     [](R& r) { pdfa::check_no_embedded_files(r, r.objects(), r.level()); }},
    {84, kPart3, "pdfa::check_embedded_files_a3", A::Cache,
     [](R& r) { pdfa::check_embedded_files_a3(r, r.objects()); }},
    // Plain PDF/A-4 only: at 4f and 4e a declared conformance is valid.
    {84, kLevel4Only, "check::check_pdfa4_conformance_absent", A::None,
     [](R& r) { check::check_pdfa4_conformance_absent(r); }},
    {85, kAll, "check::check_name_length_limit_cached", A::Cache,
     [](R& r) { check::check_name_length_limit_cached(r, r.objects()); }},
    {86, kAll, "check::check_array_capacity_limit_cached", A::Cache,
     [](R& r) { check::check_array_capacity_limit_cached(r, r.objects()); }},
    {87, kAll, "check::check_cid_value_limit", A::None,
     [](R& r) { check::check_cid_value_limit(r); }},
    {88, kAll, "check::check_near_zero_reals_cached", A::Cache,
     [](R& r) { check::check_near_zero_reals_cached(r, r.objects()); }},
    {89, kAll, "check::check_integer_range_cached", A::Cache,
     [](R& r) { check::check_integer_range_cached(r, r.objects()); }},
    {90, kAll, "check::check_real_value_limits_cached", A::Cache,
     [](R& r) { check::check_real_value_limits_cached(r, r.objects()); }},
    {91, kAll, "check::check_font_file_subtype_cached", A::CachePart,
     [](R& r) { check::check_font_file_subtype_cached(r, r.objects(), r.part()); }},
    {92, kParts2To4, "check::check_explicit_resources", A::None,
     [](R& r) { check::check_explicit_resources(r); }},
    {92, kParts2To4, "check::check_resource_names_exist", A::None,
     [](R& r) { check::check_resource_names_exist(r); }},
    {93, kAll, "check::check_name_utf8_cached", A::Cache,
     [](R& r) { check::check_name_utf8_cached(r, r.objects()); }},
    {94, kAll, "check::check_info_xmp_consistency", A::None,
     [](R& r) { check::check_info_xmp_consistency(r); }},
    {95, kAll, "check::check_xmp_lang_alt_properties", A::None,
     [](R& r) { check::check_xmp_lang_alt_properties(r); }},
    {96, kAll, "pdfa::check_object_syntax", A::Level,
     [](R& r) { pdfa::check_object_syntax(r, r.level()); }},
    {97, kAll, "pdfa::check_xmp_extension_schema_pdfa", A::None,
     [](R& r) { pdfa::check_xmp_extension_schema_pdfa(r); }},
    {98, kAll, "check::check_image_xobject_intent", A::None,
     [](R& r) { check::check_image_xobject_intent(r); }},
    {99, kAll, "pdfa::check_xref_syntax_pdfa", A::Level,
     [](R& r) { pdfa::check_xref_syntax_pdfa(r, r.level()); }},
    {100, kAll, "pdfa::check_embedded_file_spec", A::Level,
     [](R& r) { pdfa::check_embedded_file_spec(r, r.level()); }},
    {101, kAll, "check::check_postscript_xobjects", A::Part,
     [](R& r) { check::check_postscript_xobjects(r, r.part()); }},
    {102, kAll, "check::check_stream_external_refs_cached", A::Cache,
     [](R& r) { check::check_stream_external_refs_cached(r, r.objects()); }},
    {103, kAll, "pdfa::check_stream_external_refs_raw", A::None,
     [](R& r) { pdfa::check_stream_external_refs_raw(r); }},
    {104, kAll, "check::check_widget_no_action", A::Part,
     [](R& r) { check::check_widget_no_action(r, r.part()); }},
    {105, kParts2To4, "check::check_catalog_needs_rendering", A::None,
     [](R& r) { check::check_catalog_needs_rendering(r); }},
    {105, kPart1, "check::check_field_aa_pdfa1", A::None,
     [](R& r) { check::check_field_aa_pdfa1(r); }},
    {106, kAll, "check::check_output_intent_profile_class", A::None,
     [](R& r) { check::check_output_intent_profile_class(r); }},
    {107, kAll, "check::check_hex_strings", A::Level,
     [](R& r) { check::check_hex_strings(r, r.level()); }},
    {108, kAll, "check::check_output_intent_destref", A::None,
     [](R& r) { check::check_output_intent_destref(r); }},
};

}  // namespace

// The span takes its length from the array, so a row added to the table needs no count changed
// elsewhere. The array has static storage, so the view stays valid for the whole program. Rows are
// returned unfiltered: the caller has to test each row's levels against the run's level before
// calling run.
std::span<const StepCall> phase_one() { return kPhaseOne; }
// Returned as a table like the phases, so that the same loop can walk it, although both of its
// rows hold for all levels.
std::span<const StepCall> short_road() { return kShortRoad; }
// Unfiltered as well, and here it matters most: running every row regardless of its mask would,
// for example, apply both the part 1 row and the parts 2 to 4 row of step 105 to one document.
std::span<const StepCall> phase_two() { return kPhaseTwo; }

// The result views a string literal, so it may be stored or passed on without copying and outlives
// the run. Step 8 and describe_args() both call this, which makes it the one place to change the
// id.
std::string_view forbidden_actions_rule(PdfALevel level) {
  // Only the part number counts, so levels of the same part that differ in their conformance
  // letter get the same id.
  uint8_t p = part_of(level);
  // The comparisons bind tighter than the conditional, so this reads as (part is 2 or 3) ? first :
  // second. Part 3 gives "6.5.1"; parts 1 and 4 both give "6.6.1". The second id is also the
  // fallback, so a part number added later would get it without any warning.
  return p == 2 || p == 3 ? "6.5.1" : "6.6.1";
}

// Same split by part as forbidden_actions_rule(), with the ids for step 83. The two functions are
// kept separate because the ids are unrelated strings; a change to the grouping of parts in one
// does not carry over to the other.
std::string_view lang_values_rule(PdfALevel level) {
  uint8_t p = part_of(level);
  // Part 2 gives "6.7.4", while part 1 and part 4 give "6.8.4". As above, the second value catches
  // every part that is not named.
  return p == 2 || p == 3 ? "6.7.4" : "6.8.4";
}

// Produces text only; the checks get their real arguments from the lambdas. The text is true only
// if `level` is the level of the run being recorded and the row's StepArgs value matches what its
// lambda passes.
std::string describe_args(StepArgs args, PdfALevel level) {
  // The same number RunContext::part() gives for this level, held as a plain unsigned so that it
  // is written in decimal, as in "part=2". It is worked out before the switch because several
  // cases share it.
  const unsigned part = part_of(level);
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when StepArgs gains a value.
  switch (args) {
    case StepArgs::None:
      // An empty text means that the check receives the run and nothing else.
      return "";
    case StepArgs::Level:
      return fmt::format("level={}", level_name(level));
    case StepArgs::Part:
      return fmt::format("part={}", part);
    case StepArgs::Cache:
      // Stands for the object cache from RunContext::objects(). Only the fact that it is passed is
      // recorded, not its contents, so the text is the same for every document.
      return "cache";
    case StepArgs::CachePart:
      return fmt::format("cache, part={}", part);
    case StepArgs::CacheLevel:
      return fmt::format("cache, level={}", level_name(level));
    case StepArgs::PartRule:
      // For a part 4 level this gives "part=4, rule=6.6.1", in the order in which step 8 passes
      // the two values.
      return fmt::format("part={}, rule={}", part, forbidden_actions_rule(level));
    case StepArgs::Rule:
      return fmt::format("rule={}", lang_values_rule(level));
    case StepArgs::PartFlag:
      // Repeats the membership test in the lambda of step 60, so the recorded flag is the one the
      // check was given. The two expressions are separate copies: choosing another mask in one
      // requires the same change in the other.
      return fmt::format("part={}, unicode={}", part, in(kUnicodeLevels, level));
    case StepArgs::Four:
      // The first row of step 64 passes the literal 4 rather than the run's part, so the text is
      // fixed too and carries no "part=" label.
      return "4";
  }
  // Not reached for the enumerators, since each case returns. An enum with a fixed underlying type
  // can still hold other values, and without this line such a value would run off the end of a
  // function that must return a string, which is undefined behaviour.
  return "";
}

}  // namespace pdf_compliance
