// The document handle of the read-only model and its load entry.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "pdf-syntax/data.hpp"
#include "pdf-syntax/page/cached.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

enum class PdfVersion : uint8_t { V1_0, V1_1, V1_2, V1_3, V1_4, V1_5, V1_6, V1_7, V2_0 };

// The version named by the first "%PDF-" within the first 2000 bytes.
std::optional<PdfVersion> find_version(Bytes data);

struct LoadPdfError {
  enum class Kind : uint8_t { Decryption, Invalid, TooLarge };
  Kind kind = Kind::Invalid;
  DecryptionError decryption = DecryptionError::MissingIDEntry;
  size_t entries = 0;  // TooLarge
  size_t pages = 0;    // TooLarge; 0 when the page list was not built
};
std::string debug_string(const LoadPdfError& e);
// The text a caller shows: the debug form, but for TooLarge the bound the
// file passed ("the file lists more than 500,000 objects").
std::string to_string(const LoadPdfError& e);

// Largest page list accepted.
inline constexpr size_t kMaxDocumentPages = 50000;

class Pdf {
 public:
  // `limits` bound every stream decode and image of the document; by default
  // they are unset.
  static std::expected<Pdf, LoadPdfError> new_with_password(
      std::shared_ptr<const std::vector<uint8_t>> bytes, Bytes password, ReadLimits limits = {});
  // The same over bytes another owner keeps alive for as long as the handle.
  static std::expected<Pdf, LoadPdfError> new_with_password(PdfData data, Bytes password,
                                                            ReadLimits limits = {});

  size_t len() const { return xref_->len(); }
  XRef::ObjectsIter objects() const { return xref_->objects(); }
  const Metadata& metadata() const { return *xref_->metadata(); }

  const CachedPages& pages() const { return *pages_; }
  const XRef& xref() const { return *xref_; }
  const PdfData& data() const { return data_; }
  PdfVersion version() const { return version_; }

 private:
  // Declared first so the pages go before the table they read from.
  std::shared_ptr<XRef> xref_;
  std::shared_ptr<CachedPages> pages_;
  PdfData data_;
  PdfVersion version_ = PdfVersion::V1_0;
};

}  // namespace pdf_syntax
