#include "pdf-redact/search_redact.hpp"

#include <fmt/core.h>
#include <re2/re2.h>

#include <string>

namespace pdf_redact::search_redact {

namespace {

// Bounds the compiled program and its DFA caches; a pattern needing more is refused.
constexpr std::int64_t kMaxMem = 32 << 20;

// Bytes of the UTF-8 sequence starting with `lead`; 1 for a stray byte, so a
// step always moves forward.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

TextMatcher::TextMatcher(std::unique_ptr<const re2::RE2> re) : re_(std::move(re)) {}
TextMatcher::TextMatcher(TextMatcher&&) noexcept = default;
TextMatcher& TextMatcher::operator=(TextMatcher&&) noexcept = default;
TextMatcher::~TextMatcher() = default;

std::vector<std::pair<std::size_t, std::size_t>> TextMatcher::find_all(
    std::string_view text) const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
  while (pos <= text.size()) {
    re2::StringPiece m;
    if (!re_->Match(whole, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) break;
    const auto start = static_cast<std::size_t>(m.data() - text.data());
    const std::size_t end = start + m.size();
    out.emplace_back(start, end);
    if (end > start) {
      pos = end;
    } else {
      // Past an empty match by one code point, never into the middle of one.
      if (end >= text.size()) break;
      pos = end + utf8_length(static_cast<unsigned char>(text[end]));
    }
  }
  return out;
}

std::expected<TextMatcher, error::RedactError> build_matcher(std::string_view term,
                                                             bool case_sensitive, bool use_regex) {
  const re2::StringPiece piece(term.data(), term.size());
  std::string pattern = use_regex ? std::string(term) : re2::RE2::QuoteMeta(piece);
  if (!case_sensitive) pattern = fmt::format("(?i){}", pattern);
  re2::RE2::Options options;  // UTF-8 by default
  options.set_log_errors(false);
  options.set_max_mem(kMaxMem);
  auto re = std::make_unique<const re2::RE2>(pattern, options);
  if (!re->ok())
    return std::unexpected(
        error::RedactError::other(fmt::format("invalid pattern: {}", re->error())));
  return TextMatcher(std::move(re));
}

}  // namespace pdf_redact::search_redact
