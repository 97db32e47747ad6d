// The seam between the operator loop and the image and soft-mask code, which
// define these functions. Until they land, xobject_stub.cpp defines them so
// that images draw nothing and soft-mask dictionaries make no mask.
#pragma once

#include "pdf-interpret/types.hpp"

namespace pdf_syntax {
class Dict;
class Resources;
class Stream;
}  // namespace pdf_syntax
namespace pdf_interpret::context {
class Context;
}
namespace pdf_interpret::device {
class Device;
}

namespace pdf_interpret::x_object {

// Do with an image XObject stream (Subtype Image).
void draw_image_stream(const pdf_syntax::Stream& stream, context::Context& ctx,
                       device::Device& device, const pdf_syntax::Resources& resources);
// An inline image (BI ... ID ... EI).
void draw_inline_image(const pdf_syntax::Stream& image, context::Context& ctx,
                       device::Device& device, const pdf_syntax::Resources& resources);

}  // namespace pdf_interpret::x_object

namespace pdf_interpret::soft_mask {

// The soft mask of an SMask dictionary; empty when it makes none.
types::SoftMaskRef create_soft_mask(const pdf_syntax::Dict& dict, context::Context& ctx,
                                    const pdf_syntax::Resources& resources);

}  // namespace pdf_interpret::soft_mask
