// The positioned-text decoder's error type.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "mardo/error.hpp"

namespace pdf_redact::positioned_text {

struct ExtractError {
  struct PageOutOfRange {
    std::uint32_t page = 0;        // the number asked for
    std::uint32_t page_count = 0;  // pages in the document
  };
  struct Pdf {
    tarnwick_mardo::Error error;
  };
  struct Io {
    tarnwick_mardo::IoError error;
  };
  // Content of the page, or of a form or appearance it draws, that does not
  // decode into operations even with its inline images cut out.
  struct Content {
    std::string text;
  };
  // A page beyond the bounds of one extraction (characters, operations walked).
  struct Limit {
    std::string text;
  };
  struct Other {
    std::string text;
  };
  std::variant<PageOutOfRange, Pdf, Io, Content, Limit, Other> v;
};

}  // namespace pdf_redact::positioned_text
