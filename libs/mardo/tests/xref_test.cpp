/*
 * Checks how cross-reference data is read, combined and written. Framing helpers find the version,
 * binary mark and start offset; xref_and_trailer and decode_xref_stream each turn one section into
 * an Xref and its trailer dictionary; merge and merge_hybrid_stream then fill one Xref from
 * another. The last test goes the other way, from an Xref to table text or packed stream rows.
 * Entry numbers come from subsection headers or Index pairs, not from the entries, so a row that
 * is skipped must still use up its number.
 */
#include "mardo/xref.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "mardo/writer.hpp"

namespace tarnwick_mardo {
namespace {

using mardo_test::as_bytes;

// Parses text as one section that starts at offset 0, so each case can be a plain literal.
Result<std::pair<Xref, Dictionary>> section(std::string_view text) {
  return xref_and_trailer(as_bytes(text), 0, nullptr);
}

TEST(Framing, HeaderMarkAndStart) {
  // The version runs up to the line end and may be empty, but without a line end, or with the byte
  // FF in it, the header is refused.
  EXPECT_EQ(*framing::header(as_bytes("%PDF-1.7\n%c\n")), "1.7");
  EXPECT_EQ(*framing::header(as_bytes("%PDF-\r\n")), "");
  EXPECT_FALSE(framing::header(as_bytes("%PDF-1.7")));
  EXPECT_FALSE(framing::header(as_bytes("%PDF-\xFF\n")));
  EXPECT_EQ(*framing::binary_mark(as_bytes("%\xE2\xE3\n")), "\xE2\xE3");
  EXPECT_EQ(*framing::binary_mark(as_bytes("%\n")), "");
  // The offset must stand on the line after the keyword. Spaces around it are accepted, a tab
  // before it is not.
  EXPECT_EQ(*framing::xref_start(as_bytes("startxref\n  123 \r\n%%EOF")), 123);
  EXPECT_FALSE(framing::xref_start(as_bytes("startxref\n\t123\n%%EOF")));
  EXPECT_FALSE(framing::xref_start(as_bytes("startxref 123\n%%EOF")));
}

TEST(XrefTable, Subsections) {
  // Three entries announced, five lines given: five entries.
  auto r = section(
      "xref\n0 3\n0000000000 65535 f\r\n0000000017 00000 n\r\n17 0 n\r\n0000000030 00000 n \n"
      "0000000040 70000 n\r\n"
      "9 1 \n0000000050 00002 n\r\n"
      "1 1\n0000000099 00000 n\r\n"
      "trailer\n<</Size 10/Root 1 0 R>>\n");
  // Numbering runs on past the announced count, so the five lines are objects 0 to 4. The short
  // form 17 0 n is read as well as the padded one.
  ASSERT_TRUE(r);
  const Xref& x = r->first;
  EXPECT_EQ(x.kind, XrefKind::Table);
  EXPECT_EQ(x.size, 10u);
  EXPECT_EQ(*x.get(0), XrefEntry::free());         // free entries are kept
  // Object 1 first gets offset 17, then 99 from the subsection 1 1. Within a section the last line
  // counts, whereas merge keeps the entry already there.
  EXPECT_EQ(*x.get(1), XrefEntry::in_use(99, 0));  // the later line wins
  EXPECT_EQ(*x.get(2), XrefEntry::in_use(17, 0));
  EXPECT_EQ(*x.get(3), XrefEntry::in_use(30, 0));
  EXPECT_FALSE(x.get(4));  // generation above 65535
  EXPECT_EQ(*x.get(9), XrefEntry::in_use(50, 2));
  EXPECT_TRUE(r->second.has("Root"));
}

TEST(XrefTable, Failures) {
  // A line that is not an entry ends the entries; no trailer follows, and the stream form fails
  // too.
  auto r = section("xref\n0 1\n0000000017 00000 x\ntrailer\n<</Size 1>>\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::parse_error(ParseErrorKind::InvalidTrailer));
  // The entries are fine here; the trailer fails because it has no Size.
  r = section("xref\n0 1\n0000000017 00000 n\r\ntrailer\n<</Root 1 0 R>>\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "couldn't parse input: invalid file trailer");
  // A plain dictionary object is neither a table nor a cross-reference stream, which gives a
  // different error from a bad trailer.
  r = section("1 0 obj\n<</Size 1>>\nendobj\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "couldn't parse input: invalid cross reference table");
  // Accepted as other readers do: white space around the keyword, 19-byte entry lines.
  r = section("\n xref \r0 2\r0000000000 65535 f\n0000000017 00000 n\rtrailer\r<</Size 2>>\r");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->first.get(1), XrefEntry::in_use(17, 0));
}

TEST(XrefTable, Merges) {
  Xref newest, older;
  newest.size = 3;
  newest.insert(1, XrefEntry::in_use(10, 0));
  newest.insert(2, XrefEntry::free());
  older.size = 9;
  older.insert(1, XrefEntry::in_use(99, 0));
  older.insert(2, XrefEntry::in_use(98, 0));
  older.insert(5, XrefEntry::in_use(97, 0));
  Xref m = newest;
  // Call merge on the newer section with the older as argument: entries in use stay, gaps are
  // filled, and size remains that of the newer one even though number 5 lies above it.
  m.merge(older);
  EXPECT_EQ(m.size, 3u);
  EXPECT_EQ(*m.get(1), XrefEntry::in_use(10, 0));
  // A freed number keeps the older entry, for the references that still name it.
  EXPECT_EQ(*m.get(2), XrefEntry::in_use(98, 0));
  // Number 2 now looks in use, so freed is what still tells that the newer section had released
  // it.
  EXPECT_EQ(m.freed, std::set<std::uint32_t>{2});
  EXPECT_EQ(*m.get(5), XrefEntry::in_use(97, 0));
  // The stream of a hybrid section fills what its own table lists as free.
  Xref stream;
  stream.insert(2, XrefEntry::compressed(7, 0));
  stream.insert(1, XrefEntry::compressed(7, 1));
  // Starts again from newest, because in m number 2 is no longer free and could not show a free
  // slot being filled.
  Xref h = newest;
  h.merge_hybrid_stream(stream);
  EXPECT_EQ(*h.get(1), XrefEntry::in_use(10, 0));
  EXPECT_EQ(*h.get(2), XrefEntry::compressed(7, 0));
}

// Builds a stream from dictionary text, so the cases can spell W, Index and Size as they stand in
// a file.
Stream xref_stream(std::string_view dict_text, Bytes content) {
  parser::Cursor c{as_bytes(dict_text), 0};
  auto d = parser::dictionary(c);
  EXPECT_TRUE(d) << dict_text;
  Stream s{std::move(*d), std::move(content), true};
  return s;
}

TEST(XrefStream, Decoding) {
  // With widths 0, 4 and 2 each row is six bytes: 0 0 0 9 is the offset and 0 1 the generation.
  // Index[3 2] numbers the two rows 3 and 4.
  const Bytes two_entries = {0, 0, 0, 9, 0, 1, 0, 0, 0, 8, 0, 2};
  // W [0 4 2]: every entry is type 1.
  auto r = decode_xref_stream(
      xref_stream("<</Size 2/W[0 4 2]/Index[3 2]/Type/XRef/Length 12>>", two_entries));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->first.get(3), XrefEntry::in_use(9, 1));
  EXPECT_EQ(*r->first.get(4), XrefEntry::in_use(8, 2));
  // W, Index and Length describe only the stream's own encoding, so they are removed before the
  // dictionary serves as a trailer.
  EXPECT_FALSE(r->second.has("W"));
  EXPECT_FALSE(r->second.has("Index"));
  EXPECT_FALSE(r->second.has("Length"));
  EXPECT_TRUE(r->second.has_type("XRef"));
  EXPECT_TRUE(r->second.has("Size"));

  // In turn: a field nine bytes wide, only two widths, no Size, and a negative width.
  for (const char* bad :
       {"<</Size 2/W[1 2 9]>>", "<</Size 2/W[1 2]>>", "<</W[1 2 2]>>", "<</Size 2/W[1 -1 2]>>"}) {
    auto e = decode_xref_stream(xref_stream(bad, two_entries));
    ASSERT_FALSE(e) << bad;
    EXPECT_EQ(e.error(), Error::parse_error(ParseErrorKind::InvalidXref)) << bad;
  }

  // No Index: [0 Size]. Types 0 (free), 2 (compressed), 5 (skipped with its fields).
  Bytes rows;
  // Lays out one seven-byte row for W[1 4 2]; f2 and f3 go into the last byte of their big-endian
  // fields.
  const auto row = [&](std::uint8_t t, std::uint8_t f2, std::uint8_t f3) {
    rows.insert(rows.end(), {t, 0, 0, 0, f2, 0, f3});
  };
  row(0, 0, 0);
  row(2, 7, 3);
  row(5, 1, 1);
  row(1, 44, 0);
  r = decode_xref_stream(xref_stream("<</Size 4/W[1 4 2]>>", rows));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->first.get(0), XrefEntry::free());
  EXPECT_EQ(*r->first.get(1), XrefEntry::compressed(7, 3));
  // The unknown type leaves number 2 without an entry, yet its seven bytes are consumed, so the
  // next row is still read as object 3.
  EXPECT_FALSE(r->first.get(2));
  EXPECT_EQ(*r->first.get(3), XrefEntry::in_use(44, 0));

  // Index [0 3 10 2 7]: pairs (0 3) and (10 2); [5 -1] reads nothing.
  Bytes five;
  for (int i = 0; i < 5; ++i)
    five.insert(five.end(), {1, 0, 0, 0, static_cast<std::uint8_t>(i), 0, 0});
  r = decode_xref_stream(xref_stream("<</Size 20/W[1 4 2]/Index[0 3 10 2 7]>>", five));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.entries.size(), 5u);
  // The pairs give the numbers 0, 1, 2, 10 and 11, so the fifth row, with offset 4, belongs to 11.
  // The unpaired 7 is ignored.
  EXPECT_EQ(*r->first.get(11), XrefEntry::in_use(4, 0));
  r = decode_xref_stream(xref_stream("<</Size 20/W[1 4 2]/Index[5 -1]>>", five));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->first.entries.empty());

