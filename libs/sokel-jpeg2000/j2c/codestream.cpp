/*
 * Turns the main header of a JPEG 2000 codestream into a checked Header, up to the first
 * tile-part. read_header requires the size segment first, because component counts and limits
 * depend on it, then loops over the remaining markers and hands each segment to its own parser.
 * Those parsers share one reader and leave it just past what they consumed; an empty optional
 * means short or out-of-range input, which read_header turns into an error naming the marker.
 * Defaults and per-component overrides are gathered separately and merged only after the loop, so
 * their order in the stream does not matter.
 */
#include "sokel-jpeg2000/j2c/codestream.hpp"

#include <algorithm>
#include <bit>

namespace tarnwick_jpeg2000::j2c {

using Kind = DecodeError::Kind;

// The subtraction cannot wrap after read_siz, which refuses an image offset at or beyond the image
// extent.
std::uint32_t Header::image_width() const {
  return static_cast<std::uint32_t>(ceil_div(xsiz - xosiz, sub_x));
}
std::uint32_t Header::image_height() const {
  return static_cast<std::uint32_t>(ceil_div(ysiz - yosiz, sub_y));
}
// Rounds up once, from the full extent, with the divisor widened so the product cannot overflow.
// An extent of 1001 with subsampling 1 and scale 4 gives (1001 + 3) / 4 = 251.
std::uint32_t Header::output_width() const {
  return static_cast<std::uint32_t>(ceil_div(xsiz - xosiz, std::uint64_t{sub_x} * scale_x));
}
std::uint32_t Header::output_height() const {
  return static_cast<std::uint32_t>(ceil_div(ysiz - yosiz, std::uint64_t{sub_y} * scale_y));
}

// Reads the part shared by COD and COC. Only bit 0 of the style matters here: it says whether
// precinct sizes follow in the stream.
std::optional<CodingStyleComponent> coding_style_parameters(reader::BitReader& r,
                                                            std::uint8_t style) {
  CodingStyleComponent cs;
  const auto nl = r.u8();
  if (!nl || *nl > 32) return std::nullopt;
  const auto xcb = r.u8();
  // The stored exponent is the byte plus 2, so 253 is the largest value that still fits in eight
  // bits.
  if (!xcb || *xcb >= 254) return std::nullopt;
  const auto ycb = r.u8();
  if (!ycb || *ycb >= 254) return std::nullopt;
  const auto flags = r.u8();
  if (!flags) return std::nullopt;
  const auto wavelet = r.u8();
  if (!wavelet || *wavelet >= 2) return std::nullopt;
  cs.decomposition_levels = *nl;
  cs.num_resolution_levels = static_cast<std::uint8_t>(*nl + 1);
  cs.xcb = static_cast<std::uint8_t>(*xcb + 2);
  cs.ycb = static_cast<std::uint8_t>(*ycb + 2);
  cs.bypass = *flags & 0x01;
  cs.reset = *flags & 0x02;
  cs.terminate = *flags & 0x04;
  cs.vertically_causal = *flags & 0x08;
  cs.segmentation_symbols = *flags & 0x20;
  cs.transform = *wavelet;
  cs.precinct_sizes.reserve(cs.num_resolution_levels);
  // Leaves exactly one entry per resolution level, so the list can be indexed by level. The low
  // nibble is the horizontal exponent: 0x54 gives (4, 5). Without explicit sizes every level gets
  // 15.
  for (unsigned i = 0; i < cs.num_resolution_levels; ++i) {
    if (style & 0x01) {
      const auto b = r.u8();
      if (!b) return std::nullopt;
      cs.precinct_sizes.emplace_back(*b & 0x0F, *b >> 4);
    } else {
      cs.precinct_sizes.emplace_back(15, 15);
    }
  }
  return cs;
}

// Here n is the count of payload bytes left in the segment, not of steps. Style 2 uses two bytes
// per step, style 1 reads a single step whatever n is, and style 0 uses one byte per step, holding
// an exponent only.
std::optional<std::vector<StepSize>> quantization_parameters(reader::BitReader& r,
                                                             std::uint8_t style, std::size_t n) {
  std::vector<StepSize> steps;
  auto read16 = [&]() -> bool {
    const auto v = r.u16();
    if (!v) return false;
    // The low 11 bits are the mantissa and the top 5 the exponent: 0x4A10 splits into mantissa 528
    // and exponent 9.
    steps.push_back({static_cast<std::uint16_t>(*v & 0x7FF), static_cast<std::uint16_t>(*v >> 11)});
    return true;
  };
  if (style == 2) {
    for (std::size_t i = 0; i < n / 2; ++i)
      if (!read16()) return std::nullopt;
  } else if (style == 1) {
    if (!read16()) return std::nullopt;
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = r.u8();
      if (!b) return std::nullopt;
      steps.push_back({0, static_cast<std::uint16_t>(*b >> 3)});
    }
  }
  return steps;
}

