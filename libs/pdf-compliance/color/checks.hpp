// The colour and graphics checks the driver calls. Each appends its findings
// to the run's issue list under internal rule ids; `part` is 1 to 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf-compliance/core/report.hpp"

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

// The core's page-dimension check calls it: DeviceN spaces in the first
// `page_count` pages' own ColorSpace resources with more than `limit`
// colorants.
void check_devicen_components(RunContext& run, size_t page_count, size_t limit,
                              std::string_view rule);

// Pages the device-alternate check of Separation and DeviceN spaces examines.
inline constexpr size_t kColorSpacePageBound = 1000;
// Colorant names of one DeviceN space the colorant check reads: no PDF/A part
// allows more than 32 components, and a space with more is reported by
// check_devicen_components.
inline constexpr size_t kDeviceNNamesWalked = 4096;
}  // namespace check

}  // namespace pdf_compliance
