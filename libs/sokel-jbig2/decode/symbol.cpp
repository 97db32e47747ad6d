/*
 * Decodes a symbol dictionary: a list of small bitmaps that may build on input symbols and on
 * earlier new ones. parse() reads flags, template pixels and counts; decode() checks the counts
 * and runs decode_dictionary(), which walks height classes and then reads which symbols to export.
 * One SymbolDecodeContext carries the stream position, adaptive statistics and growing symbol list
 * through the helpers, so values must be read in exactly the order of the stream. Depending on the
 * flags, a new symbol comes from generic coding, a refinement of one earlier symbol, a small text
 * region, or a cut from the collective bitmap of its class.
 */
#include "sokel-jbig2/decode/symbol.hpp"

#include <algorithm>
#include <deque>
#include <limits>

#include "sokel-jbig2/decode/generic_refinement.hpp"
#include "sokel-jbig2/decode/text.hpp"
#include "sokel-jbig2/integer_decoder.hpp"

namespace tarnwick_jbig2::decode::symbol {
namespace {

// Everything one dictionary decode works with.
struct SymbolDecodeContext {
  // The header, the inputs and the standard tables are borrowed and must outlive the context.
  const SymbolDictionaryHeader& header;
  std::span<const Bitmap* const> inputs;
  StandardHuffmanTables& standard;
  // Both start at the first data byte. Arithmetic dictionaries take their values from `decoder`;
  // Huffman ones take them from `reader` and touch `decoder` only in check_data().
  ArithmeticDecoder decoder;
  Reader reader;
  IntegerDecoder iadh, iadw, iaex, iaai;
  // Adaptive statistics that carry over from symbol to symbol; resetting them in between would put
  // decoding out of step with the data.
  std::vector<ContextState> generic;
  std::vector<ContextState> refinement;
  std::optional<text::TextRegionContexts> text_contexts;
  // New symbols stay in place as more are added: `list` (inputs, then new symbols) points at
  // them, and aggregates read from it as it grows.
  std::deque<Bitmap> new_symbols;
  std::vector<const Bitmap*> list;
  // Widths of collective symbols over all classes so far; decode_collective() starts at the index
  // where its class began.
  std::vector<std::uint32_t> widths;
  SharedTable dh, dw, bmsize, agginst;
  std::uint32_t hcheight = 0;
  Budget* budget = nullptr;
  // Some encoders code a symbol of one refined instance as a one-instance aggregate.
  bool single_as_aggregate = false;

  SymbolDecodeContext(const SymbolDictionaryHeader& h, std::span<const Bitmap* const> in,
                      StandardHuffmanTables& s)
      : header(h),
        inputs(in),
        standard(s),
        decoder(h.data),
        reader(h.data),
        list(in.begin(), in.end()) {}

  // Count of every symbol the dictionary can name: inputs and all new symbols.
  std::uint64_t total() const { return inputs.size() + std::uint64_t{header.sdnumnewsyms}; }

  // One value from a Huffman table or an integer decoder; none for OOB.
  Result<std::optional<std::int32_t>> value(const SharedTable& table, IntegerDecoder& iax) {
    // The outer Result carries read failures, the inner optional the out-of-band mark. Callers
    // must test both: out-of-band ends a height class when a width is read and is an error for
    // heights and instance counts.
    if (header.sdhuff) return table->decode(reader);
    return Result<std::optional<std::int32_t>>(std::in_place, iax.decode(decoder));
  }

  text::TextRegionContexts& contexts() {
    // Built on first use and kept for the whole dictionary, so single refinements and aggregates
    // share statistics. The id length comes from total(), not from the symbols decoded so far, and
    // therefore stays constant.
    if (!text_contexts) text_contexts.emplace(text::symbol_code_length(total()));
    return *text_contexts;
  }

  void add(Bitmap b) {
    new_symbols.push_back(std::move(b));
    // The address is taken after the push, once the bitmap has its final place in the deque.
    list.push_back(&new_symbols.back());
  }

