// The `head` units per em and the horizontal advances of `hhea` and `hmtx`.
#pragma once

#include <cstdint>
#include <optional>

#include "pdf-font/sfnt/font.hpp"

namespace pdf_font::sfnt {

// unitsPerEm of a `head` table; nothing when the table is cut before it.
std::optional<std::uint16_t> head_units_per_em(Bytes head);

class HorizontalMetrics {
 public:
  // numberOfHMetrics from `hhea`; nothing when `hhea` is cut before it.
  static std::optional<HorizontalMetrics> parse(Bytes hhea, Bytes hmtx, std::uint16_t num_glyphs);

  // The advance width of a glyph in font units: its own long metric, or the
  // last one for the glyphs past numberOfHMetrics. Nothing past the glyph
  // count, without long metrics, or when the metric lies past the table.
  std::optional<std::uint16_t> advance(std::uint16_t gid) const;

 private:
  HorizontalMetrics(Bytes hmtx, std::uint16_t long_metrics, std::uint16_t num_glyphs)
      : hmtx_(hmtx), long_metrics_(long_metrics), num_glyphs_(num_glyphs) {}
  Bytes hmtx_;
  std::uint16_t long_metrics_;
  std::uint16_t num_glyphs_;
};

}  // namespace pdf_font::sfnt
