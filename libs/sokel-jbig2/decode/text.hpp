// Text region segments: header, decoding contexts and the symbol instance procedure.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sokel-jbig2/arithmetic_decoder.hpp"
#include "sokel-jbig2/bitmap.hpp"
#include "sokel-jbig2/decode/generic.hpp"
#include "sokel-jbig2/error.hpp"
#include "sokel-jbig2/huffman_table.hpp"
#include "sokel-jbig2/integer_decoder.hpp"
#include "sokel-jbig2/reader.hpp"
#include "sokel-jbig2/segment.hpp"
#include "sokel-jbig2/symbol_id_decoder.hpp"

namespace tarnwick_jbig2::decode::text {

using generic::AdaptiveTemplatePixel;

enum RefCorner : std::uint8_t { BottomLeft = 0, TopLeft = 1, BottomRight = 2, TopRight = 3 };

struct HuffmanFlags {
  std::uint8_t fs = 0, ds = 0, dt = 0, rdw = 0, rdh = 0, rdx = 0, rdy = 0, rsize = 0;
};

struct TextRegionHeader {
  segment::RegionSegmentInfo info{};
  bool sbhuff = false;
  bool sbrefine = false;
  std::uint8_t logsbstrips = 0;
  std::uint8_t refcorner = TopLeft;
  bool transposed = false;
  CombinationOperator sbcombop = CombinationOperator::Or;
  bool sbdefpixel = false;
  std::int8_t sbdsoffset = 0;
  std::uint8_t sbrtemplate = 0;
  std::optional<HuffmanFlags> huffman_flags{};
  std::vector<AdaptiveTemplatePixel> refinement_at{};
  std::uint32_t sbnuminstances = 0;
  SharedTable symbol_id_table{};
  std::span<const std::uint8_t> data{};
};

struct TextRegionContexts {
  explicit TextRegionContexts(std::uint32_t sbsymcodelen) : iaid(sbsymcodelen) {}
  IntegerDecoder iadt, iafs, iads, iait;
  SymbolIdDecoder iaid;
  IntegerDecoder iari, iardw, iardh, iardx, iardy;
};

// Values of a text region read from Huffman tables (reader set) or arithmetic decoders.
struct DecodeContext {
  Reader* reader = nullptr;
  SharedTable fs, ds, dt, rdw, rdh, rdx, rdy, rsize;
  const HuffmanTable* symbol_ids = nullptr;
  ArithmeticDecoder* decoder = nullptr;
  TextRegionContexts* contexts = nullptr;
  std::span<ContextState> refinement{};
  Budget* budget = nullptr;  // counts refined instance bitmaps and drawn instances when set
  // Refined pixels decoded after the arithmetic data ran out (see text.cpp).
  std::uint64_t pixels_past_end = 0;

  static Result<DecodeContext> new_huffman(Reader& reader, const TextRegionHeader& header,
                                           std::span<const SharedTable> custom,
                                           StandardHuffmanTables& standard);
};

// Code length of symbol IDs for n symbols: the bit length of n - 1, 0 for n of 0 or 1.
std::uint32_t symbol_code_length(std::uint64_t n);

Result<TextRegionHeader> parse(Reader& reader, std::uint32_t sbnumsyms);

Result<std::pair<Bitmap, CombinationOperator>> decode(const TextRegionHeader& header,
                                                      std::span<const Bitmap* const> symbols,
                                                      std::span<const SharedTable> custom,
                                                      StandardHuffmanTables& standard,
                                                      Budget* budget = nullptr);
Result<> decode_into(const TextRegionHeader& header, std::span<const Bitmap* const> symbols,
                     std::span<const SharedTable> custom, StandardHuffmanTables& standard,
                     Bitmap& target, Budget* budget = nullptr);
Result<> decode_with(DecodeContext& ctx, std::span<const Bitmap* const> symbols,
                     const TextRegionHeader& header, Bitmap& target);

}  // namespace tarnwick_jbig2::decode::text
