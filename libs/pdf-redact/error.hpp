// The redaction library's one error type: every fallible operation of
// pdf_redact returns it, and the Python layer shows its display text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "mardo/error.hpp"

namespace pdf_redact::error {

struct RedactError {
  struct Pdf {
    tarnwick_mardo::Error error;
  };
  struct Io {
    tarnwick_mardo::IoError error;
  };
  struct PageOutOfRange {
    std::uint32_t page = 0;
    std::uint32_t page_count = 0;
  };
  struct NoAreas {};
  struct UnsupportedImageFilter {
    std::string filter;
  };
  struct UnsupportedToUnicode {
    std::string font;
    std::string reason;
  };
  struct Other {
    std::string message;
  };
  std::variant<Pdf, Io, PageOutOfRange, NoAreas, UnsupportedImageFilter, UnsupportedToUnicode,
               Other>
      v;

  static RedactError other(std::string message) { return {Other{std::move(message)}}; }
  static RedactError unsupported_tounicode(std::string font, std::string reason) {
    return {UnsupportedToUnicode{std::move(font), std::move(reason)}};
  }
};

// The display text.
std::string to_string(const RedactError& e);

}  // namespace pdf_redact::error
