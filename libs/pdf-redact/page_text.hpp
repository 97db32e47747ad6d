// Pages as the read side's text extraction reads them: the one reading the
// redaction matches the term on and checks its result by. Each page is read
// as shown and with every glyph drawn, each reading also with every line
// ending in a hyphen joined to the next and with its runs of right-to-left
// letters in reading order; every character knows the glyph that drew it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "pdf-engine/text_span.hpp"
#include "pdf-redact/error.hpp"
#include "pdf-redact/search_redact.hpp"

namespace pdf_redact::search_redact {

// A character of a reading and the glyph that drew it (pdf_engine::kNoGlyph
// for white space the reading put in).
struct MarkedChar {
  char32_t c = 0;
  std::uint32_t glyph = pdf_engine::kNoGlyph;
};
struct MarkedText {
  std::vector<MarkedChar> chars;
  // The glyphs a join of lines left out of the text (the hyphen, the white
  // space around the break), by the index of the character after them: a
  // match over that character and the one before it takes them too.
  std::map<std::size_t, std::vector<std::uint32_t>> bridges;
};

// The characters of `text`, each with the glyph of its first byte.
MarkedText marked_text(const pdf_engine::GlyphText& text);

// A letter of a right-to-left script (Hebrew, Arabic and the like).
bool is_rtl_letter(char32_t c);

// `text` (lines apart by line feeds) with each run of right-to-left letters
// in reading order: a run goes from such a letter to the last one before a
// line's end or a character other than those letters, their marks and
// white space, and is read from its end, a letter's marks kept after it.
// None when the text has no such letter.
std::optional<MarkedText> rtl_in_reading_order(const MarkedText& text);
std::optional<std::string> rtl_in_reading_order(std::string_view text);

// `text` with every line ending in a hyphen joined to the next: the hyphen,
// the white space around the break and the break go; none when no line
// joins.
std::optional<MarkedText> join_hyphenated_lines(const MarkedText& text);
std::optional<std::string> join_hyphenated_lines(std::string_view text);

// What one page's readings show of the term: the matches (each the set of
// glyphs it covers, counted once however many readings show it), and for
// each its glyphs (and the copies drawn over them), one list an area:
// glyphs drawn one after another on one line; with the page's glyphs. Beside the extraction's text,
// the glyphs are read in drawing order, with word and line breaks where they stand apart (a column
// of vertical writing read down) and again with letter spacing read inside words: words the eye
// reads whole that the extraction's layout splits.
struct PageMatches {
  std::size_t matches = 0;
  std::vector<std::vector<std::uint32_t>> areas;
  // The text of every glyph drawn, in drawing order: glyph k's is
  // `texts[text_ends[k - 1], text_ends[k])` (from 0 for the first). A
  // long page's records are kept no longer than its reading.
  std::string texts;
  std::vector<std::uint32_t> text_ends;

  std::size_t glyph_count() const { return text_ends.size(); }
  std::string_view text(std::size_t k) const {
    const std::uint32_t from = k > 0 ? text_ends[k - 1] : 0;
    return std::string_view(texts).substr(from, text_ends[k] - from);
  }
};

// The matches of `matcher` (build_text_matcher's) in the page's readings,
// with the glyphs' texts where there are any. `core`, where given, is the
// literal term as every reading of its glyphs needs to hold it with its
// blanks and hyphens left out (literal_core): a page whose glyphs do not is
// read only as extraction reads it.
PageMatches match_page(pdf_engine::GlyphReadings& readings, const TextMatcher& matcher,
                       std::string_view core = {});

// A literal term, read with its case, with its presentation forms as
// letters and its blanks and hyphens left out; empty for a pattern or a
// term read in any case.
std::string literal_core(std::string_view term, bool case_sensitive, bool use_regex);

// The pages of `pages` (1-based, each once) of the document as it would be
// saved, read one after another by the read side's extraction: the matches
// of each page that shows the term. The document is saved into memory for
// this (without its security: the reader has no password, and reads the
// same) and left as it was; with `as_loaded`, the read side of the bytes the
// document is still as loaded from, those are read instead. A page that
// cannot be read fails.
std::expected<std::map<std::uint32_t, PageMatches>, error::RedactError> read_pages(
    Document& doc, const std::vector<std::uint32_t>& pages, const TextMatcher& matcher,
    std::string_view core = {}, const pdf_engine::document::PdfDocument* as_loaded = nullptr);

}  // namespace pdf_redact::search_redact
