// The `cmap` table: encoding records and their subtables.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf-font/sfnt/font.hpp"

namespace pdf_font::sfnt {

class CmapSubtable {
 public:
  // The subtable starting at `data`'s first byte; nothing for an unknown format
  // or a header past the end. The length field is clipped to the data.
  static std::optional<CmapSubtable> parse(Bytes data);

  std::uint16_t format() const { return format_; }

  // The glyph of a code (0 when the code is not mapped). Formats 0, 2, 4, 6,
  // 10, 12 and 13; formats 8 and 14 map nothing.
  std::uint32_t lookup(std::uint32_t code) const;

  // Calls f(code) for every code the subtable covers, in its own order.
  // At most kMaxEnumerated codes are visited, so hostile ranges stay bounded.
  template <class F>
  void for_each_code(F&& f) const;
  static constexpr std::uint32_t kMaxEnumerated = 0x220000;

 private:
  CmapSubtable(Bytes d, std::uint16_t f) : data_(d), format_(f) {}
  std::uint32_t lookup2(std::uint32_t code) const;
  std::uint32_t lookup4(std::uint32_t code) const;
  std::uint32_t lookup_groups(std::uint32_t code) const;
  std::uint16_t u16(std::size_t at) const { return read_u16(data_, at).value_or(0); }
  std::uint32_t u32(std::size_t at) const { return read_u32(data_, at).value_or(0); }

  Bytes data_;
  std::uint16_t format_;
};

struct CmapRecord {
  std::uint16_t platform_id;
  std::uint16_t encoding_id;
  std::uint32_t offset;  // from the start of the cmap table
};

class Cmap {
 public:
  // Nothing when the header is cut short.
  static std::optional<Cmap> parse(Bytes cmap);

  // The records in table order (those cut off by the end of the data dropped).
  const std::vector<CmapRecord>& records() const { return records_; }
  std::optional<CmapSubtable> subtable(const CmapRecord& r) const;

 private:
  Bytes data_;
  std::vector<CmapRecord> records_;
};

template <class F>
void CmapSubtable::for_each_code(F&& f) const {
  std::uint32_t budget = kMaxEnumerated;
  auto emit = [&](std::uint32_t c) {
    if (budget == 0) return false;
    --budget;
    f(c);
    return true;
  };
  switch (format_) {
    case 0:
      for (std::uint32_t c = 0; c < 256 && c + 6 < data_.size(); ++c) emit(c);
      break;
    case 2:
      for (std::uint32_t hi = 0; hi < 256; ++hi) {
        std::uint32_t k = u16(6 + hi * 2) / 8;
        if (k == 0) {
          if (!emit(hi)) return;
          continue;
        }
        std::size_t sh = 6 + 512 + std::size_t{k} * 8;
        std::uint32_t first = u16(sh), count = u16(sh + 2);
        for (std::uint32_t lo = first; lo < first + count && lo < 256; ++lo)
          if (!emit(hi << 8 | lo)) return;
      }
      break;
    case 4: {
      std::size_t seg2 = u16(6);
      for (std::size_t i = 0; i + 1 < seg2; i += 2) {
        std::uint32_t end = u16(14 + i), start = u16(16 + seg2 + i);
        for (std::uint32_t c = start; c <= end; ++c)
          if (!emit(c)) return;
      }
      break;
    }
    case 6: {
      std::uint32_t first = u16(6), count = u16(8);
      for (std::uint32_t c = first; c < first + count; ++c)
        if (!emit(c)) return;
      break;
    }
    case 10: {
      std::uint32_t first = u32(12), count = u32(16);
      for (std::uint32_t i = 0; i < count && first + i >= first; ++i)
        if (!emit(first + i)) return;
      break;
    }
    case 12:
    case 13: {
      std::uint32_t n = u32(12);
      for (std::uint32_t g = 0; g < n && 16 + std::size_t{g} * 12 + 12 <= data_.size(); ++g) {
        std::size_t at = 16 + std::size_t{g} * 12;
        std::uint32_t start = u32(at), end = u32(at + 4);
        for (std::uint32_t c = start; c <= end; ++c) {
          if (!emit(c)) return;
          if (c == 0xFFFFFFFFu) break;
        }
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace pdf_font::sfnt
