// Binary CMaps: Huffman tables, segment payloads, the container and the bundle's
// own checks.
#include <brotli/encode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "pdf-font/cmap/bcmap/embedded.hpp"
#include "pdf-font/cmap/bcmap/huffman.hpp"
#include "pdf-font/cmap/bcmap/parse.hpp"
#include "pdf-font/cmap/bcmap/segments.hpp"
#include "pdf-font/cmap/parse.hpp"

using namespace pdf_font::cmap;
using namespace pdf_font::cmap::bcmap;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Stores the low 16 bits of `v`, high byte first, so `put16(b, 256)` appends 01 00. Higher bits
// are dropped without notice.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}
// Joins the parts in order with nothing between them, so each part has to bring its own length
// field.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes str(std::string_view s) { return {s.begin(), s.end()}; }

// A table of the 256 symbols 0..255, all 8 bits long: each symbol's code is its
// own value, so a stream of such codes is just the values as bytes.
huffman::Table byte_table(huffman::SymbolWidth width) {
  Bytes b;
  // The table layout is a 16-bit symbol count, a byte with the longest code length, one 16-bit
  // count per length from 1 up to that length, then the symbols in code order. Here lengths 1 to 7
  // have no codes and length 8 has all 256.
  put16(b, 256);
  b.push_back(8);
  for (int k = 1; k < 8; ++k) put16(b, 0);
  put16(b, 256);
  for (int s = 0; s < 256; ++s) {
    // The width changes only how the symbols are stored, four bytes or one. The counts before them
    // are the same for both.
    if (width == huffman::SymbolWidth::U32)
      put32(b, s);
    else
      b.push_back(std::uint8_t(s));
  }
  reader::Reader r(b);
  return *huffman::decode_single_table(r, width);
}

const huffman::Table kDeltas = byte_table(huffman::SymbolWidth::U32);
const huffman::Table kSpans = byte_table(huffman::SymbolWidth::U8);

// A coded-segment payload: N, the gap stream, optionally the extent stream, then `tail`.
Bytes coded(std::uint16_t n, const Bytes& gaps, const std::optional<Bytes>& extents,
            const Bytes& tail) {
  Bytes p;
  // Both length fields count bytes, not codes. N = 2, gaps {0x20, 0}, extents {3, 0} and tail {0,
  // 100, 0, 0} give 00 02, 00 00 00 02, 20 00, 00 00 00 02, 03 00, 00 64 00 00.
  put16(p, n);
  put32(p, std::uint32_t(gaps.size()));
  p.insert(p.end(), gaps.begin(), gaps.end());
  // An absent extent stream writes nothing, while a present but empty one still writes a length of
  // 0. The N = 0 rows of the bf test depend on that difference.
  if (extents) {
    put32(p, std::uint32_t(extents->size()));
    p.insert(p.end(), extents->begin(), extents->end());
  }
  p.insert(p.end(), tail.begin(), tail.end());
  return p;
}

Bytes u16s(std::initializer_list<std::uint32_t> v) {
  Bytes b;
  for (auto x : v) put16(b, x);
  return b;
}

