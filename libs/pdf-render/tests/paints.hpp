// Paints of the renderer's tests.
#pragma once

#include "pdf-render/internal/renderer.hpp"

namespace pdf_render::renderer::testing {

// A DeviceRGB paint.
inline Paint rgb(float r, float g, float b, float a = 1) {
  using pdf_interpret::color::Color;
  using pdf_interpret::color::ColorSpace;
  return Paint{Color{{r, g, b}, ColorSpace::device_rgb(), a}};
}

}  // namespace pdf_render::renderer::testing
