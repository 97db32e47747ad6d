// Stand-ins until the image and soft-mask code land: images draw nothing and
// soft-mask dictionaries make no mask. Delete this file when defining them.
#include "pdf-interpret/interpret/xobject_hooks.hpp"

namespace pdf_interpret::x_object {

void draw_image_stream(const pdf_syntax::Stream&, context::Context&, device::Device&,
                       const pdf_syntax::Resources&) {}
void draw_inline_image(const pdf_syntax::Stream&, context::Context&, device::Device&,
                       const pdf_syntax::Resources&) {}

}  // namespace pdf_interpret::x_object

namespace pdf_interpret::soft_mask {

types::SoftMaskRef create_soft_mask(const pdf_syntax::Dict&, context::Context&,
                                    const pdf_syntax::Resources&) {
  return {};
}

}  // namespace pdf_interpret::soft_mask
