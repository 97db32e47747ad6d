// The values that cross the device interface besides geometry: paints and
// images.
#pragma once

#include <memory>
#include <variant>

#include "pdf-interpret/color/color_space.hpp"
#include "pdf-interpret/pattern.hpp"

namespace pdf_interpret::x_object {
struct ImageXObject;  // an image XObject, not decoded (image code)
}
namespace pdf_interpret::soft_mask {
class SoftMask;  // a soft mask set by an extended graphics state (soft-mask code)
}

namespace pdf_interpret::types {

using color::Color;
using pattern::Pattern;

// What fills or strokes. A pattern's matrix already maps pattern space to
// device space. Built fresh for each drawing call; devices clone what they keep.
struct Paint {
  std::variant<Color, Pattern> v;

  const Color* as_color() const { return std::get_if<Color>(&v); }
  const Pattern* as_pattern() const { return std::get_if<Pattern>(&v); }
};

// An image mask and the paint of its painted samples.
struct StencilImage {
  std::shared_ptr<const x_object::ImageXObject> image;
  Paint paint;
};

// What draw_image receives: a stencil mask or a raster image, undecoded.
struct Image {
  struct Raster {
    std::shared_ptr<const x_object::ImageXObject> image;
  };
  std::variant<StencilImage, Raster> v;
};

// Soft masks are shared by reference count; an empty handle is "no mask".
using SoftMaskRef = std::shared_ptr<const soft_mask::SoftMask>;

}  // namespace pdf_interpret::types
