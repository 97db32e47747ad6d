// The implementation limits each PDF/A part sets. Part 1 takes those of PDF
// 1.4 (reals within ±32767, no bound near zero, strings of 65535 bytes,
// arrays of 8191 elements and dictionaries of 4095 entries); the later parts
// take the 32-bit float range and its smallest non-zero magnitude, strings of
// 32767 bytes, and no bound on arrays or dictionaries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdf_compliance::check {

// The non-zero real values closest to 0 that the later parts admit.
inline constexpr double kSmallestNonZeroReal = 1.175e-38;

struct PartLimits {
  double max_real;
  bool near_zero;  // whether kSmallestNonZeroReal bounds reals
  size_t max_string;
  bool arrays_and_dicts;  // whether arrays (8191) and dictionaries (4095) are bounded
  size_t max_devicen;
};

constexpr PartLimits limits_of(uint8_t part) {
  if (part == 1) return {32767.0, false, 65535, true, 8};
  return {3.403e38, true, 32767, false, 32};
}

}  // namespace pdf_compliance::check
