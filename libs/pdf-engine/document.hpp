// The read-only engine document: a parsed document paired with default
// interpreter settings, and the engine's errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "pdf-engine/limits.hpp"
#include "pdf-engine/text_span.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-render/cache_budgets.hpp"
#include "pdf-syntax/pdf.hpp"

namespace pdf_render {
class DocumentRenderData;
namespace raster {
class PageImage;
}
}  // namespace pdf_render

namespace pdf_engine {

struct DocumentInfo;
struct BookmarkItem;
struct TextBlock;
struct PageGeometry;

namespace render {
struct PageRenderOptions;
struct ThumbnailOptions;
struct RenderedPage;
}  // namespace render

struct EngineError {
  struct Limit {
    limits::LimitError error;
  };
  struct InvalidPdf {
    std::string text;
  };
  struct PageOutOfRange {
    std::size_t index = 0, count = 0;
  };
  struct Render {
    std::string text;
  };
  struct Io {
    std::error_code error;
  };
  struct Encrypted {
    std::string text;
  };
  struct InvalidGeometry {
    std::string reason;
    float width = 0, height = 0;  // points
  };
  struct XfaFlatten {
    std::string text;
  };
  std::variant<Limit, InvalidPdf, PageOutOfRange, Render, Io, Encrypted, InvalidGeometry,
               XfaFlatten>
      v;
};

std::string to_string(const EngineError& e);

namespace document {

using pdf_interpret::interpret::InterpreterSettings;

// Concurrency: the const calls (rendering, reading, pdf(), settings(),
// budgets()) may run at once on any number of threads, on the same page or
// on different ones: what they share (parsed objects, fonts, decoded forms,
// glyph masks, painted images) is immutable or behind its own lock, and each
// call keeps its own page state. The settings' resolvers and warning sink are
// then called from those threads too. Moving or destroying a document must
// not overlap any other call on it.
class PdfDocument {
 public:
  // The whole document's bytes, shared; the empty password.
  static std::expected<PdfDocument, EngineError> open(
      std::shared_ptr<const std::vector<std::uint8_t>> data);
  // Streams and images are bounded by `limits` (by default the engine's
  // finite reader limits); the document's caches by `budgets`.
  static std::expected<PdfDocument, EngineError> open_with_password(
      std::shared_ptr<const std::vector<std::uint8_t>> data, std::string_view password,
      pdf_syntax::ReadLimits limits = limits::default_reader_limits(),
      const pdf_render::CacheBudgets& budgets = {});

  // A copy of `settings` whose warning sink also records the first
  // stream-limit warning into the returned slot.
  static std::pair<InterpreterSettings, std::shared_ptr<limits::LimitSlot>> with_limit_collector(
      const InterpreterSettings& settings);

  const pdf_syntax::Pdf& pdf() const { return pdf_; }
  const InterpreterSettings& settings() const { return settings_; }
  const pdf_render::CacheBudgets& budgets() const { return budgets_; }
  std::size_t page_count() const { return pdf_.pages().len(); }

  // Rendering (render.cpp).
  std::expected<render::RenderedPage, EngineError> render_page(
      std::size_t index, const render::PageRenderOptions& options) const;
  // The same page held for a copy-out: its RGBA bytes come from write_rgba().
  std::expected<pdf_render::raster::PageImage, EngineError> render_page_held(
      std::size_t index, const render::PageRenderOptions& options) const;
  // Every page, or Limit when any page's canvas would pass the pixel limit
  // (checked before anything is drawn).
  std::expected<std::vector<render::RenderedPage>, EngineError> render_all(
      const render::PageRenderOptions& options) const;
  std::expected<render::RenderedPage, EngineError> thumbnail(
      std::size_t index, const render::ThumbnailOptions& options) const;

  // Reading (reading.cpp): text, blocks and geometry of one page, search
  // over all pages, information and outline.
  std::expected<std::string, EngineError> extract_text(std::size_t index,
                                                       TextScope scope = TextScope::Shown) const;
  // The text as shown and as drawn, from one reading of the page.
  std::expected<ScopeTexts, EngineError> extract_text_in_both_scopes(std::size_t index) const;
  // The same with the glyph of every character (text_span.hpp); `room` is
  // readings of an earlier page, whose buffers are used again.
  std::expected<GlyphReadings, EngineError> read_glyphs_in_both_scopes(
      std::size_t index, GlyphReadings room = {}) const;
  std::expected<std::vector<TextBlock>, EngineError> extract_text_blocks(std::size_t index) const;
  std::vector<std::size_t> search_text(std::string_view query) const;
  std::expected<PageGeometry, EngineError> page_geometry(std::size_t index) const;
  DocumentInfo info() const;
  std::vector<BookmarkItem> bookmarks() const;

 private:
  PdfDocument(InterpreterSettings settings, pdf_syntax::Pdf pdf,
              const pdf_render::CacheBudgets& budgets);
  // The settings of a render or text run: the document's, with its kept
  // fonts and forms.
  InterpreterSettings shared_settings() const;
  // Declared first so that the parsed document goes first.
  InterpreterSettings settings_;
  pdf_syntax::Pdf pdf_;
  pdf_render::CacheBudgets budgets_;
  // Fonts and decoded forms shared by the render and text runs of every
  // page, and the render data of every render; declared last so that they go
  // before the document they were read from.
  std::shared_ptr<pdf_interpret::font::DocumentFonts> fonts_;
  std::shared_ptr<pdf_interpret::x_object::DocumentForms> forms_;
  std::shared_ptr<pdf_render::DocumentRenderData> render_data_;
};

}  // namespace document
}  // namespace pdf_engine
