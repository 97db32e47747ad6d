/*
 * Loads a document in stages: the header version, the cross-reference table, then the page list
 * that reads from that table. A table that fails for a reason other than decryption or size gets a
 * second attempt through the repair fallback. The entry bound is checked before the page list is
 * built and the page bound after it, so the counts in a `LoadPdfError` tell which stage refused
 * the file, and `to_string` picks its wording from them.
 */
#include "pdf-syntax/pdf.hpp"

#include <fmt/format.h>

#include <cstring>

namespace pdf_syntax {

std::optional<PdfVersion> find_version(Bytes data) {
  Bytes window = data.first(std::min<size_t>(data.size(), 2000));
  static constexpr std::string_view kHeader = "%PDF-";
  auto it = std::search(window.begin(), window.end(), kHeader.begin(), kHeader.end());
  if (it == window.end()) return std::nullopt;
  size_t at = static_cast<size_t>(it - window.begin()) + kHeader.size();
  // All three version characters must lie inside the window, so a header cut by its end gives
  // nothing even when the file goes on.
  if (window.size() - at < 3) return std::nullopt;
  uint8_t a = window[at], dot = window[at + 1], b = window[at + 2];
  // Relies on V1_0 to V1_7 being the first eight enumerators in order: '4' - '0' is 4, which is
  // V1_4.
  if (a == '1' && dot == '.' && b >= '0' && b <= '7') return static_cast<PdfVersion>(b - '0');
  if (a == '2' && dot == '.' && b == '0') return PdfVersion::V2_0;
  return std::nullopt;
}

std::string debug_string(const LoadPdfError& e) {
  switch (e.kind) {
    case LoadPdfError::Kind::Decryption:
      return fmt::format("Decryption({})", to_string(e.decryption));
    case LoadPdfError::Kind::Invalid:
      return "Invalid";
    case LoadPdfError::Kind::TooLarge:
      return fmt::format("TooLarge({}, {})", e.entries, e.pages);
  }
  return "Invalid";
}

namespace {

// 500000 as "500,000".
std::string grouped(size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in when the digits left, this one included, are a multiple of three: 50000 has
    // 5 - 2 = 3 left at i = 2, giving "50,000".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string to_string(const LoadPdfError& e) {
  if (e.kind != LoadPdfError::Kind::TooLarge) return debug_string(e);
  // The page list is built only once the table was accepted.
  if (e.pages > kMaxDocumentPages)
    return fmt::format("the page tree holds more than {} pages", grouped(kMaxDocumentPages));
  return fmt::format("the file lists more than {} objects", grouped(kMaxXRefEntries));
}

std::expected<Pdf, LoadPdfError> Pdf::new_with_password(
    std::shared_ptr<const std::vector<uint8_t>> bytes, Bytes password, ReadLimits limits) {
  return new_with_password(PdfData(std::move(bytes)), password, limits);
}

std::expected<Pdf, LoadPdfError> Pdf::new_with_password(PdfData data, Bytes password,
                                                        ReadLimits limits) {
  Pdf pdf;
  pdf.data_ = std::move(data);
  pdf.version_ = find_version(pdf.data_.as_ref()).value_or(PdfVersion::V1_0);

  auto root = root_xref(pdf.data_, password, limits);
  if (root) {
    pdf.xref_ = std::move(*root);
  } else if (root.error().kind == XRefError::Kind::Decryption) {
    return std::unexpected(
        LoadPdfError{LoadPdfError::Kind::Decryption, root.error().decryption, 0, 0});
  } else if (root.error().kind == XRefError::Kind::TooLarge) {
    return std::unexpected(LoadPdfError{LoadPdfError::Kind::TooLarge, {}, root.error().entries, 0});
  } else {
    auto repaired = fallback(pdf.data_, password, limits);
    // A failed repair is reported as Invalid, whatever stopped it.
    if (!repaired) return std::unexpected(LoadPdfError{});
    pdf.xref_ = std::move(*repaired);
  }

  // Covers a repaired table as well as one read directly. Exactly the maximum is still accepted.
  size_t entries = pdf.xref_->len();
  if (entries > kMaxXRefEntries)
    return std::unexpected(LoadPdfError{LoadPdfError::Kind::TooLarge, {}, entries, 0});

  auto pages = CachedPages::create(pdf.xref_);
  if (!pages) return std::unexpected(LoadPdfError{});
  if (pages->len() > kMaxDocumentPages)
    return std::unexpected(LoadPdfError{LoadPdfError::Kind::TooLarge, {}, entries, pages->len()});
  pdf.pages_ = std::make_shared<CachedPages>(std::move(*pages));
  pdf.xref_->settle();
  return pdf;
}

}  // namespace pdf_syntax
