#include "sokel-jbig2/decode/generic_refinement.hpp"

namespace tarnwick_jbig2::decode::generic_refinement {
namespace {

template <int T>
void decode_rows(ArithmeticDecoder& ad, ContextState* cx, Bitmap& t, const Bitmap& r,
                 std::int32_t dx, std::int32_t dy, std::span<const AdaptiveTemplatePixel> at,
                 bool tpgron) {
  const std::int64_t a1x = T == 0 ? at[0].x : 0, a1y = T == 0 ? at[0].y : 0;
  const std::int64_t a2x = T == 0 ? at[1].x : 0, a2y = T == 0 ? at[1].y : 0;
  const std::uint32_t sltp = T == 0 ? 0x0010 : 0x0008;
  // Without columns only typical prediction reads the data; the height alone may be 2^32 - 1.
  if (t.width == 0 && !tpgron) return;
  std::uint32_t ltp = 0;
  for (std::uint32_t y = 0; y < t.height; ++y) {
    // Rows left once the padding budget is spent stay blank.
    if (!ad.charge_row(t.width)) return;
    if (tpgron) ltp ^= ad.decode_bit(cx[sltp]);
    const std::int64_t ry = std::int64_t{y} - dy;
    for (std::int64_t x = 0; x < t.width; ++x) {
      const std::int64_t rx = x - dx;
      if (ltp) {
        const std::uint32_t v = r.get(rx, ry);
        bool uniform = true;
        for (int j = -1; j <= 1 && uniform; ++j)
          for (int i = -1; i <= 1 && uniform; ++i) uniform = r.get(rx + i, ry + j) == v;
        if (uniform) {
          if (v) t.set(static_cast<std::uint32_t>(x), y);
          continue;
        }
      }
      std::uint32_t ctx;
      if constexpr (T == 0) {
        ctx = t.get(x + a1x, y + a1y) << 12 | t.get(x, y - 1) << 11 | t.get(x + 1, y - 1) << 10 |
              t.get(x - 1, y) << 9 | r.get(rx + a2x, ry + a2y) << 8 | r.get(rx, ry - 1) << 7 |
              r.get(rx + 1, ry - 1) << 6 | r.get(rx - 1, ry) << 5 | r.get(rx, ry) << 4 |
              r.get(rx + 1, ry) << 3 | r.get(rx - 1, ry + 1) << 2 | r.get(rx, ry + 1) << 1 |
              r.get(rx + 1, ry + 1);
      } else {
        ctx = t.get(x - 1, y - 1) << 9 | t.get(x, y - 1) << 8 | t.get(x + 1, y - 1) << 7 |
              t.get(x - 1, y) << 6 | r.get(rx, ry - 1) << 5 | r.get(rx - 1, ry) << 4 |
              r.get(rx, ry) << 3 | r.get(rx + 1, ry) << 2 | r.get(rx, ry + 1) << 1 |
              r.get(rx + 1, ry + 1);
      }
      if (ad.decode_bit(cx[ctx])) t.set(static_cast<std::uint32_t>(x), y);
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
