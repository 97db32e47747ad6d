// Generic refinement region segments and the refinement decoding procedure.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sokel-jbig2/arithmetic_decoder.hpp"
#include "sokel-jbig2/bitmap.hpp"
#include "sokel-jbig2/decode/generic.hpp"
#include "sokel-jbig2/error.hpp"
#include "sokel-jbig2/reader.hpp"
#include "sokel-jbig2/segment.hpp"

namespace tarnwick_jbig2::decode::generic_refinement {

using generic::AdaptiveTemplatePixel;

struct GenericRefinementRegionHeader {
  segment::RegionSegmentInfo info{};
  std::uint8_t gr_template = 0;
  bool tpgron = false;
  std::vector<AdaptiveTemplatePixel> at{};  // two for template 0
  std::span<const std::uint8_t> data{};
};

inline constexpr std::size_t kContextCount[2] = {1u << 13, 1u << 10};

Result<GenericRefinementRegionHeader> parse(Reader& reader);
Result<std::pair<Bitmap, CombinationOperator>> decode(const GenericRefinementRegionHeader& header,
                                                      const Bitmap& reference);
Result<> decode_into(const GenericRefinementRegionHeader& header, const Bitmap& reference,
                     Bitmap& target);

// Fills a blank target; the reference pixel of (x, y) is (x - dx, y - dy).
Result<> decode_bitmap(ArithmeticDecoder& decoder, std::span<ContextState> contexts, Bitmap& target,
                       const Bitmap& reference, std::int32_t dx, std::int32_t dy,
                       std::uint8_t gr_template, std::span<const AdaptiveTemplatePixel> at,
                       bool tpgron);

}  // namespace tarnwick_jbig2::decode::generic_refinement
