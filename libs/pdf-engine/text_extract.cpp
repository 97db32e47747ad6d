/*
 * Runs a page through the interpreter onto a text-extraction device and takes the device's result,
 * either for one scope or for both in a single run. The settings travel by move: into the context,
 * out again after the run, and back to the caller, who passes them on to the next page. Searching
 * is built on the one-scope path and repeats that cycle for each page it is asked for.
 */
#include "pdf-engine/text_extract.hpp"

#include <algorithm>

#include "pdf-engine/search.hpp"
#include "pdf-interpret/context.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-syntax/page/page.hpp"
#include "pdf-syntax/pdf.hpp"

namespace pdf_engine {

// Works on a copy, so the document's own settings keep their signature-field choice.
InterpreterSettings text_settings(const InterpreterSettings& document_settings) {
  InterpreterSettings s = document_settings;
  s.skip_signature_fields = false;
  return s;
}

TextRun run_text_page(const pdf_syntax::Page& page, InterpreterSettings settings, TextScope scope) {
  auto [w, h] = page.render_dimensions();
  support::Rect bbox{0, 0, static_cast<double>(w), static_cast<double>(h)};
  // The scope is decided by the constructor: with a 600 by 800 page, a glyph box spanning x 610 to
  // 620 is dropped for Shown and kept otherwise. The settings stay default until the run is over.
  TextRun run{scope == TextScope::Shown ? TextExtractionDevice(bbox) : TextExtractionDevice(), {}};
  pdf_interpret::context::Context ctx(page.initial_transform(false), bbox, page.ctx().xref(),
                                      std::move(settings));
  pdf_interpret::interpret::interpret_page(page, ctx, run.device);
  // Must follow the interpretation, since it consumes the context.
  run.settings = std::move(ctx).into_settings();
  return run;
}

std::pair<std::string, InterpreterSettings> extract_text_with_settings(const pdf_syntax::Page& page,
                                                                       InterpreterSettings settings,
                                                                       TextScope scope) {
  TextRun run = run_text_page(page, std::move(settings), scope);
  return {std::move(run.device).into_text(), std::move(run.settings)};
}

namespace {

// One run of the page onto a device reading both scopes.
template <class Take>
auto run_both_scopes(const pdf_syntax::Page& page, InterpreterSettings settings, bool records,
                     const Take& take, GlyphReadings room = {}) {
  auto [w, h] = page.render_dimensions();
  support::Rect bbox{0, 0, static_cast<double>(w), static_cast<double>(h)};
  const support::Affine initial = page.initial_transform(false);
  TextExtractionDevice::BothScopes both{bbox, std::nullopt};
  // Glyph boxes go back to the page's own user space.
  if (records) both.records = initial.inverse();
  TextExtractionDevice device(both);
  // Has to precede the run, because reuse empties the buffers it takes over.
  if (records) device.reuse(std::move(room));
  pdf_interpret::context::Context ctx(initial, bbox, page.ctx().xref(), std::move(settings));
  pdf_interpret::interpret::interpret_page(page, ctx, device);
  // The two arguments may be evaluated in either order; each consumes a different object.
  return std::make_pair(take(std::move(device)), std::move(ctx).into_settings());
}

}  // namespace

std::pair<ScopeTexts, InterpreterSettings> extract_text_in_both_scopes(
    const pdf_syntax::Page& page, InterpreterSettings settings) {
  return run_both_scopes(page, std::move(settings), false,
                         [](TextExtractionDevice&& d) { return std::move(d).into_scope_texts(); });
}

std::pair<GlyphReadings, InterpreterSettings> read_glyphs_in_both_scopes(
    const pdf_syntax::Page& page, InterpreterSettings settings, GlyphReadings room) {
  return run_both_scopes(
      page, std::move(settings), true,
      [](TextExtractionDevice&& d) { return std::move(d).into_readings(); }, std::move(room));
}

std::vector<size_t> search_text(const pdf_syntax::Pdf& pdf,
                                const InterpreterSettings& document_settings,
                                std::string_view query) {
  InterpreterSettings settings = text_settings(document_settings);
  const auto& pages = pdf.pages();
  // The callback keeps the settings between calls, so calls must not overlap.
  return search_pages(query, pages.len(), [&](size_t i) {
    auto [text, back] = extract_text_with_settings(pages.get(i), std::move(settings));
    // Without this, the next page would run on moved-from settings.
    settings = std::move(back);
    return std::move(text);
  });
}

}  // namespace pdf_engine
