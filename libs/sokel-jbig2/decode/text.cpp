/*
 * Draws a text region: symbols placed one after another along strips. parse() reads the header
 * and, for Huffman coding, the code table for symbol ids; decode() makes the region bitmap and
 * passes it to decode_into(), which sets up a DecodeContext for decode_with(). That context
 * decides the coding: with `reader` set, values come from Huffman tables, otherwise from the
 * arithmetic `decoder` and `contexts`. Symbol dictionaries call decode_with() directly for
 * aggregate symbols. Positions are kept as S along the strip and T across it, and become x and y
 * only when an instance is drawn.
 */
#include "sokel-jbig2/decode/text.hpp"

#include <limits>
#include <optional>

#include "sokel-jbig2/decode/generic_refinement.hpp"

namespace tarnwick_jbig2::decode::text {
namespace {

// Signed 32-bit addition that fails instead of wrapping.
Result<std::int32_t> add(std::int32_t a, std::int64_t b) {
  const std::int64_t r = std::int64_t{a} + b;
  if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
    return fail(DecodeError::overflow());
  return static_cast<std::int32_t>(r);
}

// Unlike add(), this drops the upper bits instead of failing: 2147483648 becomes -2147483648.
std::int32_t wrap(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// A value that must not be out-of-band: Huffman(UnexpectedOob) or Symbol(OutOfRange).
using Member = IntegerDecoder TextRegionContexts::*;

// Reads one value under either coding: from `table` when ctx.reader is set, else through the `iax`
// member of the contexts. The S delta, where out-of-band is a normal result, is decoded without
// this helper.
Result<std::int32_t> value(DecodeContext& ctx, const SharedTable& table, Member iax) {
  if (ctx.reader) {
    const auto v = table->decode(*ctx.reader);
    if (!v) return fail(v.error());
    if (!v->has_value()) return fail(HuffmanError::UnexpectedOob);
    return v->value();
  }
  const auto v = (ctx.contexts->*iax).decode(*ctx.decoder);
  if (!v) return fail(SymbolError::OutOfRange);
  return *v;
}

Result<> decode_refinement_bitmap(DecodeContext& ctx, Bitmap& target, const Bitmap& reference,
                                  std::int32_t dx, std::int32_t dy, std::uint8_t tmpl,
                                  std::span<const AdaptiveTemplatePixel> at) {
  if (!ctx.reader) {
    // Refined pixels decoded from padding are bounded across the region.
    if (ctx.decoder->past_end() > kPastEndSlack) {
      // The whole bitmap is counted, and the sum runs on across instances, so many small
      // refinements reach the limit just as one large one does.
      ctx.pixels_past_end += std::uint64_t{target.width} * target.height;
      if (ctx.pixels_past_end > kMaxPixelsPastEnd) return fail(ParseError::UnexpectedEof);
    }
    return generic_refinement::decode_bitmap(*ctx.decoder, ctx.refinement, target, reference, dx,
                                             dy, tmpl, at, false);
  }
  // Under Huffman coding a refinement is a byte size, alignment, then arithmetic data of its own;
  // the reader goes on after those bytes.
  const auto size = ctx.rsize->decode(*ctx.reader);
  if (!size) return fail(size.error());
  if (!size->has_value()) return fail(HuffmanError::UnexpectedOob);
  ctx.reader->align();
  const auto bytes = JBIG2_TRY(ctx.reader->take_bytes(static_cast<std::uint32_t>(size->value())));
  ArithmeticDecoder decoder(bytes);
  // Each refinement has its own data but continues the statistics of the one before.
  if (ctx.refinement.size() >= generic_refinement::kContextCount[tmpl & 1])
    return generic_refinement::decode_bitmap(decoder, ctx.refinement, target, reference, dx, dy,
                                             tmpl, at, false);
  // With no shared contexts long enough for the template, this refinement starts from fresh
  // statistics.
  std::vector<ContextState> contexts(generic_refinement::kContextCount[tmpl & 1]);
  return generic_refinement::decode_bitmap(decoder, contexts, target, reference, dx, dy, tmpl, at,
                                           false);
}

}  // namespace

// The smallest number of bits whose codes can tell n symbols apart: 5 and 8 need 3, 9 needs 4, and
// 0 or 1 need none.
std::uint32_t symbol_code_length(std::uint64_t n) {
  std::uint32_t bits = 0;
  while (n > 1 && (std::uint64_t{1} << bits) < n) ++bits;
  return bits;
}

// `sbnumsyms` must be the number of symbols the region can refer to. For Huffman coding it sets
// how many id code lengths are read, so a wrong count misplaces everything after them.
Result<TextRegionHeader> parse(Reader& reader, std::uint32_t sbnumsyms) {
  TextRegionHeader h;
  h.info = JBIG2_TRY(segment::parse_region_info(reader));
  const std::uint16_t flags = JBIG2_TRY(reader.u16());
  h.sbhuff = flags & 1;
  h.sbrefine = flags & 2;
  h.logsbstrips = (flags >> 2) & 3;
  h.refcorner = (flags >> 4) & 3;
  h.transposed = flags & 0x40;
  h.sbcombop = static_cast<CombinationOperator>((flags >> 7) & 3);
  h.sbdefpixel = flags & 0x200;
  const int offset = (flags >> 10) & 0x1F;
  // Sign-extends a 5-bit field: 0x1F becomes 31 - 32 = -1, 0x10 becomes -16, and 0x0F stays 15.
  h.sbdsoffset = static_cast<std::int8_t>(offset & 0x10 ? offset - 32 : offset);
  h.sbrtemplate = (flags >> 15) & 1;
  if (h.sbhuff) {
    const std::uint16_t hf = JBIG2_TRY(reader.u16());
    // The selections are packed from the lowest bit up, seven of 2 bits and a last one of 1 bit.
    h.huffman_flags = HuffmanFlags{
        static_cast<std::uint8_t>(hf & 3),         static_cast<std::uint8_t>((hf >> 2) & 3),
        static_cast<std::uint8_t>((hf >> 4) & 3),  static_cast<std::uint8_t>((hf >> 6) & 3),
        static_cast<std::uint8_t>((hf >> 8) & 3),  static_cast<std::uint8_t>((hf >> 10) & 3),
        static_cast<std::uint8_t>((hf >> 12) & 3), static_cast<std::uint8_t>((hf >> 14) & 1)};
  }
  if (h.sbrefine && h.sbrtemplate == 0) {
    for (int i = 0; i < 2; ++i) {
      AdaptiveTemplatePixel p;
      p.x = JBIG2_TRY(reader.i8());
      p.y = JBIG2_TRY(reader.i8());
      h.refinement_at.push_back(p);
    }
  }
  h.sbnuminstances = JBIG2_TRY(reader.u32());
  if (h.sbhuff) {
    // The code lengths of the symbol ids are Huffman coded themselves. First come 35 lengths of 4
    // bits, one for each run code from 0 to 34, and run_table is built from them.
    std::vector<TableLine> runs(35);
    for (int i = 0; i < 35; ++i) {
      auto len = reader.bits(4);
      if (!len) return fail(HuffmanError::InvalidCode);
      runs[static_cast<std::size_t>(i)] =
          TableLine{i, static_cast<std::uint8_t>(*len), 0, false, false};
    }
    const SharedTable run_table = JBIG2_TRY(HuffmanTable::build(runs));
    std::vector<std::uint8_t> lengths;
    lengths.reserve(sbnumsyms);
    // Codes 0 to 31 give one length each. Code 32 repeats the previous length 3 to 6 times, while
    // 33 and 34 add 3 to 10 and 11 to 138 zero lengths: code 33 with extra bits of value 2 adds 5.
    while (lengths.size() < sbnumsyms) {
      const std::int32_t code = JBIG2_TRY(run_table->decode_no_oob(reader));
      auto extra = [&](unsigned n) -> Result<std::uint32_t> {
        auto v = reader.bits(n);
        if (!v) return fail(HuffmanError::InvalidCode);
        return *v;
      };
      if (code >= 0 && code <= 31) {
        lengths.push_back(static_cast<std::uint8_t>(code));
      } else if (code == 32) {
        if (lengths.empty()) return fail(HuffmanError::InvalidCode);
        const std::uint32_t n = 3 + JBIG2_TRY(extra(2));
        lengths.insert(lengths.end(), n, lengths.back());
      } else if (code == 33) {
        lengths.insert(lengths.end(), 3 + JBIG2_TRY(extra(3)), 0);
      } else if (code == 34) {
        lengths.insert(lengths.end(), 11 + JBIG2_TRY(extra(7)), 0);
      } else {
        return fail(HuffmanError::InvalidCode);
      }
    }
    // The loop tests the size only between codes, so a repeat can run past the last symbol; such a
    // table is refused.
    if (lengths.size() > sbnumsyms) return fail(HuffmanError::InvalidCode);
    // The lengths can end at any bit, but the region data starts on a byte boundary, so this must
    // come before reader.rest() is taken.
    reader.align();
    // Line i decodes to the value i, so a decoded id indexes the symbol list directly.
    std::vector<TableLine> lines(sbnumsyms);
    for (std::uint32_t i = 0; i < sbnumsyms; ++i)
      lines[i] = TableLine{static_cast<std::int32_t>(i), lengths[i], 0, false, false};
    h.symbol_id_table = JBIG2_TRY(HuffmanTable::build(lines));
  }
  h.data = reader.rest();
  return h;
}

// The context keeps plain pointers to `reader` and to the header's symbol id table, so both must
// outlive it. The budget and the refinement contexts are left for the caller to set.
Result<DecodeContext> DecodeContext::new_huffman(Reader& reader, const TextRegionHeader& header,
                                                 std::span<const SharedTable> custom,
                                                 StandardHuffmanTables& standard) {
  if (!header.huffman_flags) return fail(HuffmanError::InvalidSelection);
  const HuffmanFlags& f = *header.huffman_flags;
  std::size_t next_custom = 0;
  // Table numbers by selection value; 0 refuses the selection, -1 takes a custom table.
  auto pick = [&](std::uint8_t sel, const int(&choices)[4]) -> Result<SharedTable> {
    const int n = choices[sel & 3];
    if (n == 0) return fail(HuffmanError::InvalidSelection);
    if (n < 0) {
      if (next_custom >= custom.size()) return fail(HuffmanError::MissingTables);
      return custom[next_custom++];
    }
    return standard.get(static_cast<unsigned>(n));
  };
  DecodeContext ctx;
  ctx.reader = &reader;
  // Custom tables are used up in this order, so the picks must not be rearranged. For fs,
  // selection 1 gives table 7, 2 is refused and 3 takes the next custom table.
  ctx.fs = JBIG2_TRY(pick(f.fs, {6, 7, 0, -1}));
  ctx.ds = JBIG2_TRY(pick(f.ds, {8, 9, 10, -1}));
  ctx.dt = JBIG2_TRY(pick(f.dt, {11, 12, 13, -1}));
  ctx.rdw = JBIG2_TRY(pick(f.rdw, {14, 15, 0, -1}));
  ctx.rdh = JBIG2_TRY(pick(f.rdh, {14, 15, 0, -1}));
  ctx.rdx = JBIG2_TRY(pick(f.rdx, {14, 15, 0, -1}));
  ctx.rdy = JBIG2_TRY(pick(f.rdy, {14, 15, 0, -1}));
  // parse() reads this selection as a single bit, so only the first two entries come into play.
  ctx.rsize = JBIG2_TRY(pick(f.rsize, {1, -1, 0, 0}));
  if (!header.symbol_id_table) return fail(HuffmanError::MissingTables);
  ctx.symbol_ids = header.symbol_id_table.get();
  return ctx;
}

// Draws the instances into `target`. The caller must have set either `reader` with its tables or
// `decoder` with `contexts`. After an error the target keeps whatever was drawn before it.
Result<> decode_with(DecodeContext& ctx, std::span<const Bitmap* const> symbols,
                     const TextRegionHeader& header, Bitmap& target) {
  const std::uint32_t strips = 1u << header.logsbstrips;
  auto strip_delta = [&]() -> Result<std::int32_t> {
    const std::int32_t v = JBIG2_TRY(value(ctx, ctx.dt, &TextRegionContexts::iadt));
    // Deltas are coded in whole strips: a value of 3 with strips of 4 moves T by 12. The product
    // is taken unsigned, so overflow wraps instead of being undefined.
    return wrap(std::int64_t{static_cast<std::uint32_t>(v) * strips});
  };
  const std::int32_t first_delta = JBIG2_TRY(strip_delta());
  // The lowest 32-bit value has no positive counterpart, so it is refused before the negation
  // below.
  if (first_delta == std::numeric_limits<std::int32_t>::min()) return fail(DecodeError::overflow());
  // T starts at the negated first value and each strip adds its own delta: with strips of 1,
  // values 2 and 5 put the first strip at T = 3.
  std::int32_t stript = -first_delta;
  // Kept across strips, because the first S of a strip is coded relative to the first S of the
  // strip before.
  std::int32_t firsts = 0;
  std::uint32_t ninstances = 0;
  if (header.sbnuminstances == 0) return {};
  const std::uint64_t num_symbols = symbols.size();

  while (true) {
    // Strip.
    stript = JBIG2_TRY(add(stript, JBIG2_TRY(strip_delta())));
    std::int32_t curs = 0;
    bool first = true;
    while (true) {
      // A region that only runs on past its data is abandoned rather than decoded forever.
      if (ctx.decoder && (ctx.decoder->past_end() > kMaxPastEnd || !ctx.decoder->charge_value()))
        return fail(ParseError::UnexpectedEof);
      if (first) {
        const std::int32_t dfs = JBIG2_TRY(value(ctx, ctx.fs, &TextRegionContexts::iafs));
        firsts = JBIG2_TRY(add(firsts, dfs));
        curs = firsts;
        first = false;
      } else {
        std::optional<std::int32_t> ids;
        if (ctx.reader) {
          const auto v = ctx.ds->decode(*ctx.reader);
          if (!v) return fail(v.error());
          ids = *v;
        } else {
          ids = ctx.contexts->iads.decode(*ctx.decoder);
        }
        if (!ids) break;  // end of strip
        curs = JBIG2_TRY(add(curs, *ids));
        // The constant offset applies between instances; the first one of a strip does not get it.
        curs = JBIG2_TRY(add(curs, header.sbdsoffset));
      }
      std::int32_t curt = 0;
      // T within the strip. Strips of 1 leave nothing to choose, so no value is read for them.
      if (header.logsbstrips != 0) {
        if (ctx.reader) {
          auto bits = ctx.reader->bits(header.logsbstrips);
          if (!bits) return fail(HuffmanError::InvalidCode);
          curt = static_cast<std::int32_t>(*bits);
        } else {
          const auto v = ctx.contexts->iait.decode(*ctx.decoder);
          if (!v) return fail(SymbolError::OutOfRange);
          curt = *v;
        }
      }
      const std::int32_t t = JBIG2_TRY(add(stript, curt));

      std::uint64_t id = 0;
      if (ctx.reader) {
        const auto v = ctx.symbol_ids->decode(*ctx.reader);
        if (!v) return fail(v.error());
        if (!v->has_value()) return fail(HuffmanError::UnexpectedOob);
        if (v->value() < 0) return fail(SymbolError::OutOfRange);
        id = static_cast<std::uint64_t>(v->value());
      } else {
        id = ctx.contexts->iaid.decode(*ctx.decoder);
      }

      // The instance bitmap: the symbol itself, or a refinement of it.
      bool refine = false;
      if (header.sbrefine) {
        std::int32_t ri = 0;
        if (ctx.reader) {
          ri = static_cast<std::int32_t>(JBIG2_TRY(ctx.reader->bit()));
        } else {
          const auto v = ctx.contexts->iari.decode(*ctx.decoder);
          if (!v) return fail(SymbolError::OutOfRange);
          ri = *v;
        }
        refine = (ri & 0xFF) != 0;
      }
      // The id code can express more values than there are symbols: with 5 symbols, 3 bits reach
      // up to 7.
      if (id >= num_symbols) return fail(SymbolError::OutOfRange);
      const Bitmap* ibi = symbols[id];
      Bitmap refined;
      if (refine) {
        // These four are read in stream order, and under Huffman coding the data size follows
        // them. The sizes are deltas to the symbol: width 20 with rdw -3 gives 17.
        const std::int32_t rdw = JBIG2_TRY(value(ctx, ctx.rdw, &TextRegionContexts::iardw));
        const std::int32_t rdh = JBIG2_TRY(value(ctx, ctx.rdh, &TextRegionContexts::iardh));
        const std::int32_t rdx = JBIG2_TRY(value(ctx, ctx.rdx, &TextRegionContexts::iardx));
        const std::int32_t rdy = JBIG2_TRY(value(ctx, ctx.rdy, &TextRegionContexts::iardy));
        const std::int64_t w = std::int64_t{ibi->width} + rdw;
        const std::int64_t h = std::int64_t{ibi->height} + rdh;
        if (w > std::numeric_limits<std::int32_t>::max() ||
            h > std::numeric_limits<std::int32_t>::max())
          return fail(DecodeError::overflow());
        // A refined size below 0 names no bitmap.
        if (w < 0 || h < 0) return fail(RegionError::InvalidDimension);
        // Half the change in size is added to the coded offset, so growth is spread over both
        // sides. The shift rounds down: rdw 5 gives 2 and -3 gives -2.
        const std::int32_t dx = JBIG2_TRY(add(rdw >> 1, rdx));
        const std::int32_t dy = JBIG2_TRY(add(rdh >> 1, rdy));
        refined = JBIG2_TRY(
            make_counted(ctx.budget, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)));
        JBIG2_CHECK(decode_refinement_bitmap(ctx, refined, *ibi, dx, dy, header.sbrtemplate,
                                             header.refinement_at));
        ibi = &refined;
      }

      const std::int64_t wm1 = std::int64_t{ibi->width} - 1, hm1 = std::int64_t{ibi->height} - 1;
      std::int64_t x = 0, y = 0;
      // Corners at the far end along S move curs by the bitmap's extent before drawing, near ones
      // after it, so curs advances once either way. For a width of 10 at curs 20, TopLeft draws at
      // x = 20 and then moves curs to 29; TopRight first moves curs to 29 and then draws at x =
      // 20.
      if (!header.transposed) {
        switch (header.refcorner) {
          case BottomLeft:
            x = curs, y = std::int64_t{t} - hm1;
            break;
          case TopLeft:
            x = curs, y = t;
            break;
          case BottomRight:
            curs = JBIG2_TRY(add(curs, wm1));
            x = std::int64_t{curs} - wm1, y = std::int64_t{t} - hm1;
            break;
          default:
            curs = JBIG2_TRY(add(curs, wm1));
            x = std::int64_t{curs} - wm1, y = t;
            break;
        }
      } else {
        // When transposed, S runs down and T across, so the height moves curs and the bottom
        // corners are the far ones.
        switch (header.refcorner) {
          case BottomLeft:
            curs = JBIG2_TRY(add(curs, hm1));
            x = t, y = std::int64_t{curs} - hm1;
            break;
          case TopLeft:
            x = t, y = curs;
            break;
          case BottomRight:
            curs = JBIG2_TRY(add(curs, hm1));
            x = std::int64_t{t} - wm1, y = std::int64_t{curs} - hm1;
            break;
          default:
            x = std::int64_t{t} - wm1, y = curs;
            break;
        }
      }
      // Drawing is work too: instances cost only a few decisions each.
      if (ctx.budget)
        JBIG2_CHECK(
            ctx.budget->charge_pixels(std::uint64_t{ibi->width} * ibi->height + ibi->height));
      combine(target, *ibi, wrap(x), wrap(y), header.sbcombop);
      // The other half of the advance: these are exactly the corners that did not move curs before
      // drawing. Moving it in both places would double the gap to the next instance.
      if (!header.transposed && (header.refcorner == BottomLeft || header.refcorner == TopLeft))
        curs = JBIG2_TRY(add(curs, wm1));
      if (header.transposed && (header.refcorner == TopLeft || header.refcorner == TopRight))
        curs = JBIG2_TRY(add(curs, hm1));
      if (++ninstances > header.sbnuminstances) return fail(SymbolError::TooManySymbols);
    }
    // The count is tested only after the end-of-strip mark, so that mark is always consumed.
    // Aggregate symbols depend on it, since their dictionary goes on reading the same stream from
    // here.
    if (ninstances >= header.sbnuminstances) return {};
  }
}

Result<> decode_into(const TextRegionHeader& header, std::span<const Bitmap* const> symbols,
                     std::span<const SharedTable> custom, StandardHuffmanTables& standard,
                     Bitmap& target, Budget* budget) {
  if (header.sbhuff) {
    Reader reader(header.data);
    DecodeContext ctx = JBIG2_TRY(DecodeContext::new_huffman(reader, header, custom, standard));
    ctx.budget = budget;
    // One set of statistics for all refinements of the region; it stays empty when the region has
    // none.
    std::vector<ContextState> refinement;
    if (header.sbrefine)
      refinement.resize(generic_refinement::kContextCount[header.sbrtemplate & 1]);
    ctx.refinement = refinement;
    return decode_with(ctx, symbols, header, target);
  }
  ArithmeticDecoder decoder(header.data);
  // The id length follows from the number of symbols passed in, so `symbols` must be the complete
  // list the region was coded with.
  TextRegionContexts contexts(symbol_code_length(symbols.size()));
  std::vector<ContextState> refinement(generic_refinement::kContextCount[header.sbrtemplate & 1]);
  DecodeContext ctx;
  ctx.decoder = &decoder;
  ctx.contexts = &contexts;
  ctx.refinement = refinement;
  ctx.budget = budget;
  return decode_with(ctx, symbols, header, target);
}

Result<std::pair<Bitmap, CombinationOperator>> decode(const TextRegionHeader& header,
                                                      std::span<const Bitmap* const> symbols,
                                                      std::span<const SharedTable> custom,
                                                      StandardHuffmanTables& standard,
                                                      Budget* budget) {
  // The bitmap starts out filled with sbdefpixel and carries the region's position. sbcombop
  // applies to instances inside it, while info.op is returned for the caller to place the finished
  // region.
  Bitmap region = JBIG2_TRY(Bitmap::make_with(
      header.info.width, header.info.height, static_cast<std::int32_t>(header.info.x),
      static_cast<std::int32_t>(header.info.y), header.sbdefpixel));
  JBIG2_CHECK(decode_into(header, symbols, custom, standard, region, budget));
  return std::pair{std::move(region), header.info.op};
}

}  // namespace tarnwick_jbig2::decode::text
