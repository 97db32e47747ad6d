/*
 * Answers the text, geometry, info and bookmark queries of PdfDocument by handing its pages to the
 * engine's free functions. The page text readers share one path: check the index, wrap the shared
 * settings with a limit collector, run the page, then look in the collector's slot. A limit found
 * there replaces the result with an error, even if some text was read.
 */
#include "pdf-engine/document.hpp"
#include "pdf-engine/geometry.hpp"
#include "pdf-engine/info.hpp"
#include "pdf-engine/outline.hpp"
#include "pdf-engine/text_extract.hpp"
#include "pdf-engine/xy_cut.hpp"

namespace pdf_engine::document {

namespace {
// Indices count from zero, so index 3 of a three-page document is the first one refused.
std::unexpected<EngineError> out_of_range(std::size_t index, std::size_t count) {
  return std::unexpected(EngineError{EngineError::PageOutOfRange{index, count}});
}
}  // namespace

std::expected<std::string, EngineError> PdfDocument::extract_text(std::size_t index,
                                                                  TextScope scope) const {
  if (index >= page_count()) return out_of_range(index, page_count());
  auto [settings, slot] = with_limit_collector(text_settings(shared_settings()));
  auto [text, back] =
      extract_text_with_settings(pdf_.pages().get(index), std::move(settings), scope);
  // The slot can be judged only after the run, since reading the page is what fills it.
  if (auto limit = limits::slot_error(*slot))
    return std::unexpected(EngineError{EngineError::Limit{*limit}});
  // A structured binding is not moved implicitly on return, so without std::move the string would
  // be copied.
  return std::move(text);
}

std::expected<ScopeTexts, EngineError> PdfDocument::extract_text_in_both_scopes(
    std::size_t index) const {
  if (index >= page_count()) return out_of_range(index, page_count());
  auto [settings, slot] = with_limit_collector(text_settings(shared_settings()));
  auto [texts, back] =
      pdf_engine::extract_text_in_both_scopes(pdf_.pages().get(index), std::move(settings));
  if (auto limit = limits::slot_error(*slot))
    return std::unexpected(EngineError{EngineError::Limit{*limit}});
  return std::move(texts);
}

// `room` is taken by value and moved into the reading; on an error none of it comes back to the
// caller.
std::expected<GlyphReadings, EngineError> PdfDocument::read_glyphs_in_both_scopes(
    std::size_t index, GlyphReadings room) const {
  if (index >= page_count()) return out_of_range(index, page_count());
  auto [settings, slot] = with_limit_collector(text_settings(shared_settings()));
  auto [readings, back] = pdf_engine::read_glyphs_in_both_scopes(
      pdf_.pages().get(index), std::move(settings), std::move(room));
  if (auto limit = limits::slot_error(*slot))
    return std::unexpected(EngineError{EngineError::Limit{*limit}});
  return std::move(readings);
}

std::expected<std::vector<TextBlock>, EngineError> PdfDocument::extract_text_blocks(
    std::size_t index) const {
  if (index >= page_count()) return out_of_range(index, page_count());
  auto [settings, slot] = with_limit_collector(text_settings(shared_settings()));
  TextRun run = run_text_page(pdf_.pages().get(index), std::move(settings));
  if (auto limit = limits::slot_error(*slot))
    return std::unexpected(EngineError{EngineError::Limit{*limit}});
  // Taking the spans empties the device, which is fine here because `run` is not used again.
  return group_spans_into_blocks(std::move(run.device).take_spans());
}

// No collector is set up here, so a page that passes a limit raises no error and is searched by
// whatever text was kept.
std::vector<std::size_t> PdfDocument::search_text(std::string_view query) const {
  return pdf_engine::search_text(pdf_, shared_settings(), query);
}

std::expected<PageGeometry, EngineError> PdfDocument::page_geometry(std::size_t index) const {
  if (index >= page_count()) return out_of_range(index, page_count());
  return extract_geometry(pdf_.pages().get(index));
}

DocumentInfo PdfDocument::info() const { return document_info(pdf_); }

// The qualified name is needed: a bare `bookmarks` would find this member instead of the free
// function.
std::vector<BookmarkItem> PdfDocument::bookmarks() const { return pdf_engine::bookmarks(pdf_); }

}  // namespace pdf_engine::document
