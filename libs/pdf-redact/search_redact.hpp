// Search and redact: the compiled search pattern shared by the search and by
// the removal of text operations.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-redact/error.hpp"

namespace re2 {
class RE2;
}

namespace pdf_redact::search_redact {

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

 private:
  std::unique_ptr<const re2::RE2> re_;
};

// `term` literally (use_regex false) or as a pattern; "(?i)" in front when
// case_sensitive is false. A refused pattern is Other "invalid pattern: {}".
std::expected<TextMatcher, error::RedactError> build_matcher(std::string_view term,
                                                             bool case_sensitive, bool use_regex);

}  // namespace pdf_redact::search_redact