std::optional<DefaultCodingStyle> cod_marker(reader::BitReader& r) {
  DefaultCodingStyle d;
  if (!r.u16()) return std::nullopt;  // Lcod
  const auto scod = r.u8();
  const auto order = r.u8();
  if (!scod || !order || *order > 4) return std::nullopt;
  const auto layers = r.u16();
  // The limit of 32 also makes the later narrowing to eight bits lossless.
  if (!layers || *layers < 1 || *layers > 32) return std::nullopt;
  const auto mct = r.u8();
  if (!mct) return std::nullopt;
  auto cs = coding_style_parameters(r, *scod);
  if (!cs) return std::nullopt;
  d.component = std::move(*cs);
  d.scod = *scod;
  d.mct = *mct == 1;
  d.progression = *order;
  d.layers = static_cast<std::uint8_t>(*layers);
  return d;
}

// Up to 256 components, the indices 0 to 255 fit one byte; from 257 on the field takes two. The
// value is not compared with the component count here, so the caller must do that before indexing
// with it.
static std::optional<std::uint16_t> component_index(reader::BitReader& r, std::size_t components) {
  if (components < 257) {
    const auto c = r.u8();
    if (!c) return std::nullopt;
    return *c;
  }
  return r.u16();
}

std::optional<CocResult> coc_marker(reader::BitReader& r, std::size_t components) {
  if (!r.u16()) return std::nullopt;
  const auto c = component_index(r, components);
  if (!c) return std::nullopt;
  const auto scoc = r.u8();
  if (!scoc) return std::nullopt;
  auto cs = coding_style_parameters(r, *scoc);
  if (!cs) return std::nullopt;
  return CocResult{*c, std::move(*cs), *scoc};
}

std::optional<QuantizationInfo> qcd_marker(reader::BitReader& r) {
  const auto len = r.u16();
  // Reading the style only when the length was read means that a present sq also proves len can be
  // dereferenced below.
  const auto sq = len ? r.u8() : std::nullopt;
  if (!sq) return std::nullopt;
  const std::uint8_t style = *sq & 0x1F;
  // The length counts its own two bytes and the style byte, so less than 3 would make the
  // subtraction below wrap. A length of 23 leaves 20 bytes, which is 10 steps in style 2.
  if (style > 2 || *len < 3) return std::nullopt;
  auto steps = quantization_parameters(r, style, *len - 3u);
  if (!steps) return std::nullopt;
  return QuantizationInfo{std::move(*steps), style, static_cast<std::uint8_t>(*sq >> 5)};
}

std::optional<QccResult> qcc_marker(reader::BitReader& r, std::size_t components) {
  const auto len = r.u16();
  if (!len) return std::nullopt;
  const std::size_t csize = components < 257 ? 1 : 2;
  const auto c = component_index(r, components);
  if (!c) return std::nullopt;
  const auto sq = r.u8();
  if (!sq) return std::nullopt;
  const std::uint8_t style = *sq & 0x1F;
  // Same guard as in qcd_marker, with the component index counted too: the length must be at least
  // 3 + csize for the step byte count not to wrap.
  if (style > 2 || *len <= 2 + csize) return std::nullopt;
  auto steps = quantization_parameters(r, style, *len - 3 - csize);
  if (!steps) return std::nullopt;
  return QccResult{*c, {std::move(*steps), style, static_cast<std::uint8_t>(*sq >> 5)}};
}

