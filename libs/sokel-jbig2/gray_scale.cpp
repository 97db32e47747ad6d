/*
 * Rebuilds a grid of multi-bit values from bpp one-bit planes, stored most significant first. Both
 * decoders check the size limits, decode the planes in stream order and hand them to assemble,
 * which undoes the Gray coding and merges the bits. The MMR path carries a byte offset from plane
 * to plane, while the arithmetic path carries one decoder and one set of contexts through all of
 * them.
 */
#include "sokel-jbig2/gray_scale.hpp"

#include <algorithm>

#include "sokel-jbig2/arithmetic_decoder.hpp"
#include "sokel-jbig2/decode/generic.hpp"

namespace tarnwick_jbig2::gray_scale {
namespace {

// Planes from the most significant down, Gray-decoded, gathered into values.
Result<std::vector<std::uint32_t>> assemble(std::vector<Bitmap>& planes, const Parameters& p) {
  // The XOR below runs from the top plane down and in place, because each plane needs the already
  // decoded plane above it. Stored bits 1, 1, 0 become 1, 0, 0, which is the value 4.
  const std::uint64_t count = std::uint64_t{p.width} * p.height;
  std::vector<std::uint32_t> values(static_cast<std::size_t>(count), 0);
  // planes[0] is bit bpp - 1.
  for (std::size_t i = 1; i < planes.size(); ++i)
    for (std::size_t w = 0; w < planes[i].words.size(); ++w)
      planes[i].words[w] ^= planes[i - 1].words[w];
  for (std::size_t i = 0; i < planes.size(); ++i) {
    // The check limits bpp to 32, so the shift is at most 31. With three planes the weights are 4,
    // 2 and 1.
    const std::uint32_t bit = 1u << (planes.size() - 1 - i);
    for (std::uint32_t y = 0; y < p.height; ++y)
      for (std::uint32_t x = 0; x < p.width; ++x)
        if (planes[i].get(x, y)) values[std::size_t{y} * p.width + x] |= bit;
  }
  return values;
}

Result<> check(const Parameters& p) {
  // Every plane is a bitmap of the grid; all of them together stay inside the bitmap cap.
  const std::uint64_t bytes = JBIG2_TRY(Bitmap::byte_size(p.width, p.height));
  // Values are 32 bits wide, hence the bpp limit. The last test bounds the output vector, which
  // takes 4 bytes per cell whatever bpp is and so also limits shallow images with small planes.
  if (p.bpp == 0 || p.bpp > 32 || bytes * p.bpp > (kMaxBitmapBits / 8) ||
      std::uint64_t{p.width} * p.height * 4 > (kMaxBitmapBits / 8))
    return fail(RegionError::InvalidDimension);
  return {};
}

}  // namespace

Result<std::vector<std::uint32_t>> decode_mmr(std::span<const std::uint8_t> data,
                                              const Parameters& p) {
  JBIG2_CHECK(check(p));
  std::vector<Bitmap> planes;
  // Each plane starts at the byte where the one before it stopped.
  std::size_t offset = 0;
  for (std::uint32_t i = 0; i < p.bpp; ++i) {
    Bitmap plane = JBIG2_TRY(Bitmap::make(p.width, p.height));
    // Clamping keeps subspan within its precondition if the offset passes the end; the plane then
    // gets an empty span.
    const std::uint64_t used = JBIG2_TRY(
        decode::generic::decode_bitmap_mmr(plane, data.subspan(std::min(offset, data.size()))));
    offset += static_cast<std::size_t>(used);
    planes.push_back(std::move(plane));
  }
  return assemble(planes, p);
}

Result<std::vector<std::uint32_t>> decode_arithmetic(std::span<const std::uint8_t> data,
                                                     const Parameters& p) {
  JBIG2_CHECK(check(p));
  using decode::generic::AdaptiveTemplatePixel;
  // Fixed adaptive pixel offsets per template: template 0 takes four, template 1 takes one, and
  // templates 2 and 3 share the last set.
  static constexpr AdaptiveTemplatePixel t0[4] = {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}};
  static constexpr AdaptiveTemplatePixel t1[1] = {{3, -1}};
  static constexpr AdaptiveTemplatePixel t23[1] = {{2, -1}};
  // The mask keeps the index into kContextCount within 0 to 3.
  const std::uint8_t tmpl = p.gb_template & 3;
  const std::span<const AdaptiveTemplatePixel> at =
      tmpl == 0   ? std::span<const AdaptiveTemplatePixel>(t0)
      : tmpl == 1 ? std::span<const AdaptiveTemplatePixel>(t1)
                  : std::span<const AdaptiveTemplatePixel>(t23);
  // Decoder and contexts live outside the loop, since the planes form one continuous coded stream
  // whose adapted statistics carry over. Recreating either per plane would lose the position or
  // the learned state.
  ArithmeticDecoder decoder(data);
  std::vector<decode::generic::ByteContext> contexts(decode::generic::kContextCount[tmpl]);
  std::vector<Bitmap> planes;
  for (std::uint32_t i = 0; i < p.bpp; ++i) {
    Bitmap plane = JBIG2_TRY(Bitmap::make(p.width, p.height));
    if (p.skip) {
      decode::generic::decode_bitmap_with_skip(plane, decoder, contexts, tmpl, at, p.skip);
    } else {
      decode::generic::decode_bitmap_arithmetic_coding(plane, decoder, contexts, tmpl, false, at);
    }
    planes.push_back(std::move(plane));
  }
  return assemble(planes, p);
}

}  // namespace tarnwick_jbig2::gray_scale
