#include "sokel-jbig2/segment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sokel-jbig2/bitmap.hpp"
#include "sokel-jbig2/decode/generic.hpp"
#include "sokel-jbig2/decode/generic_refinement.hpp"
#include "sokel-jbig2/jbig2.hpp"
#include "sokel-jbig2/page_info.hpp"
#include "support/log.hpp"
#include "test_util.hpp"

namespace {

using namespace tarnwick_jbig2;
using segment::SegmentType;

using Bytes = std::vector<std::uint8_t>;

void be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// A segment with a short-form header and 1-byte page association.
Bytes seg(std::uint32_t number, std::uint8_t type, const Bytes& data,
          const std::vector<std::uint8_t>& referred = {}) {
  Bytes out;
  be32(out, number);
  out.push_back(type);
  out.push_back(static_cast<std::uint8_t>(referred.size() << 5));
  out.insert(out.end(), referred.begin(), referred.end());
  out.push_back(1);
  be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes page_info(std::uint32_t w, std::uint32_t h, std::uint8_t flags = 0) {
  Bytes d;
  be32(d, w);
  be32(d, h);
  be32(d, 0);
  be32(d, 0);
  d.push_back(flags);
  d.push_back(0);
  d.push_back(0);
  return d;
}

Bytes region_info(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y,
                  std::uint8_t flags) {
  Bytes d;
  be32(d, w);
  be32(d, h);
  be32(d, x);
  be32(d, y);
  d.push_back(flags);
  return d;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Jbig2Segments, HeaderForms) {
  struct Case {
    const char* what;
    Bytes data;
    bool ok;
    DecodeError error;
    std::vector<std::uint32_t> referred;
  };
  Bytes n256 = {0, 0, 1, 0, 0, 0x20, 0xFF, 1, 0, 0, 0, 0};          // 1-byte reference
  Bytes n257 = {0, 0, 1, 1, 0, 0x20, 0x01, 0x00, 1, 0, 0, 0, 0};    // 2-byte reference
  Bytes n65537 = {0, 1, 0, 1, 0, 0x20, 0, 1, 0, 0, 1, 0, 0, 0, 0};  // 4-byte reference
  Bytes self = {0, 0, 0, 5, 0, 0x20, 5, 1, 0, 0, 0, 0};
  Bytes type1 = {0, 0, 0, 5, 1, 0, 1, 0, 0, 0, 0};
  Bytes count5 = {0, 0, 0, 5, 0, 0xA0};
  Bytes long_cut = {0, 0, 0, 5, 0, 0xE0, 0xFF, 0xFF, 0xFF, 0};  // 2^24-1 refs, no flags
  Bytes truncated = {0, 0, 0};
  const Case cases[] = {
      {"segment 256: 1-byte numbers", n256, true, {}, {255}},
      {"segment 257: 2-byte numbers", n257, true, {}, {256}},
      {"segment 65537: 4-byte numbers", n65537, true, {}, {65536}},
      {"reference to itself", self, false, SegmentError::InvalidReference, {}},
      {"unknown type", type1, false, SegmentError::UnknownType, {}},
      {"referred count 5", count5, false, SegmentError::InvalidReferredCount, {}},
      {"long form past the end", long_cut, false, ParseError::UnexpectedEof, {}},
      {"truncated", truncated, false, ParseError::UnexpectedEof, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(c.data);
    const auto h = segment::parse_segment_header(r);
    ASSERT_EQ(h.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(h->referred, c.referred);
    } else {
      EXPECT_EQ(h.error(), c.error);
    }
  }
}

TEST(Jbig2Segments, UnknownLengthEndsAtTheMarker) {
  Bytes data = region_info(8, 2, 0, 0, 0);
  data.push_back(0x01);  // MMR
  Bytes coded = {0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x77};
  Bytes header = {0, 0, 0, 1, 38, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
  const Bytes stream = header + data + coded;
  Reader r(stream);
  auto h = segment::parse_segment_header(r);
  ASSERT_TRUE(h.has_value());
  EXPECT_FALSE(h->data_length.has_value());
  auto s = segment::parse_segment_data(r, *h);
  ASSERT_TRUE(s.has_value());
  // Marker at data byte 19, then four bytes of row count.
  EXPECT_EQ(s->data.size(), 18u + 1 + 6);
  EXPECT_EQ(r.byte_pos(), header.size() + 25);

  Bytes no_marker = header + data + Bytes{1, 2, 3, 0, 0, 4};  // marker not followed by 4 bytes
  Reader r2(no_marker);
  auto h2 = segment::parse_segment_header(r2);
  EXPECT_EQ(segment::parse_segment_data(r2, *h2).error(),
            DecodeError(SegmentError::MissingEndMarker));
}

TEST(Jbig2Segments, RegionInfoAndPageInfo) {
  for (std::uint8_t flags : {0x10, 0x05}) {
    const Bytes d = region_info(1, 1, 0, 0, flags);
    Reader r(d);
    EXPECT_EQ(segment::parse_region_info(r).error(),
              DecodeError(RegionError::InvalidCombinationOperator));
  }
  const Bytes ok = region_info(1, 1, 0, 0, 0x0C);
  Reader r(ok);
  const auto info = segment::parse_region_info(r);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->op, CombinationOperator::Replace);
  EXPECT_TRUE(info->colour_extension);

  const Bytes p = page_info(10, 0xFFFFFFFF, 0x04);
  Reader pr(p);
  const auto page = page_info::parse_page_information(pr);
  ASSERT_TRUE(page.has_value());
  EXPECT_FALSE(page->x_resolution.has_value());
  EXPECT_EQ(page->height, page_info::kUnknownHeight);
  EXPECT_TRUE(page->default_pixel);
  Reader short_reader(std::span<const std::uint8_t>(p).first(18));
  EXPECT_FALSE(page_info::parse_page_information(short_reader).has_value());
}

Bitmap grid(std::uint32_t w, std::uint32_t h, bool fill) {
  return *Bitmap::make_with(w, h, 0, 0, fill);
}

TEST(Jbig2Bitmap, Combine) {
  // 10 x 10 all black at (-5, -5) onto 20 x 20: only (0..4, 0..4) changes.
  Bitmap dst = grid(20, 20, false);
  Bitmap src = grid(10, 10, true);
  combine(dst, src, -5, -5, CombinationOperator::Or);
  int black = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      black += dst.get(x, y);
      if (dst.get(x, y)) {
        EXPECT_TRUE(x < 5 && y < 5);
      }
    }
  EXPECT_EQ(black, 25);

  // Replace writes zeros; Or onto ones changes nothing; padding never changes.
  Bitmap ones = grid(33, 3, true);
  combine(ones, grid(40, 3, false), 1, 0, CombinationOperator::Replace);
  EXPECT_EQ(ones.stride, 2u);
  EXPECT_EQ(ones.words[0], 0x80000000u);
  EXPECT_EQ(ones.words[1], 0x7FFFFFFFu);  // column 32 replaced, padding kept
  Bitmap full = grid(33, 3, true);
  combine(full, grid(33, 3, false), 0, 0, CombinationOperator::Or);
  EXPECT_EQ(full.words, grid(33, 3, true).words);

  // Unaligned source bits with every operator, against a pixel-by-pixel reference.
  for (int op = 0; op <= 4; ++op) {
    Bitmap d = grid(70, 4, false), s = grid(45, 3, false);
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 70; ++x)
        if ((x * 7 + y * 3) % 5 < 2) d.set(x, y);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 45; ++x)
        if ((x * 5 + y) % 3 == 0) s.set(x, y);
    Bitmap want = d;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 45; ++x) {
        const int dx = x + 13, dy = y + 1;
        if (dx >= 70 || dy >= 4) continue;
        const std::uint32_t a = s.get(x, y), b = d.get(dx, dy);
        const std::uint32_t r = op == 0   ? a | b
                                : op == 1 ? a & b
                                : op == 2 ? a ^ b
                                : op == 3 ? 1 - (a ^ b)
                                          : a;
        std::uint32_t& w = want.words[std::size_t(dy) * want.stride + dx / 32];
        w = (w & ~(0x80000000u >> (dx % 32))) | (r << (31 - dx % 32));
      }
    combine(d, s, 13, 1, static_cast<CombinationOperator>(op));
    EXPECT_EQ(d.words, want.words) << "operator " << op;
  }

  // Width 0 on either side changes nothing.
  Bitmap zero = grid(0, 5, false);
  EXPECT_EQ(zero.stride, 0u);
  Bitmap d = grid(8, 1, false);
  combine(d, zero, 0, 0, CombinationOperator::Replace);
  combine(zero, d, 0, 0, CombinationOperator::Replace);
  EXPECT_EQ(d.words[0], 0u);
}

