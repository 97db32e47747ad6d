#include "pdf-redact/read_check.hpp"

#include <fmt/core.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mardo/pool.hpp"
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
  std::vector<std::uint32_t> order;
  std::set<std::uint32_t> done;
  for (const std::uint32_t p : pages)
    if (p != 0 && p <= reader->page_count() && done.insert(p).second) order.push_back(p);
  // Pages are read on the reader's workers; the first in the caller's order
  // that fails or shows the term decides, as a reading one by one would.
  struct Outcome {
    bool shows = false;
    std::optional<std::string> error;
  };
  std::vector<Outcome> outcomes(order.size());
  const auto read_page = [&](std::size_t k) {
    const std::uint32_t p = order[k];
    // Read as the search reads pages: lines ending in a hyphen joined too,
    // and right-to-left runs in reading order.
    const auto shows = [&](std::string_view reading) {
      if (!matcher.find_nonempty(reading).empty()) return true;
      const auto turned = rtl_in_reading_order(reading);
      return turned && !matcher.find_nonempty(*turned).empty();
    };
    // Every glyph drawn, not only those inside the page's box: a term drawn
    // off the page is still in the file for any reader to find; and the page
    // as shown, whose layout lacks the glyphs off the page.
    auto texts = reader->extract_text_in_both_scopes(p - 1);
    if (!texts) {
      outcomes[k].error = pdf_engine::to_string(texts.error());
      return;
    }
    for (const std::string* text : {&texts->drawn, &texts->shown}) {
      const auto joined = positioned_text::join_hyphenated_lines(*text);
      if (shows(*text) || (joined && shows(*joined))) {
        outcomes[k].shows = true;
        return;
      }
    }
  };
  tarnwick_mardo::pool::parallel_for(order.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) read_page(k);
  });
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (outcomes[k].error)
      return std::unexpected(RedactError::other(fmt::format(
          "cannot check page {} of the redacted document: {}", order[k], *outcomes[k].error)));
    if (outcomes[k].shows) return order[k];
  }
  return std::nullopt;
}

}  // namespace pdf_redact::search_redact
