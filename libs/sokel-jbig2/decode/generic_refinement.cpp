#include "sokel-jbig2/decode/generic_refinement.hpp"

#include <algorithm>
#include <bit>

namespace tarnwick_jbig2::decode::generic_refinement {
namespace {

const std::uint32_t* row_or_null(const Bitmap& b, std::int64_t y) {
  return y >= 0 && y < b.height ? b.row(static_cast<std::uint32_t>(y)) : nullptr;
}

// Columns c to c + 31 of a row, the first at bit 31; 0 outside the row or for a missing row.
inline std::uint32_t columns(const std::uint32_t* row, std::int64_t c, std::uint32_t width) {
  if (row == nullptr || c >= std::int64_t{width} || c + 32 <= 0) return 0;
  const std::int64_t k = c >> 5;  // floor, for negative columns too
  const std::uint32_t words = (width + 31) / 32;
  const std::uint64_t hi = k >= 0 ? row[k] : 0;
  const std::uint64_t lo = k + 1 >= 0 && k + 1 < words ? row[k + 1] : 0;
  std::uint32_t v = static_cast<std::uint32_t>((hi << 32 | lo) << (c & 31) >> 32);
  // Bits past the width read as 0, whatever the padding holds.
  if (c + 32 > width) v &= ~0u << (32 - (width - c));
  return v;
}

inline unsigned mps_of(const ContextState& cx) { return cx.mps; }
inline unsigned mps_of(std::uint8_t cx) { return cx >> 7; }

// Whether template 0's adaptive pixels sit at their usual places, (-1, -1) in both bitmaps,
// where the 3-column windows hold them.
bool nominal(std::span<const AdaptiveTemplatePixel> at) {
  return at[0] == AdaptiveTemplatePixel{-1, -1} && at[1] == AdaptiveTemplatePixel{-1, -1};
}

// The template's fixed pixels are read through 3-column windows (columns c - 1, c, c + 1 as
// bits 2, 1, 0) that slide one column a pixel: the row above in the target and the three
// reference rows around (rx, ry), fed 32 columns at a time. The pixel left of x is read back
// from the row being decoded, and adaptive pixels away from their usual places one by one.
template <int T, bool Nominal, class Cx>
void decode_rows(ArithmeticDecoder& ad, Cx* cx, Bitmap& t, const Bitmap& r, std::int32_t dx,
                 std::int32_t dy, std::span<const AdaptiveTemplatePixel> at, bool tpgron) {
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
    std::uint32_t wt = columns(above, -1, tw) >> 30;
    std::uint32_t wa = columns(r_above, rx0, rw) >> 30;
    std::uint32_t wo = columns(r_own, rx0, rw) >> 30;
    std::uint32_t wb = columns(r_below, rx0, rw) >> 30;
    std::uint32_t left = 0;
    for (std::uint32_t k = 0; 32 * k < tw; ++k) {
      const std::int64_t x0 = std::int64_t{32} * k;
      // The columns each window takes in over this word: x + 1 and rx + 1.
      const std::uint32_t nt = columns(above, x0 + 1, tw);
      const std::uint32_t na = columns(r_above, x0 - dx + 1, rw);
      const std::uint32_t no = columns(r_own, x0 - dx + 1, rw);
      const std::uint32_t nb = columns(r_below, x0 - dx + 1, rw);
      const std::uint32_t count = std::min<std::uint32_t>(32, tw - 32 * k);
      for (std::uint32_t j = 0; j < count; ++j) {
        const unsigned shift = 31 - j;
        wt = (wt << 1 | (nt >> shift & 1)) & 7;
        wa = (wa << 1 | (na >> shift & 1)) & 7;
        wo = (wo << 1 | (no >> shift & 1)) & 7;
        wb = (wb << 1 | (nb >> shift & 1)) & 7;
        if (ltp) {
          const std::uint32_t bit = 0x80000000u >> j;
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
        if constexpr (T == 0 && Nominal) {
          ctx = wt << 10 | left << 9 | wa << 6 | wo << 3 | wb;
        } else if constexpr (T == 0) {
          const std::int64_t x = x0 + j, rx = x - dx;
          ctx = t.get(x + a1x, y + a1y) << 12 | (wt & 3) << 10 | left << 9 |
                r.get(rx + a2x, ry + a2y) << 8 | (wa & 3) << 6 | wo << 3 | wb;
        } else {
          ctx = wt << 7 | left << 6 | (wa >> 1 & 1) << 5 | wo << 2 | (wb & 3);
        }
        if constexpr (T == 1 || Nominal) {
          // White (or black) all around, and that the more probable: while the columns coming
          // in keep the value, so does the context, and its run is taken at once.
          const bool white = (wt | wa | wo | wb | left) == 0;
          const bool black = (wt & wa & wo & wb) == 7 && left == 1;
          if ((white || black) && mps_of(cx[ctx]) == black) {
            // Columns that end a run: a 1 coming in on white, or a pixel set before (it enters
            // as the next pixel's left); a 0 coming in on black.
            const std::uint32_t stop =
                black ? ~(nt & na & no & nb) : nt | na | no | nb | own[k] >> 1;
            const std::uint64_t ahead = std::uint64_t{stop} << 32;
            const std::uint32_t clear =
                static_cast<std::uint32_t>(std::countl_zero(ahead << (j + 1)));
            const std::uint32_t run = std::min(count - j, 1 + clear);
            const std::uint32_t taken = ad.take_mps_run(cx[ctx], run);
            if (black) own[k] |= pixel_bits(j, taken);
            j += taken;
            if (taken == run) {
              --j;
              left = own[k] >> (31 - j) & 1;  // a white run's last pixel may have been set before
              continue;
            }
            // The windows are unchanged at the pixel that needs a full decision.
          }
        }
        const std::uint32_t bit = 0x80000000u >> j;
        if (ad.decode_bit(cx[ctx])) own[k] |= bit;
        left = (own[k] & bit) != 0;
      }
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
  if (gr_template == 1) {
    decode_rows<1, false>(decoder, contexts.data(), target, reference, dx, dy, at, tpgron);
  } else if (nominal(at)) {
    decode_rows<0, true>(decoder, contexts.data(), target, reference, dx, dy, at, tpgron);
  } else {
    decode_rows<0, false>(decoder, contexts.data(), target, reference, dx, dy, at, tpgron);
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