  // Values decoded once the arithmetic data is spent are padding, not symbols: a dictionary
  // that still expects some is cut short.
  Result<> check_data() {
    if (decoder.past_end() > kMaxPastEnd || !decoder.charge_value())
      return fail(ParseError::UnexpectedEof);
    return {};
  }
};

// A symbol coded as the refinement of one earlier symbol.
Result<Bitmap> decode_refinement_bitmap(SymbolDecodeContext& c, std::uint32_t symwidth) {
  const std::uint32_t code_length = text::symbol_code_length(c.total());
  std::uint64_t id = 0;
  std::int32_t rdx = 0, rdy = 0;
  if (!c.header.sdhuff) {
    text::TextRegionContexts& t = c.contexts();
    id = t.iaid.decode(c.decoder);
    const auto x = t.iardx.decode(c.decoder);
    const auto y = t.iardy.decode(c.decoder);
    if (!x || !y) return fail(SymbolError::UnexpectedOob);
    rdx = *x;
    rdy = *y;
  } else {
    // At least one bit is read, even when total() is 1 and the computed length is 0.
    id = JBIG2_TRY(c.reader.bits(std::max<std::uint32_t>(1, code_length)));
    const SharedTable b15 = c.standard.get(15);
    rdx = JBIG2_TRY(b15->decode_no_oob(c.reader));
    rdy = JBIG2_TRY(b15->decode_no_oob(c.reader));
  }
  // The id code also covers symbols not decoded yet, so the limit is the current list size: with 4
  // inputs and 2 of 5 new symbols done, only ids 0 to 5 pass.
  if (id >= c.list.size()) return fail(SymbolError::OutOfRange);
  const Bitmap* reference = c.list[id];
  Bitmap bitmap = JBIG2_TRY(make_counted(c.budget, symwidth, c.hcheight));
  if (!c.header.sdhuff) {
    JBIG2_CHECK(generic_refinement::decode_bitmap(c.decoder, c.refinement, bitmap, *reference, rdx,
                                                  rdy, c.header.sdrtemplate, c.header.refinement_at,
                                                  false));
    return bitmap;
  }
  const std::int32_t size = JBIG2_TRY(c.standard.get(1)->decode_no_oob(c.reader));
  // The refinement data starts on a byte boundary and has its own length, so it gets its own
  // arithmetic decoder. The statistics in c.refinement still go on from earlier symbols, and the
  // reader is left just past the data.
  c.reader.align();
  const auto bytes = JBIG2_TRY(c.reader.take_bytes(static_cast<std::uint32_t>(size)));
  ArithmeticDecoder decoder(bytes);
  JBIG2_CHECK(generic_refinement::decode_bitmap(decoder, c.refinement, bitmap, *reference, rdx, rdy,
                                                c.header.sdrtemplate, c.header.refinement_at,
                                                false));
  return bitmap;
}

// A symbol coded as an aggregate of several instances: a small text region.
Result<Bitmap> decode_aggregate(SymbolDecodeContext& c, std::uint32_t symwidth,
                                std::uint32_t instances) {
  const std::uint32_t code_length = text::symbol_code_length(c.total());
  // The region has exactly the symbol's size and takes its instances from c.list, so it can use
  // the inputs and the new symbols finished so far. Fields not set here keep their
  // TextRegionHeader defaults.
  text::TextRegionHeader th;
  th.sbhuff = c.header.sdhuff;
  th.sbrefine = true;
  th.info.width = symwidth;
  th.info.height = c.hcheight;
  th.sbnuminstances = instances;
  th.refcorner = text::TopLeft;
  th.sbrtemplate = c.header.sdrtemplate;
  th.refinement_at = c.header.refinement_at;
  Bitmap region = JBIG2_TRY(make_counted(c.budget, symwidth, c.hcheight));
  if (c.header.sdhuff) {
    th.symbol_id_table =
        HuffmanTable::build_uniform(static_cast<std::uint32_t>(c.total()), code_length);
    // Through the lists in new_huffman() these select tables 6, 8 and 11 for positions, 15 for the
    // four refinement values and 1 for the data size. None is custom, hence the empty span of
    // custom tables below.
    th.huffman_flags = text::HuffmanFlags{0, 0, 0, 1, 1, 1, 1, 0};
    text::DecodeContext ctx =
        JBIG2_TRY(text::DecodeContext::new_huffman(c.reader, th, {}, c.standard));
    ctx.budget = c.budget;
    ctx.refinement = c.refinement;
    JBIG2_CHECK(text::decode_with(ctx, c.list, th, region));
  } else {
    text::DecodeContext ctx;
    // The dictionary's own decoder and contexts are lent out, so the region reads on in the same
    // stream and the next symbol starts where it stops.
    ctx.decoder = &c.decoder;
    ctx.contexts = &c.contexts();
    ctx.refinement = c.refinement;
    ctx.budget = c.budget;
    JBIG2_CHECK(text::decode_with(ctx, c.list, th, region));
  }
  return region;
}

// The collective bitmap of a Huffman height class, split into its symbols.
Result<> decode_collective(SymbolDecodeContext& c, std::size_t first, std::uint32_t totwidth) {
  // Runs after the out-of-band mark of the class, when its widths are already in c.widths from
  // `first` on. The stream then holds a byte size, alignment and the pixels of the whole class.
  const std::int32_t size = JBIG2_TRY(c.bmsize->decode_no_oob(c.reader));
  c.reader.align();
  Bitmap collective = JBIG2_TRY(make_counted(c.budget, totwidth, c.hcheight));
  // Size 0 marks an uncompressed bitmap whose rows are padded to whole bytes: a width of 10 takes
  // 2 bytes a row.
  if (size == 0) {
    const std::uint64_t row_bytes = (std::uint64_t{totwidth} + 7) / 8;
    if (totwidth != 0 && c.hcheight != 0) {
      const std::uint64_t need = row_bytes * c.hcheight;
      if (need > c.reader.rest().size()) return fail(ParseError::UnexpectedEof);
      const auto bytes = JBIG2_TRY(c.reader.take_bytes(static_cast<std::size_t>(need)));
      for (std::uint32_t y = 0; y < c.hcheight; ++y) {
        std::uint32_t* row = collective.row(y);
        for (std::uint64_t i = 0; i < row_bytes; ++i) {
          std::uint32_t b = bytes[y * row_bytes + i];
          // Clears the padding in the last byte of a row: at width 10 the mask 0xFF << 6 keeps its
          // top 2 bits, so no stray pixels lie beyond the width.
          if (i == row_bytes - 1 && totwidth % 8) b &= 0xFFu << (8 - totwidth % 8);
          // The leftmost pixels belong in the top bits of each 32-bit word, so byte 0 goes to bits
          // 24 to 31 and byte 3 to bits 0 to 7.
          row[i / 4] |= b << (24 - 8 * (i % 4));
        }
      }
    }
  } else {
    const auto bytes = JBIG2_TRY(c.reader.take_bytes(static_cast<std::uint32_t>(size)));
    JBIG2_TRY(generic::decode_bitmap_mmr(collective, bytes));
  }
  // Symbols lie side by side in the order their widths were read: widths 5, 7 and 4 start at
  // columns 0, 5 and 12. Adding them in that order also gives them their ids.
  std::int64_t x = 0;
  for (std::size_t i = first; i < c.widths.size(); ++i) {
    Bitmap symbol = JBIG2_TRY(make_counted(c.budget, c.widths[i], c.hcheight));
    combine(symbol, collective, static_cast<std::int32_t>(-x), 0, CombinationOperator::Replace);
    c.add(std::move(symbol));
    x += c.widths[i];
  }
  return {};
}

}  // namespace

Result<SymbolDictionaryHeader> parse(Reader& reader) {
  SymbolDictionaryHeader h;
  const std::uint16_t flags = JBIG2_TRY(reader.u16());
  h.sdhuff = flags & 1;
  h.sdrefagg = flags & 2;
  // Both lists are indexed by a 2-bit field. Selection 2 is refused below, so the entry at index 2
  // is a filler that is never used.
  static constexpr TableSelection kDh[4] = {TableSelection::B4, TableSelection::B5,
                                            TableSelection::Custom, TableSelection::Custom};
  static constexpr TableSelection kDw[4] = {TableSelection::B2, TableSelection::B3,
                                            TableSelection::Custom, TableSelection::Custom};
  const unsigned dh = (flags >> 2) & 3, dw = (flags >> 4) & 3;
  if (dh == 2 || dw == 2) return fail(HuffmanError::InvalidSelection);
  h.sdhuffdh = kDh[dh];
  h.sdhuffdw = kDw[dw];
  h.sdhuffbmsize = (flags & 0x40) ? TableSelection::Custom : TableSelection::B1;
  h.sdhuffagginst = (flags & 0x80) ? TableSelection::Custom : TableSelection::B1;
  h.context_used = flags & 0x100;
  h.context_retained = flags & 0x200;
  h.sdtemplate = (flags >> 10) & 3;
  h.sdrtemplate = (flags >> 12) & 1;
  // The flags decide which optional fields are present, so reading one too many or too few would
  // shift both counts and the start of the data.
  if (!h.sdhuff) h.at = JBIG2_TRY(generic::parse_adaptive_template_pixels(reader, h.sdtemplate));
  // Only refinement template 0 carries these two pixels, each an x, y pair of signed bytes.
  if (h.sdrefagg && h.sdrtemplate == 0) {
    for (int i = 0; i < 2; ++i) {
      AdaptiveTemplatePixel p;
      p.x = JBIG2_TRY(reader.i8());
      p.y = JBIG2_TRY(reader.i8());
      h.refinement_at.push_back(p);
    }
  }
  h.sdnumexsyms = JBIG2_TRY(reader.u32());
  h.sdnumnewsyms = JBIG2_TRY(reader.u32());
  h.data = reader.rest();
  return h;
}

namespace {

// One complete attempt from the start of the data. The working state is local and the retained
// contexts are copied rather than moved, which lets decode() call this a second time with the same
// arguments.
Result<SymbolDictionary> decode_dictionary(const SymbolDictionaryHeader& header,
                                           std::span<const Bitmap* const> input_symbols,
                                           std::span<const SharedTable> custom_tables,
                                           StandardHuffmanTables& standard_tables,
                                           const RetainedContexts* retained, Budget* budget,
                                           bool single_as_aggregate) {
  SymbolDecodeContext c(header, input_symbols, standard_tables);
  c.budget = budget;
  c.single_as_aggregate = single_as_aggregate;
  const std::size_t generic_size = generic::kContextCount[header.sdtemplate & 3];
  const std::size_t refinement_size = generic_refinement::kContextCount[header.sdrtemplate & 1];
  if (header.context_used) {
    if (retained == nullptr) return fail(SymbolError::Invalid);
    // Contexts kept under other templates are too short to index.
    if (retained->generic.size() < generic_size || retained->refinement.size() < refinement_size)
      return fail(SymbolError::Invalid);
    c.generic = retained->generic;
    c.refinement = retained->refinement;
  } else {
    c.generic.assign(generic_size, ContextState{});
    c.refinement.assign(refinement_size, ContextState{});
  }
  std::size_t next_custom = 0;
  auto pick = [&](TableSelection s) -> Result<SharedTable> {
    if (s == TableSelection::Custom) {
      if (next_custom >= custom_tables.size()) return fail(HuffmanError::MissingTables);
      return custom_tables[next_custom++];
    }
    // Enum values start at 0 and table numbers at 1: B4 has value 3 and gives table 4.
    return standard_tables.get(static_cast<unsigned>(s) + 1);
  };
  const int customs = (header.sdhuffdh == TableSelection::Custom) +
                      (header.sdhuffdw == TableSelection::Custom) +
                      (header.sdhuffbmsize == TableSelection::Custom) +
                      (header.sdhuffagginst == TableSelection::Custom);
  if (custom_tables.size() < static_cast<std::size_t>(customs))
    return fail(HuffmanError::MissingTables);
  // Custom tables are handed out in this order, so the picks must not be swapped. If only sdhuffdw
  // and sdhuffagginst are custom, they get custom tables 0 and 1.
  c.dh = JBIG2_TRY(pick(header.sdhuffdh));
  c.dw = JBIG2_TRY(pick(header.sdhuffdw));
  c.bmsize = JBIG2_TRY(pick(header.sdhuffbmsize));
  c.agginst = JBIG2_TRY(pick(header.sdhuffagginst));

  // Huffman dictionaries without refinement read only widths in the loop below; the pixels of the
  // whole class follow its last width.
  const bool collective = header.sdhuff && !header.sdrefagg;
  std::uint32_t decoded = 0;
  // Each pass is one height class. A class whose first width is out-of-band adds no symbol, so
  // check_data() runs on every pass as well as before every width.
  while (decoded < header.sdnumnewsyms) {
    JBIG2_CHECK(c.check_data());
    const auto hcdh = JBIG2_TRY(c.value(c.dh, c.iadh));
    if (!hcdh) return fail(SymbolError::OutOfRange);
    // The delta is signed and relative to the class before: after height 20, a delta of -3 gives
    // 17.
    const std::int64_t height = std::int64_t{c.hcheight} + *hcdh;
    if (height < 0 || height > std::numeric_limits<std::uint32_t>::max())
      return fail(RegionError::InvalidDimension);
    c.hcheight = static_cast<std::uint32_t>(height);
    // Widths start again from 0 in each class and their deltas add up: 10, 2 and -1 give widths
    // 10, 12 and 11 and a total of 33.
    std::uint32_t symwidth = 0, totwidth = 0;
    const std::size_t first = c.widths.size();
    while (true) {
      JBIG2_CHECK(c.check_data());
      const auto dw = JBIG2_TRY(c.value(c.dw, c.iadw));
      if (!dw) break;
      // Tested only after another width was read, because the mark that ends the last class still
      // has to be consumed.
      if (decoded >= header.sdnumnewsyms) return fail(SymbolError::TooManySymbols);
      const std::int64_t w = std::int64_t{symwidth} + *dw;
      if (w < 0 || w > std::numeric_limits<std::uint32_t>::max())
        return fail(RegionError::InvalidDimension);
      symwidth = static_cast<std::uint32_t>(w);
      if (std::uint64_t{totwidth} + symwidth > std::numeric_limits<std::uint32_t>::max())
        return fail(RegionError::InvalidDimension);
      totwidth += symwidth;
      if (collective) {
        c.widths.push_back(symwidth);
        ++decoded;
        continue;
      }
      Bitmap bitmap;
      if (!header.sdrefagg) {
        // The pixel count is held against what the decoder reports it can still decode, plus one
        // row, before memory is allocated for it.
        if (std::uint64_t{symwidth} * c.hcheight > c.decoder.decodable_pixels() + symwidth)
          return fail(ParseError::UnexpectedEof);
        bitmap = JBIG2_TRY(make_counted(budget, symwidth, c.hcheight));
        generic::decode_bitmap_arithmetic_coding(bitmap, c.decoder, c.generic, header.sdtemplate,
                                                 false, header.at);
      } else {
        const auto n = JBIG2_TRY(c.value(c.agginst, c.iaai));
        if (!n) return fail(SymbolError::UnexpectedOob);
        if (*n <= 0) return fail(SymbolError::Invalid);
        // One instance normally uses the short form: an id and two offsets, with no strips or
        // sizes. In the second attempt it is read as a text region instead.
        bitmap = *n == 1 && !c.single_as_aggregate
                     ? JBIG2_TRY(decode_refinement_bitmap(c, symwidth))
                     : JBIG2_TRY(decode_aggregate(c, symwidth, static_cast<std::uint32_t>(*n)));
      }
      c.add(std::move(bitmap));
      ++decoded;
    }
    if (collective) JBIG2_CHECK(decode_collective(c, first, totwidth));
  }

  // Export flags: alternating runs over inputs then new symbols.
  SymbolDictionary result;
  const std::uint64_t total = c.total();
  std::uint64_t index = 0;
  bool exporting = false;
  // Runs alternate between skipping and exporting, and the first one skips. With 3 inputs and 2
  // new symbols, runs of 3 and 2 export just the new ones. A run of 0 flips the state without
  // advancing, which lets a dictionary export from its very first symbol.
  while (index < total) {
    JBIG2_CHECK(c.check_data());
    const auto run = header.sdhuff ? JBIG2_TRY(standard_tables.get(1)->decode(c.reader))
                                   : c.iaex.decode(c.decoder);
    if (!run) return fail(HuffmanError::UnexpectedOob);
    if (*run < 0) return fail(HuffmanError::InvalidCode);
    const std::uint64_t end = index + static_cast<std::uint64_t>(*run);
    if (end > std::numeric_limits<std::uint32_t>::max()) return fail(DecodeError::overflow());
    if (end > total) return fail(SymbolError::OutOfRange);
    if (exporting) {
      // Tested for the whole run, so one that is too long fails before its symbols are copied.
      if (result.exported.size() + (end - index) > header.sdnumexsyms)
        return fail(SymbolError::NoSymbols);
      for (std::uint64_t i = index; i < end; ++i) {
        if (i >= c.list.size()) return fail(SymbolError::OutOfRange);
        // An exported symbol is a copy (of an input, too): charged like a new bitmap.
        const Bitmap& b = *c.list[i];
        if (budget) JBIG2_CHECK(budget->charge(b.width, b.height));
        result.exported.push_back(b);
      }
    }
    exporting = !exporting;
    index = end;
  }
  // Too many exports were stopped inside the loop; this catches too few.
  if (result.exported.size() != header.sdnumexsyms) return fail(SymbolError::NoSymbols);
  // The statistics are kept as the last symbol left them, ready for a dictionary that sets
  // context_used.
  if (header.context_retained)
    result.retained = RetainedContexts{std::move(c.generic), std::move(c.refinement)};
  return result;
}

}  // namespace

Result<SymbolDictionary> decode(const SymbolDictionaryHeader& header,
                                std::span<const Bitmap* const> input_symbols,
                                std::span<const SharedTable> custom_tables,
                                StandardHuffmanTables& standard_tables,
                                const RetainedContexts* retained, Budget* budget) {
  // Counts come straight from the header: refuse the absurd before reserving anything.
  if (header.sdnumnewsyms > kMaxSymbols || header.sdnumexsyms > kMaxSymbols)
    return fail(SymbolError::TooManySymbols);
  // Noted before the first attempt, which spends from the same budget.
  const std::uint64_t budget_left = budget ? budget->left : 0;
  auto first = decode_dictionary(header, input_symbols, custom_tables, standard_tables, retained,
                                 budget, false);
  // Without sdrefagg no instance counts are read and single_as_aggregate has no effect, so a
  // second attempt would be pointless.
  if (first || !header.sdrefagg) return first;
  // A dictionary whose single refinements do not decode is tried once more with them read
  // as one-instance aggregates (the form of some early encoders); the bitmaps of the failed
  // attempt are gone, so their memory is returned (the pixels it decoded stay spent). The
  // first error stands if both fail.
  if (budget) budget->left = budget_left;
  auto second = decode_dictionary(header, input_symbols, custom_tables, standard_tables, retained,
                                  budget, true);
  return second ? second : first;
}

}  // namespace tarnwick_jbig2::decode::symbol
