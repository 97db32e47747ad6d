// Halftone region segments: patterns drawn on a grid chosen by a gray-scale image.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "sokel-jbig2/bitmap.hpp"
#include "sokel-jbig2/decode/pattern.hpp"
#include "sokel-jbig2/error.hpp"
#include "sokel-jbig2/reader.hpp"
#include "sokel-jbig2/segment.hpp"

namespace tarnwick_jbig2::decode::halftone {

struct HalftoneRegionHeader {
  std::uint32_t hgw = 0, hgh = 0;
  std::int32_t hgx = 0, hgy = 0;
  std::span<const std::uint8_t> data{};
  std::uint16_t hrx = 0, hry = 0;
  segment::RegionSegmentInfo info{};
  bool hmmr = false;
  bool henableskip = false;
  bool hdefpixel = false;
  std::uint8_t htemplate = 0;
  CombinationOperator hcombop = CombinationOperator::Or;
};

Result<HalftoneRegionHeader> parse(Reader& reader);
// With a budget, every pattern drawn onto the destination is charged to it.
Result<std::pair<Bitmap, CombinationOperator>> decode(const HalftoneRegionHeader& header,
                                                      const pattern::PatternDictionary& patterns,
                                                      Budget* budget = nullptr);
Result<> decode_into(const HalftoneRegionHeader& header, const pattern::PatternDictionary& patterns,
                     Bitmap& destination, Budget* budget = nullptr);

}  // namespace tarnwick_jbig2::decode::halftone
