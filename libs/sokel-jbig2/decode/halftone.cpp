/*
 * Reads the header of a halftone region and paints the region by stamping dictionary patterns on a
 * grid that may be slanted. parse fills the header that the decoding functions take. decode makes
 * the region bitmap filled with the default pixel, and decode_into then turns the coded data into
 * one pattern index per grid cell and combines the chosen patterns into the destination. The same
 * cell positions serve the optional skip mask and the drawing, so the two agree on which cells are
 * visible.
 */
#include "sokel-jbig2/decode/halftone.hpp"

#include "sokel-jbig2/decode/text.hpp"
#include "sokel-jbig2/gray_scale.hpp"

namespace tarnwick_jbig2::decode::halftone {
namespace {

// Top-left of grid cell (ng, mg), rounding down.
std::pair<std::int64_t, std::int64_t> cell(const HalftoneRegionHeader& h, std::uint32_t mg,
                                           std::uint32_t ng) {
  // Positions are in 1/256 pixel, summed in 64 bits: with hgx 128, hrx 1024 and hry 0, cell ng = 3
  // gives 3200, which is column 12.
  const std::int64_t x = std::int64_t{h.hgx} + std::int64_t{mg} * h.hry + std::int64_t{ng} * h.hrx;
  const std::int64_t y = std::int64_t{h.hgy} + std::int64_t{mg} * h.hrx - std::int64_t{ng} * h.hry;
  // Plain division would round towards zero: -1 has to give -1, not 0.
  auto floor_div = [](std::int64_t v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); };
  return {floor_div(x), floor_div(y)};
}

}  // namespace

Result<HalftoneRegionHeader> parse(Reader& reader) {
  HalftoneRegionHeader h;
  h.info = JBIG2_TRY(segment::parse_region_info(reader));
  const std::uint8_t flags = JBIG2_TRY(reader.u8());
  h.hmmr = flags & 1;
  h.htemplate = (flags >> 1) & 3;
  h.henableskip = flags & 8;
  const unsigned op = (flags >> 4) & 7;
  // Three bits reach 7, so 5 to 7 are refused before the cast.
  if (op > 4) return fail(RegionError::InvalidCombinationOperator);
  h.hcombop = static_cast<CombinationOperator>(op);
  h.hdefpixel = flags & 0x80;
  h.hgw = JBIG2_TRY(reader.u32());
  h.hgh = JBIG2_TRY(reader.u32());
  h.hgx = JBIG2_TRY(reader.i32());
  h.hgy = JBIG2_TRY(reader.i32());
  h.hrx = JBIG2_TRY(reader.u16());
  h.hry = JBIG2_TRY(reader.u16());
  h.data = reader.rest();
  return h;
}

Result<> decode_into(const HalftoneRegionHeader& h, const pattern::PatternDictionary& dict,
                     Bitmap& dst, Budget* budget) {
  const std::uint64_t count = dict.patterns.size();
  const std::uint32_t hpw = dict.hdpw, hph = dict.hdph;
  // Grid and planes are bounded like any bitmap before anything is made.
  JBIG2_TRY(Bitmap::byte_size(h.hgw, h.hgh));
  std::optional<Bitmap> skip;
  if (h.henableskip && h.hgw != 0 && h.hgh != 0) {
    skip = JBIG2_TRY(Bitmap::make(h.hgw, h.hgh));
    for (std::uint32_t mg = 0; mg < h.hgh; ++mg)
      for (std::uint32_t ng = 0; ng < h.hgw; ++ng) {
        const auto [x, y] = cell(h, mg, ng);
        // Only cells wholly outside are masked: with hpw 8, x = -8 is skipped while x = -7 still
        // shows one column.
        if (x + hpw <= 0 || x >= dst.width || y + hph <= 0 || y >= dst.height) skip->set(ng, mg);
      }
  }
  gray_scale::Parameters p;
  p.skip = skip ? &*skip : nullptr;
  // At least one bit per value, even if the code length comes out as 0.
  p.bpp = std::max<std::uint32_t>(1, text::symbol_code_length(count));
  p.width = h.hgw;
  p.height = h.hgh;
  p.gb_template = h.htemplate;
  p.mmr = h.hmmr;
  const auto values = JBIG2_TRY(h.hmmr ? gray_scale::decode_mmr(h.data, p)
                                       : gray_scale::decode_arithmetic(h.data, p));
  for (std::uint32_t mg = 0; mg < h.hgh; ++mg)
    for (std::uint32_t ng = 0; ng < h.hgw; ++ng) {
      const std::uint32_t v = values[std::size_t{mg} * h.hgw + ng];
      // The bits can code more than the dictionary holds: 3-bit values reach 7 where there may be
      // 5 patterns. Cells drawn before the failure stay in dst.
      if (v >= count) return fail(RegionError::InvalidDimension);
      const auto [x, y] = cell(h, mg, ng);
      // Cells off the destination cost next to nothing; a pattern drawn costs its pixels.
      if (budget && x + hpw > 0 && x < dst.width && y + hph > 0 && y < dst.height)
        JBIG2_CHECK(budget->charge_pixels((std::uint64_t{hpw} + 1) * hph));
      combine(dst, dict.patterns[v], static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
              h.hcombop);
    }
  return {};
}

Result<std::pair<Bitmap, CombinationOperator>> decode(const HalftoneRegionHeader& h,
                                                      const pattern::PatternDictionary& dict,
                                                      Budget* budget) {
  Bitmap region =
      JBIG2_TRY(Bitmap::make_with(h.info.width, h.info.height, static_cast<std::int32_t>(h.info.x),
                                  static_cast<std::int32_t>(h.info.y), h.hdefpixel));
  JBIG2_CHECK(decode_into(h, dict, region, budget));
  return std::pair{std::move(region), h.info.op};
}

}  // namespace tarnwick_jbig2::decode::halftone
