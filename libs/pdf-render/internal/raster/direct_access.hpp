// Writing an image surface's pixels without the rasteriser: it is flushed
// first and told afterwards which pixels changed, as it requires. Otherwise
// what it keeps of the surface (a surface it knows to be clear is skipped
// as a source and drawn over as if empty) goes stale.
#pragma once

#include <cstdint>

struct _cairo_surface;

namespace pdf_render::raster {

class DirectAccess {
 public:
  // For writes inside the rectangle of `width` × `height` pixels at (x, y).
  DirectAccess(_cairo_surface* surface, std::int64_t x, std::int64_t y, std::uint32_t width,
               std::uint32_t height);
  ~DirectAccess();
  DirectAccess(const DirectAccess&) = delete;
  DirectAccess& operator=(const DirectAccess&) = delete;

 private:
  _cairo_surface* surface_;
  int x_, y_, width_, height_;
};

}  // namespace pdf_render::raster
