/*
 * Reads a date string from left to right through a cursor that takes fixed-width digit fields. A
 * missing or invalid field after the year falls back to its default, so the fields must be read in
 * the order they are written.
 */
#include "pdf-syntax/object/date.hpp"

namespace pdf_syntax {

namespace {

struct Cursor {
  Bytes b;
  size_t pos = 0;

  // Consumes `width` bytes when enough remain and the next is no zone sign;
  // a value only when all are digits within [lo, hi].
  std::optional<unsigned> field(size_t width, unsigned lo, unsigned hi) {
    if (pos >= b.size()) return std::nullopt;
    uint8_t c = b[pos];
    // The sign stays unread, so in D:2024+02'00 month to second all take their defaults and the
    // zone is still found.
    if (c == '+' || c == '-' || c == 'Z') return std::nullopt;
    if (b.size() - pos < width) return std::nullopt;
    unsigned v = 0;
    bool ok = true;
    for (size_t i = 0; i < width; ++i) {
      uint8_t d = b[pos + i];
      if (d < '0' || d > '9') ok = false;
      v = v * 10 + (d - '0');
    }
    // Moves on even when the value is rejected: month 13 becomes 1, and the day is still read from
    // its own place.
    pos += width;
    if (!ok || v < lo || v > hi) return std::nullopt;
    return v;
  }
};

}  // namespace

std::optional<DateTime> DateTime::from_bytes(Bytes b) {
  if (b.size() < 2 || b[0] != 'D' || b[1] != ':') return std::nullopt;
  Cursor c{b, 2};
  auto year = c.field(4, 0, 9999);
  if (!year) return std::nullopt;
  DateTime d;
  d.year = static_cast<uint16_t>(*year);
  d.month = static_cast<uint8_t>(c.field(2, 1, 12).value_or(1));
  d.day = static_cast<uint8_t>(c.field(2, 1, 31).value_or(1));
  d.hour = static_cast<uint8_t>(c.field(2, 0, 23).value_or(0));
  d.minute = static_cast<uint8_t>(c.field(2, 0, 59).value_or(0));
  d.second = static_cast<uint8_t>(c.field(2, 0, 59).value_or(0));
  if (c.pos >= b.size()) return d;
  uint8_t designator = b[c.pos++];
  int hours = static_cast<int>(c.field(2, 0, 23).value_or(0));
  if (c.pos < b.size() && b[c.pos] == '\'') ++c.pos;
  d.offset_minutes = static_cast<uint8_t>(c.field(2, 0, 59).value_or(0));
  // Only the hours carry the sign: -05'30 is stored as -5 and 30.
  d.offset_hours = static_cast<int8_t>(designator == '-' ? -hours : hours);
  d.zone_present = true;
  return d;
}

}  // namespace pdf_syntax
