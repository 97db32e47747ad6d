// Generic region segments and the generic region decoding procedure (arithmetic and MMR).
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sokel-jbig2/arithmetic_decoder.hpp"
#include "sokel-jbig2/bitmap.hpp"
#include "sokel-jbig2/error.hpp"
#include "sokel-jbig2/reader.hpp"
#include "sokel-jbig2/segment.hpp"

namespace tarnwick_jbig2::decode::generic {

// Offsets read from 8-bit fields, held wider: a pattern dictionary's first pixel sits a whole
// pattern width (up to 255) to the left.
struct AdaptiveTemplatePixel {
  std::int16_t x = 0;
  std::int16_t y = 0;
  friend bool operator==(const AdaptiveTemplatePixel&, const AdaptiveTemplatePixel&) = default;
};

struct GenericRegionHeader {
  segment::RegionSegmentInfo info{};
  bool mmr = false;
  std::uint8_t gb_template = 0;
  bool tpgdon = false;
  std::vector<AdaptiveTemplatePixel> at{};
  std::span<const std::uint8_t> data{};
};

// Context-array size of each generic template.
inline constexpr std::size_t kContextCount[4] = {1u << 16, 1u << 13, 1u << 10, 1u << 10};

Result<GenericRegionHeader> parse(Reader& reader, bool row_count_at_end);
Result<std::pair<Bitmap, CombinationOperator>> decode(const GenericRegionHeader& header);
Result<> decode_into(const GenericRegionHeader& header, Bitmap& bitmap);

Result<std::vector<AdaptiveTemplatePixel>> parse_adaptive_template_pixels(Reader& reader,
                                                                          std::uint8_t gb_template);

// A context in one byte (bit 7 the more probable symbol, bits 0-6 the state row): the form
// for contexts no later segment takes over, eight times denser than ContextState.
using ByteContext = std::uint8_t;

// Fills a blank bitmap. `contexts` holds kContextCount[gb_template] entries and `at` the
// template's AT pixels (4 for template 0, else 1).
void decode_bitmap_arithmetic_coding(Bitmap& bitmap, ArithmeticDecoder& decoder,
                                     std::span<ContextState> contexts, std::uint8_t gb_template,
                                     bool tpgdon, std::span<const AdaptiveTemplatePixel> at);
void decode_bitmap_arithmetic_coding(Bitmap& bitmap, ArithmeticDecoder& decoder,
                                     std::span<ByteContext> contexts, std::uint8_t gb_template,
                                     bool tpgdon, std::span<const AdaptiveTemplatePixel> at);

// As decode_bitmap_arithmetic_coding without typical prediction, leaving 0 (and entering 0
// into later contexts) every pixel set in `skip`.
void decode_bitmap_with_skip(Bitmap& bitmap, ArithmeticDecoder& decoder,
                             std::span<ContextState> contexts, std::uint8_t gb_template,
                             std::span<const AdaptiveTemplatePixel> at, const Bitmap* skip);
void decode_bitmap_with_skip(Bitmap& bitmap, ArithmeticDecoder& decoder,
                             std::span<ByteContext> contexts, std::uint8_t gb_template,
                             std::span<const AdaptiveTemplatePixel> at, const Bitmap* skip);

// Fills a blank bitmap from Group 4 data; the bytes consumed, or Region(InvalidDimension).
Result<std::uint64_t> decode_bitmap_mmr(Bitmap& bitmap, std::span<const std::uint8_t> data);

}  // namespace tarnwick_jbig2::decode::generic
