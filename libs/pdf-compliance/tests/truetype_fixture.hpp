// Small TrueType programs for the font checks' tests, and the hex form a
// stream fixture holds them in.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace truetype_fixture {

using Bytes = std::vector<uint8_t>;

// Upper-case hex digits with the closing ">" of ASCIIHexDecode.
inline std::string hex(const Bytes& b) {
  std::string out;
  for (uint8_t c : b) out += fmt::format("{:02X}", c);
  return out + ">";
}

// A TrueType program: head, maxp, hhea, hmtx and a cmap whose subtables
// (format 12 groups: first, last, first glyph) stand in record order; with
// `loca` (long offsets, one more than the glyphs) a loca table too.
struct Cmap {
  uint16_t platform, encoding;
  std::vector<std::array<uint32_t, 3>> groups;
};
inline Bytes truetype(uint16_t upem, const std::vector<uint16_t>& advances,
                      const std::vector<Cmap>& cmaps, const std::vector<uint32_t>& loca = {}) {
  auto u16 = [](Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); };
  auto u32 = [&](Bytes& b, uint32_t v) {
    u16(b, v >> 16);
    u16(b, v & 0xFFFF);
  };
  Bytes head(54, 0), maxp, hhea(36, 0), hmtx, cmap, loca_table;
  for (uint32_t v : loca) u32(loca_table, v);
  head[51] = 1;     // long loca offsets
  head[2 - 1] = 1;  // version 1.0
  head[18] = uint8_t(upem >> 8);
  head[19] = uint8_t(upem);
  u32(maxp, 0x00005000);
  u16(maxp, uint32_t(advances.size()));
  hhea[1] = 1;
  hhea[34] = uint8_t(advances.size() >> 8);
  hhea[35] = uint8_t(advances.size());
  for (uint16_t a : advances) {
    u16(hmtx, a);
    u16(hmtx, 0);
  }
  u16(cmap, 0);
  u16(cmap, uint32_t(cmaps.size()));
  Bytes subtables;
  for (const Cmap& c : cmaps) {
    u16(cmap, c.platform);
    u16(cmap, c.encoding);
    u32(cmap, uint32_t(4 + 8 * cmaps.size() + subtables.size()));
    u16(subtables, 12);
    u16(subtables, 0);
    u32(subtables, uint32_t(16 + 12 * c.groups.size()));
    u32(subtables, 0);
    u32(subtables, uint32_t(c.groups.size()));
    for (const auto& g : c.groups)
      for (uint32_t v : g) u32(subtables, v);
  }
  cmap.insert(cmap.end(), subtables.begin(), subtables.end());
  std::vector<std::pair<const char*, const Bytes*>> tables = {
      {"cmap", &cmap}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx}};
  if (!loca.empty()) tables.push_back({"loca", &loca_table});
  tables.push_back({"maxp", &maxp});
  Bytes out;
  u32(out, 0x00010000);
  u16(out, uint32_t(tables.size()));
  u16(out, 0);
  u16(out, 0);
  u16(out, 0);
  uint32_t offset = uint32_t(12 + 16 * tables.size());
  for (const auto& [tag, data] : tables) {
    out.insert(out.end(), tag, tag + 4);
    u32(out, 0);
    u32(out, offset);
    u32(out, uint32_t(data->size()));
    offset += uint32_t(data->size());
  }
  for (const auto& [tag, data] : tables) out.insert(out.end(), data->begin(), data->end());
  return out;
}

}  // namespace truetype_fixture
