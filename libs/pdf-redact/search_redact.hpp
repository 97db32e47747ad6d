// Search and redact: the compiled search pattern, the search over a page's
// positioned characters, and the removal of the text operations that still
// show the term once the areas found were applied.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mardo/document.hpp"
#include "pdf-manip/glyph_layout.hpp"
#include "pdf-manip/text_run.hpp"
#include "pdf-redact/error.hpp"

namespace re2 {
class RE2;
}

namespace pdf_redact {
class DecodeCache;
}

namespace pdf_engine::document {
class PdfDocument;
}  // namespace pdf_engine::document

namespace pdf_redact::search_redact {

using tarnwick_mardo::Document;
using tarnwick_mardo::ObjectId;
using tarnwick_mardo::Operation;
using Rect = std::array<double, 4>;  // x0 y0 x1 y1
using Quad = pdf_manip::glyph_layout::Quad;

// One compiled pattern (linear-time engine, safe on user patterns).
class TextMatcher {
 public:
  explicit TextMatcher(std::unique_ptr<const re2::RE2> re);
  TextMatcher(TextMatcher&&) noexcept;
  TextMatcher& operator=(TextMatcher&&) noexcept;
  ~TextMatcher();

  // Successive non-overlapping matches from left to right as (start, end)
  // byte offsets into `text` (UTF-8), end exclusive. A pattern that can
  // match nothing yields empty matches; callers skip those.
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text) const;
  // The matches that cover at least one byte: an empty match selects nothing.
  std::vector<std::pair<std::size_t, std::size_t>> find_nonempty(std::string_view text) const;

 private:
  std::unique_ptr<const re2::RE2> re_;
};

// `term` literally (use_regex false) or as a pattern; "(?i)" in front when
// case_sensitive is false. A refused pattern is Other "invalid pattern: {}".
std::expected<TextMatcher, error::RedactError> build_matcher(std::string_view term,
                                                             bool case_sensitive, bool use_regex);
// The same for text read off pages, where readers break lines between words:
// white space in a literal term matches any run of white space, line breaks
// included.
std::expected<TextMatcher, error::RedactError> build_text_matcher(std::string_view term,
                                                                  bool case_sensitive,
                                                                  bool use_regex);

struct RedactSearchOptions {
  std::optional<std::vector<std::uint32_t>> pages;  // 1-based, in order; absent: every page
  std::optional<std::string> label;
  std::array<double, 3> fill_color{};
  bool case_sensitive = false;
  bool use_regex = false;
  // The read side of the bytes the document was loaded from, given while the
  // document is as loaded: the search reads its pages there instead of in
  // the document saved again (the same pages, without writing them).
  const pdf_engine::document::PdfDocument* as_loaded = nullptr;

  // The options with `list` as the page filter, in place of any set before.
  RedactSearchOptions with_pages(std::vector<std::uint32_t> list) const;
};

struct SearchRedactReport {
  std::vector<std::pair<std::uint32_t, Rect>> areas;
  std::size_t matches_found = 0;
  std::size_t areas_redacted = 0;
  std::size_t text_ops_removed = 0;
  std::size_t pages_affected = 0;
  bool metadata_scrubbed = false;
  std::size_t images_blanked = 0;  // under an area, undecodable, replaced whole
};

// Finds the term on the selected pages (drawn text, pattern cells and Type 3
// glyphs they draw, annotation and field texts, appearance states no page
// draws, marked-content properties) and wherever else a reader finds it
// (metadata, outlines, names, fields, scripts, attachments, content no page
// draws, unused objects), redacts every area found, removes the text
// operations and texts still showing it, scrubs the other places, prunes
// what nothing reaches any more and searches again: the pages it changed
// (the read side's text extraction of the saved bytes included; a page left
// as it was keeps the first search's reading) and every object but those it
// made to paint its boxes. Under a page filter, what only other pages hold
// stays and is not searched. A term still found fails the call ("term still
// present …"), and so do content that does not parse, a term held where no
// scrub reaches (a font program, say) and matches with nothing redacted. A
// failed call, and one that finds nothing, leaves the document exactly as it
// was; one that finds something has changed it. A term of white space alone
// finds nothing.
std::expected<SearchRedactReport, error::RedactError> search_and_redact(
    Document& doc, std::string_view term, const RedactSearchOptions& options);

// ---- removal of text operations

// Objects numbered above this were made by the running redaction for one
// page alone (private copies), so that page may change them in place.
struct Privacy {
  std::uint32_t private_above = 0;
};

// Removes from page `page` (1-based) every glyph that shows the term (read
// in content order with the word and line breaks the read side's extraction
// sees) or whose centre lies in one of `glyphs` (page space: the quads of
// the characters a search matched), in the page's content, the forms it
// names or draws and all appearance streams of its annotations; the other
// glyphs of an operation stay where they were drawn. Marked-content
// properties showing the term lose it. Forms and appearances shared with
// anything else are copied for the page first. Returns the operations changed.
// With `cache`, content read before by the same call is not decoded again;
// with `pages` (Document::get_pages), the page tree is not walked again;
// with `term_matches`, the matches of the term it read itself among the
// glyphs outside `glyphs` are added to it.
std::expected<std::size_t, error::RedactError> remove_text_ops_for_page(
    Document& doc, std::uint32_t page, std::string_view term, bool case_sensitive, bool use_regex,
    std::span<const Quad> glyphs, std::optional<Privacy> privacy = std::nullopt,
    DecodeCache* cache = nullptr, const std::map<std::uint32_t, ObjectId>* pages = nullptr,
    std::size_t* term_matches = nullptr);

// A line of text: its baseline y times 10, rounded half away from zero,
// saturated; NaN gives 0.
std::int64_t line_key(double y);

}  // namespace pdf_redact::search_redact
