#include "pdf-engine/render.hpp"

#include <cmath>

#include "pdf-render/render.hpp"
#include "pdf-syntax/page/page.hpp"

namespace pdf_engine {

namespace render {

namespace {
RenderedPage copy_out(pdf_render::raster::Pixmap pixmap) {
  RenderedPage out;
  out.width = pixmap.width();
  out.height = pixmap.height();
  out.pixels = std::move(pixmap).take_data();
  return out;
}
}  // namespace

RenderedPage render_rgba_pixels(const pdf_syntax::Page& page, const PageRenderOptions& options,
                                const pdf_interpret::interpret::InterpreterSettings& settings) {
  const float s = static_cast<float>(options.dpi / 72.0);
  pdf_render::RasterSettings raster{options.width, options.height, s, s, options.background};
  pdf_interpret::interpret::InterpreterSettings copy = settings;
  copy.render_annotations = options.draw_annotations;
  return copy_out(pdf_render::render(page, copy, raster));
}

RenderedPage render_thumbnail(const pdf_syntax::Page& page, std::uint32_t max_dimension,
                              const pdf_interpret::interpret::InterpreterSettings& settings) {
  const auto [w, h] = page.render_dimensions();
  float m = std::max(w, h);
  if (std::isnan(w)) m = h;
  if (std::isnan(h)) m = w;
  const float s = static_cast<float>(double(max_dimension) / double(m));
  pdf_render::RasterSettings raster{std::nullopt, std::nullopt, s, s, {1, 1, 1, 1}};
  return copy_out(pdf_render::render(page, settings, raster));
}

}  // namespace render

namespace document {

std::expected<render::RenderedPage, EngineError> PdfDocument::render_page(
    std::size_t index, const render::PageRenderOptions& options) const {
  const std::size_t count = page_count();
  if (index >= count)
    return std::unexpected(EngineError{EngineError::PageOutOfRange{index, count}});
  const pdf_syntax::Page& page = pdf_.pages().get(index);
  const auto [w, h] = page.render_dimensions();
  if (w <= 0 || h <= 0)
    return std::unexpected(
        EngineError{EngineError::InvalidGeometry{"page has zero or negative dimensions", w, h}});
  if (w < 1 || h < 1)
    return std::unexpected(
        EngineError{EngineError::InvalidGeometry{"page too small to render (< 1pt)", w, h}});
  // A canvas beyond the image pixel limit would take more memory than any page
  // deserves; the page's size comes from the file.
  const float scale = static_cast<float>(options.dpi / 72.0);
  const std::uint64_t cw = std::max<std::uint32_t>(
      1, options.width ? *options.width : pdf_render::canvas_side(w, scale));
  const std::uint64_t ch = std::max<std::uint32_t>(
      1, options.height ? *options.height : pdf_render::canvas_side(h, scale));
  if (cw * ch > limits::kDefaultMaxImagePixels)
    return std::unexpected(EngineError{EngineError::Limit{
        {limits::ImageTooLarge{cw, ch, cw * ch, limits::kDefaultMaxImagePixels}}}});
  auto [settings, slot] = with_limit_collector(settings_);
  render::RenderedPage out = render::render_rgba_pixels(page, options, settings);
  if (auto limit = limits::slot_error(*slot))
    return std::unexpected(EngineError{EngineError::Limit{*limit}});
  return out;
}

std::vector<render::RenderedPage> PdfDocument::render_all(
    const render::PageRenderOptions& options) const {
  std::vector<render::RenderedPage> out;
  out.reserve(page_count());
  for (std::size_t i = 0; i < page_count(); ++i)
    out.push_back(render::render_rgba_pixels(pdf_.pages().get(i), options, settings_));
  return out;
}

std::expected<render::RenderedPage, EngineError> PdfDocument::thumbnail(
    std::size_t index, const render::ThumbnailOptions& options) const {
  const std::size_t count = page_count();
  if (index >= count)
    return std::unexpected(EngineError{EngineError::PageOutOfRange{index, count}});
  return render::render_thumbnail(pdf_.pages().get(index), options.max_dimension, settings_);
}

}  // namespace document
}  // namespace pdf_engine
