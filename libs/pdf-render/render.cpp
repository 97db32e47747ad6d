/*
 * Turns one page into pixels by running its content through a Renderer that paints on a canvas.
 * Both entry points share one routine, which scales the page transform, sizes the canvas, sets up
 * the renderer and then interprets the page. They differ only in the result: one converts the
 * finished image to a pixmap, the other returns the image itself.
 */
#include "pdf-render/render.hpp"

#include <algorithm>
#include <cmath>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-interpret/page_transform.hpp"
#include "pdf-render/internal/renderer.hpp"
#include "pdf-syntax/page/page.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_render {

std::uint32_t canvas_side(float points, float scale) {
  const float v = std::round(points * scale);  // halves away from zero
  // Written as a negation so that NaN also ends here and never reaches the integer cast.
  if (!(v > 0.0f)) return 0;
  return v > 65535.0f ? 65535u : static_cast<std::uint32_t>(v);
}

namespace {

raster::PageImage draw(const pdf_syntax::Page& page,
                       const pdf_interpret::interpret::InterpreterSettings& settings,
                       const RasterSettings& raster, std::uint32_t max_surface_side) {
  const auto [w, h] = page.render_dimensions();
  support::Affine t = pdf_interpret::initial_transform(page, true);
  // Even entries yield device x and odd ones device y, offsets included, so scaling acts after the
  // page transform.
  for (int i : {0, 2, 4}) t.m[std::size_t(i)] *= raster.x_scale;
  for (int i : {1, 3, 5}) t.m[std::size_t(i)] *= raster.y_scale;

  std::uint32_t width = raster.width ? *raster.width : canvas_side(w, raster.x_scale);
  std::uint32_t height = raster.height ? *raster.height : canvas_side(h, raster.y_scale);
  // An empty page or a requested side of 0 still gets one pixel.
  width = std::max(width, 1u);
  height = std::max(height, 1u);

  const support::Rect device{0, 0, double(width), double(height)};
  pdf_interpret::context::Context ctx(t, device, page.ctx().xref(), settings);
  // With false, strokes thinner than one device pixel are widened to one.
  renderer::Renderer r(width, height, false, max_surface_side);
  // Data of another document is ignored; this must precede interpretation, which draws through
  // those caches.
  if (raster.document && raster.document->belongs_to(page.ctx().xref()))
    r.use_document_data(raster.document);
  raster::RenderContext& rc = r.ctx();

  // The page draws on a transparent canvas with the background beneath:
  // blend modes mix with the page, not with the background.
  rc.set_background(raster.background);
  // The clip below is already in pixels; the page transform travels in ctx.
  rc.set_transform(support::Affine::identity());
  rc.set_fill_rule(raster::FillRule::NonZero);
  rc.push_clip_path(pdf_interpret::device::rect_path(device));
  pdf_interpret::interpret::interpret_page(page, ctx, r);
  // Clips the content left open close with the picture.
  return rc.finish_page();
}

}  // namespace

raster::Pixmap render(const pdf_syntax::Page& page,
                      const pdf_interpret::interpret::InterpreterSettings& settings,
                      const RasterSettings& raster, std::uint32_t max_surface_side) {
  return draw(page, settings, raster, max_surface_side).to_pixmap();
}

raster::PageImage render_held(const pdf_syntax::Page& page,
                              const pdf_interpret::interpret::InterpreterSettings& settings,
                              const RasterSettings& raster, std::uint32_t max_surface_side) {
  raster::PageImage image = draw(page, settings, raster, max_surface_side);
  image.compact_if_large();
  return image;
}

}  // namespace pdf_render
