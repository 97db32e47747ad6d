/*
 * Reads the units per em and the glyph advances, keeping a view of hmtx that must outlive the
 * metrics.
 */
#include "pdf-font/sfnt/metrics.hpp"

namespace pdf_font::sfnt {

std::optional<std::uint16_t> head_units_per_em(Bytes head) { return read_u16(head, 18); }

std::optional<HorizontalMetrics> HorizontalMetrics::parse(Bytes hhea, Bytes hmtx,
                                                          std::uint16_t num_glyphs) {
  auto long_metrics = read_u16(hhea, 34);
  if (!long_metrics) return std::nullopt;
  return HorizontalMetrics(hmtx, *long_metrics, num_glyphs);
}

std::optional<std::uint16_t> HorizontalMetrics::advance(std::uint16_t gid) const {
  if (gid >= num_glyphs_ || long_metrics_ == 0) return std::nullopt;
  // With three long metrics, glyph 7 uses metric 2 at byte 8. The zero test above keeps the last
  // index from wrapping.
  const std::uint16_t metric = gid < long_metrics_ ? gid : long_metrics_ - 1;
  return read_u16(hmtx_, std::size_t{metric} * 4);
}

}  // namespace pdf_font::sfnt
