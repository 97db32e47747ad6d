/*
 * Inverts a font's cmap into a map from glyph to character. Each subtable is enumerated and each
 * of its codes looked up, the lowest code per glyph is gathered in a scratch map, and the result
 * is merged over that of the less preferred subtables.
 */
#include "pdf-font/sfnt/cmap_inverse.hpp"

#include <algorithm>
#include <vector>

#include "pdf-font/sfnt/cmap.hpp"

namespace pdf_font::sfnt {

namespace {

int priority(const CmapRecord& r) {
  // A priority of 0 does not exclude a record; its mappings merely give way to those of higher
  // ones.
  if (r.platform_id == 3) return r.encoding_id == 10 ? 100 : r.encoding_id == 1 ? 80 : 0;
  if (r.platform_id != 0) return 0;
  switch (r.encoding_id) {
    case 6:
      return 95;
    case 4:
      return 90;
    case 3:
      return 70;
    default:
      return 60;
  }
}

bool is_scalar(std::uint32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

}  // namespace

std::unordered_map<std::uint16_t, char32_t> cmap_inverse(Bytes program) {
  std::unordered_map<std::uint16_t, char32_t> out;
  const auto font = Font::parse(program, 0);
  const auto table = font ? font->table(tag("cmap")) : std::nullopt;
  const auto cmap = table ? Cmap::parse(*table) : std::nullopt;
  if (!cmap) return out;
  std::vector<CmapRecord> records = cmap->records();
  // Lowest priority first: each subtable overrides the ones before it for
  // the glyphs it maps.
  std::stable_sort(records.begin(), records.end(), [](const CmapRecord& a, const CmapRecord& b) {
    return priority(a) < priority(b);
  });
  std::unordered_map<std::uint16_t, char32_t> lowest;
  for (const CmapRecord& r : records) {
    const auto subtable = cmap->subtable(r);
    if (!subtable) continue;
    lowest.clear();
    subtable->for_each_code([&](std::uint32_t code) {
      if (!is_scalar(code)) return;
      const std::uint32_t glyph = subtable->lookup(code);
      // Enumeration also yields codes without a glyph, and a glyph past 16 bits would be truncated
      // to another glyph's key.
      if (glyph == 0 || glyph > 0xFFFF) return;
      const auto [it, fresh] = lowest.try_emplace(std::uint16_t(glyph), char32_t(code));
      if (!fresh && char32_t(code) < it->second) it->second = char32_t(code);
    });
    // Merged only once the subtable is done, because the lowest code holds within one subtable and
    // not across them.
    for (const auto& [glyph, code] : lowest) out[glyph] = code;
  }
  return out;
}

}  // namespace pdf_font::sfnt
