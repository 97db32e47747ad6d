// Page content as the font checks read it: tokenized at most once a run for
// every check that walks a page's text. Only the small summary (the codes shown
// by font) is kept; the tokens live while one check examines the page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/font/tokens.hpp"

namespace pdf_compliance::check {

// Pages whose decoded content is longer are not tokenized by the font checks.
inline constexpr size_t kMaxTokenizedContent = 1'000'000;

using CodesByFont = std::unordered_map<std::string, CodeSet>;

// The tokens of page `index`, whose content is `content`; the codes they show
// by font are kept for page_codes_by_font when it is within its limit. The
// list is the run's one token buffer: valid until the next call. `also`, when
// given, is walked over the tokens (walk_text_operands) in the same pass.
const Tokens& page_tokens(RunContext& run, size_t index, std::span<const uint8_t> content,
                          TextOperandVisitor* also = nullptr);
// The run's token buffer page_tokens fills, for a visitor made before the call.
const Tokens& page_token_buffer(RunContext& run);

// The one-byte codes page `index` shows, by font resource name (no slash);
// none when the page has no content or it is longer than
// kMaxTokenizedContent. Tokenizes the page only when no check has yet.
const std::optional<CodesByFont>& page_codes_by_font(RunContext& run, size_t index);

// The same for the codes painted: shown in a text rendering mode other than
// 3. Such text is used for rendering; text in mode 3 draws nothing.
const std::optional<CodesByFont>& page_painted_codes_by_font(RunContext& run, size_t index);

// Whether page `index` shows text with the font named `font` (no slash) and
// all of it in text rendering mode 3, which neither fills, strokes nor clips:
// such a font is not used for rendering there. False when the page's content
// shows nothing with it or cannot be read. Asked only before a finding, so
// the page is tokenized afresh, once a run.
bool font_shown_only_invisible(RunContext& run, size_t index, std::string_view font);

}  // namespace pdf_compliance::check
