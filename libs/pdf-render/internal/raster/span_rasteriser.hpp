// Coverage of glyph outlines without the general path filler.
#pragma once

#include <cstdint>

#include "support/geometry.hpp"

namespace pdf_render::raster {

// Fills `path` (pixels once under `t` when given, the box's top-left corner
// at (ox, oy)) by the non-zero rule into the w × h coverage bytes at `out`,
// rows `stride` apart. False, with `out` untouched, when the outline has too
// many edges.
bool fill_spans(const support::BezPath& path, const support::Affine* t, double ox, double oy,
                std::uint32_t w, std::uint32_t h, std::uint32_t stride, std::uint8_t* out);

}  // namespace pdf_render::raster
