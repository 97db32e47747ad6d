/*
 * Turns JBIG2 segments into one finished page image. `decode_embedded` parses the global and the
 * page segments into a single list sorted by number, then `decode_with_segments` settles the page
 * size, makes the page bitmap and passes the segments to `run_segment` until one ends the page.
 * Dictionaries, tables and intermediate regions are kept in `DecodeContext`, where later segments
 * look them up by number, while immediate regions are drawn onto the page. A region that exactly
 * covers a still untouched page can be decoded straight into it, without a temporary bitmap.
 * Memory and pixel work are counted against one budget shared by the whole decode.
 */
#include "sokel-jbig2/jbig2.hpp"

#include <algorithm>
#include <utility>

#include "sokel-jbig2/bitmap.hpp"
#include "sokel-jbig2/decode/generic.hpp"
#include "sokel-jbig2/decode/generic_refinement.hpp"
#include "sokel-jbig2/decode/halftone.hpp"
#include "sokel-jbig2/decode/pattern.hpp"
#include "sokel-jbig2/decode/symbol.hpp"
#include "sokel-jbig2/decode/text.hpp"
#include "sokel-jbig2/huffman_table.hpp"
#include "sokel-jbig2/page_info.hpp"
#include "sokel-jbig2/reader.hpp"
#include "support/log.hpp"

namespace tarnwick_jbig2 {

// The views refer to string literals, so they stay valid for the whole run.
std::string_view to_string(DecodeError::Kind kind) {
  switch (kind) {
    case DecodeError::Kind::Parse:
      return "Parse";
    case DecodeError::Kind::Format:
      return "Format";
    case DecodeError::Kind::Segment:
      return "Segment";
    case DecodeError::Kind::Huffman:
      return "Huffman";
    case DecodeError::Kind::Region:
      return "Region";
    case DecodeError::Kind::Template:
      return "Template";
    case DecodeError::Kind::Symbol:
      return "Symbol";
    case DecodeError::Kind::Overflow:
      return "Overflow";
    case DecodeError::Kind::Unsupported:
      return "Unsupported";
  }
  // Reached only by a value outside the kinds listed above.
  return "DecodeError";
}

namespace {

using segment::Segment;
using segment::SegmentType;

// What one decode keeps between segments, each list sorted by segment number.
struct DecodeContext {
  // Handlers only append to these lists, so they stay sorted only while segments arrive in
  // ascending number order. `find` depends on that.
  std::vector<std::pair<std::uint32_t, Bitmap>> regions;
  std::vector<std::pair<std::uint32_t, decode::pattern::PatternDictionary>> patterns;
  std::vector<std::pair<std::uint32_t, decode::symbol::SymbolDictionary>> symbols;
  std::vector<std::pair<std::uint32_t, SharedTable>> tables;
  StandardHuffmanTables standard_tables;
  page_info::PageInformation page_info;
  // True until a region reaches the page. The direct paths rely on it: they write over pixels that
  // must still hold the default value.
  bool page_untouched = true;
  // Starts with the byte limit alone; `decode_with_segments` sets the pixel limit once the page
  // size is known.
  Budget budget{kMaxPageBytes};

