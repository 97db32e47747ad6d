// Colour checks not built yet: each is a no-op (has_transparency answers
// false) until its own file defines it (then its line here goes). The clause
// table marks what they will report as not checked.
#include "pdf-compliance/color/checks.hpp"

namespace pdf_compliance {

void check::check_form_xobjects(RunContext&, uint8_t) {}
void check::check_devicen_separation_alternate(RunContext&) {}
void check::check_separation_consistency(RunContext&) {}
void check::check_devicen_colorants(RunContext&) {}
void check::check_rendering_intents(RunContext&) {}
void check::check_image_xobjects(RunContext&) {}
void check::check_form_xobject_geometry(RunContext&) {}
void check::check_transparency_vs_output_intent(RunContext&, uint8_t) {}
void check::check_transparency_blending_vs_output_intent(RunContext&, uint8_t) {}
void check::check_transparency_deep(RunContext&, uint8_t) {}
void check::check_blending_modes(RunContext&, uint8_t) {}
void check::check_soft_mask_structure(RunContext&) {}
void check::check_image_xobject_intent(RunContext&) {}
void check::check_postscript_xobjects(RunContext&, uint8_t) {}

}  // namespace pdf_compliance
