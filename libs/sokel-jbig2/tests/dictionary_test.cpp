#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sokel-jbig2/decode/halftone.hpp"
#include "sokel-jbig2/decode/pattern.hpp"
#include "sokel-jbig2/decode/symbol.hpp"
#include "sokel-jbig2/decode/text.hpp"
#include "test_util.hpp"

namespace {

using namespace tarnwick_jbig2;
using decode::symbol::TableSelection;
using jbig2_test::Bits;
using Bytes = std::vector<std::uint8_t>;

TEST(Jbig2Symbol, HeaderForms) {
  struct Case {
    const char* what;
    Bytes data;
    bool ok;
    DecodeError error;
    std::size_t at, refinement_at, rest;
  };
  const Bytes counts = {0, 0, 0, 2, 0, 0, 0, 3};
  const Bytes nominal = {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Case cases[] = {
      {"Huffman: no AT bytes", cat({{0x00, 0x01}, counts}), true, {}, 0, 0, 0},
      {"template 0: four pairs", cat({{0x00, 0x00}, nominal, counts, {9}}), true, {}, 4, 0, 1},
      {"template 2: one pair", cat({{0x08, 0x00}, {0xFF, 0x00}, counts}), true, {}, 1, 0, 0},
      {"AT pixel (0, 0)", cat({{0x0C, 0x00}, {0x00, 0x00}, counts}), false,
       TemplateError::InvalidAtPixel, 0, 0, 0},
      {"AT pixel (0, 1)", cat({{0x0C, 0x00}, {0x00, 0x01}, counts}), false,
       TemplateError::InvalidAtPixel, 0, 0, 0},
      {"DW selection 2", cat({{0x00, 0x20}, nominal, counts}), false,
       HuffmanError::InvalidSelection, 0, 0, 0},
      {"refinement template 1: no RA bytes", cat({{0x10, 0x03}, counts}), true, {}, 0, 0, 0},
      {"refinement AT unchecked",
       cat({{0x00, 0x03}, {5, 5, 0x7F, 0x7F}, counts}),
       true,
       {},
       0,
       2,
       0},
      {"reserved bits ignored", cat({{0xE0, 0x01}, counts}), true, {}, 0, 0, 0},
      {"one byte short", cat({{0x00, 0x01}, Bytes(counts.begin(), counts.end() - 1)}), false,
       ParseError::UnexpectedEof, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(c.data);
    const auto h = decode::symbol::parse(r);
    ASSERT_EQ(h.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(h.error(), c.error);
      continue;
    }
    EXPECT_EQ(h->at.size(), c.at);
    EXPECT_EQ(h->refinement_at.size(), c.refinement_at);
    EXPECT_EQ(h->data.size(), c.rest);
    EXPECT_EQ(h->sdnumexsyms, 2u);
    EXPECT_EQ(h->sdnumnewsyms, 3u);
  }
  Bytes huff = cat({{0x00, 0x01}, counts});
  Reader r(huff);
  const auto h = decode::symbol::parse(r);
  EXPECT_EQ(h->sdhuffdh, TableSelection::B4);
  EXPECT_EQ(h->sdhuffdw, TableSelection::B2);
  EXPECT_EQ(h->sdhuffbmsize, TableSelection::B1);
  EXPECT_EQ(h->sdhuffagginst, TableSelection::B1);
}

decode::symbol::SymbolDictionaryHeader huffman_header(std::uint32_t exported, std::uint32_t fresh,
                                                      const Bytes& data) {
  decode::symbol::SymbolDictionaryHeader h;
  h.sdhuff = true;
  h.sdnumexsyms = exported;
  h.sdnumnewsyms = fresh;
  h.data = data;
  return h;
}

// Two symbols in one class of height 5 (widths 3 and 4), stored uncompressed; the export
// runs follow.
Bits two_symbols() {
  Bits b;
  b.put("1110 001");            // HCDH 5 (B.4)
  b.put("1110 000").put("10");  // DW 3, DW 1 (B.2)
  b.put("111111");              // OOB: end of class
  b.put("0 0000").align();      // BMSIZE 0 (B.1)
  for (int row = 0; row < 5; ++row) b.put(row % 2 ? 0b1110001u : 0b0001111u, 7).put(1, 1);
  return b;
}

TEST(Jbig2Symbol, Decoding) {
  StandardHuffmanTables tables;
  Bits b = two_symbols();
  b.put("0 0000").put("0 0010");  // export runs 0, 2
  const auto dict = decode::symbol::decode(huffman_header(2, 2, b.bytes), {}, {}, tables, nullptr);
  ASSERT_TRUE(dict.has_value()) << int(dict.error().kind) << "/" << int(dict.error().detail);
  ASSERT_EQ(dict->exported.size(), 2u);
  EXPECT_EQ(dict->exported[0].width, 3u);
  EXPECT_EQ(dict->exported[1].width, 4u);
  EXPECT_EQ(dict->exported[0].height, 5u);
  EXPECT_EQ(dict->exported[0].words[0], 0x00000000u);  // row 0: 000
  EXPECT_EQ(dict->exported[1].words[0], 0xF0000000u);  // row 0: 1111
  EXPECT_EQ(dict->exported[0].words[1], 0xE0000000u);  // row 1: 111
  EXPECT_EQ(dict->exported[1].words[1], 0x10000000u);  // row 1: 0001

  // Inputs only: runs 0, 3 export the three inputs as copies.
  const Bitmap in[3] = {*Bitmap::make(1, 1), *Bitmap::make(2, 2), *Bitmap::make(3, 3)};
  const Bitmap* inputs[3] = {&in[0], &in[1], &in[2]};
  Bits runs;
  runs.put("0 0000").put("0 0011");
  const auto copies =
      decode::symbol::decode(huffman_header(3, 0, runs.bytes), inputs, {}, tables, nullptr);
  ASSERT_TRUE(copies.has_value());
  EXPECT_EQ(copies->exported.size(), 3u);
  EXPECT_EQ(copies->exported[2].width, 3u);
  EXPECT_EQ(
      decode::symbol::decode(huffman_header(4, 0, runs.bytes), inputs, {}, tables, nullptr).error(),
      DecodeError(SymbolError::NoSymbols));

  // Empty dictionary; absurd counts fail before anything is reserved.
  EXPECT_TRUE(
      decode::symbol::decode(huffman_header(0, 0, {}), {}, {}, tables, nullptr).has_value());
  EXPECT_EQ(
      decode::symbol::decode(huffman_header(0, 0xFFFFFFFF, {}), {}, {}, tables, nullptr).error(),
      DecodeError(SymbolError::TooManySymbols));
  EXPECT_EQ(
      decode::symbol::decode(huffman_header(0xFFFFFFFF, 1, {}), {}, {}, tables, nullptr).error(),
      DecodeError(SymbolError::TooManySymbols));

  // A custom selection with no table, and reused contexts that were never kept.
  auto custom = huffman_header(0, 0, {});
  custom.sdhuff = false;
  custom.sdhuffdh = TableSelection::Custom;
  EXPECT_EQ(decode::symbol::decode(custom, {}, {}, tables, nullptr).error(),
            DecodeError(HuffmanError::MissingTables));
  auto reuse = huffman_header(0, 0, {});
  reuse.context_used = true;
  EXPECT_EQ(decode::symbol::decode(reuse, {}, {}, tables, nullptr).error(),
            DecodeError(SymbolError::Invalid));

  // A class height below 0.
  auto h5 = huffman_header(0, 1, {});
  h5.sdhuffdh = TableSelection::B5;
  Bits low;
  low.put("1111110").put(0, 32);  // B.5 lower range: -256
  h5.data = low.bytes;
  EXPECT_EQ(decode::symbol::decode(h5, {}, {}, tables, nullptr).error(),
            DecodeError(RegionError::InvalidDimension));
}

TEST(Jbig2Symbol, EveryBitmapIsCharged) {
  StandardHuffmanTables tables;
  Bits kept = two_symbols(), dropped = two_symbols();
  kept.put("0 0000").put("0 0010");  // both exported
  dropped.put("0 0010");             // neither
  auto used = [&](const Bits& b, std::uint32_t exported) {
    Budget budget{1 << 20};
    EXPECT_TRUE(decode::symbol::decode(huffman_header(exported, 2, b.bytes), {}, {}, tables,
                                       nullptr, &budget));
    return (1u << 20) - budget.left;
  };
  // The class's collective bitmap, the two symbols cut from it, and the exported copies.
  const std::uint64_t with_copies = used(kept, 2), without = used(dropped, 0);
  EXPECT_GT(without, 0u);
  EXPECT_GT(with_copies, without);
  Budget short_by_one{with_copies - 1};
  EXPECT_EQ(decode::symbol::decode(huffman_header(2, 2, kept.bytes), {}, {}, tables, nullptr,
                                   &short_by_one)
                .error(),
            DecodeError(RegionError::InvalidDimension));
}

TEST(Jbig2Text, HeaderFlags) {
  struct Case {
    std::uint16_t flags;
    std::int8_t offset;
  };
  for (const Case c : {Case{0x7C00, -1}, Case{0x3C00, 15}, Case{0x4000, -16}}) {
    Bytes d(17, 0);
    d.push_back(static_cast<std::uint8_t>(c.flags >> 8));
    d.push_back(static_cast<std::uint8_t>(c.flags));
    d.insert(d.end(), {0, 0, 0, 1});
    Reader r(d);
    const auto h = decode::text::parse(r, 0);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->sbdsoffset, c.offset) << c.flags;
  }
  // Symbol ID table: run code 32 first, or a zero run past SBNUMSYMS, is refused.
  auto with_codes = [](const std::string& codes, std::uint32_t n) {
    Bits b;
    for (int i = 0; i < 17; ++i) b.put(0, 8);
    b.put(0x0001, 16).put(0, 16).put(1, 32);  // SBHUFF, Huffman flags, one instance
    // Run codes 0..34: lengths give 32 -> "0", 1 -> "10", 34 -> "11", the rest unused.
    for (int i = 0; i < 35; ++i) b.put(i == 32 ? 1 : i == 34 ? 2 : i == 1 ? 2 : 0, 4);
    b.put(codes);
    Reader r(b.bytes);
    return decode::text::parse(r, n);
  };
  EXPECT_EQ(with_codes("0 00", 5).error(), DecodeError(HuffmanError::InvalidCode));
  EXPECT_EQ(with_codes("11 1111111", 100).error(), DecodeError(HuffmanError::InvalidCode));
  const auto ok = with_codes("10 0 00", 4);  // length 1, then three more of it
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->symbol_id_table);
}

// Drawing costs pixels although it decodes none: a text region's instances and a halftone
// region's patterns are charged to the budget as they are drawn, so that a few bytes naming
// a large symbol or pattern again and again run out of budget.
TEST(Jbig2Drawing, InstancesAndPatternsAreCharged) {
  const Bitmap symbol = *Bitmap::make(100, 100);
  const Bitmap* symbols[2] = {&symbol, &symbol};
  constexpr std::uint32_t kInstances = 8;
  const std::uint64_t per_instance = 100 * 100 + 100;  // pixels and rows
  // Huffman text region, one strip: DT 1 twice (B.11), FS 0 (B.6) and ID 0 for the first
  // instance, DS 0 (B.8) and ID 0 for each further one, then DS OOB.
  Bits codes;
  codes.put("0 0").put("00 0000000").put("0");
  for (std::uint32_t i = 1; i < kInstances; ++i) codes.put("00 0").put("0");
  codes.put("01");
  decode::text::TextRegionHeader th;
  th.sbhuff = true;
  th.info.width = 800;
  th.info.height = 100;
  th.sbnuminstances = kInstances;
  th.huffman_flags = decode::text::HuffmanFlags{};
  th.symbol_id_table = HuffmanTable::build_uniform(2, 1);
  th.data = codes.bytes;
  StandardHuffmanTables tables;
  auto draw_text = [&](std::uint64_t pixels) {
    Budget budget{~std::uint64_t{0}, pixels};
    const auto region = decode::text::decode(th, symbols, {}, tables, &budget);
    return region ? Result<std::uint64_t>(budget.pixels_left) : fail(region.error());
  };
  EXPECT_EQ(draw_text(kInstances * per_instance), 0u);
  EXPECT_EQ(draw_text(kInstances * per_instance - 1).error(),
            DecodeError(RegionError::PageWorkExceeded));

  // Halftone: two 4 x 4 patterns on a 3 x 2 grid of 4-pixel cells over an 8 x 8 region, whose
  // third column of cells lies off the region and is not charged. One gray-scale plane holds
  // values 0 and 1 only, so any data decodes to patterns that exist.
  decode::pattern::PatternDictionary dict;
  dict.hdpw = dict.hdph = 4;
  dict.patterns = {*Bitmap::make(4, 4), *Bitmap::make(4, 4)};
  decode::halftone::HalftoneRegionHeader hh;
  hh.hgw = 3;
  hh.hgh = 2;
  hh.hrx = 4 * 256;
  const std::uint64_t drawn = 4 * (4 * 4 + 4);
  auto draw_halftone = [&](std::uint64_t pixels) {
    Budget budget{~std::uint64_t{0}, pixels};
    Bitmap region = *Bitmap::make(8, 8);
    const auto done = decode::halftone::decode_into(hh, dict, region, &budget);
    return done ? Result<std::uint64_t>(budget.pixels_left) : fail(done.error());
  };
  EXPECT_EQ(draw_halftone(drawn), 0u);
  EXPECT_EQ(draw_halftone(drawn - 1).error(), DecodeError(RegionError::PageWorkExceeded));
}

// A text region decoded from padding alone (no data; two strips, so each instance reads a
// value that keeps it in place) places instances at no cost of input until the padding
// budget is spent: each drawn 1 x 1 instance costs 2 pixels of work, which counts them.
TEST(Jbig2Text, InstancesFromPaddingStopWithThePaddingBudget) {
  const Bitmap dot = *Bitmap::make(1, 1);
  const Bitmap* symbols[1] = {&dot};
  decode::text::TextRegionHeader th;
  th.info.width = th.info.height = 64;
  th.logsbstrips = 1;
  th.sbnuminstances = 0xFFFFFFFF;
  StandardHuffmanTables tables;
  Budget budget{~std::uint64_t{0}};
  EXPECT_EQ(decode::text::decode(th, symbols, {}, tables, &budget).error(),
            DecodeError(ParseError::UnexpectedEof));
  const std::uint64_t drawn = (~std::uint64_t{0} - budget.pixels_left) / 2;
  EXPECT_LE(drawn, kMaxPixelsPastEnd / kPaddingPixelsPerValue + 16);
}

// A pattern dictionary's first AT pixel lies a whole pattern to the left: with patterns 200
// wide it must reach 200 columns back, which an 8-bit offset cannot.
TEST(Jbig2Pattern, WidePatternsReadTheirTemplatePixel) {
  const std::uint32_t hdpw = 200, hdph = 3, count = 2, width = hdpw * count;
  // Collective bitmap: a pattern whose pixels depend on what lies 200 columns left.
  Bitmap want = *Bitmap::make(width, hdph);
  for (std::uint32_t y = 0; y < hdph; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      if ((x * 7 + y * 5) % 11 < 4 || (x >= hdpw && want.get(x - hdpw, y))) want.set(x, y);
  auto px = [&](std::int64_t x, std::int64_t y) { return want.get(x, y); };
  jbig2_test::Encoder e;
  std::vector<ContextState> cx(1 << 16);
  for (std::int64_t y = 0; y < hdph; ++y)
    for (std::int64_t x = 0; x < width; ++x) {
      const std::uint32_t ctx =
          px(x - 2, y - 2) << 15 | px(x - 1, y - 2) << 14 | px(x, y - 2) << 13 |
          px(x + 1, y - 2) << 12 | px(x + 2, y - 2) << 11 | px(x - 3, y - 1) << 10 |
          px(x - 2, y - 1) << 9 | px(x - 1, y - 1) << 8 | px(x, y - 1) << 7 |
          px(x + 1, y - 1) << 6 | px(x + 2, y - 1) << 5 | px(x - hdpw, y) << 4 | px(x - 4, y) << 3 |
          px(x - 3, y) << 2 | px(x - 2, y) << 1 | px(x - 1, y);
      e.encode(px(x, y), cx[ctx]);
    }
  const auto coded = e.finish();
  Bytes data = {0x00,     static_cast<std::uint8_t>(hdpw), static_cast<std::uint8_t>(hdph), 0, 0, 0,
                count - 1};
  data.insert(data.end(), coded.begin(), coded.end());
  const auto header = decode::pattern::parse(data);
  ASSERT_TRUE(header.has_value());
  const auto dict = decode::pattern::decode(*header);
  ASSERT_TRUE(dict.has_value());
  ASSERT_EQ(dict->patterns.size(), count);
  for (std::uint32_t g = 0; g < count; ++g)
    for (std::uint32_t y = 0; y < hdph; ++y)
      for (std::uint32_t x = 0; x < hdpw; ++x)
        ASSERT_EQ(dict->patterns[g].get(x, y), want.get(g * hdpw + x, y))
            << g << " " << x << " " << y;

  const Bytes empty_width = {0, 0, 3, 0, 0, 0, 0};
  EXPECT_EQ(decode::pattern::parse(empty_width).error(), DecodeError(ParseError::UnexpectedEof));
  const Bytes short_data = {0, 4, 4, 0, 0};
  EXPECT_EQ(decode::pattern::parse(short_data).error(), DecodeError(ParseError::UnexpectedEof));
  const Bytes all_gray = {0, 4, 4, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(decode::pattern::decode(*decode::pattern::parse(all_gray)).error(),
            DecodeError::overflow());
}

}  // namespace
