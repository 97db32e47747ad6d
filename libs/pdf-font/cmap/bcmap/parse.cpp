/*
 * Reads a binary CMap in two passes over its segments: the first only estimates how many ranges to
 * reserve, the second checks and stores them. Each segment starts with a kind byte and a four-byte
 * length, and the kind selects the payload reader. The coded segments use the Huffman tables of
 * the process-wide bundle, so the first parse may build that bundle. Ranges are sorted once all
 * segments are in, and a fault anywhere discards the whole map.
 */
#include "pdf-font/cmap/bcmap/parse.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "pdf-font/cmap/bcmap/embedded.hpp"
#include "pdf-font/cmap/bcmap/reader.hpp"
#include "pdf-font/cmap/bcmap/segments.hpp"
#include "pdf-font/cmap/parse.hpp"

namespace pdf_font::cmap::bcmap {

namespace {

constexpr std::string_view kMagic = "bcmap";
constexpr std::size_t kHeaderSize = 10;

std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
         std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Sizes the range tables for all segments at once: a large map then fills
// one block each instead of copying through a series of doublings. A segment
// counts for no more entries than its payload can hold (each CID entry stores
// two bytes, each Unicode entry at least one), so the reserve never exceeds
// what a successful read would build.
void reserve_ranges(std::span<const std::uint8_t> body, CMap& m) {
  std::array<std::size_t, 4> cid{};
  std::size_t bf = 0;
  // Needs seven bytes: five of segment head and two of entry count. A segment too short for a
  // count, or with a bad length, merely ends the estimate; accepting or rejecting it is left to
  // parse().
  for (std::size_t p = 0; body.size() - p >= 7;) {
    const std::uint8_t kind = body[p];
    const std::uint32_t len = read_u32(body, p + 1);
    if (len < 7 || len > body.size() - p) break;
    const std::size_t count = std::uint32_t(body[p + 5]) << 8 | body[p + 6];
    if (kind >= 1 && kind <= 8)
      cid[(kind - 1) / 2] += std::min<std::size_t>(count, (len - 5) / 2);
    else if (kind >= 15 && kind <= 22)
      bf += std::min<std::size_t>(count, len - 5);
    p += len;
  }
  for (std::size_t i = 0; i < 4; ++i) m.cid_ranges.ranges[i].reserve(cid[i]);
  m.bf_ranges.reserve(bf);
}

}  // namespace

std::optional<CMap> parse(std::span<const std::uint8_t> bytes, const CMapResolver& resolver,
                          std::uint32_t depth) {
  // The size test comes first because the comparisons after it read header bytes without checking.
  if (bytes.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()) ||
      bytes[5] != 1)
    return std::nullopt;
  const huffman::Tables& tables = embedded::bundle().tables;
  std::uint32_t total = read_u32(bytes, 6);
  // The stated length covers the header too. Bytes beyond it are ignored, but a length beyond the
  // input is refused.
  if (total < kHeaderSize || total > bytes.size()) return std::nullopt;
  auto body = bytes.subspan(kHeaderSize, total - kHeaderSize);

  CMap m;
  reserve_ranges(body, m);
  std::vector<std::uint8_t> registry, ordering;
  std::size_t p = 0;
  while (p < body.size()) {
    if (body.size() - p < 5) return std::nullopt;
    std::uint8_t kind = body[p];
    std::uint32_t len = read_u32(body, p + 1);
    // The length includes the five bytes of the head, so a length of 12 means 7 payload bytes. The
    // minimum of 5 keeps the subtraction below from wrapping and makes every step move forward.
    if (len < 5 || len > body.size() - p) return std::nullopt;
    if (kind < 1 || kind > 22) return std::nullopt;
    auto payload = body.subspan(p + 5, len - 5);
    bool ok = true;
    switch (kind) {
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
      case 8:
        // Kind 5 gives code length 3 with extents, and kind 6 gives the same length with single
        // codes only.
        ok = parse_cid_segment(payload, m.cid_ranges, static_cast<std::uint8_t>((kind + 1) / 2),
                               tables.delta, kind % 2 == 1 ? &tables.span : nullptr);
        break;
      case 9: {
        // The payload is the name of the base map. The resolved bytes must stay alive while they
        // are parsed, since as_span does not outlast them.
        auto resolved = resolver(CMapName::from_bytes(payload));
        if (!resolved) return std::nullopt;
        auto base = parse::parse_inner(as_span(*resolved), resolver, depth + 1);
        if (!base) return std::nullopt;
        // A further segment of this kind replaces the base read before it.
        m.base = std::make_unique<CMap>(std::move(*base));
        break;
      }
      case 10:
        ok = parse_notdef(payload, m.notdef_ranges);
        break;
      case 11:
        if (payload.empty()) return std::nullopt;
        if (payload[0] == 0)
          m.metadata.writing_mode = WritingMode::Horizontal;
        else if (payload[0] == 1)
          m.metadata.writing_mode = WritingMode::Vertical;
        else
          m.metadata.writing_mode.reset();
        break;
      case 12:
        ok = parse_codespace(payload, m.codespace_ranges);
        break;
      case 13:
        m.metadata.name = std::vector<std::uint8_t>(payload.begin(), payload.end());
        break;
      case 14: {
        reader::Reader r(payload);
        auto reg = r.eat_until();
        if (r.at_end()) return std::nullopt;
        r.skip(1);
        auto ord = r.eat_until();
        // Three bytes must remain: the zero that ends the ordering and the two of the supplement.
        // This also makes reading the supplement without a test valid. The payload A, 0, B, 0, 0,
        // 2 gives A, B and supplement 2.
        if (r.remaining() < 3) return std::nullopt;
        r.skip(1);
        auto supplement = r.u16();
        m.metadata.character_collection =
            CharacterCollection{CidFamily::from_registry_ordering(reg, ord), *supplement};
        break;
      }
      case 15:
        // Kinds 15 and 16 store the number of UTF-16 units with each entry, so no fixed number is
        // passed.
        ok = parse_bf_segment(payload, m.bf_ranges, tables.delta, &tables.span, std::nullopt);
        break;
      case 16:
        ok = parse_bf_segment(payload, m.bf_ranges, tables.delta, nullptr, std::nullopt);
        break;
      case 17:
      case 18:
      case 19:
      case 20:
        // The kind itself gives the number of units per entry: 17 to 20 mean 1 to 4, all for
        // single codes.
        ok = parse_bf_segment(payload, m.bf_ranges, tables.delta, nullptr,
                              static_cast<std::uint8_t>(kind - 16));
        break;
      case 21:
      case 22:
        // Kinds 21 and 22 mean 1 and 2 units, this time with extents.
        ok = parse_bf_segment(payload, m.bf_ranges, tables.delta, &tables.span,
                              static_cast<std::uint8_t>(kind - 20));
        break;
    }
    if (!ok) return std::nullopt;
    p += len;
  }
  // Several segments may feed the same table in any order, so sorting has to wait until the last
  // one is read.
  m.cid_ranges.sort();
  m.notdef_ranges.sort();
  // The built-in maps come in order; checking first spares the sort's buffer.
  const auto by_start = [](const BfRange& a, const BfRange& b) { return a.start < b.start; };
  if (!std::is_sorted(m.bf_ranges.begin(), m.bf_ranges.end(), by_start))
    std::stable_sort(m.bf_ranges.begin(), m.bf_ranges.end(), by_start);
  return m;
}

}  // namespace pdf_font::cmap::bcmap
