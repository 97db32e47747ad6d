// Do: form XObjects and soft-mask groups run through the operator loop;
// images go to the image code.
#pragma once

#include "pdf-interpret/fwd.hpp"
#include "pdf-interpret/x_object/form.hpp"

namespace pdf_syntax {
class Resources;
class Stream;
}  // namespace pdf_syntax

namespace pdf_interpret::x_object {

// `as_isolated`: the form's group is drawn isolated whatever its /I says
// (a soft mask's group, composited over the mask's own backdrop).
void draw_form_xobject(const pdf_syntax::Resources& parent, const FormXObject& form,
                       context::Context& ctx, device::Device& device, bool as_isolated = false);

// Do: a form is drawn here, an image through the image code; other
// subtypes and unreadable streams are left out.
void draw_xobject(const pdf_syntax::Stream& stream, context::Context& ctx, device::Device& device,
                  const pdf_syntax::Resources& resources);

// Runs a soft mask's group onto `device` (see SoftMask::group_context).
void draw_soft_mask_group(const soft_mask::SoftMask& mask, device::Device& device);

}  // namespace pdf_interpret::x_object