TEST(Jbig2Bitmap, SizeLimitsFailBeforeAllocation) {
  EXPECT_EQ(*Bitmap::byte_size(65536, 32768), std::uint64_t{1} << 28);  // exactly 2^31 bits
  EXPECT_EQ(Bitmap::make(65537, 32768).error(), DecodeError(RegionError::InvalidDimension));
  EXPECT_EQ(Bitmap::make(0xFFFFFFFF, 0xFFFFFFFF).error(),
            DecodeError(RegionError::InvalidDimension));

  struct Case {
    const char* what;
    Bytes stream;
    DecodeError error;
  };
  const Case cases[] = {
      {"page width 0", seg(0, 48, page_info(0, 10)), RegionError::InvalidDimension},
      {"page height 0", seg(0, 48, page_info(10, 0)), RegionError::InvalidDimension},
      {"huge page", seg(0, 48, page_info(0xFFFFFFFF, 0xFFFFFFFE)), RegionError::InvalidDimension},
      // Two regions that fit alone but not with the page inside the page budget.
      {"page budget",
       seg(0, 48, page_info(65536, 16385)) +
           seg(1, 36, region_info(65536, 16385, 0, 0, 0) + Bytes{0x01}),
       RegionError::InvalidDimension},
      // 16 MiB of region, which memory allows, but 2^27 pixels to decode for a page of 64.
      {"work past the page's bound",
       seg(0, 48, page_info(8, 8)) + seg(1, 36, region_info(16384, 8192, 0, 0, 0) + Bytes{0x01}),
       RegionError::PageWorkExceeded},
      {"no page information", seg(0, 49, {}), FormatError::MissingPageInfo},
      {"unknown height without stripes", seg(0, 48, page_info(8, 0xFFFFFFFF)),
       FormatError::UnknownPageHeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto image = decode_embedded(c.stream, std::nullopt);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), c.error);
  }
}