  // Without Index, Size 9 calls for 63 bytes and only 35 are there; the result is an error, not
  // the five rows that could be read.
  auto e = decode_xref_stream(xref_stream("<</Size 9/W[1 4 2]>>", five));
  ASSERT_FALSE(e);
  EXPECT_EQ(to_string(e.error()), "IO error: failed to fill whole buffer");

  // Widths all 0: a huge count is bounded by Size instead of filling memory.
  r = decode_xref_stream(xref_stream("<</Size 3/W[0 0 0]/Index[0 4000000000]>>", {}));
  ASSERT_TRUE(r);
  // Rows of zero width use no content, so running out of bytes could never end the loop.
  EXPECT_EQ(r->first.entries.size(), 3u);
}

// Returns the bytes write_xref produces for x alone, with no header or trailer around them.
std::string written(const Xref& x) {
  MemorySink sink;
  {
    CountingWrite out(sink);
    writer::write_xref(out, x);
  }
  return mardo_test::to_string(sink.data);
}

TEST(XrefWriter, TablesAndStreams) {
  Xref x;
  x.kind = XrefKind::Table;
  x.size = 1;
  EXPECT_EQ(written(x), "xref\n0 1\n0000000000 65535 f\r\n");
  // Numbers without an entry are left out, not listed as free, so a larger size alone changes
  // nothing.
  x.size = 4;
  EXPECT_EQ(written(x), "xref\n0 1\n0000000000 65535 f\r\n");
  x.size = 6;
  x.insert(1, XrefEntry::in_use(15, 0));
  x.insert(2, XrefEntry::in_use(99, 3));
  x.insert(5, XrefEntry::in_use(1234567, 0));
  x.insert(9, XrefEntry::in_use(1, 0));  // at or above size: not written
  // Object 0 joins 1 and 2 in the first subsection; the gap at 3 and 4 starts a new one at 5.
  EXPECT_EQ(written(x),
            "xref\n0 3\n0000000000 65535 f\r\n0000000015 00000 n\r\n0000000099 00003 n\r\n"
            "5 1\n0001234567 00000 n\r\n");

  Xref s;
  s.size = 3;
  for (std::uint32_t n = 1; n <= 3; ++n) s.insert(n, XrefEntry::in_use(n * 256, 0));
  auto [content, index] = writer::create_xref_steam(s);
  // One run that begins at 1 and holds 3 entries; at seven bytes a row that makes 21 bytes.
  EXPECT_EQ(index, Object(Array{Object(1), Object(3)}));
  ASSERT_EQ(content.size(), 21u);
  // The first row is 1, then 0 0 1 0 for offset 256, then 0 0, so index 3 is the third offset
  // byte.
  EXPECT_EQ(content[0], 1);
  EXPECT_EQ(content[3], 1);  // offset 256 big-endian
}

}  // namespace
}  // namespace tarnwick_mardo