  // Counts a bitmap against the decode's memory budget before it is made.
  Result<> charge(std::uint32_t width, std::uint32_t height) {
    return budget.charge(width, height);
  }
};

// Binary search, null when the number is absent; of equal numbers the one added first is found.
// The pointer leads into the list, so it must not be used after the next append to it.
template <class T>
const T* find(const std::vector<std::pair<std::uint32_t, T>>& list, std::uint32_t number) {
  auto it = std::lower_bound(list.begin(), list.end(), number,
                             [](const auto& e, std::uint32_t n) { return e.first < n; });
  return it != list.end() && it->first == number ? &it->second : nullptr;
}

// Tells regions that are drawn at once from those stored for later; intermediate regions and all
// non-region types give false.
bool immediate(SegmentType t) {
  switch (t) {
    case SegmentType::ImmediateTextRegion:
    case SegmentType::ImmediateLosslessTextRegion:
    case SegmentType::ImmediateHalftoneRegion:
    case SegmentType::ImmediateLosslessHalftoneRegion:
    case SegmentType::ImmediateGenericRegion:
    case SegmentType::ImmediateLosslessGenericRegion:
    case SegmentType::ImmediateGenericRefinementRegion:
    case SegmentType::ImmediateLosslessGenericRefinementRegion:
      return true;
    default:
      return false;
  }
}

// The match must be exact: only then do the page and the region have the same rows and origin, so
// that the page bitmap can stand in for the region's own.
bool covers_page(const segment::RegionSegmentInfo& info, const Bitmap& page) {
  return info.width == page.width && info.height == page.height && info.x == 0 && info.y == 0;
}

// For a page of 0 pixels: 0 Or r, 0 Xor r and Replace all leave r, so decoding in place equals
// combining. And would leave 0 and Xnor the inverse of r, so those two need a separate region
// bitmap.
bool direct_operator(CombinationOperator op) {
  return op == CombinationOperator::Or || op == CombinationOperator::Xor ||
         op == CombinationOperator::Replace;
}

// Places a region: stored for later segments, or drawn onto the page.
void place(DecodeContext& ctx, Bitmap& page, const Segment& s, Bitmap region,
           CombinationOperator op) {
  if (immediate(s.type)) {
    combine(page, region, region.x, region.y, op);
    // From here on the page holds drawn pixels, so later regions must be combined with it and not
    // decoded over it.
    ctx.page_untouched = false;
  } else {
    // The operator is not stored; a segment that later uses this region brings its own.
    ctx.regions.emplace_back(s.number, std::move(region));
  }
}

Result<> generic_region(DecodeContext& ctx, Bitmap& page, const Segment& s) {
  Reader reader(s.data);
  // With no declared length, the data was cut at an end marker found by search, and its last four
  // bytes are the row count JBIG2 puts after that marker. The parser has to know that they are
  // there.
  const bool at_end = !s.data_length && (s.type == SegmentType::ImmediateGenericRegion ||
                                         s.type == SegmentType::ImmediateLosslessGenericRegion);
  const auto header = JBIG2_TRY(decode::generic::parse(reader, at_end));
  // No charge is made on this path: the page's own bitmap was charged when it was made, and the
  // path can be taken only once per page.
  if (immediate(s.type) && ctx.page_untouched && covers_page(header.info, page) &&
      !ctx.page_info.default_pixel && direct_operator(header.info.op)) {
    JBIG2_CHECK(decode::generic::decode_into(header, page));
    ctx.page_untouched = false;
    return {};
  }
  JBIG2_CHECK(ctx.charge(header.info.width, header.info.height));
  auto [region, op] = JBIG2_TRY(decode::generic::decode(header));
  place(ctx, page, s, std::move(region), op);
  return {};
}

Result<> refinement_region(DecodeContext& ctx, Bitmap& page, const Segment& s) {
  // Null when nothing is referred to or the first number names no stored region; the page drawn so
  // far is then the reference.
  const Bitmap* reference = s.referred.empty() ? nullptr : find(ctx.regions, s.referred[0]);
  Reader reader(s.data);
  const auto header = JBIG2_TRY(decode::generic_refinement::parse(reader));
  // A stored reference is required here. If the page were the reference, decoding into it would
  // overwrite pixels that are still to be read.
  if (reference != nullptr && immediate(s.type) && ctx.page_untouched &&
      covers_page(header.info, page) && !ctx.page_info.default_pixel &&
      direct_operator(header.info.op)) {
    JBIG2_CHECK(decode::generic_refinement::decode_into(header, *reference, page));
    ctx.page_untouched = false;
    return {};
  }
  JBIG2_CHECK(ctx.charge(header.info.width, header.info.height));
  auto [region, op] =
      JBIG2_TRY(decode::generic_refinement::decode(header, reference ? *reference : page));
  place(ctx, page, s, std::move(region), op);
  return {};
}

// Exported symbols of the referred dictionaries, in referred order.
std::vector<const Bitmap*> referred_symbols(const DecodeContext& ctx, const Segment& s) {
  // Numbers that name no symbol dictionary, such as those of tables, are passed over. The position
  // in the result is the symbol's index: dictionaries exporting 3 and 2 symbols give 0 to 2 and 3
  // to 4. The pointers borrow from the context's dictionaries.
  std::vector<const Bitmap*> out;
  for (std::uint32_t n : s.referred)
    if (const auto* d = find(ctx.symbols, n))
      for (const Bitmap& b : d->exported) out.push_back(&b);
  return out;
}

// Referred order is kept because JBIG2 assigns custom tables to a segment's fields in that order.
std::vector<SharedTable> referred_tables(const DecodeContext& ctx, const Segment& s) {
  std::vector<SharedTable> out;
  for (std::uint32_t n : s.referred)
    if (const auto* t = find(ctx.tables, n)) out.push_back(*t);
  return out;
}

Result<> symbol_dictionary(DecodeContext& ctx, const Segment& s) {
  Reader reader(s.data);
  const auto header = JBIG2_TRY(decode::symbol::parse(reader));
  const auto inputs = referred_symbols(ctx, s);
  const auto tables = referred_tables(ctx, s);
  // Stays null unless the last referred segment is a symbol dictionary that kept its arithmetic
  // contexts; the new dictionary then carries on from them.
  const decode::symbol::RetainedContexts* retained = nullptr;
  if (!s.referred.empty())
    if (const auto* d = find(ctx.symbols, s.referred.back()); d && d->retained)
      retained = &*d->retained;
  // The budget itself is handed over, since symbol sizes come to light only as the dictionary is
  // decoded.
  auto dict = JBIG2_TRY(
      decode::symbol::decode(header, inputs, tables, ctx.standard_tables, retained, &ctx.budget));
  // Appended only after decoding: growing the list may move the dictionaries that `inputs` and
  // `retained` point into.
  ctx.symbols.emplace_back(s.number, std::move(dict));
  return {};
}

// Text and halftone regions may be drawn straight onto an untouched page they cover when the
// region's default pixel is the page's and the operator gives the same result.
bool direct_fill_operator(CombinationOperator op, bool page_default) {
  switch (op) {
    // 0 Or r and 0 Xor r are r; over a page of 1 they would give 1 and the inverse of r.
    case CombinationOperator::Or:
    case CombinationOperator::Xor:
      return !page_default;
    // 1 And r and 1 Xnor r are r; over a page of 0 they would give 0 and the inverse of r.
    case CombinationOperator::And:
    case CombinationOperator::Xnor:
      return page_default;
    default:
      // Replace ignores what lies under it, so either default pixel will do.
      return true;
  }
}

Result<> text_region(DecodeContext& ctx, Bitmap& page, const Segment& s) {
  const auto symbols = referred_symbols(ctx, s);
  const auto tables = referred_tables(ctx, s);
  Reader reader(s.data);
  // The symbols are gathered first because the header parser needs their count.
  const auto header =
      JBIG2_TRY(decode::text::parse(reader, static_cast<std::uint32_t>(symbols.size())));
  const bool page_default = ctx.page_info.default_pixel;
  // The default pixels must agree because the region's background, where no symbol lands, is then
  // already on the page.
  if (immediate(s.type) && ctx.page_untouched && covers_page(header.info, page) &&
      header.sbdefpixel == page_default && direct_fill_operator(header.info.op, page_default)) {
    JBIG2_CHECK(
        decode::text::decode_into(header, symbols, tables, ctx.standard_tables, page, &ctx.budget));
    ctx.page_untouched = false;
    return {};
  }
  JBIG2_CHECK(ctx.charge(header.info.width, header.info.height));
  auto [region, op] =
      JBIG2_TRY(decode::text::decode(header, symbols, tables, ctx.standard_tables, &ctx.budget));
  place(ctx, page, s, std::move(region), op);
  return {};
}

Result<> pattern_dictionary(DecodeContext& ctx, const Segment& s) {
  const auto header = JBIG2_TRY(decode::pattern::parse(s.data));
  // The collective bitmap and the patterns cut from it.
  const std::uint64_t width = (std::uint64_t{header.graymax} + 1) * header.hdpw;
  // The width is formed in 64 bits, since `graymax` + 1 could wrap in 32. A `graymax` of 15 with
  // patterns 8 wide gives 16 * 8 = 128.
  if (width > 0xFFFFFFFF) return fail(DecodeError::overflow());
  // Charged twice with the same size: the cut patterns together hold as many pixels as the strip
  // they come from.
  JBIG2_CHECK(ctx.charge(static_cast<std::uint32_t>(width), header.hdph));
  JBIG2_CHECK(ctx.charge(static_cast<std::uint32_t>(width), header.hdph));
  auto dict = JBIG2_TRY(decode::pattern::decode(header));
  ctx.patterns.emplace_back(s.number, std::move(dict));
  return {};
}

Result<> halftone_region(DecodeContext& ctx, Bitmap& page, const Segment& s) {
  // Only the first referred segment is looked up, and without a pattern dictionary there the
  // region fails before its header is read.
  const auto* dict = s.referred.empty() ? nullptr : find(ctx.patterns, s.referred[0]);
  if (dict == nullptr) return fail(SegmentError::MissingPatternDictionary);
  Reader reader(s.data);
  const auto header = JBIG2_TRY(decode::halftone::parse(reader));
  // The gray-scale planes (and the skip mask), decoded; the 32-bit values of the grid, held.
  // The patterns drawn are charged as they are drawn.
  const std::uint32_t bpp =
      std::max<std::uint32_t>(1, decode::text::symbol_code_length(dict->patterns.size()));
  // At least one plane is counted even when the code length is 0. A length of 4 with a skip mask
  // makes 5 planes, each charged at the size of the grid.
  const std::uint32_t planes = bpp + (header.henableskip ? 1 : 0);
  for (std::uint32_t i = 0; i < planes; ++i) JBIG2_CHECK(ctx.charge(header.hgw, header.hgh));
  const std::uint64_t plane_bytes = JBIG2_TRY(Bitmap::byte_size(header.hgw, header.hgh));
  // A plane holds one bit per grid cell, so 32 planes' worth of bytes is one 32-bit value per
  // cell: a 64 x 10 grid takes 80 bytes a plane and 2560 for its 640 values.
  JBIG2_CHECK(ctx.budget.charge_bytes(plane_bytes * 32));
  const bool page_default = ctx.page_info.default_pixel;
  if (immediate(s.type) && ctx.page_untouched && covers_page(header.info, page) &&
      header.hdefpixel == page_default && direct_fill_operator(header.info.op, page_default)) {
    JBIG2_CHECK(decode::halftone::decode_into(header, *dict, page, &ctx.budget));
    ctx.page_untouched = false;
    return {};
  }
  JBIG2_CHECK(ctx.charge(header.info.width, header.info.height));
  auto [region, op] = JBIG2_TRY(decode::halftone::decode(header, *dict, &ctx.budget));
  place(ctx, page, s, std::move(region), op);
  return {};
}

// Decodes one segment onto the page or into the context; true once the page is finished.
Result<bool> run_segment(DecodeContext& ctx, Bitmap& page, const Segment& s) {
  // An error from a handler is returned at once; false means that the page goes on.
  switch (s.type) {
    case SegmentType::IntermediateGenericRegion:
    case SegmentType::ImmediateGenericRegion:
    case SegmentType::ImmediateLosslessGenericRegion:
      JBIG2_CHECK(generic_region(ctx, page, s));
      break;
    case SegmentType::IntermediateGenericRefinementRegion:
    case SegmentType::ImmediateGenericRefinementRegion:
    case SegmentType::ImmediateLosslessGenericRefinementRegion:
      JBIG2_CHECK(refinement_region(ctx, page, s));
      break;
    case SegmentType::Tables: {
      Reader r(s.data);
      ctx.tables.emplace_back(s.number, JBIG2_TRY(HuffmanTable::read_custom(r)));
      break;
    }
    case SegmentType::EndOfPage:
    case SegmentType::EndOfFile:
      return true;
    // Nothing to do in order: `decode_with_segments` has read the page information and the stripe
    // ends beforehand, and the other types here draw nothing.
    case SegmentType::PageInformation:
    case SegmentType::EndOfStripe:
    case SegmentType::Profiles:
    case SegmentType::ColourPalette:
    case SegmentType::Extension:
      break;
    case SegmentType::SymbolDictionary:
      JBIG2_CHECK(symbol_dictionary(ctx, s));
      break;
    case SegmentType::IntermediateTextRegion:
    case SegmentType::ImmediateTextRegion:
    case SegmentType::ImmediateLosslessTextRegion:
      JBIG2_CHECK(text_region(ctx, page, s));
      break;
    case SegmentType::PatternDictionary:
      JBIG2_CHECK(pattern_dictionary(ctx, s));
      break;
    case SegmentType::IntermediateHalftoneRegion:
    case SegmentType::ImmediateHalftoneRegion:
    case SegmentType::ImmediateLosslessHalftoneRegion:
      JBIG2_CHECK(halftone_region(ctx, page, s));
      break;
  }
  return false;
}

}  // namespace

std::uint64_t page_work_bound(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Dividing the limit tests for overflow without causing it; a product too large becomes the
  // highest value. A 1000 x 1000 page would get 32,000,000 and is raised to `kMinPageWork`, while
  // 2000 x 3000 gets 192,000,000.
  if (pixels > ~std::uint64_t{0} / kPageWorkFactor) return ~std::uint64_t{0};
  return std::max(kMinPageWork, kPageWorkFactor * pixels);
}

// The bitmap needs its size before anything is drawn, so stripe ends and page information are
// searched for ahead of the decoding loop. The first failing segment fails the whole page, and no
// partly drawn image is returned.
std::expected<Image, DecodeError> decode_with_segments(std::span<const Segment> segments) {
  // Height of a page of unknown height: the last end-of-stripe row + 1.
  std::optional<std::uint32_t> stripe_height;
  for (const Segment& s : segments) {
    if (s.type != SegmentType::EndOfStripe || s.data.size() != 4) continue;
    Reader r(s.data);
    // The size check above guarantees the four bytes, so the result can be used unchecked.
    const std::uint32_t end_row = *r.u32();
    // Adding 1 to this value would wrap to 0. Otherwise the largest row wins: ends of 99 and 199
    // give a height of 200.
    if (end_row == 0xFFFFFFFF) continue;
    stripe_height = std::max(stripe_height.value_or(0), end_row + 1);
  }
  // The first page information segment sets up the page; further ones have no effect.
  auto info_segment = std::find_if(segments.begin(), segments.end(), [](const Segment& s) {
    return s.type == SegmentType::PageInformation;
  });
  if (info_segment == segments.end()) return fail(FormatError::MissingPageInfo);
  DecodeContext ctx;
  Reader info_reader(info_segment->data);
  ctx.page_info = JBIG2_TRY(page_info::parse_page_information(info_reader));
  std::uint32_t height = ctx.page_info.height;
  // Stripe ends count only here; a height given by the page information is taken as it is.
  if (height == page_info::kUnknownHeight) {
    if (!stripe_height) return fail(FormatError::UnknownPageHeight);
    height = *stripe_height;
  }
  // An empty page has no rows to hand over.
  if (ctx.page_info.width == 0 || height == 0) return fail(RegionError::InvalidDimension);
  const std::uint64_t work = page_work_bound(ctx.page_info.width, height);
  // Must be set before the first charge, because the page's own pixels count towards the limit.
  ctx.budget.pixels_left = work;
  JBIG2_CHECK(ctx.charge(ctx.page_info.width, height));
  Bitmap page =
      JBIG2_TRY(Bitmap::make_with(ctx.page_info.width, height, 0, 0, ctx.page_info.default_pixel));

  for (const Segment& s : segments) {
    const Result<bool> done = run_segment(ctx, page, s);
    if (!done) {
      if (done.error() == DecodeError(RegionError::PageWorkExceeded))
        TW_WARN("tarnwick_jbig2::page",
                "segment {} would take the page past {} decoded and drawn pixels ({} x {} page): "
                "refused",
                s.number, work, page.width, page.height);
      return fail(done.error());
    }
    // Segments after the end of the page are ignored. A list that runs out without an end segment
    // also yields the page.
    if (*done) break;
  }
  Image image;
  image.width = page.width;
  image.height = page.height;
  image.stride = page.stride;
  image.data = std::move(page.words);
  return image;
}

std::expected<Image, DecodeError> decode_embedded(
    std::span<const std::uint8_t> data, std::optional<std::span<const std::uint8_t>> globals) {
  // The segments hold views of `data` and `globals`, so both must stay alive until decoding is
  // done; the returned image owns its pixels.
  std::vector<Segment> segments;
  if (globals) {
    Reader r(*globals);
    JBIG2_CHECK(file::parse_segments_sequential(r, segments));
  }
  Reader r(data);
  JBIG2_CHECK(file::parse_segments_sequential(r, segments));
  // Segments refer only to lower numbers, so ascending order puts each one after those it needs.
  // The sort is stable, so a global segment stays ahead of a page segment with the same number.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const Segment& a, const Segment& b) { return a.number < b.number; });
  return decode_with_segments(segments);
}

}  // namespace tarnwick_jbig2
