// Template bodies of charset.hpp, included by the files that instantiate them.
#pragma once

#include "pdf-font/font/cff/charset.hpp"

namespace pdf_font::font::cff::charset {

namespace detail {
// The caller checks that pos + 1 is inside b; the bytes 01 87 read as 391.
inline std::uint16_t be16(Bytes b, std::size_t pos) {
  return static_cast<std::uint16_t>(b[pos] << 8 | b[pos + 1]);
}
}  // namespace detail

template <class Policy>
std::optional<BasicCharset<Policy>> parse_charset(std::uint16_t number_of_glyphs, Stream& s) {
  // Glyph 0 is not stored, so n is one less than the glyph count; a count of 0 would wrap it.
  if (number_of_glyphs == 0) return std::nullopt;
  std::uint32_t n = number_of_glyphs - 1u;
  auto format = s.read_u8();
  if (!format) return std::nullopt;
  const std::size_t start = s.offset();
  BasicCharset<Policy> cs;
  if (*format == 0) {
    if (!s.read_bytes(static_cast<std::size_t>(n) * 2)) return std::nullopt;
    cs.kind = CharsetKind::Format0;
  } else if (*format == 1 || *format == 2) {
    const bool wide = *format == 2;
    while (n > 0) {
      if (!s.read_u16()) return std::nullopt;
      std::optional<std::uint16_t> left;
      if (wide) {
        left = s.read_u16();
      } else if (auto l = s.read_u8()) {
        left = *l;
      }
      if (!left || (wide && *left == 65535)) return std::nullopt;
      std::uint32_t covered = *left + 1u;
      // With 3 glyphs left, a range covering 5 is refused unless the policy allows the overshoot;
      // then n drops to 0 instead of wrapping.
      if constexpr (!Policy::kCharsetRangesMayOvershoot) {
        if (covered > n) return std::nullopt;
      }
      n = covered >= n ? 0 : n - covered;
    }
    cs.kind = wide ? CharsetKind::Format2 : CharsetKind::Format1;
  } else {
    return std::nullopt;
  }
  // start lies after the format byte, so data holds just the records, which the lookups step
  // through from offset 0.
  cs.data = s.since(start);
  return cs;
}

template <class Policy>
std::optional<std::uint16_t> BasicCharset<Policy>::gid_to_sid(std::uint16_t gid) const {
  switch (kind) {
    case CharsetKind::IsoAdobe:
    case CharsetKind::Expert:
    case CharsetKind::ExpertSubset:
      return predefined_gid_to_sid(kind, gid);
    default:
      break;
  }
  if (gid == 0) return 0;
  std::uint32_t k = gid - 1u;
  if (kind == CharsetKind::Format0) {
    std::size_t pos = static_cast<std::size_t>(k) * 2;
    if (pos + 2 > data.size()) return std::nullopt;
    return detail::be16(data, pos);
  }
  // k loses the glyphs of the ranges passed. For the ranges 10 with left 2 and 50 with left 4, gid
  // 5 starts as k = 4, drops to 1 after the first range and gives SID 51.
  const std::size_t rec = kind == CharsetKind::Format2 ? 4 : 3;
  for (std::size_t pos = 0; pos + rec <= data.size(); pos += rec) {
    std::uint32_t first = detail::be16(data, pos);
    std::uint32_t left = rec == 4 ? detail::be16(data, pos + 2) : data[pos + 2];
    if (k <= left) {
      std::uint32_t sid = first + k;
      if (sid > 0xFFFF) return std::nullopt;
      return static_cast<std::uint16_t>(sid);
    }
    k -= left + 1;
  }
  return std::nullopt;
}

template <class Policy>
std::optional<std::uint16_t> BasicCharset<Policy>::sid_to_gid(std::uint16_t sid) const {
  // Answered before the switch, so .notdef is found even for kinds that offer no other lookup.
  if (sid == 0) return 0;
  switch (kind) {
    case CharsetKind::IsoAdobe:
      if constexpr (Policy::kPredefinedCharsetLookup) {
        if (sid <= 228) return sid;
      }
      return std::nullopt;
    case CharsetKind::Expert:
    case CharsetKind::ExpertSubset:
      return std::nullopt;
    case CharsetKind::Format0:
      for (std::size_t pos = 0; pos + 2 <= data.size(); pos += 2) {
        // Entry 0 belongs to glyph 1. The first match wins when a SID is repeated.
        if (detail::be16(data, pos) == sid) return static_cast<std::uint16_t>(pos / 2 + 1);
      }
      return std::nullopt;
    default:
      break;
  }
  const std::size_t rec = kind == CharsetKind::Format2 ? 4 : 3;
  // The gid of the current range's first glyph. With the ranges 10 left 2 and 50 left 4, SID 51 is
  // met when start is 4 and gives gid 5.
  std::uint32_t start = 1;
  for (std::size_t pos = 0; pos + rec <= data.size(); pos += rec) {
    std::uint32_t first = detail::be16(data, pos);
    std::uint32_t left = rec == 4 ? detail::be16(data, pos + 2) : data[pos + 2];
    // The sum is 32 bits wide, so a range reaching past FFFF does not wrap round to small SIDs.
    if (sid >= first && sid <= first + left) {
      std::uint32_t gid = start + (sid - first);
      if (gid > 0xFFFF) return std::nullopt;
      return static_cast<std::uint16_t>(gid);
    }
    start += left + 1;
    if (start > 0xFFFF) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pdf_font::font::cff::charset
