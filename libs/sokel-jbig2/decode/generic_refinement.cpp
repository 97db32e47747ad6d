#include "sokel-jbig2/decode/generic_refinement.hpp"

namespace tarnwick_jbig2::decode::generic_refinement {
namespace {

// Pixel c of a row (0 outside the row or for a missing row).
inline std::uint32_t fetch(const std::uint32_t* row, std::int64_t c, std::uint32_t width) {
  if (row == nullptr || c < 0 || c >= width) return 0;
  return (row[c >> 5] >> (31 - (c & 31))) & 1;
}

const std::uint32_t* row_or_null(const Bitmap& b, std::int64_t y) {
  return y >= 0 && y < b.height ? b.row(static_cast<std::uint32_t>(y)) : nullptr;
}

// The template's fixed pixels are read through 3-column windows (columns c - 1, c, c + 1 as
// bits 2, 1, 0) that slide one column a pixel: the row above in the target and the three
// reference rows around (rx, ry). The pixel left of x is read back from the row being
// decoded, and the adaptive pixels one by one.
template <int T>
void decode_rows(ArithmeticDecoder& ad, ContextState* cx, Bitmap& t, const Bitmap& r,
                 std::int32_t dx, std::int32_t dy, std::span<const AdaptiveTemplatePixel> at,
                 bool tpgron) {
  const std::int64_t a1x = T == 0 ? at[0].x : 0, a1y = T == 0 ? at[0].y : 0;
  const std::int64_t a2x = T == 0 ? at[1].x : 0, a2y = T == 0 ? at[1].y : 0;
  const std::uint32_t sltp = T == 0 ? 0x0010 : 0x0008;
  // Without columns only typical prediction reads the data; the height alone may be 2^32 - 1.
  if (t.width == 0 && !tpgron) return;
  const std::uint32_t tw = t.width, rw = r.width;
  std::uint32_t ltp = 0;
  for (std::uint32_t y = 0; y < t.height; ++y) {
    // Rows left once the padding budget is spent stay blank.
    if (!ad.charge_row(tw)) return;
    if (tpgron) ltp ^= ad.decode_bit(cx[sltp]);
    const std::int64_t ry = std::int64_t{y} - dy;
    const std::uint32_t* above = y > 0 ? t.row(y - 1) : nullptr;
    std::uint32_t* own = t.row(y);
    const std::uint32_t* r_above = row_or_null(r, ry - 1);
    const std::uint32_t* r_own = row_or_null(r, ry);
    const std::uint32_t* r_below = row_or_null(r, ry + 1);
    // Windows as they stand for x = -1.
    const std::int64_t rx0 = -std::int64_t{dx} - 1;
    std::uint32_t wt = fetch(above, -1, tw) << 1 | fetch(above, 0, tw);
    std::uint32_t wa = fetch(r_above, rx0, rw) << 1 | fetch(r_above, rx0 + 1, rw);
    std::uint32_t wo = fetch(r_own, rx0, rw) << 1 | fetch(r_own, rx0 + 1, rw);
    std::uint32_t wb = fetch(r_below, rx0, rw) << 1 | fetch(r_below, rx0 + 1, rw);
    std::uint32_t left = 0;
    for (std::int64_t x = 0; x < tw; ++x) {
      const std::int64_t rx = x - dx;
      wt = (wt << 1 | fetch(above, x + 1, tw)) & 7;
      wa = (wa << 1 | fetch(r_above, rx + 1, rw)) & 7;
      wo = (wo << 1 | fetch(r_own, rx + 1, rw)) & 7;
      wb = (wb << 1 | fetch(r_below, rx + 1, rw)) & 7;
      const std::size_t k = static_cast<std::size_t>(x >> 5);
      const std::uint32_t bit = 0x80000000u >> (x & 31);
      if (ltp) {
        // The 3 × 3 reference block around (rx, ry) all one value: the pixel is that value.
        const std::uint32_t v = wo >> 1 & 1;
        const std::uint32_t all = v ? 7 : 0;
        if (wa == all && wo == all && wb == all) {
          if (v) own[k] |= bit;
          left = (own[k] & bit) != 0;
          continue;
        }
      }
      std::uint32_t ctx;
      if constexpr (T == 0) {
        ctx = t.get(x + a1x, y + a1y) << 12 | (wt & 3) << 10 | left << 9 |
              r.get(rx + a2x, ry + a2y) << 8 | (wa & 3) << 6 | wo << 3 | wb;
      } else {
        ctx = wt << 7 | left << 6 | (wa >> 1 & 1) << 5 | wo << 2 | (wb & 3);
      }
      if (ad.decode_bit(cx[ctx])) own[k] |= bit;
      left = (own[k] & bit) != 0;
    }
  }
}

}  // namespace

Result<GenericRefinementRegionHeader> parse(Reader& reader) {
  GenericRefinementRegionHeader h;
  h.info = JBIG2_TRY(segment::parse_region_info(reader));
  const std::uint8_t flags = JBIG2_TRY(reader.u8());
  h.gr_template = flags & 1;
  h.tpgron = flags & 2;
  if (h.gr_template == 0) {
    for (int i = 0; i < 2; ++i) {
      AdaptiveTemplatePixel p;
      p.x = JBIG2_TRY(reader.i8());
      p.y = JBIG2_TRY(reader.i8());
      h.at.push_back(p);
    }
  }
  h.data = reader.rest();
  return h;
}

Result<> decode_bitmap(ArithmeticDecoder& decoder, std::span<ContextState> contexts, Bitmap& target,
                       const Bitmap& reference, std::int32_t dx, std::int32_t dy,
                       std::uint8_t gr_template, std::span<const AdaptiveTemplatePixel> at,
                       bool tpgron) {
  // Callers size these; a short list or array decodes nothing rather than reading past it.
  if (gr_template > 1 || contexts.size() < kContextCount[gr_template] ||
      (gr_template == 0 && at.size() < 2))
    return {};
  if (gr_template == 0) {
    decode_rows<0>(decoder, contexts.data(), target, reference, dx, dy, at, tpgron);
  } else {
    decode_rows<1>(decoder, contexts.data(), target, reference, dx, dy, at, tpgron);
  }
  return {};
}

Result<> decode_into(const GenericRefinementRegionHeader& header, const Bitmap& reference,
                     Bitmap& target) {
  if (header.info.width > reference.width || header.info.height > reference.height)
    return fail(RegionError::InvalidDimension);
  const std::int32_t rx = reference.x, ry = reference.y;
  const std::int32_t hx = static_cast<std::int32_t>(header.info.x);
  const std::int32_t hy = static_cast<std::int32_t>(header.info.y);
  if (rx < 0 || hx < 0 || ry < 0 || hy < 0) return fail(DecodeError::overflow());
  ArithmeticDecoder decoder(header.data);
  std::vector<ContextState> contexts(kContextCount[header.gr_template]);
  return decode_bitmap(decoder, contexts, target, reference, rx - hx, ry - hy, header.gr_template,
                       header.at, header.tpgron);
}

Result<std::pair<Bitmap, CombinationOperator>> decode(const GenericRefinementRegionHeader& header,
                                                      const Bitmap& reference) {
  Bitmap bitmap = JBIG2_TRY(Bitmap::make_with(header.info.width, header.info.height,
                                              static_cast<std::int32_t>(header.info.x),
                                              static_cast<std::int32_t>(header.info.y), false));
  JBIG2_CHECK(decode_into(header, reference, bitmap));
  return std::pair{std::move(bitmap), header.info.op};
}

}  // namespace tarnwick_jbig2::decode::generic_refinement