TEST(Jbig2Page, DriverCases) {
  // Default pixel 1 fills the page; stripes give an unknown height; pages come from globals.
  const auto black = decode_embedded(seg(0, 48, page_info(40, 2, 0x04)), std::nullopt);
  ASSERT_TRUE(black.has_value());
  EXPECT_EQ(black->data, (Words{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));

  Bytes row99, row199, five = {0, 0, 1, 0, 0};
  be32(row99, 99);
  be32(row199, 199);
  const Bytes striped = seg(0, 48, page_info(8, 0xFFFFFFFF)) + seg(1, 50, row99) +
                        seg(2, 50, row199) + seg(3, 50, five);
  const auto tall = decode_embedded(striped, std::nullopt);
  ASSERT_TRUE(tall.has_value());
  EXPECT_EQ(tall->height, 200u);
  const auto known =
      decode_embedded(seg(0, 48, page_info(8, 100)) + seg(1, 50, row199), std::nullopt);
  EXPECT_EQ(known->height, 100u);

  const Bytes globals = seg(0, 48, page_info(16, 3));
  const auto from_globals = decode_embedded(seg(1, 49, {}), globals);
  ASSERT_TRUE(from_globals.has_value());
  EXPECT_EQ(from_globals->width, 16u);

  // After the end of page a malformed table is not decoded, a malformed header still fails.
  const Bytes bad_table = {0x00};
  EXPECT_TRUE(decode_embedded(seg(0, 48, page_info(8, 8)) + seg(1, 49, {}) + seg(2, 53, bad_table),
                              std::nullopt)
                  .has_value());
  EXPECT_FALSE(decode_embedded(seg(0, 48, page_info(8, 8)) + seg(1, 49, {}) + Bytes{0, 0, 0, 2, 1},
                               std::nullopt)
                   .has_value());
}

TEST(Jbig2Page, SymbolDictionariesDrawOnThePageBudget) {
  // One height class of 32768 rows holding one symbol 65536 wide, 256 MiB: a size a bitmap
  // may have, but with the page it passes the page's budget, before anything is read.
  const Bytes huge_class = {
      0x00, 0x01, 0,    0,    0,    1,    0,    0,    0,    1,  // Huffman; 1 exported, 1 new
      0xf8, 0x00, 0x03, 0xfd, 0xa7, 0xc0, 0x00, 0x1f, 0xf6, 0xbf, 0x80};
  const auto page =
      decode_embedded(seg(0, 48, page_info(32, 1)) + seg(1, 0, huge_class), std::nullopt);
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error(), DecodeError(RegionError::InvalidDimension));

  // Dictionaries found by fuzzing that made gigabytes of symbols from a few bytes of data
  // (fuzz/regressions/jbig2, the fuzz target's form: globals length, then the stream), on
  // pages of 4 megapixels. One asks for a symbol of one row 1,894,847,421 pixels wide:
  // 237 MB, which memory allowed, and seconds of decoding. Those that decode past the page's
  // work are refused there, before their data is spent. The last decoded 124 million empty
  // height classes from padding before its data counted as spent.
  const char* root = std::getenv("TARNWICK_SOURCE");
  const std::pair<const char*, DecodeError> found[] = {
      {"symdict-min", ParseError::UnexpectedEof},
      {"symdict-slow", ParseError::UnexpectedEof},
      {"symdict-oom", RegionError::PageWorkExceeded},
      {"slow-symbol-row-470-times-the-page", RegionError::PageWorkExceeded},
      {"timeout-empty-height-classes-from-padding", ParseError::UnexpectedEof},
  };
  for (const auto& [name, error] : found) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(root ? root : ".") + "/fuzz/regressions/jbig2/" + name,
                     std::ios::binary);
    const Bytes input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(input.size(), 2u);
    support::log::CaptureSink logs;
    const auto decoded =
        decode_embedded(std::span<const std::uint8_t>(input).subspan(2), std::nullopt);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), error);
    EXPECT_EQ(logs.contains(support::log::Level::Warn, "would take the page past"),
              error == DecodeError(RegionError::PageWorkExceeded));
  }
}

