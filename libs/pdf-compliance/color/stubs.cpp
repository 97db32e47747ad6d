// Colour checks not built yet: each is a no-op (has_transparency answers
// false) until its own file defines it (then its line here goes). The clause
// table marks what they will report as not checked.
#include "pdf-compliance/color/checks.hpp"

namespace pdf_compliance {

// The names are qualified with pdfa:: or check:: and defined from the enclosing namespace, so each
// needs a matching declaration from the header: a parameter list changed there stops the build
// here instead of quietly adding an overload. The parameters stay unnamed because the bodies read
// nothing, and no body adds to the run's issues.
void pdfa::check_color_spaces(RunContext&) {}
// The one stub with an answer: false sends a caller down its path for a document without
// transparency, whatever the pages hold.
bool check::has_transparency(RunContext&) { return false; }
void check::check_device_colorspaces(RunContext&) {}
void check::check_device_color_vs_output_intent(RunContext&) {}
void check::check_form_xobjects(RunContext&, uint8_t) {}
void check::check_icc_profile_version(RunContext&, uint8_t) {}
void check::check_iccbased_alternate(RunContext&) {}
void check::check_iccbased_cmyk_not_identical_to_outputintent(RunContext&) {}
void check::check_devicen_separation_alternate(RunContext&) {}
void check::check_separation_consistency(RunContext&) {}
void check::check_devicen_colorants(RunContext&) {}
void check::check_rendering_intents(RunContext&) {}
void check::check_image_xobjects(RunContext&) {}
void check::check_halftone_and_transfer(RunContext&) {}
void check::check_extgstate_restrictions(RunContext&, uint8_t) {}
void check::check_output_intent_profile(RunContext&) {}
void check::check_form_xobject_geometry(RunContext&) {}
void check::check_image_xobject_colorspaces(RunContext&) {}
void check::check_page_group_colorspaces(RunContext&) {}
void check::check_output_intent_consistency_pdfa(RunContext&, uint8_t) {}
// The uint8_t is the PDF/A part; it belongs to the signature the callers use, though an empty body
// does not depend on it.
void check::check_transparency_vs_output_intent(RunContext&, uint8_t) {}
void check::check_transparency_blending_vs_output_intent(RunContext&, uint8_t) {}
void check::check_output_intent_icc_signature(RunContext&) {}
void check::check_transparency_deep(RunContext&, uint8_t) {}
void check::check_blending_modes(RunContext&, uint8_t) {}
void check::check_soft_mask_structure(RunContext&) {}
void check::check_image_xobject_intent(RunContext&) {}
void check::check_postscript_xobjects(RunContext&, uint8_t) {}
void check::check_output_intent_profile_class(RunContext&) {}
void check::check_output_intent_destref(RunContext&) {}

}  // namespace pdf_compliance
