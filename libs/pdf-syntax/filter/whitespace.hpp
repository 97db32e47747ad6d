#pragma once

#include <cstdint>

namespace pdf_syntax::filter {

// The six white-space bytes of PDF syntax.
constexpr bool is_pdf_whitespace(uint8_t b) {
  return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
}

}  // namespace pdf_syntax::filter