// The pixels a page's segments may decode and draw grow with the page: the same region fits
// under a page four times its size and not under a smaller one; a small page keeps the floor.
TEST(Jbig2Page, WorkIsBoundedInProportionToThePage) {
  struct Case {
    std::uint32_t page_width, page_height, region_width, region_height;
    bool fits;
  };
  const Case cases[] = {
      {4096, 4096, 16384, 16384, true},  // 2^28 pixels of 2^29
      {2048, 2048, 16384, 16384, false},
      {8, 8, 8192, 4096, true},  // 2^25 of the floor, 2^26
      {8, 8, 8192, 8192, false},
  };
  // An intermediate MMR region whose data ends at once: made, charged, left blank.
  const Bytes eofb = {0x00, 0x10, 0x01};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.page_width << " x " << c.page_height << " page, "
                                      << c.region_width << " x " << c.region_height << " region");
    const Bytes stream =
        seg(0, 48, page_info(c.page_width, c.page_height)) +
        seg(1, 36, region_info(c.region_width, c.region_height, 0, 0, 0) + Bytes{0x01} + eofb);
    support::log::CaptureSink logs;
    const auto page = decode_embedded(stream, std::nullopt);
    EXPECT_EQ(page.has_value(), c.fits);
    if (c.fits) continue;
    EXPECT_EQ(page.error(), DecodeError(RegionError::PageWorkExceeded));
    EXPECT_TRUE(logs.contains(support::log::Level::Warn, "segment 1 would take the page past"));
  }
}

// Rows of a page as text, '#' black.
std::vector<std::string> picture(const Image& image) {
  std::vector<std::string> rows;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < image.width; ++x)
      row += (image.data[std::size_t{y} * image.stride + x / 32] >> (31 - x % 32)) & 1 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(Jbig2Page, LastSegmentCutShortDecodesWhatItHolds) {
  // "JB2" and a bar, 48 x 16, in Group 4 (gs -sDEVICE=tiffg4, the strip taken out with tiffcp),
  // and the page jbig2dec decodes from it.
  const Bytes mmr = {0x22, 0xa1, 0x3f, 0x9f, 0xcb, 0x8c, 0xdb, 0xfd, 0xa7, 0xf9, 0xef, 0x3b, 0xff,
                     0xf5, 0xfe, 0x28, 0x7f, 0xda, 0x5c, 0xbf, 0xcf, 0x70, 0x97, 0xff, 0x4b, 0xb6,
                     0xb1, 0xc1, 0xf8, 0xaa, 0x5e, 0x22, 0x3f, 0xf0, 0x01, 0x00, 0x10};
  const std::vector<std::string> whole = {"....................................##########..",
                                          "....................................##########..",
                                          "....................................##########..",
                                          ".......##..#######....####..........##########..",
                                          ".......##..########..######.........##########..",
                                          ".......##..##....##..##..##.........##########..",
                                          ".......##..##....##..#...##.........##########..",
                                          ".......##..#######.......##.........##########..",
                                          ".......##..########.....##..........##########..",
                                          "..##...##..##....##...###...........##########..",
                                          "..##...##..##....##..###............##########..",
                                          "...##.###..########..######.........##########..",
                                          "...#####...#######..#######.........##########..",
                                          "....................................##########..",
                                          "....................................##########..",
                                          "....................................##########.."};
  auto region = [&](std::uint32_t y) { return region_info(48, 16, 0, y, 0) + Bytes{0x01} + mmr; };
  // The picture twice, one above the other; the second region keeps 18 bytes of its data.
  Bytes stream = seg(0, 48, page_info(48, 32)) + seg(1, 38, region(0)) + seg(2, 38, region(16));
  stream.resize(stream.size() - (mmr.size() - 18));
  support::log::CaptureSink logs;
  const auto page = decode_embedded(stream, std::nullopt);
  ASSERT_TRUE(page.has_value()) << to_string(page.error().kind);
  EXPECT_TRUE(logs.contains(support::log::Level::Warn, "segment 2 declares"));
  // jbig2dec leaves a segment it has not all of undrawn; given the 18 bytes as the whole
  // segment, it draws the rows they hold, and the pixels of the row they end in, which is
  // left blank here (rows are drawn whole).
  auto cut = whole;
  for (std::size_t y = 8; y < 16; ++y) cut[y] = std::string(48, '.');
  const auto rows = picture(*page);
  for (std::size_t y = 0; y < 16; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(rows[y], whole[y]);
    EXPECT_EQ(rows[16 + y], cut[y]);
  }
}

