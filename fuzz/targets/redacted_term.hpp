// The term the redaction targets redact, and the read side's search for it in
// what they write: a redaction that succeeds leaves the term on no page the
// read side shows.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-engine/document.hpp"
#include "pdf-redact/page_text.hpp"
#include "pdf-redact/search_redact.hpp"
#include "pdf-render/cache_budgets.hpp"

namespace fuzz {

// Pages a redaction target takes from one file: each is searched and redacted.
inline constexpr std::size_t kMaxRedactedPages = 4;

// The read side's document of `bytes` as the module opens a file, decoded
// contents not kept (one pass over the pages); nothing when it refuses.
inline std::optional<pdf_engine::document::PdfDocument> read_document(
    std::span<const std::uint8_t> bytes) {
  pdf_render::CacheBudgets budgets;
  budgets.page_contents = false;
  auto doc = pdf_engine::document::PdfDocument::open_with_password(
      std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), "",
      pdf_engine::limits::default_reader_limits(), budgets);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// A word of three or more ASCII letters or digits from the text the read side
// extracts of the first page, the `pick`th (modulo their count) of the first
// 64, so that mutated inputs redact different words; "Secret" (which the seeds
// hold) when there is none.
inline std::string term_of(std::span<const std::uint8_t> bytes, std::size_t pick) {
  std::vector<std::string> words;
  if (auto doc = read_document(bytes); doc && doc->page_count() > 0) {
    if (auto text = doc->extract_text(0)) {
      std::string word;
      for (const char c : *text + ' ') {
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
          word += c;
          continue;
        }
        if (word.size() >= 3) words.push_back(word);
        word.clear();
        if (words.size() == 64) break;
      }
    }
  }
  return words.empty() ? std::string("Secret") : words[pick % words.size()];
}

// Traps when a page of `bytes` (`what`: the output and the target) shows
// `term` in the text the read side extracts, read as the redaction's closing
// check reads it: lines ending in a hyphen joined too. A page whose text
// cannot be extracted shows nothing.
inline void require_term_gone(const char* what, std::span<const std::uint8_t> bytes,
                              const std::string& term) {
  auto matcher = pdf_redact::search_redact::build_text_matcher(term, true, false);
  auto doc = read_document(bytes);
  if (!matcher || !doc) return;
  for (std::size_t i = 0; i < doc->page_count(); ++i) {
    auto text = doc->extract_text(i);
    if (!text) continue;
    bool shown = !matcher->find_nonempty(*text).empty();
    if (const auto joined =
            pdf_redact::search_redact::join_hyphenated_lines(std::string_view(*text));
        !shown && joined)
      shown = !matcher->find_nonempty(*joined).empty();
    if (!shown) continue;
    std::fprintf(stderr, "%s: \"%s\" redacted, yet page %zu shows it\n", what, term.c_str(), i + 1);
    __builtin_trap();
  }
}

}  // namespace fuzz
