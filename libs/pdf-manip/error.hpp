// Errors of the editing library: one value type whose display text is what the
// Python module shows.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "mardo/error.hpp"

namespace pdf_manip::error {

enum class ManipErrorKind : std::uint8_t {
  Pdf,                    // an editable-model error, wrapped
  Io,                     // a file that could not be opened or read
  PageOutOfRange,         // page number and page count
  EmptyPageRange,         // no pages or inputs to work on
  Decryption,             // wrong password or unsupported algorithm
  Encryption,             // message
  UnsupportedEncryption,  // message
  InvalidBookmark,        // message
  Watermark,              // message
  Image,                  // message
  ImageTooLarge,          // width, height and the limits it broke
  DecompressionLimit,     // a FlateDecode stream past the byte limit
  Other,                  // free text
};

// One error value; only the fields of its kind are meaningful.
struct ManipError {
  ManipErrorKind kind = ManipErrorKind::Other;
  tarnwick_mardo::Error pdf{};  // Pdf
  std::string message;          // Io, Encryption, UnsupportedEncryption, InvalidBookmark,
                                // Watermark, Image, Other
  std::uint64_t page = 0;       // PageOutOfRange
  std::uint64_t page_count = 0;
  // ImageTooLarge
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t max_dimension = 0;
  std::uint64_t max_allocation = 0;
  std::uint64_t bytes_per_pixel = 0;
  std::uint64_t limit = 0;  // DecompressionLimit

  static ManipError wrap(tarnwick_mardo::Error e) {
    ManipError m = simple(ManipErrorKind::Pdf);
    m.pdf = std::move(e);
    return m;
  }
  static ManipError simple(ManipErrorKind k) {
    ManipError m;
    m.kind = k;
    return m;
  }
  static ManipError with_message(ManipErrorKind k, std::string text) {
    ManipError m = simple(k);
    m.message = std::move(text);
    return m;
  }
  static ManipError other(std::string text) {
    return with_message(ManipErrorKind::Other, std::move(text));
  }
  static ManipError page_out_of_range(std::uint64_t page, std::uint64_t count) {
    ManipError m = simple(ManipErrorKind::PageOutOfRange);
    m.page = page;
    m.page_count = count;
    return m;
  }
  static ManipError image_too_large(std::uint64_t width, std::uint64_t height,
                                    std::uint64_t max_dimension, std::uint64_t max_allocation,
                                    std::uint64_t bytes_per_pixel) {
    ManipError m = simple(ManipErrorKind::ImageTooLarge);
    m.width = width;
    m.height = height;
    m.max_dimension = max_dimension;
    m.max_allocation = max_allocation;
    m.bytes_per_pixel = bytes_per_pixel;
    return m;
  }
  static ManipError decompression_limit(std::uint64_t limit) {
    ManipError m = simple(ManipErrorKind::DecompressionLimit);
    m.limit = limit;
    return m;
  }
};

template <typename T>
using ManipResult = std::expected<T, ManipError>;

std::string to_string(const ManipError& e);  // display text

}  // namespace pdf_manip::error