TEST(Jbig2Regions, GenericHeaders) {
  struct Case {
    const char* what;
    Bytes at;
    bool ok;
  };
  const Case cases[] = {
      {"(0, 0)", {0x00, 0x00}, false},   {"(5, 0)", {0x05, 0x00}, false},
      {"(0, 1)", {0x00, 0x01}, false},   {"(-1, 0)", {0xFF, 0x00}, true},
      {"(127, -1)", {0x7F, 0xFF}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(c.at);
    const auto at = decode::generic::parse_adaptive_template_pixels(r, 1);
    EXPECT_EQ(at.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(at.error(), DecodeError(TemplateError::InvalidAtPixel));
    }
  }
  // EXTTEMPLATE set: template 0 with four AT pixels.
  const Bytes ext =
      region_info(4, 4, 0, 0, 0) + Bytes{0x10, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};
  Reader r(ext);
  const auto h = decode::generic::parse(r, false);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->gb_template, 0);
  EXPECT_EQ(h->at.size(), 4u);

  // The row count at the end: it replaces the height; one above the height fails.
  Bytes tail = region_info(4, 0xFFFFFFFF, 0, 0, 0) + Bytes{0x01};
  be32(tail, 10);
  Reader rt(tail);
  EXPECT_EQ(decode::generic::parse(rt, true)->info.height, 10u);
  Bytes over = region_info(4, 10, 0, 0, 0) + Bytes{0x01};
  be32(over, 11);
  Reader ro(over);
  EXPECT_EQ(decode::generic::parse(ro, true).error(), DecodeError(RegionError::InvalidDimension));
  Bytes shorter = region_info(4, 10, 0, 0, 0) + Bytes{0x01, 0, 0};
  Reader rs(shorter);
  EXPECT_EQ(decode::generic::parse(rs, true).error(), DecodeError(ParseError::UnexpectedEof));

  // MMR data the fax decoder refuses.
  Bytes mmr = region_info(8, 2, 0, 0, 0) + Bytes{0x01, 0x00, 0x00, 0x00};
  Reader rm(mmr);
  const auto mh = decode::generic::parse(rm, false);
  EXPECT_EQ(decode::generic::decode(*mh).error(), DecodeError(RegionError::InvalidDimension));
}

TEST(Jbig2Regions, GenericEdges) {
  // Height 0 decodes nothing even with TPGDON; width 0 still reads one SLTP bit a row.
  const std::uint8_t data[] = {0x12, 0x34, 0x56, 0x78};
  const decode::generic::AdaptiveTemplatePixel at[4] = {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}};
  std::vector<ContextState> cx(1 << 16);
  Bitmap flat = grid(0, 5, false);
  ArithmeticDecoder a(data);
  decode::generic::decode_bitmap_arithmetic_coding(flat, a, cx, 0, true, at);
  EXPECT_NE(cx[0x9B25].i, 0u);
  std::vector<ContextState> cx2(1 << 16);
  Bitmap none = grid(5, 0, false);
  ArithmeticDecoder b(data);
  decode::generic::decode_bitmap_arithmetic_coding(none, b, cx2, 0, true, at);
  EXPECT_EQ(cx2[0x9B25].i, 0u);
}

