/*
 * Reads a pattern dictionary and yields its patterns as separate bitmaps. parse() takes the fixed
 * 7-byte header and keeps the rest as a view; decode() decodes one wide bitmap holding graymax + 1
 * patterns side by side and cuts it into equal columns, so a pattern's index in the result is its
 * left-to-right position.
 */
#include "sokel-jbig2/decode/pattern.hpp"

#include "sokel-jbig2/arithmetic_decoder.hpp"
#include "sokel-jbig2/decode/generic.hpp"

namespace tarnwick_jbig2::decode::pattern {

Result<PatternDictionaryHeader> parse(std::span<const std::uint8_t> data) {
  PatternDictionaryHeader h;
  if (data.size() < 2 || data[1] == 0 || data.size() < 3 || data[2] == 0 || data.size() < 7)
    return fail(ParseError::UnexpectedEof);
  h.hdmmr = data[0] & 1;
  h.hdtemplate = (data[0] >> 1) & 3;
  h.hdpw = data[1];
  h.hdph = data[2];
  h.graymax = std::uint32_t{data[3]} << 24 | std::uint32_t{data[4]} << 16 |
              std::uint32_t{data[5]} << 8 | data[6];
  h.data = data.subspan(7);
  return h;
}

Result<PatternDictionary> decode(const PatternDictionaryHeader& h) {
  if (h.graymax == 0xFFFFFFFF) return fail(DecodeError::overflow());
  // Widened to 64 bits because graymax + 1 times a width of up to 255 can pass 32 bits.
  const std::uint64_t width = (std::uint64_t{h.graymax} + 1) * h.hdpw;
  if (width > 0xFFFFFFFF) return fail(DecodeError::overflow());
  // One bitmap a pattern: refuse counts no real dictionary has before making them.
  if (h.graymax >= kMaxPatterns) return fail(RegionError::InvalidDimension);
  Bitmap collective = JBIG2_TRY(Bitmap::make(static_cast<std::uint32_t>(width), h.hdph));
  if (h.hdmmr) {
    JBIG2_TRY(generic::decode_bitmap_mmr(collective, h.data));
  } else {
    // The first adaptive pixel sits one pattern width to the left, the same spot in the
    // neighbouring pattern; only template 0 uses the other three.
    const auto left = static_cast<std::int16_t>(-std::int16_t{h.hdpw});
    const generic::AdaptiveTemplatePixel at[4] = {{left, 0}, {-3, -1}, {2, -2}, {-2, -2}};
    ArithmeticDecoder decoder(h.data);
    std::vector<generic::ByteContext> contexts(generic::kContextCount[h.hdtemplate]);
    generic::decode_bitmap_arithmetic_coding(collective, decoder, contexts, h.hdtemplate, false,
                                             std::span(at, h.hdtemplate == 0 ? 4 : 1));
  }
  PatternDictionary d;
  d.hdpw = h.hdpw;
  d.hdph = h.hdph;
  d.patterns.reserve(h.graymax + std::size_t{1});
  for (std::uint64_t g = 0; g <= h.graymax; ++g) {
    Bitmap p = JBIG2_TRY(Bitmap::make(h.hdpw, h.hdph));
    // The negative offset slides pattern g to column 0: with hdpw 8 and g 3, columns 24 to 31 land
    // in p.
    combine(p, collective, static_cast<std::int32_t>(-static_cast<std::int64_t>(g * h.hdpw)), 0,
            CombinationOperator::Replace);
    d.patterns.push_back(std::move(p));
  }
  return d;
}

}  // namespace tarnwick_jbig2::decode::pattern
