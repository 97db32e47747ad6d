/*
 * Reads the fields of a page information segment in their fixed order and unpacks the flag and
 * striping bits; a short read fails the parse.
 */
#include "sokel-jbig2/page_info.hpp"

namespace tarnwick_jbig2::page_info {

Result<PageInformation> parse_page_information(Reader& reader) {
  PageInformation p;
  p.width = JBIG2_TRY(reader.u32());
  p.height = JBIG2_TRY(reader.u32());
  const std::uint32_t xres = JBIG2_TRY(reader.u32());
  const std::uint32_t yres = JBIG2_TRY(reader.u32());
  // A resolution of 0 means unknown and leaves the optional empty.
  if (xres != 0) p.x_resolution = xres;
  if (yres != 0) p.y_resolution = yres;
  const std::uint8_t flags = JBIG2_TRY(reader.u8());
  const std::uint16_t striping = JBIG2_TRY(reader.u16());
  p.eventually_lossless = flags & 0x01;
  p.might_contain_refinements = flags & 0x02;
  p.default_pixel = flags & 0x04;
  // Bits 3 and 4: flags of 0x10 give 2.
  p.default_operator = (flags >> 3) & 3;
  p.requires_auxiliary_buffers = flags & 0x20;
  p.operator_overridden = flags & 0x40;
  p.bit7 = flags & 0x80;
  // 0x8064 is a striped page with stripes of up to 100 rows.
  p.max_stripe_size = striping & 0x7FFF;
  p.striped = striping & 0x8000;
  return p;
}

}  // namespace tarnwick_jbig2::page_info
