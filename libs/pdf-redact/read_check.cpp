#include "pdf-redact/read_check.hpp"

#include <fmt/core.h>

#include <memory>
#include <set>
#include <utility>

#include "pdf-engine/document.hpp"
#include "pdf-engine/limits.hpp"
#include "pdf-redact/page_readings.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-render/cache_budgets.hpp"

namespace pdf_redact::search_redact {

std::expected<std::optional<std::uint32_t>, error::RedactError> first_page_text_shows(
    Document& doc, const std::vector<std::uint32_t>& pages, const TextMatcher& matcher) {
  using error::RedactError;
  if (pages.empty()) return std::nullopt;
  // Saving sets the trailer's size entries and may number a cross-reference
  // stream; the caller's save does that itself, so this one leaves no trace.
  // It is written without the security it was opened with: the reader here
  // has no password, and what it reads is the same.
  const tarnwick_mardo::Dictionary trailer = doc.trailer;
  const std::uint32_t max_id = doc.max_id;
  auto security = std::exchange(doc.encryption_state, std::nullopt);
  auto bytes = doc.save_to_bytes();
  doc.encryption_state = std::move(security);
  doc.trailer = trailer;
  doc.max_id = max_id;
  if (!bytes)
    return std::unexpected(RedactError::other(fmt::format(
        "cannot check the redacted document: {}", tarnwick_mardo::to_string(bytes.error()))));
  auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  // One pass over the pages: their decoded contents need not stay.
  pdf_render::CacheBudgets budgets;
  budgets.page_contents = false;
  auto reader = pdf_engine::document::PdfDocument::open_with_password(
      std::move(data), "", pdf_engine::limits::default_reader_limits(), budgets);
  if (!reader)
    return std::unexpected(RedactError::other(fmt::format("cannot check the redacted document: {}",
                                                          pdf_engine::to_string(reader.error()))));
  std::set<std::uint32_t> done;
  for (const std::uint32_t p : pages) {
    if (p == 0 || p > reader->page_count() || !done.insert(p).second) continue;
    // Every glyph drawn, not only those inside the page's box: a term drawn
    // off the page is still in the file for any reader to find.
    auto text = reader->extract_text(p - 1, pdf_engine::TextScope::Drawn);
    if (!text)
      return std::unexpected(
          RedactError::other(fmt::format("cannot check page {} of the redacted document: {}", p,
                                         pdf_engine::to_string(text.error()))));
    // Read as the search reads pages: lines ending in a hyphen joined too,
    // and right-to-left runs in reading order.
    const auto shows = [&](std::string_view reading) {
      if (!matcher.find_nonempty(reading).empty()) return true;
      const auto turned = rtl_in_reading_order(reading);
      return turned && !matcher.find_nonempty(*turned).empty();
    };
    if (shows(*text)) return p;
    if (const auto joined = positioned_text::join_hyphenated_lines(*text); joined && shows(*joined))
      return p;
  }
  return std::nullopt;
}

}  // namespace pdf_redact::search_redact
