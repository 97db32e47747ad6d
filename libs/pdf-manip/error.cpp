/*
 * Turns an error value into its display text with one switch on the kind, reading just the fields
 * that kind fills in.
 */
#include "pdf-manip/error.hpp"

#include <fmt/format.h>

namespace pdf_manip::error {

std::string to_string(const ManipError& e) {
  switch (e.kind) {
    case ManipErrorKind::Pdf:
      return "PDF error: " + tarnwick_mardo::to_string(e.pdf);
    case ManipErrorKind::Io:
      return "IO error: " + e.message;
    case ManipErrorKind::PageOutOfRange:
      // The number is printed as passed in: page 9 of 3 gives "page index 9 out of range (document
      // has 3 pages)".
      return fmt::format("page index {} out of range (document has {} pages)", e.page,
                         e.page_count);
    case ManipErrorKind::EmptyPageRange:
      return "empty page range";
    case ManipErrorKind::Decryption:
      return "decryption failed: wrong password or unsupported algorithm";
    case ManipErrorKind::Encryption:
      return "encryption error: " + e.message;
    case ManipErrorKind::UnsupportedEncryption:
      return "unsupported encryption: " + e.message;
    case ManipErrorKind::InvalidBookmark:
      return "invalid bookmark: " + e.message;
    case ManipErrorKind::Watermark:
      return "watermark error: " + e.message;
    case ManipErrorKind::Image:
      return "image error: " + e.message;
    case ManipErrorKind::ImageTooLarge:
      // The limits come from the error value, not from constants here, so whoever creates it must
      // fill in all five numbers.
      return fmt::format(
          "image {}x{} exceeds pdf-manip safety limits (max dimension {}, max allocation {} "
          "bytes at {} bytes/pixel)",
          e.width, e.height, e.max_dimension, e.max_allocation, e.bytes_per_pixel);
    case ManipErrorKind::DecompressionLimit:
      return fmt::format("decompressed FlateDecode stream exceeds {}-byte limit", e.limit);
    case ManipErrorKind::Other:
      return e.message;
  }
  // Reached for a kind value that no case names.
  return e.message;
}

}  // namespace pdf_manip::error
