// Text of pages: one interpreter run with the text-extraction device, then
// the layout analysis. Free functions over the page and the settings, for
// the engine document to call.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-engine/text_device.hpp"
#include "pdf-engine/text_span.hpp"
#include "pdf-interpret/settings.hpp"

namespace pdf_syntax {
class Page;
class Pdf;
}  // namespace pdf_syntax

namespace pdf_engine {

using pdf_interpret::interpret::InterpreterSettings;

// The document's settings for text: signature-field appearances are
// interpreted too, so their text is collected.
InterpreterSettings text_settings(const InterpreterSettings& document_settings);

// One run of the page (content, then annotation appearances) in text page
// space (y upward) onto a new device that keeps the glyphs of `scope`; the
// settings come back.
struct TextRun {
  TextExtractionDevice device;
  InterpreterSettings settings;
};
TextRun run_text_page(const pdf_syntax::Page& page, InterpreterSettings settings,
                      TextScope scope = TextScope::Shown);

// The page's text under the given settings, exactly as given; the settings
// come back for the next page.
std::pair<std::string, InterpreterSettings> extract_text_with_settings(
    const pdf_syntax::Page& page, InterpreterSettings settings, TextScope scope = TextScope::Shown);

// The page's text in both scopes from one run.
std::pair<ScopeTexts, InterpreterSettings> extract_text_in_both_scopes(
    const pdf_syntax::Page& page, InterpreterSettings settings);
// The same with the glyph of every character, its box in the page's user
// space (before the page's rotation and crop).
std::pair<GlyphReadings, InterpreterSettings> read_glyphs_in_both_scopes(
    const pdf_syntax::Page& page, InterpreterSettings settings, GlyphReadings room = {});

// The indices of the pages whose text contains `query` in any letter case.
std::vector<size_t> search_text(const pdf_syntax::Pdf& pdf,
                                const InterpreterSettings& document_settings,
                                std::string_view query);

}  // namespace pdf_engine
