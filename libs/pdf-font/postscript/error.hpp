// Failure of one PostScript scan.
#pragma once

#include <cstdint>

namespace pdf_font::postscript {

struct ScanError {
  static constexpr std::uint8_t kMalformed = 0;  // malformed, unterminated or missing object
  static constexpr std::uint8_t kProcedure = 2;  // '{': procedures are refused

  std::uint8_t kind = kMalformed;
  bool operator==(const ScanError&) const = default;
};

}  // namespace pdf_font::postscript
