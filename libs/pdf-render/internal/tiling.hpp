// Tiling-pattern paint: the cell drawn once into a tile at device resolution
// and repeated as an image paint, or, when few of its copies show, those
// copies drawn at their places.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "pdf-interpret/device.hpp"
#include "pdf-interpret/pattern.hpp"
#include "support/geometry.hpp"

namespace pdf_render::renderer {

class Renderer;

struct TilePlan {
  float sx = 1, sy = 1;          // tile pixels per pattern unit
  float step_x = 1, step_y = 1;  // XStep and YStep in tile pixels, signed
  std::uint32_t width = 1, height = 1;
  std::int32_t nx = 0, ny = 0;  // cell repetitions drawn into the tile
  support::Affine cell;         // pattern space to tile pixels, mirrored for negative steps
};

// Tiles never exceed `max_area` pixels (the page pixmap's area) nor one
// rasteriser surface a side: the cell scale is lowered instead. Repetitions
// stop at what covers `clip_box` (device pixels).
TilePlan plan_tile(const support::Rect& bbox, const support::Affine& matrix, float x_step,
                   float y_step, double max_area, const support::Rect& clip_box);

// Replays a pattern's cell content on a device: decoded once, run once per
// placement (pattern space to the device's pixels), clipped to the BBox. An
// uncoloured cell draws in the colour the pattern was used with.
class CellReplay {
 public:
  CellReplay(const pdf_interpret::pattern::TilingPattern& pattern, bool is_stroke);
  void run(pdf_interpret::device::Device& device, const support::Affine& placement,
           const support::Rect& device_box) const;

 private:
  const pdf_interpret::pattern::TilingPattern& pattern_;
  std::optional<std::vector<std::uint8_t>> content_;
  pdf_interpret::types::Paint paint_;
};

// The copies of a cell (at i·XStep, j·YStep in pattern space, bounds
// inclusive) whose BBox meets `visible` (device pixels); i1 < i0 or j1 < j0
// when none does. Nothing when the steps or the matrix give no finite answer.
struct CellRange {
  std::int64_t i0 = 0, i1 = -1, j0 = 0, j1 = -1;
  // Saturates rather than overflow: the bounds may be far apart.
  std::int64_t count() const {
    if (i1 < i0 || j1 < j0) return 0;
    const double n = (double(i1) - double(i0) + 1) * (double(j1) - double(j0) + 1);
    return n < 9e18 ? static_cast<std::int64_t>(n) : std::numeric_limits<std::int64_t>::max();
  }
};
std::optional<CellRange> visible_cells(const support::Rect& bbox, const support::Affine& matrix,
                                       float x_step, float y_step, const support::Rect& visible);

// Draws the cell into a tile and sets it as the renderer's paint for a
// drawing that touches no device pixel outside `visible`.
void set_tiling_paint(Renderer& renderer, const pdf_interpret::pattern::TilingPattern& pattern,
                      bool is_stroke, const support::Rect& visible);

}  // namespace pdf_render::renderer