// The code bits of `symbol` in a decoding tree, as a stream padded to whole bytes.
void append_code(const huffman::Table& t, std::uint32_t symbol, std::vector<bool>& bits) {
  // Depth-first search from the root at index 0, carrying the bits taken so far with each node.
  // The path found is appended straight after what `bits` already holds, so several codes run on
  // without gaps and only `pack` pads.
  std::vector<std::pair<std::uint32_t, std::vector<bool>>> stack{{0, {}}};
  while (!stack.empty()) {
    auto [node, path] = stack.back();
    stack.pop_back();
    if (t[node].leaf) {
      if (t[node].symbol == symbol) {
        bits.insert(bits.end(), path.begin(), path.end());
        return;
      }
      continue;
    }
    for (int b = 0; b < 2; ++b) {
      // Index 0 is the root, which is nobody's child, so a child of 0 means that the branch does
      // not exist.
      if (!t[node].child[b]) continue;
      auto p = path;
      p.push_back(b);
      stack.push_back({t[node].child[b], p});
    }
  }
  // Reached only when the whole tree was searched. The test is marked as failed and `bits` stays
  // as it was.
  ADD_FAILURE() << "symbol " << symbol << " not in the table";
}
Bytes pack(const std::vector<bool>& bits) {
  // Bits fill each byte from the top and the last byte is padded with zeros: 1, 0, 1 becomes the
  // single byte 0xA0.
  Bytes b((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) b[i / 8] |= std::uint8_t(0x80 >> (i % 8));
  return b;
}

Bytes segment(std::uint8_t kind, const Bytes& payload) {
  Bytes s{kind};
  // The stored length covers the kind byte and the length field itself, hence the 5. A one-byte
  // payload of kind 13 is stored as 0D 00 00 00 06 and then the byte.
  put32(s, std::uint32_t(payload.size() + 5));
  return cat({s, payload});
}
Bytes file(std::initializer_list<Bytes> segments, std::uint8_t version = 1) {
  Bytes body = cat(segments);
  Bytes f = str("bcmap");
  f.push_back(version);
  // The total also counts the header: 5 bytes of magic, 1 of version and 4 of length. An empty
  // file therefore says 10, and index 9 is the low byte of that total, which several tests patch.
  put32(f, std::uint32_t(body.size() + 10));
  return cat({f, body});
}

// Finds no name at all, so a file read with it can succeed only if it needs no base CMap.
const CMapResolver kNoResolver = [](const CMapName&) -> std::optional<CMapBytes> {
  return std::nullopt;
};

std::optional<CMap> read(const Bytes& b, const CMapResolver& resolver = kNoResolver) {
  // Depth 0 marks the outermost map; each base below it is one level deeper.
  return parse::parse_inner(b, resolver, 0);
}

}  // namespace

TEST(BcmapHuffman, CanonicalCodesAndStreams) {
  // Counts 1 at length 1 and 2 at length 2: A = 0, B = 10, C = 11.
  Bytes t;
  put16(t, 3);
  t.push_back(2);
  put16(t, 1);
  put16(t, 2);
  t.insert(t.end(), {'A', 'B', 'C'});
  reader::Reader r(t);
  auto table = huffman::decode_single_table(r, huffman::SymbolWidth::U8);
  ASSERT_TRUE(table);
  EXPECT_TRUE(r.at_end());
  Bytes stream{0b01011100, 0b10000000};  // A B C B A ...
  huffman::BitStream bits(stream);
  std::string got;
  // These five codes take 1 + 2 + 2 + 2 + 1 = 8 bits, exactly the first byte.
  for (int i = 0; i < 5; ++i) got += char(*bits.next(*table));
  EXPECT_EQ(got, "ABCBA");

  // The stream's bytes run out in the middle of a code.
  Bytes cut{0b11111111};
  huffman::BitStream short_stream(cut);
  // 0xFF holds four two-bit C codes with nothing left over, so the fifth read has no bits to start
  // from.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(short_stream.next(*table));
  EXPECT_FALSE(short_stream.next(*table));

  // Cut short anywhere, the table fails.
  for (std::size_t n = 0; n < t.size(); ++n) {
    // The table is 10 bytes: 2 for the count, 1 for the longest length, 4 for the two counts and 3
    // symbols. The prefixes of 0 to 9 bytes thus end inside every one of these fields.
    reader::Reader rr(std::span<const std::uint8_t>(t).first(n));
    EXPECT_FALSE(huffman::decode_single_table(rr, huffman::SymbolWidth::U8)) << n;
  }
}