// Every template with its nominal AT pixels, typical prediction on and off, over mostly white
// bitmaps with blocks, specks and a black band (long runs of either value for contexts to
// settle, then edges): the decoder gives back what an encoder working by definition, pixel by
// pixel, coded. Contexts are wide records or bytes alike.
TEST(Jbig2Regions, GenericRoundTripsEncodedBitmaps) {
  using Offset = std::pair<int, int>;
  // Template pixels from the context's high bit down; the typical-prediction context.
  struct Template {
    std::vector<Offset> pixels;
    std::uint32_t sltp;
    std::vector<decode::generic::AdaptiveTemplatePixel> at;
  };
  const Template templates[] = {
      {{{-2, -2},
        {-1, -2},
        {0, -2},
        {1, -2},
        {2, -2},
        {-3, -1},
        {-2, -1},
        {-1, -1},
        {0, -1},
        {1, -1},
        {2, -1},
        {3, -1},
        {-4, 0},
        {-3, 0},
        {-2, 0},
        {-1, 0}},
       0x9B25,
       {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}},
      {{{-1, -2},
        {0, -2},
        {1, -2},
        {2, -2},
        {-2, -1},
        {-1, -1},
        {0, -1},
        {1, -1},
        {2, -1},
        {3, -1},
        {-3, 0},
        {-2, 0},
        {-1, 0}},
       0x0795,
       {{3, -1}}},
      {{{-1, -2},
        {0, -2},
        {1, -2},
        {-2, -1},
        {-1, -1},
        {0, -1},
        {1, -1},
        {2, -1},
        {-2, 0},
        {-1, 0}},
       0x00E5,
       {{2, -1}}},
      {{{-3, -1},
        {-2, -1},
        {-1, -1},
        {0, -1},
        {1, -1},
        {2, -1},
        {-4, 0},
        {-3, 0},
        {-2, 0},
        {-1, 0}},
       0x0195,
       {{2, -1}}},
  };
  std::uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (std::uint32_t w : {1u, 5u, 31u, 32u, 33u, 95u, 300u})
    for (std::uint8_t t = 0; t < 4; ++t)
      for (bool tpgdon : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "width " << w << " template " << int{t} << " tpgdon " << tpgdon);
        const Template& tm = templates[t];
        const std::uint32_t h = 40;
        Bitmap source = grid(w, h, false);
        for (std::uint32_t y = 0; y < h; ++y) {
          if (y > 0 && next() % 4 == 0) {  // repeated rows, for typical prediction
            std::copy_n(source.row(y - 1), source.stride, source.row(y));
            continue;
          }
          // A black band with white specks from row 24 on.
          const bool band = y >= 24 && y < 36;
          for (std::uint32_t x = 0; x < w; ++x)
            if ((next() % 97 == 0) != (band && x >= 3) || (x / 8 % 5 == 1 && y / 6 % 3 == 1))
              source.set(x, y);
        }
        jbig2_test::Encoder e;
        std::vector<ContextState> cx(decode::generic::kContextCount[t]);
        const std::vector<std::uint32_t> white(source.stride);  // the row above the first
        std::uint32_t ltp = 0;
        for (std::uint32_t y = 0; y < h; ++y) {
          if (tpgdon) {
            const std::uint32_t* above = y > 0 ? source.row(y - 1) : white.data();
            const bool same = std::equal(source.row(y), source.row(y) + source.stride, above);
            e.encode(ltp ^ same, cx[tm.sltp]);
            ltp = same;
            if (same) continue;
          }
          for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t c = 0;
            for (const auto& [dx, dy] : tm.pixels) c = c << 1 | source.get(x + dx, y + dy);
            e.encode(source.get(x, y), cx[c]);
          }
        }
        const auto data = e.finish();
        Bitmap wide = grid(w, h, false), bytes = grid(w, h, false);
        std::vector<ContextState> wide_cx(decode::generic::kContextCount[t]);
        std::vector<decode::generic::ByteContext> byte_cx(decode::generic::kContextCount[t]);
        ArithmeticDecoder a(data), b(data);
        decode::generic::decode_bitmap_arithmetic_coding(wide, a, wide_cx, t, tpgdon, tm.at);
        decode::generic::decode_bitmap_arithmetic_coding(bytes, b, byte_cx, t, tpgdon, tm.at);
        EXPECT_EQ(wide.words, source.words);
        EXPECT_EQ(bytes.words, source.words);
      }
}

