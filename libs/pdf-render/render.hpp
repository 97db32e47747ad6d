// Renders one page of a read-only document into a pixmap.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "pdf-interpret/settings.hpp"
#include "pdf-render/raster/pixmap.hpp"
#include "pdf-render/raster/render_context.hpp"

namespace pdf_syntax {
class Page;
}

namespace pdf_render {

class DocumentRenderData;

struct RasterSettings {
  std::optional<std::uint16_t> width;
  std::optional<std::uint16_t> height;
  float x_scale = 1.0f;  // device pixels per point
  float y_scale = 1.0f;
  std::array<float, 4> background{1, 1, 1, 1};  // straight RGBA, 0..1
  // What the page's document keeps across renders (absent, or another
  // document's: the render keeps its own).
  std::shared_ptr<DocumentRenderData> document;
};

// A canvas side for `points` at `scale`: the 32-bit product rounded half away
// from zero, 0 for a negative or undefined result, at most 65535.
std::uint32_t canvas_side(float points, float scale);

// The page at x_scale × y_scale pixels a point, into a canvas of the page's
// scaled size or the given one (which crops or pads at the right and bottom,
// never stretches), 1 to 65535 pixels a side. Never fails.
raster::Pixmap render(const pdf_syntax::Page& page,
                      const pdf_interpret::interpret::InterpreterSettings& settings,
                      const RasterSettings& raster,
                      std::uint32_t max_surface_side = raster::kMaxSurfaceSide);
// The same, held for a copy-out: the pixels come out of write_rgba(), and a
// page too large for its canvas to be kept for reuse keeps equal rows once.
raster::PageImage render_held(const pdf_syntax::Page& page,
                              const pdf_interpret::interpret::InterpreterSettings& settings,
                              const RasterSettings& raster,
                              std::uint32_t max_surface_side = raster::kMaxSurfaceSide);

}  // namespace pdf_render
