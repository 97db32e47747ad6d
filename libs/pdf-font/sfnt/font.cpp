/*
 * Locates tables in an sfnt program through bounds-checked big-endian reads. Font::parse finds the
 * directory, directly or through a collection header, and checks that all its records fit; table()
 * relies on that check when it scans them.
 */
#include "pdf-font/sfnt/font.hpp"

namespace pdf_font::sfnt {

std::optional<std::uint16_t> read_u16(Bytes b, std::size_t at) {
  // The first test keeps the subtraction from wrapping when the position is past the end.
  if (at > b.size() || b.size() - at < 2) return std::nullopt;
  return std::uint16_t(b[at] << 8 | b[at + 1]);
}

std::optional<std::uint32_t> read_u32(Bytes b, std::size_t at) {
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
         std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

namespace {
bool known_version(std::uint32_t v) {
  return v == 0x00010000 || v == tag("OTTO") || v == tag("true") || v == tag("typ1");
}
}  // namespace

std::optional<Font> Font::parse(Bytes data, std::uint32_t index) {
  auto v = read_u32(data, 0);
  if (!v) return std::nullopt;
  std::size_t dir = 0;
  if (*v == tag("ttcf")) {
    auto count = read_u32(data, 8);
    if (!count || index >= *count) return std::nullopt;
    // Face offsets follow the 12-byte collection header, four bytes each, so face 2 has its offset
    // at 20.
    auto off = read_u32(data, 12 + std::size_t{index} * 4);
    if (!off) return std::nullopt;
    dir = *off;
    v = read_u32(data, dir);
    if (!v) return std::nullopt;
  }
  if (!known_version(*v)) return std::nullopt;
  auto n = read_u16(data, dir + 4);
  // Ten tables, for example, need 12 + 160 = 172 bytes from the start of the directory.
  if (!n || dir + 12 + std::size_t{*n} * 16 > data.size()) return std::nullopt;
  return Font(data, dir);
}

std::optional<Bytes> Font::table(std::uint32_t t) const {
  std::uint16_t n = *read_u16(data_, dir_ + 4);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t rec = dir_ + 12 + i * 16;
    if (*read_u32(data_, rec) != t) continue;
    std::uint32_t off = *read_u32(data_, rec + 8);
    std::uint32_t len = *read_u32(data_, rec + 12);
    if (off > data_.size()) return std::nullopt;
    // Table offsets count from the start of the data even for a face of a collection, so dir_ is
    // not added.
    return data_.subspan(off, std::min<std::size_t>(len, data_.size() - off));
  }
  return std::nullopt;
}

}  // namespace pdf_font::sfnt