TEST(Jbig2Regions, PaddingIsBoundedAcrossBitmapsOfOneData) {
  const decode::generic::AdaptiveTemplatePixel at[4] = {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}};
  const std::vector<std::uint8_t> none;
  // Bitmaps without columns but 2^32 - 1 rows return at once and leave the data untouched.
  {
    Bitmap tall = grid(0, 0xFFFFFFFFu, false);
    std::vector<ContextState> cx(1 << 16);
    ArithmeticDecoder a(none);
    decode::generic::decode_bitmap_arithmetic_coding(tall, a, cx, 0, false, at);
    Bitmap reference = grid(4, 4, false);
    std::vector<ContextState> rcx(decode::generic_refinement::kContextCount[1]);
    ASSERT_TRUE(
        decode::generic_refinement::decode_bitmap(a, rcx, tall, reference, 0, 0, 1, {}, false));
    EXPECT_EQ(a.past_end(), 0u);
  }
  // Once one bitmap has spent the padding budget, the next bitmap from the same data (here
  // with fresh contexts, which any decision would move) decodes nothing.
  ArithmeticDecoder a(none);
  Bitmap big = grid(4096, static_cast<std::uint32_t>(kMaxPixelsPastEnd / 4096 + 64), false);
  std::vector<ContextState> cx(1 << 16);
  decode::generic::decode_bitmap_arithmetic_coding(big, a, cx, 0, false, at);
  Bitmap next = grid(64, 64, false);
  std::vector<ContextState> fresh(1 << 16);
  decode::generic::decode_bitmap_arithmetic_coding(next, a, fresh, 0, false, at);
  Bitmap reference = grid(64, 64, true);
  std::vector<ContextState> rfresh(decode::generic_refinement::kContextCount[1]);
  ASSERT_TRUE(
      decode::generic_refinement::decode_bitmap(a, rfresh, next, reference, 0, 0, 1, {}, false));
  auto untouched = [](const std::vector<ContextState>& v) {
    return std::all_of(v.begin(), v.end(), [](const ContextState& c) { return c.i == 0; });
  };
  EXPECT_TRUE(untouched(fresh));
  EXPECT_TRUE(untouched(rfresh));
}

// Refinement decoding by its definition, one pixel at a time: the oracle for the decoder's
// sliding windows.
void refine_by_pixel(ArithmeticDecoder& ad, std::vector<ContextState>& cx, Bitmap& t,
                     const Bitmap& r, std::int32_t dx, std::int32_t dy, int tmpl,
                     const decode::generic::AdaptiveTemplatePixel* at, bool tpgron) {
  std::uint32_t ltp = 0;
  for (std::uint32_t y = 0; y < t.height; ++y) {
    if (tpgron) ltp ^= ad.decode_bit(cx[tmpl == 0 ? 0x10 : 0x8]);
    const std::int64_t ry = std::int64_t{y} - dy;
    for (std::int64_t x = 0; x < t.width; ++x) {
      const std::int64_t rx = x - dx;
      const std::uint32_t v = r.get(rx, ry);
      bool uniform = ltp != 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) uniform = uniform && r.get(rx + i, ry + j) == v;
      if (uniform) {
        if (v) t.set(static_cast<std::uint32_t>(x), y);
        continue;
      }
      std::uint32_t c;
      if (tmpl == 0)
        c = t.get(x + at[0].x, y + at[0].y) << 12 | t.get(x, y - 1) << 11 |
            t.get(x + 1, y - 1) << 10 | t.get(x - 1, y) << 9 |
            r.get(rx + at[1].x, ry + at[1].y) << 8 | r.get(rx, ry - 1) << 7 |
            r.get(rx + 1, ry - 1) << 6 | r.get(rx - 1, ry) << 5 | r.get(rx, ry) << 4 |
            r.get(rx + 1, ry) << 3 | r.get(rx - 1, ry + 1) << 2 | r.get(rx, ry + 1) << 1 |
            r.get(rx + 1, ry + 1);
      else
        c = t.get(x - 1, y - 1) << 9 | t.get(x, y - 1) << 8 | t.get(x + 1, y - 1) << 7 |
            t.get(x - 1, y) << 6 | r.get(rx, ry - 1) << 5 | r.get(rx - 1, ry) << 4 |
            r.get(rx, ry) << 3 | r.get(rx + 1, ry) << 2 | r.get(rx, ry + 1) << 1 |
            r.get(rx + 1, ry + 1);
      if (ad.decode_bit(cx[c])) t.set(static_cast<std::uint32_t>(x), y);
    }
  }
}

