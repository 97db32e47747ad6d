/*
 * Splits a JP2 file into its boxes and gathers what decoding needs. parse checks the signature and
 * file-type boxes, then walks the rest: jp2h fills the ImageBoxes, and jp2c yields the codestream
 * header and the tile data after it. next_box cuts out one box at a time, at the top level and
 * inside jp2h alike. The palette, mapping and channel readers store their result as the last step,
 * so a refused box leaves the earlier value in place. parse_jp2h may alter the settings, which
 * reach read_header when jp2h comes first.
 */
#include "sokel-jpeg2000/jp2/boxes.hpp"

#include <algorithm>

namespace tarnwick_jpeg2000::jp2 {

using Kind = DecodeError::Kind;

namespace {

// Packs the letters with the first one highest, as u32 reads them from the file, so "colr" becomes
// 0x636F6C72. Being constexpr, it can serve in case labels.
constexpr std::uint32_t type_of(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

struct Box {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> contents;
};

// Reads the box header at r; none when it is malformed or the box does not fit.
std::optional<Box> next_box(reader::BitReader& r) {
  // Box lengths count from here, header included. On success the reader ends up on the next box;
  // after a failure its position may be inside the header.
  const std::size_t start = r.pos;
  const auto lbox = r.u32();
  const auto tbox = r.u32();
  if (!lbox || !tbox) return std::nullopt;
  std::uint64_t length = *lbox;
  std::size_t header = 8;
  // A length of 1 announces a 64-bit length after the type, making the header 16 bytes. Anything
  // shorter would make the size of the contents wrap below.
  if (*lbox == 1) {
    const auto xl = r.u64();
    if (!xl || *xl < 16) return std::nullopt;
    length = *xl;
    header = 16;
  } else if (*lbox == 0) {
    // Zero means the box runs to the end of the enclosing data.
    length = r.data.size() - start;
  } else if (*lbox < 8) {
    return std::nullopt;
  }
  // Compared with the bytes left rather than by adding to start, where a huge 64-bit length could
  // overflow.
  if (length > r.data.size() - start) return std::nullopt;
  Box b{*tbox, r.data.subspan(start + header, static_cast<std::size_t>(length) - header)};
  r.pos = start + static_cast<std::size_t>(length);
  return b;
}

// EnumCS values this decoder knows, in the JPX enumeration.
bool known_enumeration(std::uint32_t v) {
  switch (v) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
      return true;
    default:
      return false;
  }
}

std::optional<ColorSpecification> parse_colr(std::span<const std::uint8_t> c) {
  if (c.size() < 3) return std::nullopt;
  const std::uint8_t meth = c[0];
  if (meth == 1) {
    // Three leading bytes plus a four-byte value make 7, which is why the read below can be
    // dereferenced unchecked.
    if (c.size() < 7) return std::nullopt;
    reader::BitReader r{c, 3};
    Enumerated e;
    e.value = *r.u32();
    if (!known_enumeration(e.value)) return std::nullopt;
    // The parameters after value 14 are optional: reading stops at the first missing one and the
    // rest keep their defaults.
    if (e.value == 14)
      for (auto& p : e.lab) {
        const auto v = r.u32();
        if (!v) break;
        p = *v;
      }
    return e;
  }
  if (meth == 2) return IccProfile{{c.begin() + 3, c.end()}};
  // An unfamiliar method is reported as a value, not as a failure, so the file can still be
  // parsed.
  return UnsupportedMethod{};
}

Result<void> parse_jp2h(std::span<const std::uint8_t> contents, ImageBoxes& boxes,
                        JpxDecodeSettings& settings) {
  reader::BitReader r{contents, 0};
  bool have_colr = false;
  while (!r.at_end()) {
    const auto box = next_box(r);
    if (!box) return fail(Kind::FileFormat, 2);
    switch (box->type) {
      case type_of("colr"): {
        // The first colour box wins, and later ones are skipped without being checked.
        if (have_colr) break;
        auto spec = parse_colr(box->contents);
        if (!spec) return fail(Kind::FileFormat, 2);
        boxes.color = std::move(*spec);
        have_colr = true;
        break;
      }
      case type_of("pclr"): {
        const bool ok = parse_pclr(boxes, box->contents);
        settings.target_size.reset();  // palette images always decode at full size
        // A bad palette is tolerated outside strict mode, but the target size has been cleared by
        // then. A bad cmap, in contrast, fails in both modes.
        if (!ok && settings.strict) return fail(Kind::FileFormat, 2);
        break;
      }
      case type_of("cmap"):
        if (!parse_cmap(boxes, box->contents)) return fail(Kind::FileFormat, 2);
        break;
      case type_of("cdef"):
        if (!parse_cdef(boxes, box->contents) && settings.strict) return fail(Kind::FileFormat, 2);
        break;
      default:
        break;
    }
  }
  return {};
}

}  // namespace

bool parse_pclr(ImageBoxes& boxes, std::span<const std::uint8_t> contents) {
  reader::BitReader r{contents, 0};
  const auto ne = r.u16();
  const auto npc = r.u8();
  // A column count of zero would also make row_bytes zero and the division below undefined.
  if (!ne || !npc || *ne == 0 || *npc == 0) return false;
  PaletteBox p;
  for (unsigned i = 0; i < *npc; ++i) {
    const auto b = r.u8();
    // The top bit marks signed columns, which are refused. The low seven bits hold the depth less
    // one, so 7 means 8 bits.
    if (!b || (*b & 0x80)) return false;
    p.bit_depths.push_back(static_cast<std::uint8_t>((*b & 0x7F) + 1));
  }
  std::size_t row_bytes = 0;
  // Entries take whole bytes: a 12-bit column uses 2, so columns of 8 and 12 bits make rows of 3
  // bytes.
  for (const auto d : p.bit_depths) row_bytes += (d + 7u) / 8;
  // Dividing avoids an overflowing product, and passing this test is what lets the loop below
  // dereference its reads.
  if (r.remaining() / row_bytes < *ne) return false;  // checked before the rows are made
  p.entries.resize(*ne);
  for (auto& row : p.entries) {
    row.reserve(*npc);
    for (const auto d : p.bit_depths) {
      std::uint64_t v = 0;
      for (unsigned k = 0; k < (d + 7u) / 8; ++k) v = v << 8 | *r.u8();
      row.push_back(v);
    }
  }
  boxes.palette = std::move(p);
  return true;
}

bool parse_cmap(ImageBoxes& boxes, std::span<const std::uint8_t> contents) {
  // Entries are 4 bytes, so this makes the three reads below succeed. Empty contents pass and
  // store an empty mapping, which still counts as present in parse.
  if (contents.size() % 4 != 0) return false;
  std::vector<ComponentMapping> m;
  reader::BitReader r{contents, 0};
  while (!r.at_end()) {
    const auto cmp = *r.u16();
    const auto mtyp = *r.u8();
    const auto pcol = *r.u8();
    if (mtyp > 1) return false;
    m.push_back({cmp, mtyp, pcol});
  }
  boxes.component_mapping = std::move(m);
  return true;
}

bool parse_cdef(ImageBoxes& boxes, std::span<const std::uint8_t> contents) {
  reader::BitReader r{contents, 0};
  const auto n = r.u16();
  if (!n || *n == 0 || r.remaining() / 6 < *n) return false;
  std::vector<ChannelDefinition> defs;
  for (unsigned i = 0; i < *n; ++i) {
    const auto cn = *r.u16();
    const auto typ = *r.u16();
    const auto asoc = *r.u16();
    // Only types 0 and 1 are accepted, type 1 setting the flag. Association 0 is stored as no
    // value, other numbers as they stand.
    if (typ > 1 || asoc == 65535) return false;
    defs.push_back({cn, typ == 1, asoc == 0 ? std::nullopt : std::optional<std::uint16_t>(asoc)});
  }
  // After sorting, each channel must equal its position, so the numbers cover 0 to n - 1 exactly
  // once: 1, 0, 2 passes, while 0, 0, 1 and 0, 2 fail.
  std::stable_sort(defs.begin(), defs.end(),
                   [](const auto& a, const auto& b) { return a.channel < b.channel; });
  for (std::size_t i = 0; i < defs.size(); ++i)
    if (defs[i].channel != i) return false;
  boxes.channel_definitions = std::move(defs);
  return true;
}

Result<ParsedFile> parse(std::span<const std::uint8_t> data, JpxDecodeSettings settings) {
  if (data.size() < 8) return fail(Kind::FileFormat, 2);
  reader::BitReader r{data, 0};
  const auto sig = next_box(r);
  if (!sig) return fail(Kind::FileFormat, 2);
  if (sig->type != type_of("jP  ")) return fail(Kind::FileFormat, 0);
  const auto ftyp = next_box(r);
  if (!ftyp) return fail(Kind::FileFormat, 2);
  if (ftyp->type != type_of("ftyp")) return fail(Kind::FileFormat, 1);

  std::optional<ImageBoxes> boxes;
  std::optional<j2c::Header> header;
  std::span<const std::uint8_t> tile_data;
  while (!r.at_end()) {
    const auto box = next_box(r);
    if (!box) {
      // Outside strict mode a damaged box ends the walk, and what was read before it is kept.
      if (settings.strict) return fail(Kind::FileFormat, 2);
      break;
    }
    if (box->type == type_of("jp2h")) {
      // Starts from an empty set, so a second jp2h box replaces the first instead of adding to it.
      ImageBoxes b;
      if (auto ok = parse_jp2h(box->contents, b, settings); !ok) return std::unexpected(ok.error());
      boxes = std::move(b);
    } else if (box->type == type_of("jp2c")) {
      const auto& c = box->contents;
      if (c.size() < 2 || c[0] != 0xFF) return fail(Kind::NoMarker);
      if (c[1] != j2c::marker::SOC) return fail(Kind::ExpectedMarker, j2c::marker::SOC);
      // Starts at 2 to step over the SOC marker just checked.
      reader::BitReader cr{c, 2};
      auto h = j2c::read_header(cr, settings);
      if (!h) return std::unexpected(h.error());
      header = std::move(*h);
      tile_data = cr.rest();
    }
  }
  if (!boxes) return fail(Kind::FileFormat, 2);
  if (!header) return fail(Kind::FileFormat, 3);
  // A palette without a mapping gets one that feeds every column from component 0: three columns
  // give (0, 1, 0), (0, 1, 1) and (0, 1, 2).
  if (boxes->palette && !boxes->component_mapping) {
    std::vector<ComponentMapping> m;
    for (std::size_t i = 0; i < boxes->palette->bit_depths.size(); ++i)
      m.push_back({0, 1, static_cast<std::uint8_t>(i)});
    boxes->component_mapping = std::move(m);
  }
  return ParsedFile{std::move(*header), std::move(*boxes), tile_data, settings};
}

}  // namespace tarnwick_jpeg2000::jp2
