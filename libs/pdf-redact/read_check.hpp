// The read side's view of a redacted document: the bytes the editable model
// would save, opened and read as the module's text extraction reads them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "mardo/document.hpp"
#include "pdf-redact/error.hpp"
#include "pdf-redact/search_redact.hpp"

namespace pdf_redact::search_redact {

// The first of `pages` (1-based) whose extracted text shows the term, or
// none: `matcher` as build_text_matcher makes it, over the text as extracted
// (the page as shown, and every glyph drawn) and with lines ending in a
// hyphen joined, each also with its runs of right-to-left letters in
// reading order. The document is saved into memory for this and left as it
// was.
std::expected<std::optional<std::uint32_t>, error::RedactError> first_page_text_shows(
    Document& doc, const std::vector<std::uint32_t>& pages, const TextMatcher& matcher);

}  // namespace pdf_redact::search_redact
