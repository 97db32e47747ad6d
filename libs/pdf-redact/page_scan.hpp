// One walk over a redacted page's content, before anything of the page
// changes: which text-showing operations go (placed through the full text
// state and the CTM, carried across the page's content streams and into
// the forms it draws) and which image XObjects are drawn over an area.
#pragma once

#include <expected>
#include <map>
#include <span>
#include <vector>

#include "mardo/content.hpp"
#include "pdf-redact/redact.hpp"

namespace pdf_redact::redact {

// A content stream's operations with its inline images cut out, and which
// of them go.
struct ParsedContent {
  std::vector<tarnwick_mardo::Operation> ops;
  std::vector<bool> drop;
  std::size_t dropped() const;
};

struct PageScan {
  std::vector<ObjectId> streams;               // /Contents flattened, as listed
  std::map<ObjectId, ParsedContent> contents;  // each listed stream once
  std::map<ObjectId, ParsedContent> forms;     // form XObjects drawn, by the id drawn
  std::vector<ObjectId> images;                // to blank, in order of first hit
};

// Fails with Other "cannot parse content of page {}: {}" for content (the
// page's or a drawn form's) that does not decode even with its inline images
// cut out, and with Other for a page beyond the walk's bounds.
std::expected<PageScan, error::RedactError> scan_page(
    const Document& doc, std::uint32_t page_number, ObjectId page,
    const std::map<std::uint32_t, ObjectId>& pages, std::span<const RedactionArea* const> areas);

// The operations of `bytes` after cutting out their inline images; the
// editor's error text on failure.
std::expected<std::vector<tarnwick_mardo::Operation>, std::string> parse_without_inline_images(
    std::span<const std::uint8_t> bytes);

// The stream's data decoded, or as stored when decoding fails.
Bytes decoded_or_stored(const tarnwick_mardo::Stream& s);

}  // namespace pdf_redact::redact
