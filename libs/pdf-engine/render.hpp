// Page rendering entry points of the engine.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pdf-engine/document.hpp"
#include "pdf-render/raster/pixmap.hpp"
#include "support/big_buffer.hpp"

namespace pdf_syntax {
class Page;
}
namespace pdf_render {
class DocumentRenderData;
}

namespace pdf_engine::render {

struct PageRenderOptions {
  std::array<float, 4> background{1, 1, 1, 1};  // straight RGBA, 0..1
  double dpi = 150;
  std::optional<std::uint16_t> width;
  std::optional<std::uint16_t> height;
  bool draw_annotations = true;
};

struct ThumbnailOptions {
  std::uint32_t max_dimension = 256;
};

// Premultiplied RGBA, rows top to bottom, width × height × 4 bytes.
struct RenderedPage {
  support::ByteBuffer pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// `data`: what the page's document keeps across renders (absent: the render
// keeps its own).
RenderedPage render_rgba_pixels(const pdf_syntax::Page& page, const PageRenderOptions& options,
                                const pdf_interpret::interpret::InterpreterSettings& settings,
                                std::shared_ptr<pdf_render::DocumentRenderData> data = {});
// The same render held for a copy-out (see pdf_render::raster::PageImage).
pdf_render::raster::PageImage render_held(
    const pdf_syntax::Page& page, const PageRenderOptions& options,
    const pdf_interpret::interpret::InterpreterSettings& settings,
    std::shared_ptr<pdf_render::DocumentRenderData> data = {});

// Pixels a point of a thumbnail whose longer side is `max_dimension`.
float thumbnail_scale(const pdf_syntax::Page& page, std::uint32_t max_dimension);

RenderedPage render_thumbnail(const pdf_syntax::Page& page, std::uint32_t max_dimension,
                              const pdf_interpret::interpret::InterpreterSettings& settings,
                              std::shared_ptr<pdf_render::DocumentRenderData> data = {});

}  // namespace pdf_engine::render
