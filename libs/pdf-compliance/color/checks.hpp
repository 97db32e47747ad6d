// The colour and graphics checks the driver calls. Each appends its findings
// to the run's issue list under internal rule ids; `part` is 1 to 4.
#pragma once

#include <cstdint>

namespace pdf_compliance {

class RunContext;

namespace pdfa {
// Warnings for device colour spaces in page resources without an output intent.
void check_color_spaces(RunContext& run);
}  // namespace pdfa

namespace check {
// Some page has a transparency /Group (driver step 72 asks it for part 1).
bool has_transparency(RunContext& run);

void check_device_colorspaces(RunContext& run);
void check_device_color_vs_output_intent(RunContext& run);
void check_form_xobjects(RunContext& run, uint8_t part);
void check_icc_profile_version(RunContext& run, uint8_t part);
void check_iccbased_alternate(RunContext& run);
void check_iccbased_cmyk_not_identical_to_outputintent(RunContext& run);
void check_devicen_separation_alternate(RunContext& run);
void check_separation_consistency(RunContext& run);
void check_devicen_colorants(RunContext& run);
void check_rendering_intents(RunContext& run);
void check_image_xobjects(RunContext& run);
void check_halftone_and_transfer(RunContext& run);
void check_extgstate_restrictions(RunContext& run, uint8_t part);
void check_output_intent_profile(RunContext& run);
void check_form_xobject_geometry(RunContext& run);
void check_image_xobject_colorspaces(RunContext& run);
void check_page_group_colorspaces(RunContext& run);
void check_output_intent_consistency_pdfa(RunContext& run, uint8_t part);
void check_transparency_vs_output_intent(RunContext& run, uint8_t part);
void check_transparency_blending_vs_output_intent(RunContext& run, uint8_t part);
void check_output_intent_icc_signature(RunContext& run);
void check_transparency_deep(RunContext& run, uint8_t part);
void check_blending_modes(RunContext& run, uint8_t part);
void check_soft_mask_structure(RunContext& run);
void check_image_xobject_intent(RunContext& run);
void check_postscript_xobjects(RunContext& run, uint8_t part);
void check_output_intent_profile_class(RunContext& run);
void check_output_intent_destref(RunContext& run);
}  // namespace check

}  // namespace pdf_compliance