// Every template, typical prediction on and off, adaptive pixels anywhere (the current row
// ahead of x included), and references offset past every edge, over blocky references that
// give uniform 3 x 3 blocks as well as edges: the same pixels and the same contexts as by
// definition. Targets start with pixels set, which the context reads back.
TEST(Jbig2Regions, RefinementMatchesPixelDefinition) {
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  struct Case {
    std::uint32_t w, h, rw, rh;
    std::int32_t dx, dy;
  };
  const Case cases[] = {{37, 9, 40, 12, 0, 0},    {64, 5, 64, 5, 1, -1}, {33, 7, 20, 6, -3, 2},
                        {95, 4, 100, 8, 40, -6},  {5, 3, 5, 3, 9, 0},    {70, 6, 70, 6, -70, 0},
                        {32, 3, 40, 40, -8, -30}, {1, 1, 1, 1, 0, 0}};
  const decode::generic::AdaptiveTemplatePixel ats[][2] = {
      {{-1, -1}, {-1, -1}}, {{2, 0}, {0, 2}}, {{-3, -2}, {3, 1}}};
  for (const Case& c : cases)
    for (int tmpl = 0; tmpl < 2; ++tmpl)
      for (bool tpgron : {false, true})
        for (const auto& at : ats) {
          SCOPED_TRACE(::testing::Message()
                       << c.w << "x" << c.h << " d " << c.dx << "," << c.dy << " template " << tmpl
                       << " tpgron " << tpgron << " at " << at[0].x << "," << at[0].y);
          Bitmap reference = grid(c.rw, c.rh, false);
          // Runs of 1 to 8 pixels of one value, rows repeated now and then.
          for (std::uint32_t y = 0; y < c.rh; ++y) {
            if (y > 0 && next() % 3 == 0) {
              std::copy_n(reference.row(y - 1), reference.stride, reference.row(y));
              continue;
            }
            std::uint32_t v = next() & 1;
            for (std::uint32_t x = 0; x < c.rw;) {
              const std::uint32_t run = 1 + next() % 8;
              for (std::uint32_t k = 0; k < run && x < c.rw; ++k, ++x)
                if (v) reference.set(x, y);
              v ^= 1;
            }
          }
          Bytes data(64);
          for (auto& b : data) b = static_cast<std::uint8_t>(next());
          Bitmap want = grid(c.w, c.h, false), got = grid(c.w, c.h, false);
          for (int k = 0; k < 4; ++k) {
            const std::uint32_t x = next() % c.w, y = next() % c.h;
            want.set(x, y);
            got.set(x, y);
          }
          const std::size_t count = decode::generic_refinement::kContextCount[tmpl];
          std::vector<ContextState> cx_want(count), cx_got(count);
          ArithmeticDecoder a(data), b(data);
          refine_by_pixel(a, cx_want, want, reference, c.dx, c.dy, tmpl, at, tpgron);
          ASSERT_TRUE(decode::generic_refinement::decode_bitmap(
              b, cx_got, got, reference, c.dx, c.dy, static_cast<std::uint8_t>(tmpl), at, tpgron));
          EXPECT_EQ(got.words, want.words);
          EXPECT_TRUE(std::equal(cx_got.begin(), cx_got.end(), cx_want.begin(),
                                 [](const ContextState& p, const ContextState& q) {
                                   return p.i == q.i && p.mps == q.mps;
                                 }));
        }
}

TEST(Jbig2Regions, RefinementChecks) {
  Bitmap reference = grid(10, 10, false);
  struct Case {
    const char* what;
    segment::RegionSegmentInfo info;
    DecodeError error;
  };
  const Case cases[] = {
      {"wider than the reference",
       {11, 10, 0, 0, CombinationOperator::Or, false},
       RegionError::InvalidDimension},
      {"taller than the reference",
       {10, 11, 0, 0, CombinationOperator::Or, false},
       RegionError::InvalidDimension},
      {"x of 2^31",
       {5, 5, 0x80000000u, 0, CombinationOperator::Or, false},
       DecodeError::overflow()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    decode::generic_refinement::GenericRefinementRegionHeader h;
    h.info = c.info;
    h.gr_template = 1;
    EXPECT_EQ(decode::generic_refinement::decode(h, reference).error(), c.error);
  }
  // Typical prediction over a reference block wholly outside: 0 without decoding; SLTP read
  // once a row even at width 0.
  const std::uint8_t data[] = {0x00};
  Bitmap target = grid(0, 3, false);
  std::vector<ContextState> cx(1 << 10);
  ArithmeticDecoder a(data);
  EXPECT_TRUE(
      decode::generic_refinement::decode_bitmap(a, cx, target, reference, 0, 0, 1, {}, true));
  EXPECT_NE(cx[0x0008].i, 0u);
}

}  // namespace