// The length includes its own two bytes, so 2 means an empty payload and anything smaller is
// refused before the subtraction.
bool skip_marker_segment(reader::BitReader& r) {
  const auto len = r.u16();
  if (!len || *len < 2) return false;
  return r.skip(*len - 2u);
}

// Needs the merged components. Unless the steps are derived from one entry (style 1), there must
// be one for the lowest band and three per decomposition level: 5 levels need 16, so 15 fail.
Result<void> validate(const std::vector<ComponentInfo>& components) {
  for (const auto& c : components) {
    const auto& q = c.quantization;
    if (q.step_sizes.empty()) return fail(Kind::Parameter, 7);
    const unsigned nl = c.coding_style.decomposition_levels;
    if (q.style != 1 && nl > 0 && q.step_sizes.size() <= 3 * nl) return fail(Kind::Parameter, 8);
  }
  return {};
}

namespace {

struct PpmMarkerData {
  std::vector<std::span<const std::uint8_t>> entries;
  std::uint8_t zppm = 0;
};

// Parses inside a sub-reader cut to the segment, so no entry can run into the next marker. The
// main reader is moved past the segment before its contents are looked at. Entries are views into
// the input, not copies, so the input must outlive the header that receives them.
std::optional<PpmMarkerData> ppm_marker(reader::BitReader& r) {
  const auto len = r.u16();
  if (!len || *len < 2 || r.remaining() < *len - 2u) return std::nullopt;
  reader::BitReader seg{r.data.subspan(r.pos, *len - 2u), 0};
  r.pos += *len - 2u;
  PpmMarkerData out;
  const auto z = seg.u8();
  if (!z) return std::nullopt;
  out.zppm = *z;
  while (!seg.at_end()) {
    const auto n = seg.u32();
    if (!n || seg.remaining() < *n) return std::nullopt;
    out.entries.push_back(seg.data.subspan(seg.pos, *n));
    seg.pos += *n;
  }
  return out;
}

// Fills the grid fields and component list. The order of checks matters: each value is validated
// before it sizes a list, divides or enters a narrower sum.
Result<void> read_siz(reader::BitReader& r, Header& h) {
  const auto bad = fail(Kind::BadMarkerSegment, marker::SIZ);
  if (!r.skip(4)) return bad;  // Lsiz, Rsiz
  std::uint32_t v[8];
  for (auto& x : v) {
    const auto f = r.u32();
    if (!f) return bad;
    x = *f;
  }
  h.xsiz = v[0], h.ysiz = v[1], h.xosiz = v[2], h.yosiz = v[3];
  h.xtsiz = v[4], h.ytsiz = v[5], h.xtosiz = v[6], h.ytosiz = v[7];
  const auto csiz = r.u16();
  if (!csiz || h.xosiz >= h.xsiz || h.yosiz >= h.ysiz || *csiz == 0) return bad;
  // Checked before the component list is sized from it.
  if (*csiz > kMaxComponents) return fail(Kind::Parameter, 2);
  h.siz_components.reserve(*csiz);
  for (unsigned i = 0; i < *csiz; ++i) {
    const auto ssiz = r.u8();
    const auto xr = r.u8();
    const auto yr = r.u8();
    if (!ssiz || !xr || !yr || (*ssiz & 0x7F) > 30) return bad;
    // The low seven bits hold the precision minus one, so 7 means 8 bits, and the check above caps
    // it at 31.
    h.siz_components.push_back({static_cast<std::uint8_t>((*ssiz & 0x7F) + 1), *xr, *yr});
  }
  if (h.xtsiz == 0 || h.ytsiz == 0 || h.xtosiz >= h.xsiz || h.ytosiz >= h.ysiz)
    return fail(Kind::Parameter, 0);
  // The tile grid must start at or before the image origin, and its first tile must reach past
  // that origin. The 64-bit sums are tested first, so the 32-bit sums after them cannot wrap.
  if (h.xtosiz > h.xosiz || h.ytosiz > h.yosiz || std::uint64_t{h.xtsiz} + h.xtosiz > 0xFFFFFFFFu ||
      h.xtsiz + h.xtosiz <= h.xosiz || std::uint64_t{h.ytsiz} + h.ytosiz > 0xFFFFFFFFu ||
      h.ytsiz + h.ytosiz <= h.yosiz)
    return fail(Kind::Tile, 2);
  const std::uint64_t tiles =
      ceil_div(h.xsiz - h.xtosiz, h.xtsiz) * ceil_div(h.ysiz - h.ytosiz, h.ytsiz);
  if (tiles > kMaxTiles || tiles * h.siz_components.size() > kMaxTileComponents)
    return fail(Kind::Tile, 2);
  // Must come before the divisions by these factors below.
  for (const auto& c : h.siz_components)
    if (c.xrsiz == 0 || c.yrsiz == 0) return fail(Kind::Parameter, 3);
  const auto& c0 = h.siz_components.front();
  const bool common =
      std::all_of(h.siz_components.begin(), h.siz_components.end(),
                  [&](const auto& c) { return c.xrsiz == c0.xrsiz && c.yrsiz == c0.yrsiz; });
  // Has to be set before image_width and image_height are called, as they divide by it. Components
  // that all use 2x2 give 2; a mix of 1x1 and 2x2 gives 1, keeping the full grid.
  h.sub_x = common ? c0.xrsiz : 1;
  h.sub_y = common ? c0.yrsiz : 1;
  if (h.image_width() > 60000 || h.image_height() > 60000) return fail(Kind::Parameter, 1);
  for (const auto& c : h.siz_components) {
    const std::uint64_t n =
        ceil_div(h.xsiz - h.xosiz, c.xrsiz) * ceil_div(h.ysiz - h.yosiz, c.yrsiz);
    // The side limit alone would still admit 60000 x 60000, or 3.6 billion samples, so the area is
    // capped as well.
    const std::uint64_t plane = std::uint64_t{h.image_width()} * h.image_height();
    if (n > kMaxComponentSamples || plane > kMaxComponentSamples) return fail(Kind::Parameter, 1);
  }
  return {};
}

}  // namespace

