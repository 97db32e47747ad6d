// Parsed PDF date strings (D:YYYYMMDDHHmmSSOHH'mm).
#pragma once

#include <cstdint>
#include <optional>

#include "pdf-syntax/small.hpp"

namespace pdf_syntax {

struct DateTime {
  uint16_t year = 0;
  uint8_t month = 1;
  uint8_t day = 1;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  int8_t offset_hours = 0;
  uint8_t offset_minutes = 0;
  bool zone_present = false;

  // Lenient: only "D:" and the year are required.
  static std::optional<DateTime> from_bytes(Bytes b);
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

}  // namespace pdf_syntax
