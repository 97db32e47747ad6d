#include "pdf-engine/text_extract.hpp"

#include <algorithm>

#include "pdf-engine/search.hpp"
#include "pdf-interpret/context.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-syntax/page/page.hpp"
#include "pdf-syntax/pdf.hpp"

namespace pdf_engine {

InterpreterSettings text_settings(const InterpreterSettings& document_settings) {
  InterpreterSettings s = document_settings;
  s.skip_signature_fields = false;
  return s;
}

TextRun run_text_page(const pdf_syntax::Page& page, InterpreterSettings settings, TextScope scope) {
  auto [w, h] = page.render_dimensions();
  support::Rect bbox{0, 0, static_cast<double>(w), static_cast<double>(h)};
  TextRun run{scope == TextScope::Shown ? TextExtractionDevice(bbox) : TextExtractionDevice(), {}};
  pdf_interpret::context::Context ctx(page.initial_transform(false), bbox, page.ctx().xref(),
                                      std::move(settings));
  pdf_interpret::interpret::interpret_page(page, ctx, run.device);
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

// Hands every glyph and adjustment to a device for each scope.
class BothScopesDevice : public pdf_interpret::device::NullDevice {
 public:
  explicit BothScopesDevice(const support::Rect& page_box) : shown(page_box) {}
  void draw_glyph(const pdf_interpret::font::Glyph& glyph, const support::Affine& transform,
                  const support::Affine& glyph_transform, const pdf_interpret::types::Paint& paint,
                  const pdf_interpret::device::GlyphDrawMode& mode) override {
    shown.draw_glyph(glyph, transform, glyph_transform, paint, mode);
    drawn.draw_glyph(glyph, transform, glyph_transform, paint, mode);
  }
  void text_adjustment(float amount) override {
    shown.text_adjustment(amount);
    drawn.text_adjustment(amount);
  }
  bool paints() const override { return false; }

  TextExtractionDevice shown;
  TextExtractionDevice drawn;
};

}  // namespace

std::pair<ScopeTexts, InterpreterSettings> extract_text_in_both_scopes(
    const pdf_syntax::Page& page, InterpreterSettings settings) {
  auto [w, h] = page.render_dimensions();
  support::Rect bbox{0, 0, static_cast<double>(w), static_cast<double>(h)};
  BothScopesDevice device(bbox);
  pdf_interpret::context::Context ctx(page.initial_transform(false), bbox, page.ctx().xref(),
                                      std::move(settings));
  pdf_interpret::interpret::interpret_page(page, ctx, device);
  // The layout is the costly part: where no glyph lay off the page, the
  // runs are the same and so is their text.
  const auto same = [](const TextSpan& a, const TextSpan& b) {
    return a.text == b.text && a.x == b.x && a.y == b.y && a.width == b.width &&
           a.height == b.height && a.font_size == b.font_size;
  };
  const auto& shown = device.shown.spans();
  const auto& drawn = device.drawn.spans();
  const bool alike = std::equal(shown.begin(), shown.end(), drawn.begin(), drawn.end(), same);
  ScopeTexts texts;
  texts.drawn = std::move(device.drawn).into_text();
  texts.shown = alike ? texts.drawn : std::move(device.shown).into_text();
  return {std::move(texts), std::move(ctx).into_settings()};
}

std::vector<size_t> search_text(const pdf_syntax::Pdf& pdf,
                                const InterpreterSettings& document_settings,
                                std::string_view query) {
  InterpreterSettings settings = text_settings(document_settings);
  const auto& pages = pdf.pages();
  return search_pages(query, pages.len(), [&](size_t i) {
    auto [text, back] = extract_text_with_settings(pages.get(i), std::move(settings));
    settings = std::move(back);
    return std::move(text);
  });
}

}  // namespace pdf_engine
