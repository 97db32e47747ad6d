// Paths handed to the rasteriser in device pixels, kept inside the range its
// fixed-point coordinates hold.
#pragma once

#include <cairo.h>

#include <algorithm>

#include "support/geometry.hpp"

namespace pdf_render::raster {

// Device coordinates are kept well inside the rasteriser's fixed-point range
// (24.8 bits), which wraps silently beyond it.
inline constexpr double kCoordLimit = 4194304.0;

inline double clamp_coord(double v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

// Points a path element carries.
inline int point_count(support::PathVerb v) {
  using support::PathVerb;
  return v == PathVerb::CurveTo ? 3 : v == PathVerb::QuadTo ? 2 : v == PathVerb::ClosePath ? 0 : 1;
}

// Emits `path` mapped by `t` as device coordinates (the rasteriser's own
// transform stays the identity). Quadratic segments are raised to cubics.
// False, with nothing emitted, when a point is not finite.
bool emit_path(cairo_t* cr, const support::BezPath& path, const support::Affine& t);

}  // namespace pdf_render::raster