TEST(BcmapHuffman, MissingChildAndEmptyTable) {
  // One symbol of length 2 (code 00): bit 1 at the root leads nowhere.
  Bytes t;
  put16(t, 1);
  t.push_back(2);
  put16(t, 0);
  put16(t, 1);
  t.push_back('X');
  reader::Reader r(t);
  auto table = *huffman::decode_single_table(r, huffman::SymbolWidth::U8);
  // 0x00 starts with the code 00 and gives X. 0x80 starts with a 1 bit, which has no child at the
  // root, so decoding has to fail there instead of going on from index 0.
  Bytes zeros{0x00}, ones{0x80};
  huffman::BitStream a(zeros), b(ones);
  EXPECT_EQ(a.next(table), 'X');
  EXPECT_FALSE(b.next(table));

  // S = 0 needs its padding byte and decodes nothing.
  Bytes empty{0, 0, 0};
  reader::Reader re(empty);
  auto e = huffman::decode_single_table(re, huffman::SymbolWidth::U32);
  ASSERT_TRUE(e);
  // The one node is a root without children, so any attempt to decode a symbol fails.
  EXPECT_EQ(e->size(), 1u);
  Bytes no_pad{0, 0};
  reader::Reader rn(no_pad);
  EXPECT_FALSE(huffman::decode_single_table(rn, huffman::SymbolWidth::U32));
  PartitionedRanges out;
  // One entry needs one gap, and the empty table cannot supply it although the stream has bits.
  // With N = 0 on the next line no symbol is asked for, so the same table does no harm.
  EXPECT_FALSE(parse_cid_segment(coded(1, {0xFF}, std::nullopt, u16s({1})), out, 1, *e, nullptr));
  EXPECT_TRUE(parse_cid_segment(u16s({0}), out, 1, *e, nullptr));

  // decode_tables reads the delta table then the span table, ignoring the rest.
  Bytes both = cat({empty, t, {0xAA}});
  auto tables = huffman::decode_tables(both);
  ASSERT_TRUE(tables);
  // The three nodes are the root, the node for 0 and the leaf for 00, which shows that the second
  // table was read as the span table and the byte after it was left alone.
  EXPECT_EQ(tables->span.size(), 3u);
  // Three bytes are enough for the delta table alone; the span table is required too.
  EXPECT_FALSE(huffman::decode_tables(empty));
}

TEST(BcmapSegments, CidSegments) {
  struct Row {
    const char* what;
    Bytes payload;
    bool ranges;
    std::vector<CidRange> expected;
  };
  // A start is the previous end + 1 + gap, the first gap being the start itself, and a range's end
  // is start + extent + 1. In the first row 0x20 with extent 3 ends at 0x24, and gap 0 puts the
  // next start at 0x25. A stored CID of 0 after the first entry means carry on: 0x20 to 0x24 took
  // five CIDs from 100, so the next is 105.
  const Row rows[] = {
      {"ranges",
       coded(2, {0x20, 0}, Bytes{3, 0}, u16s({100, 0})),
       true,
       {{0x20, 0x24, 100}, {0x25, 0x26, 105}}},
      {"ranges continuing",
       coded(2, {0x20, 0}, Bytes{0x5D, 0}, u16s({1, 0})),
       true,
       {{0x20, 0x7E, 1}, {0x7F, 0x80, 96}}},
      {"single codes",
       coded(3, {0x41, 0, 2}, std::nullopt, u16s({7, 0, 0})),
       false,
       {{0x41, 0x41, 7}, {0x42, 0x42, 8}, {0x45, 0x45, 9}}},
      {"stored CID after zero",
       coded(3, {0x20, 0, 0}, std::nullopt, u16s({5, 0, 9})),
       false,
       {{0x20, 0x20, 5}, {0x21, 0x21, 6}, {0x22, 0x22, 9}}},
      {"bytes after the entries",
       coded(1, {1}, std::nullopt, u16s({3, 0xEEEE})),
       false,
       {{1, 1, 3}}},
  };
  for (const Row& row : rows) {
    PartitionedRanges out;
    EXPECT_TRUE(parse_cid_segment(row.payload, out, 2, kDeltas, row.ranges ? &kSpans : nullptr))
        << row.what;
    // Ranges are kept apart by code length, with length n at index n - 1, so the two-byte codes
    // parsed here land at index 1.
    EXPECT_EQ(out.ranges[1], row.expected) << row.what;
  }
}

TEST(BcmapSegments, MalformedCidSegmentsFail) {
  struct Row {
    const char* what;
    Bytes payload;
    bool ranges;
  };
  // In the last row the payload still has bytes after the gap stream, but they are the CIDs. The
  // second gap must fail at the stream's declared end and not run on into them.
  const Row rows[] = {
      {"empty", {}, false},
      {"no gap length", {0x00, 0x01}, false},
      {"gap stream past payload", {0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01}, false},
      {"no extent length", coded(1, {1}, std::nullopt, {}), true},
      {"extent stream past payload", coded(1, {1}, std::nullopt, {0, 0, 0, 9, 1}), true},
      {"missing CID", coded(1, {1}, std::nullopt, {0x00}), false},
      {"second CID missing", coded(2, {1, 1}, std::nullopt, u16s({4})), false},
      {"gap stream exhausted", coded(2, {1}, std::nullopt, u16s({4, 5})), false},
  };
  for (const Row& row : rows) {
    PartitionedRanges out;
    EXPECT_FALSE(parse_cid_segment(row.payload, out, 1, kDeltas, row.ranges ? &kSpans : nullptr))
        << row.what;
  }
  PartitionedRanges out;
  EXPECT_TRUE(parse_cid_segment(u16s({0}), out, 1, kDeltas, &kSpans));  // N = 0 stops at once
  EXPECT_TRUE(out.empty());
}

