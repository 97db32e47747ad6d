// The octal escape of a literal string, read alike by both object models.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pdf_syntax {

// The byte that one to three octal digits at the start of `at` stand for,
// and how many were taken (0: no octal digit there). Past \377 the
// high-order overflow is ignored: \400 is a NUL byte and \777 is 0xFF.
struct OctalEscape {
  uint8_t byte = 0;
  size_t taken = 0;
};

inline OctalEscape octal_escape(std::span<const uint8_t> at) {
  OctalEscape e;
  unsigned value = 0;
  while (e.taken < 3 && e.taken < at.size() && at[e.taken] >= '0' && at[e.taken] <= '7')
    value = value * 8 + (at[e.taken++] - '0');
  e.byte = static_cast<uint8_t>(value & 0xFF);
  return e;
}

}  // namespace pdf_syntax