Result<Header> read_header(reader::BitReader& r, const JpxDecodeSettings& settings) {
  Header h;
  h.strict = settings.strict;
  if (r.peek16() != 0xFF51) return fail(Kind::ExpectedMarker, marker::SIZ);
  r.pos += 2;
  if (auto ok = read_siz(r, h); !ok) return std::unexpected(ok.error());
  const std::size_t nc = h.siz_components.size();

  // One slot per component; a repeated COC or QCC for the same component replaces the earlier one.
  std::vector<std::optional<CocResult>> coc(nc);
  std::vector<std::optional<QuantizationInfo>> qcc(nc);
  std::optional<DefaultCodingStyle> cod;
  std::optional<QuantizationInfo> qcd;
  std::vector<PpmMarkerData> ppms;

  for (;;) {
    if (r.remaining() < 1 || r.data[r.pos] != 0xFF) return fail(Kind::NoMarker);
    if (r.remaining() < 2) return fail(Kind::NoMarker);
    const std::uint8_t m = r.data[r.pos + 1];
    // Leaves before the position advances, so the reader still points at the SOT marker for the
    // tile parser.
    if (m == marker::SOT) break;
    r.pos += 2;
    switch (m) {
      case marker::COD: {
        auto c = cod_marker(r);
        if (!c) return fail(Kind::BadMarkerSegment, m);
        cod = std::move(*c);
        break;
      }
      case marker::COC: {
        auto c = coc_marker(r, nc);
        if (!c || c->component >= nc) return fail(Kind::BadMarkerSegment, m);
        coc[c->component] = std::move(*c);
        break;
      }
      case marker::QCD: {
        auto q = qcd_marker(r);
        if (!q) return fail(Kind::BadMarkerSegment, m);
        qcd = std::move(*q);
        break;
      }
      case marker::QCC: {
        auto q = qcc_marker(r, nc);
        if (!q || q->component >= nc) return fail(Kind::BadMarkerSegment, m);
        qcc[q->component] = std::move(q->quantization);
        break;
      }
      case marker::PPM: {
        auto p = ppm_marker(r);
        if (!p) return fail(Kind::BadMarkerSegment, m);
        ppms.push_back(std::move(*p));
        break;
      }
      case marker::TLM:
      case marker::RGN:
      case marker::COM:
        if (!skip_marker_segment(r)) return fail(Kind::BadMarkerSegment, m);
        break;
      case marker::CRG: {
        const std::size_t start = r.pos;
        // A CRG that cannot be skipped does not fail the header: reading resumes just after its
        // length field, clamped to the end of the data.
        if (!skip_marker_segment(r)) r.pos = std::min(start + 2, r.data.size());
        break;
      }
      default:
        // Markers in this range carry no length or payload, so the next marker follows at once.
        if (m >= 0x30 && m <= 0x3F) break;
        return fail(Kind::UnexpectedMarker);
    }
  }
  if (!cod) return fail(Kind::MissingMarker, marker::COD);
  if (!qcd) return fail(Kind::MissingMarker, marker::QCD);

  h.components.reserve(nc);
  for (std::size_t i = 0; i < nc; ++i) {
    ComponentInfo ci;
    if (coc[i]) {
      ci.coding_style = coc[i]->style;
      // The override replaces the coding parameters, but the flag bits set in the default style
      // stay in force.
      ci.style_flags = coc[i]->scoc | cod->scod;
    } else {
      ci.coding_style = cod->component;
      ci.style_flags = cod->scod;
    }
    ci.quantization = qcc[i] ? *qcc[i] : *qcd;
    ci.precision = h.siz_components[i].precision;
    ci.xrsiz = h.siz_components[i].xrsiz;
    ci.yrsiz = h.siz_components[i].yrsiz;
    h.components.push_back(std::move(ci));
  }

  const std::uint32_t iw = h.image_width(), ih = h.image_height();
  if (settings.target_size) {
    const auto [tw, th] = *settings.target_size;
    if (tw > 0 && th > 0 && tw <= iw && th <= ih) {
      // Picks the largest power-of-two reduction that does not fall below the target. For 1000
      // wide and a target of 200, the quotient 5 has bit width 3, so s is 2 and the output is 250.
      // The guard above keeps both quotients at 1 or more, so s is never negative. It is then
      // limited to the fewest levels any component has.
      unsigned s = std::min(std::bit_width(iw / tw) - 1, std::bit_width(ih / th) - 1);
      for (const auto& c : h.components)
        s = std::min<unsigned>(s, c.coding_style.decomposition_levels);
      h.skipped_levels = static_cast<std::uint8_t>(s);
    }
  }
  h.scale_x = h.scale_y = std::uint32_t{1} << h.skipped_levels;

  // Segments may arrive out of order, so they are sorted by index; the stable sort keeps stream
  // order among equal indices. Empty entries are dropped when the list is flattened.
  std::stable_sort(ppms.begin(), ppms.end(),
                   [](const auto& a, const auto& b) { return a.zppm < b.zppm; });
  for (const auto& p : ppms)
    for (const auto& e : p.entries)
      if (!e.empty()) h.packed_headers.push_back(e);

  if (auto ok = validate(h.components); !ok) return std::unexpected(ok.error());
  // Moved only now, because the merge loop still copies from it.
  h.coding_style = std::move(*cod);
  return h;
}

}  // namespace tarnwick_jpeg2000::j2c