TEST(BcmapSegments, BfSegments) {
  std::vector<BfRange> out;
  // Ranges with a unit count before each destination.
  ASSERT_TRUE(parse_bf_segment(
      coded(2, {0x20, 1}, Bytes{0, 3}, cat({{1}, u16s({0x41}), {2}, u16s({0xD83D, 0xDE00})})), out,
      kDeltas, &kSpans, std::nullopt));
  // The second start is 0x21 + 1 + 1 = 0x23 and its end 0x23 + 3 + 1 = 0x27. The unit count counts
  // 16-bit units, so a surrogate pair is a count of 2.
  EXPECT_EQ(out, (std::vector<BfRange>{{{0x41}, 0x20, 0x21}, {{0xD83D, 0xDE00}, 0x23, 0x27}}));
  // Single codes with fixed two-unit destinations.
  out.clear();
  ASSERT_TRUE(parse_bf_segment(coded(2, {5, 0}, std::nullopt, u16s({1, 2, 3, 4})), out, kDeltas,
                               nullptr, 2));
  // With a fixed unit count the destinations carry no count byte, so the four units split into two
  // pairs.
  EXPECT_EQ(out, (std::vector<BfRange>{{{1, 2}, 5, 5}, {{3, 4}, 6, 6}}));
  // A unit count of 0 gives an empty destination.
  out.clear();
  ASSERT_TRUE(
      parse_bf_segment(coded(1, {5}, std::nullopt, {0}), out, kDeltas, nullptr, std::nullopt));
  EXPECT_TRUE(out[0].dst.empty());

  struct Row {
    const char* what;
    Bytes payload;
    bool ranges;
    std::optional<std::uint8_t> fixed;
    bool ok;
  };
  // Unlike a CID segment, a bf segment with N = 0 must still have its gap length, and its extent
  // length when spans are given, and the declared gap stream must fit in the payload.
  const Row rows[] = {
      {"N = 0 with complete headers", coded(0, {}, Bytes{}, {}), true, std::nullopt, true},
      {"N = 0 with only the count", u16s({0}), false, std::nullopt, false},
      {"N = 0, gap stream past payload", {0, 0, 0, 0, 0, 4, 1}, false, std::nullopt, false},
      {"N = 0, no extent header", coded(0, {}, std::nullopt, {}), true, std::nullopt, false},
      {"fixed destination cut short", coded(1, {5}, std::nullopt, u16s({1})), false, 2, false},
      {"counted destination cut short", coded(1, {5}, std::nullopt, cat({{3}, u16s({1, 2})})),
       false, std::nullopt, false},
      {"no unit count", coded(1, {5}, std::nullopt, {}), false, std::nullopt, false},
  };
  for (const Row& row : rows) {
    std::vector<BfRange> o;
    EXPECT_EQ(parse_bf_segment(row.payload, o, kDeltas, row.ranges ? &kSpans : nullptr, row.fixed),
              row.ok)
        << row.what;
  }
}

