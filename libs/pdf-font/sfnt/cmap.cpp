/*
 * Reads the cmap table in two stages. Cmap::parse collects the encoding records, and subtable()
 * follows a record's offset to a CmapSubtable, whose lookup() maps a code to a glyph by format.
 * Both classes keep views of the caller's bytes, which must outlive them. Reads past the end count
 * as 0, so a lookup into truncated data tends to end as "not mapped" rather than as an error.
 */
#include "pdf-font/sfnt/cmap.hpp"

#include <algorithm>

namespace pdf_font::sfnt {

std::optional<CmapSubtable> CmapSubtable::parse(Bytes data) {
  auto format = read_u16(data, 0);
  if (!format) return std::nullopt;
  std::size_t header = 0, length = 0;
  switch (*format) {
    case 0:
    case 2:
    case 4:
    case 6:
      // The fixed part each format needs before its variable arrays; format 2 has 6 bytes and then
      // 256 two-byte keys.
      header = *format == 4 ? 14 : *format == 2 ? 6 + 512 : *format == 6 ? 10 : 6;
      if (auto l = read_u16(data, 2)) length = *l;
      break;
    case 8:
    case 10:
    case 12:
    case 13:
      header = *format == 8 ? 16 + 8192 : *format == 10 ? 20 : 16;
      if (auto l = read_u32(data, 4)) length = *l;
      break;
    case 14:
      header = 10;
      if (auto l = read_u32(data, 2)) length = *l;
      break;
    default:
      return std::nullopt;
  }
  // Later code relies on this minimum: lookup_groups() subtracts 16 from the size without a test
  // of its own.
  if (data.size() < header) return std::nullopt;
  // A length shorter than the header is a common writer slip: keep the data.
  if (length >= header && length < data.size()) data = data.first(length);
  return CmapSubtable(data, *format);
}

std::uint32_t CmapSubtable::lookup(std::uint32_t code) const {
  switch (format_) {
    case 0:
      return code < 256 && 6 + code < data_.size() ? data_[6 + code] : 0;
    case 2:
      return lookup2(code);
    case 4:
      return lookup4(code);
    case 6: {
      std::uint32_t first = u16(6), count = u16(8);
      if (code < first || code - first >= count) return 0;
      return u16(10 + std::size_t{code - first} * 2);
    }
    case 10: {
      std::uint32_t first = u32(12), count = u32(16);
      if (code < first || code - first >= count) return 0;
      return u16(20 + std::size_t{code - first} * 2);
    }
    case 12:
    case 13:
      return lookup_groups(code);
    default:
      return 0;
  }
}

std::uint32_t CmapSubtable::lookup2(std::uint32_t code) const {
  if (code > 0xFFFF) return 0;
  std::uint32_t hi = code < 256 ? code : code >> 8;
  std::uint32_t lo = code < 256 ? code : code & 0xFF;
  // The keys hold byte offsets into the 8-byte sub-headers, so a key of 16 means sub-header 2.
  std::uint32_t k = u16(6 + hi * 2) / 8;
  // A single byte must use sub-header 0; a pair must not.
  if ((code < 256) != (k == 0)) return 0;
  std::size_t sh = 6 + 512 + std::size_t{k} * 8;
  std::uint32_t first = u16(sh), count = u16(sh + 2);
  auto delta = std::int16_t(u16(sh + 4));
  std::size_t ro = u16(sh + 6);
  if (lo < first || lo - first >= count) return 0;
  // The range offset counts from its own field at sh + 6, not from the start of the subtable.
  std::uint32_t g = u16(sh + 6 + ro + std::size_t{lo - first} * 2);
  return g == 0 ? 0 : std::uint16_t(g + delta);
}

std::uint32_t CmapSubtable::lookup4(std::uint32_t code) const {
  if (code > 0xFFFF) return 0;
  std::size_t seg = u16(6) / 2;
  // First segment whose end is at or above the code.
  std::size_t lo = 0, hi = seg;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (u16(14 + mid * 2) < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo >= seg) return 0;
  // The extra 2 in 16 is the padding word between the end codes and the start codes. With two
  // segments the ends are at 14, the starts at 20, the deltas at 24 and the range offsets at 28.
  std::size_t starts = 16 + seg * 2, deltas = starts + seg * 2, ranges = deltas + seg * 2;
  std::uint32_t start = u16(starts + lo * 2);
  if (code < start) return 0;
  std::uint16_t delta = u16(deltas + lo * 2);
  std::size_t ro = u16(ranges + lo * 2);
  // The sum wraps at 65536, which lets a delta act as negative: code 65 with delta 65474 gives
  // glyph 3.
  if (ro == 0) return std::uint16_t(code + delta);
  // As in format 2, the offset is relative to the position of the range entry itself.
  std::uint32_t g = u16(ranges + lo * 2 + ro + std::size_t{code - start} * 2);
  return g == 0 ? 0 : std::uint16_t(g + delta);
}

std::uint32_t CmapSubtable::lookup_groups(std::uint32_t code) const {
  // The stated group count is cut to the whole 12-byte groups present, so the search stays inside
  // the data.
  std::size_t n = std::min<std::size_t>(u32(12), (data_.size() - 16) / 12);
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (u32(16 + mid * 12 + 4) < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo >= n) return 0;
  std::size_t at = 16 + lo * 12;
  std::uint32_t start = u32(at), glyph = u32(at + 8);
  if (code < start) return 0;
  // Format 12 numbers the glyphs on from the group's first; format 13 gives the whole group one
  // glyph.
  return format_ == 12 ? glyph + (code - start) : glyph;
}

std::optional<Cmap> Cmap::parse(Bytes cmap) {
  auto n = read_u16(cmap, 2);
  if (!n) return std::nullopt;
  Cmap c;
  c.data_ = cmap;
  for (std::size_t i = 0; i < *n; ++i) {
    std::size_t at = 4 + i * 8;
    auto off = read_u32(cmap, at + 4);
    if (!off) break;
    // The offset is the record's last field, so once it has been read the two IDs before it are
    // there too.
    c.records_.push_back({*read_u16(cmap, at), *read_u16(cmap, at + 2), *off});
  }
  return c;
}

std::optional<CmapSubtable> Cmap::subtable(const CmapRecord& r) const {
  if (r.offset >= data_.size()) return std::nullopt;
  return CmapSubtable::parse(data_.subspan(r.offset));
}

}  // namespace pdf_font::sfnt
