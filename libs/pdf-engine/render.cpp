/*
 * Draws pages to pixels at a chosen dpi or thumbnail size. The PdfDocument methods check the index
 * and the canvas size first, then call the free functions in `render`, which turn options into
 * raster settings and run the renderer. render_data_ is passed to each render so that they share
 * what the document keeps. Only render_page_held, and render_page through it, collects limits hit
 * while drawing and reports them as errors; render_all and thumbnail return the image regardless.
 */
#include "pdf-engine/render.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "pdf-render/render.hpp"
#include "pdf-syntax/page/page.hpp"

namespace pdf_engine {

namespace render {

namespace {
// Width and height are read before take_data, which consumes the pixmap.
RenderedPage copy_out(pdf_render::raster::Pixmap pixmap) {
  RenderedPage out;
  out.width = pixmap.width();
  out.height = pixmap.height();
  out.pixels = std::move(pixmap).take_data();
  return out;
}
}  // namespace

pdf_render::raster::PageImage render_held(
    const pdf_syntax::Page& page, const PageRenderOptions& options,
    const pdf_interpret::interpret::InterpreterSettings& settings,
    std::shared_ptr<pdf_render::DocumentRenderData> data) {
  // A point is 1/72 inch, so 150 dpi gives about 2.083 pixels a point.
  const float s = static_cast<float>(options.dpi / 72.0);
  pdf_render::RasterSettings raster{options.width,      options.height, s, s,
                                    options.background, std::move(data)};
  // The caller's settings are const and may serve other pages, so the annotation choice goes into
  // a copy.
  pdf_interpret::interpret::InterpreterSettings copy = settings;
  copy.render_annotations = options.draw_annotations;
  return pdf_render::render_held(page, copy, raster);
}

RenderedPage render_rgba_pixels(const pdf_syntax::Page& page, const PageRenderOptions& options,
                                const pdf_interpret::interpret::InterpreterSettings& settings,
                                std::shared_ptr<pdf_render::DocumentRenderData> data) {
  return copy_out(render_held(page, options, settings, std::move(data)).to_pixmap());
}

// A 612 by 792 page with max_dimension 256 gives 256/792, about 0.323, and so sides of about 198
// and 256 pixels.
float thumbnail_scale(const pdf_syntax::Page& page, std::uint32_t max_dimension) {
  const auto [w, h] = page.render_dimensions();
  float m = std::max(w, h);
  // std::max returns its first argument when either is NaN, so a NaN width would get through;
  // these two lines take the other side instead.
  if (std::isnan(w)) m = h;
  if (std::isnan(h)) m = w;
  return static_cast<float>(double(max_dimension) / double(m));
}

// Draws on opaque white and uses the settings as given, so whether annotations appear is up to the
// caller's settings.
RenderedPage render_thumbnail(const pdf_syntax::Page& page, std::uint32_t max_dimension,
                              const pdf_interpret::interpret::InterpreterSettings& settings,
                              std::shared_ptr<pdf_render::DocumentRenderData> data) {
  const float s = thumbnail_scale(page, max_dimension);
  pdf_render::RasterSettings raster{std::nullopt, std::nullopt,   s, s,
                                    {1, 1, 1, 1}, std::move(data)};
  return copy_out(pdf_render::render(page, settings, raster));
}

}  // namespace render

namespace document {

namespace {

// The side asked for where the canvas clamped it to 65535 pixels; past what
// 64 bits hold (a dpi near the largest float), the largest they do.
std::uint64_t asked_side(float points, float scale) {
  const double v = std::round(double(points) * double(scale));
  constexpr double kPast = 18446744073709551616.0;  // 2^64
  // The negated comparison sends NaN to UINT64_MAX too; converting NaN or 2^64 to an integer would
  // be undefined. 40000 points at 150 dpi give 83333.
  return !(v < kPast) ? UINT64_MAX : static_cast<std::uint64_t>(v);
}

// Saturating product: the division detects overflow before multiplying, and the test on b avoids
// dividing by zero. It matters because asked_side can return UINT64_MAX.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// A canvas beyond the image pixel limit would take more memory than any page
// deserves (65535 pixels a side is 17 GB); page sizes and the dpi come from
// outside. Decided on the canvas drawn, reported at the size asked for.
std::optional<EngineError> canvas_too_large(const pdf_syntax::Page& page, float scale,
                                            std::optional<std::uint16_t> width,
                                            std::optional<std::uint16_t> height) {
  const auto [w, h] = page.render_dimensions();
  const std::uint32_t sw = pdf_render::canvas_side(w, scale);
  const std::uint32_t sh = pdf_render::canvas_side(h, scale);
  // An explicit width or height replaces the scaled side, and a side counts as at least 1 pixel.
  // The sides are 64-bit so that their product cannot wrap.
  const std::uint64_t cw = std::max<std::uint32_t>(1, width ? *width : sw);
  const std::uint64_t ch = std::max<std::uint32_t>(1, height ? *height : sh);
  if (cw * ch <= limits::kDefaultMaxImagePixels) return std::nullopt;
  // Only a side that came from the scale and hit the clamp is worked out again; an explicit 65535
  // is reported as it is.
  const std::uint64_t aw = !width && sw == 65535 ? asked_side(w, scale) : cw;
  const std::uint64_t ah = !height && sh == 65535 ? asked_side(h, scale) : ch;
  return EngineError{EngineError::Limit{
      {limits::ImageTooLarge{aw, ah, times(aw, ah), limits::kDefaultMaxImagePixels}}}};
}

// Must stay the same formula as in render::render_held, or the size check would judge a different
// canvas from the one drawn.
float page_scale(const render::PageRenderOptions& options) {
  return static_cast<float>(options.dpi / 72.0);
}

}  // namespace

std::expected<render::RenderedPage, EngineError> PdfDocument::render_page(
    std::size_t index, const render::PageRenderOptions& options) const {
  auto held = render_page_held(index, options);
  if (!held) return std::unexpected(std::move(held.error()));
  // Read before to_pixmap consumes the held image.
  const std::uint32_t width = held->width(), height = held->height();
  return render::RenderedPage{std::move(*held).to_pixmap().take_data(), width, height};
}

std::expected<pdf_render::raster::PageImage, EngineError> PdfDocument::render_page_held(
    std::size_t index, const render::PageRenderOptions& options) const {
  const std::size_t count = page_count();
  if (index >= count)
    return std::unexpected(EngineError{EngineError::PageOutOfRange{index, count}});
  const pdf_syntax::Page& page = pdf_.pages().get(index);
  const auto [w, h] = page.render_dimensions();
  if (w <= 0 || h <= 0)
    return std::unexpected(
        EngineError{EngineError::InvalidGeometry{"page has zero or negative dimensions", w, h}});
  // Reached only with both sides above zero, so this message is for pages such as 0.5 by 3 points.
  if (w < 1 || h < 1)
    return std::unexpected(
        EngineError{EngineError::InvalidGeometry{"page too small to render (< 1pt)", w, h}});
  // Has to come before the render, which is where the memory for the canvas would be spent.
  if (auto e = canvas_too_large(page, page_scale(options), options.width, options.height))
    return std::unexpected(std::move(*e));
  auto [settings, slot] = with_limit_collector(shared_settings());
  pdf_render::raster::PageImage out = render::render_held(page, options, settings, render_data_);
  // Streams are decoded while the page is drawn, so the slot is read afterwards; a limit discards
  // the finished image.
  if (auto limit = limits::slot_error(*slot))
    return std::unexpected(EngineError{EngineError::Limit{*limit}});
  return out;
}

std::expected<std::vector<render::RenderedPage>, EngineError> PdfDocument::render_all(
    const render::PageRenderOptions& options) const {
  // All pages are checked before any is drawn, so one oversized page fails the whole call without
  // wasted rendering.
  for (std::size_t i = 0; i < page_count(); ++i)
    if (auto e = canvas_too_large(pdf_.pages().get(i), page_scale(options), options.width,
                                  options.height))
      return std::unexpected(std::move(*e));
  const InterpreterSettings shared = shared_settings();
  std::vector<render::RenderedPage> out;
  out.reserve(page_count());
  for (std::size_t i = 0; i < page_count(); ++i)
    out.push_back(render::render_rgba_pixels(pdf_.pages().get(i), options, shared, render_data_));
  return out;
}

std::expected<render::RenderedPage, EngineError> PdfDocument::thumbnail(
    std::size_t index, const render::ThumbnailOptions& options) const {
  const std::size_t count = page_count();
  if (index >= count)
    return std::unexpected(EngineError{EngineError::PageOutOfRange{index, count}});
  const pdf_syntax::Page& page = pdf_.pages().get(index);
  // Uses the same thumbnail_scale that render_thumbnail applies, so the canvas checked is the
  // canvas drawn.
  if (auto e = canvas_too_large(page, render::thumbnail_scale(page, options.max_dimension),
                                std::nullopt, std::nullopt))
    return std::unexpected(std::move(*e));
  return render::render_thumbnail(page, options.max_dimension, shared_settings(), render_data_);
}

}  // namespace document
}  // namespace pdf_engine