TEST(BcmapSegments, CodespaceAndNotdef) {
  std::vector<CodespaceRange> cs;
  // A count byte, then for each range its code length, low bound and high bound, both bounds
  // taking that many bytes. The final 0xEE lies after the second range and is ignored.
  EXPECT_TRUE(parse_codespace(Bytes{2, 1, 0x00, 0x80, 2, 0x81, 0x40, 0x9F, 0xFC, 0xEE}, cs));
  EXPECT_EQ(cs, (std::vector<CodespaceRange>{{0x00, 0x80, 1}, {0x8140, 0x9FFC, 2}}));
  EXPECT_TRUE(parse_codespace(Bytes{0}, cs));
  // The length-5 case carries all ten bytes its bounds would need, so it is the length that is
  // refused and not a short payload. The others lack the count, part of the bounds, or the whole
  // second range.
  for (const Bytes& bad :
       {Bytes{}, Bytes{1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes{1, 2, 0x81}, Bytes{2, 1, 0, 1}}) {
    std::vector<CodespaceRange> c;
    EXPECT_FALSE(parse_codespace(bad, c));
  }

  PartitionedRanges nd;
  // One code length serves the whole segment, followed by a 16-bit count and then low, high and a
  // 16-bit CID for each range.
  EXPECT_TRUE(parse_notdef(Bytes{2, 0, 1, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x01}, nd));
  EXPECT_EQ(nd.ranges[1], (std::vector<CidRange>{{0x0000, 0x001F, 1}}));
  EXPECT_TRUE(parse_notdef(Bytes{9, 0, 0}, nd));  // count 0: the length is not looked at
  for (const Bytes& bad :
       {Bytes{1, 0}, Bytes{9, 0, 1, 0, 0, 0, 0}, Bytes{1, 0, 1, 0x20, 0x21, 0}}) {
    PartitionedRanges n;
    EXPECT_FALSE(parse_notdef(bad, n));
  }
}

TEST(BcmapContainer, HeaderAndSegmentFraming) {
  auto empty = read(file({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->metadata, Metadata{});
  EXPECT_TRUE(empty->codespace_ranges.empty() && empty->cid_ranges.empty() &&
              empty->notdef_ranges.empty() && empty->bf_ranges.empty() && !empty->base);

  EXPECT_FALSE(read(file({}, 2)));
  Bytes short_total = file({});
  // 9 is less than the header's own 10 bytes.
  short_total[9] = 9;
  EXPECT_FALSE(read(short_total));
  // Bytes past the total length are never read.
  Bytes trailing = cat({file({segment(13, str("N"))}), {0xFF, 0xFF, 0xFF}});
  auto t = read(trailing);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->metadata.name, str("N"));
  Bytes past_end = file({});
  // Claims 11 bytes where only 10 exist.
  past_end[9] = 11;
  EXPECT_FALSE(read(past_end));

  // A segment length of 4 cannot even cover the segment's own 5-byte header.
  Bytes len4 = cat({{13}, {0, 0, 0, 4}});
  for (const Bytes& body : {Bytes{13}, Bytes{13, 0, 0, 0}, len4, segment(0, {}), segment(23, {}),
                            cat({segment(13, str("N")), {1, 2}})}) {
    Bytes f = str("bcmap");
    f.push_back(1);
    // The total agrees with the body in each case, so the refusal comes from the segments: headers
    // cut short, a length that is too small, the kinds 0 and 23, and two stray bytes after a good
    // segment.
    put32(f, std::uint32_t(body.size() + 10));
    EXPECT_FALSE(read(cat({f, body})));
  }
}

TEST(BcmapContainer, MetadataSegments) {
  auto m = read(file(
      {segment(13, str("First")), segment(13, str("Second")), segment(11, {1}), segment(11, {2}),
       segment(14, cat({str("Adobe"), {0}, str("Japan1"), {0, 0x00, 0x06, 0xEE}}))}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->metadata.name, str("Second"));
  // The mode byte 1 came first and 2 after it, and no writing mode remains, so the earlier value
  // does not survive.
  EXPECT_EQ(m->metadata.writing_mode, std::nullopt);
  // The collection payload is two strings each ended by a zero byte, then a 16-bit supplement,
  // here 00 06. The 0xEE after it is ignored.
  EXPECT_EQ(m->metadata.character_collection,
            (CharacterCollection{{CidFamily::Kind::AdobeJapan1, {}, {}}, 6}));
  auto v = read(file({segment(11, {1, 0})}));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->metadata.writing_mode, WritingMode::Vertical);
  auto named = read(file({segment(13, {})}));
  ASSERT_TRUE(named);
  // An empty name segment sets an empty name, which is not the same as having no name.
  EXPECT_EQ(named->metadata.name, Bytes{});

  // Too short in turn: no mode byte, no zero after the first string, none after the second, and
  // only half of the supplement.
  EXPECT_FALSE(read(file({segment(11, {})})));
  EXPECT_FALSE(read(file({segment(14, str("Adobe"))})));
  EXPECT_FALSE(read(file({segment(14, cat({str("Adobe"), {0}, str("Japan1")}))})));
  EXPECT_FALSE(read(file({segment(14, cat({str("Adobe"), {0}, str("Japan1"), {0, 6}}))})));
}

TEST(BcmapContainer, RangesAreSortedAndCodespaceKeptInOrder) {
  // The container decodes its gaps with the bundle's own tables, so the gaps must be written in
  // those codes. Plain bytes work only with `kDeltas`.
  const auto& deltas = embedded::bundle().tables.delta;
  // Two bf segments of single codes: 0x30, then 0x10 and 0x30 again.
  auto bf_segment = [&](std::initializer_list<std::uint32_t> gaps, const Bytes& dst) {
    std::vector<bool> bits;
    for (auto g : gaps) append_code(deltas, g, bits);
    return segment(17, coded(std::uint16_t(gaps.size()), pack(bits), std::nullopt, dst));
  };
  auto m = read(file({segment(12, {2, 2, 0x81, 0x40, 0x9F, 0xFC, 1, 0x00, 0x80}),
                      bf_segment({0x30}, u16s({'a'})), bf_segment({0x10, 0x1F}, u16s({'b', 'c'})),
                      segment(10, {1, 0, 2, 0x50, 0x5F, 0, 9, 0x40, 0x4F, 0, 8})}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->codespace_ranges,
            (std::vector<CodespaceRange>{{0x8140, 0x9FFC, 2}, {0x00, 0x80, 1}}));
  // The second segment starts again from zero: 0x10, then 0x10 + 1 + 0x1F = 0x30. The duplicate
  // 0x30 is kept, not merged.
  ASSERT_EQ(m->bf_ranges.size(), 3u);
  EXPECT_EQ(m->bf_ranges[0].start, 0x10u);
  EXPECT_EQ(m->bf_ranges[1].dst, std::vector<std::uint16_t>{'a'});  // read first, kept first
  EXPECT_EQ(m->bf_ranges[2].dst, std::vector<std::uint16_t>{'c'});
  // Of two entries with the same start the later one read wins the lookup, so sorting must not
  // swap equal starts.
  EXPECT_EQ(m->lookup_bf_string(0x30), BfValue::make_char(U'c'));
  EXPECT_EQ(m->notdef_ranges.ranges[0], (std::vector<CidRange>{{0x40, 0x4F, 8}, {0x50, 0x5F, 9}}));
}

TEST(BcmapContainer, BaseCMapsThroughTheResolver) {
  std::map<std::string, Bytes> store = {
      {"TextBase", str("/CMapName /TextBase def 1 begincidrange <00> <FF> 10 endcidrange")},
      {"BinBase", file({segment(13, str("BinBase")), segment(9, str("TextBase"))})},
      {"Broken", str("1 begincidrange <00> endcidrange")},
  };
  CMapResolver resolver = [&](const CMapName& n) -> std::optional<CMapBytes> {
    auto it = store.find(std::string(n.text()));
    if (it == store.end()) return std::nullopt;
    return CMapBytes(std::span<const std::uint8_t>(it->second));
  };
  auto m = read(file({segment(9, str("BinBase"))}), resolver);
  ASSERT_TRUE(m);
  // The file itself, BinBase and TextBase. A binary map may thus sit on a text one, and the lookup
  // below reaches the last: 10 + 5 = 15.
  EXPECT_EQ(m->chain_length(), 3u);
  EXPECT_EQ(m->base->metadata.name, str("BinBase"));
  EXPECT_EQ(m->lookup_cid_code(0x05, 1), 15u);
  EXPECT_FALSE(read(file({segment(9, str("Unknown"))}), resolver));
  // This name does resolve, but its text does not parse, and a base that fails makes the whole
  // read fail.
  EXPECT_FALSE(read(file({segment(9, str("Broken"))}), resolver));

  // A chain of binary maps: the 16th level (depth 15) reads, a 17th is refused.
  for (int i = 0; i < 20; ++i)
    store[fmt::format("L{}", i)] =
        i == 0 ? file({}) : file({segment(9, str(fmt::format("L{}", i - 1)))});
  // L15 leads down to L0, which has no base, making 16 maps at depths 0 to 15. L16 would put L0 at
  // depth 16.
  auto sixteen = read(store["L15"], resolver);
  ASSERT_TRUE(sixteen);
  EXPECT_EQ(sixteen->chain_length(), 16u);
  EXPECT_FALSE(read(store["L16"], resolver));
}

TEST(BcmapBundle, BrokenBundlesGiveTheFatalTexts) {
  auto compress = [](const Bytes& raw) {
    Bytes out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
    // `n` goes in as the buffer's capacity and comes back as the number of bytes written, to which
    // the buffer is then cut.
    std::size_t n = out.size();
    EXPECT_TRUE(
        BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, raw.size(), raw.data(), &n, out.data()));
    out.resize(n);
    return out;
  };
  // A bundle of pieces: (compressed bytes, declared decompressed length).
  auto bundle = [](std::initializer_list<std::pair<Bytes, std::uint32_t>> pieces) {
    // The directory holds the piece count and a pair of lengths for each piece, and the compressed
    // bytes follow back to back. No offsets are stored, so a piece's place follows from the sizes
    // before it.
    Bytes head, body;
    put32(head, std::uint32_t(pieces.size()));
    for (const auto& [bytes, raw] : pieces) {
      put32(head, std::uint32_t(bytes.size()));
      put32(head, raw);
      body.insert(body.end(), bytes.begin(), bytes.end());
    }
    return cat({head, body});
  };
  auto piece = [&](const Bytes& raw) {
    return std::pair{compress(raw), std::uint32_t(raw.size())};
  };
  const Bytes tables{0, 0, 0, 0, 0, 0};  // two empty tables
  const Bytes member = file({segment(13, str("M"))});
  Bytes cut_member = member;
  // `member` is 10 + 6 = 16 bytes long, so this changes the low byte of its total from 16 to 17
  // without a carry.
  cut_member[9] += 1;  // claims one byte more than it holds
  struct Row {
    Bytes bytes;
    std::string error;
  };
  // Errors of the directory and of the tables, found when the bundle is built.
  const Row rows[] = {
      {{}, "embedded cmap bundle: missing piece count"},
      {{0, 0, 0, 2, 0, 0, 0, 1}, "embedded cmap bundle: truncated directory"},
      {bundle({{{1, 2, 3}, 6}}), "embedded cmap bundle decompression failed"},
      {bundle({{compress(tables), 7}}), "embedded cmap bundle decompression failed"},
      {bundle({{compress(tables), 0x7FFFFFFF}}), "embedded cmap bundle decompression failed"},
      {{0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 6}, "embedded cmap bundle: truncated piece"},
      {bundle({piece({0, 1})}), "embedded cmap bundle: corrupt huffman tables"},
  };
  for (const Row& row : rows) {
    auto b = embedded::build_bundle(row.bytes);
    ASSERT_FALSE(b) << row.error;
    // `rfind` from position 0 tests for a prefix, so the message may go on with further detail.
    EXPECT_EQ(b.error().rfind(row.error, 0), 0u) << b.error();
  }

  // A broken member is found when it is first asked for; the others still read.
  auto good = embedded::build_bundle(bundle({piece(tables),
                                             piece(member),
                                             piece({'b', 'c', 'm'}),
                                             piece(Bytes(8, 0)),
                                             piece(cut_member),
                                             {{9, 9, 9}, std::uint32_t(member.size())}}));
  ASSERT_TRUE(good) << good.error();
  // Six pieces give five entries because the first holds the tables; entry 0 is the second piece.
  ASSERT_EQ(good->size(), 5u);
  ASSERT_TRUE(good->entry(0));
  EXPECT_TRUE(std::ranges::equal(*good->entry(0), member));
  // Three bytes end inside the magic and version. Eight zeros get past those six but leave only
  // two of the four length bytes. The third claims 17 bytes and has 16, and the last is not valid
  // Brotli data.
  const std::pair<std::size_t, std::string> broken[] = {
      {1, "embedded cmap bundle: truncated entry header"},
      {2, "embedded cmap bundle: missing file_len"},
      {3, "embedded cmap bundle: truncated entry data"},
      {4, "embedded cmap bundle decompression failed"},
  };
  for (const auto& [i, error] : broken) {
    auto e = good->entry(i);
    ASSERT_FALSE(e) << error;
    EXPECT_EQ(e.error().rfind(error, 0), 0u) << e.error();
  }
}
