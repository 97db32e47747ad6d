/*
 * Brackets direct access to a cairo surface's pixels: construction flushes pending drawing, and
 * destruction marks the given rectangle as changed.
 */
#include "pdf-render/internal/raster/direct_access.hpp"

#include <cairo.h>

namespace pdf_render::raster {

DirectAccess::DirectAccess(_cairo_surface* surface, std::int64_t x, std::int64_t y,
                           std::uint32_t width, std::uint32_t height)
    : surface_(surface), x_(int(x)), y_(int(y)), width_(int(width)), height_(int(height)) {
  cairo_surface_flush(surface_);
}

DirectAccess::~DirectAccess() {
  // No reference is taken, so the surface must outlive this object.
  cairo_surface_mark_dirty_rectangle(surface_, x_, y_, width_, height_);
}

}  // namespace pdf_render::raster
