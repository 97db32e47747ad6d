// File structure: header, cross-reference entries and keyword, trailer
// identifiers, linearization, catalog version and encryption, on byte fixtures.
#include "pdf-compliance/document/file_structure.hpp"

#include <gtest/gtest.h>

#include "check_util.hpp"
#include "pdf-compliance/document/checks.hpp"

namespace {

using namespace pdf_compliance;
using pdfa_fixture::Lines;
using L = PdfALevel;

// Builds complete files as bytes, spoils one structural detail in each and runs the check
// responsible for it. Helpers change the header or trailer while the text still has placeholders,
// so that offsets are computed afterwards, or edit and append to the expanded bytes where the
// damage itself is the point. Results are compared as ordered "rule|message" lines, except for the
// encryption test, which reads a yes or no. Several checks search the raw bytes for keywords,
// which is why text appended after the end of a document counts as a further table or trailer.
const std::string kPacket = pdfa_fixture::packet("2", "B");

// The header goes in before expansion, so headers of different lengths still give correct object
// offsets.
std::string with_header(std::string_view header) {
  return fixture::expand(pdfa_fixture::document(kPacket, "", "", "", header));
}

Lines header(std::string_view h, L level) {
  return pdfa_fixture::run_check_bytes(with_header(h), level,
                                       [&](RunContext& r) { pdfa::check_file_header(r, level); });
}

// The reported version comes from bytes 5 to 11. In "%PDF-10.1234" these are exactly "10.1234". In
// "%PDF-1.7\n" with the comment after it they are "1.7", the newline, "%" and two bytes of the
// comment, which is not UTF-8 and is shown as "?". Two spaces and CR LF after 1.7 fill the window
// instead, so that row can show '1.7'.
TEST(FileHeader, Table) {
  // Four bytes above 127 after "%", the fewest that count. The row with three of them is reported
  // as missing, but not as misplaced, since its comment does follow the header line.
  const std::string comment = "%\xE2\xE3\xCF\xD3\n";
  const std::string missing =
      "6.1.2|Missing binary comment (% followed by 4+ bytes >= 128) in first 512 bytes";
  const std::string not_after = "6.1.2|Binary comment not immediately after header line EOL";
  struct Row {
    std::string header;
    L level;
    Lines want;
  } rows[] = {
      {"%PDF-1.7\n" + comment, L::A2b, {}},
      {"%PDF-1.7\r\n%\x80\x80\x80\x80\r\n", L::A1b, {}},
      {"%PDF-1.7 \n" + comment,
       L::A2b,
       {"6.1.2|File header has trailing whitespace after %PDF-M.N version"}},
      {"%PDF-1.7\n\n" + comment, L::A2b, {not_after}},
      {"%PDF-1.7\n", L::A2b, {missing, not_after}},
      {"%PDF-1.7\n%\x80\x80\x80\n", L::A2b, {missing}},
      {"%PDF-10.1234\n" + comment,
       L::A2b,
       {"6.1.2|File header version '10.1234' does not match %PDF-M.N pattern"}},
      // Bytes 5 to 11 are not UTF-8 once the binary comment's bytes join them.
      {"%PDF-1.10\n" + comment,
       L::A2b,
       {"6.1.2|File header version '?' does not match %PDF-M.N pattern"}},
      {"%PDF-1.7  \r\n" + comment,
       L::A4,
       {"6.1.2|PDF/A-4 requires %PDF-2.0 header, found '1.7'",
        "6.1.2|File header has trailing whitespace after %PDF-M.N version"}},
      {"%PDF-1.7\n" + comment, L::A4, {"6.1.2|PDF/A-4 requires %PDF-2.0 header, found '?'"}},
      {"%PDF-2.0\n" + comment, L::A4, {}},
      {"%PDF-2.1\n" + comment, L::A4f, {}},  // any PDF 2.n header
      {"%PDF-1.4\n" + comment, L::A1a, {}},
      {"\n%PDF-1.7\n" + comment, L::A2b, {"6.1.2|File does not start with %PDF- header"}},
  };
  for (const auto& r : rows) EXPECT_EQ(header(r.header, r.level), r.want) << r.header;
}

// A classic-table document followed by another table's text.
Lines xref_format(std::string_view table_text) {
  // The document's own table stays intact in front, so a finding can be put down to the appended
  // text.
  std::string bytes = with_header(pdfa_fixture::kHeader) + std::string(table_text);
  return pdfa_fixture::run_check_bytes(bytes, L::A2b, check::check_xref_format);
}

// An entry is 20 bytes: ten digits, a space, five digits, a space, the type and a two-byte line
// end. With the generation 6553 the second space falls at byte 15 instead of 16, hence the spacing
// message; 6553a keeps the spaces in place and gets the message about digits.
TEST(XrefFormat, Entries) {
  struct Row {
    std::string text;
    Lines want;
  } rows[] = {
      {"xref\n0 1\n0000000000 65535 f\r\ntrailer\n", {}},
      {"xref\r\n0 2\r\n0000000000 65535 f \n0000000017 00000 n \ntrailer\n", {}},
      {"xref\n0 1\n0000000000 6553 f\r\ntrailer\n", {"6.1.3|Xref entry spacing invalid"}},
      {"xref\n0 1\n0000000000 6553a f\r\n", {"6.1.3|Xref generation must be 5 digits"}},
      {"xref\n0 1\n0000000000 65535 x\r\n", {"6.1.3|Xref entry type must be 'f' or 'n'"}},
      // Cut short by the end of the file: not an entry.
      {"xref\n0 1\n0000000000 6553", {}},
      // Only the first failure.
      {"xref\n0 2\n0000000000 6553 f\r\n0000000000 65535 x\r\n",
       {"6.1.3|Xref entry spacing invalid"}},
      // "xref" followed by a space is no table keyword, and the end of
      // "startxref" is none either: these lines are no table's.
      {"xref 0 1\n0000000000 6553 f\r\n", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(xref_format(r.text), r.want) << r.text;
}

// A document whose trailer dictionary is `trailer` (no /ID added).
std::string with_trailer(const std::string& trailer, const std::string& extra = "",
                         const std::string& catalog_extra = "") {
  // Replaces the dictionary from "<<" to ">>" in the unexpanded text, so the table and startxref
  // are still filled in correctly. The trailer passed in must bring its own brackets, and extra
  // must not contain "trailer" directly before a dictionary, because the first match is taken.
  std::string t = pdfa_fixture::document(kPacket, extra, catalog_extra);
  size_t at = t.find("trailer\n<<");
  size_t end = t.find(">>\nstartxref");
  return fixture::expand(t.substr(0, at) + "trailer\n" + trailer + t.substr(end + 2));
}

// Issues in before are put into the context first, for the case where the check reacts to earlier
// findings, and removed again afterwards. That relies on the check adding its own at the end of
// the list.
Lines trailer(const std::string& bytes, L level = L::A2b, Issues before = {}) {
  return pdfa_fixture::run_check_bytes(bytes, level, [&](RunContext& r) {
    r.issues() = before;
    pdfa::check_trailer_requirements(r, level);
    r.issues().erase(r.issues().begin(), r.issues().begin() + before.size());
  });
}

TEST(Trailer, FileIdentifiers) {
  const std::string missing = "6.1.3|Trailer dictionary missing required /ID key";
  EXPECT_EQ(trailer(with_trailer("<< /Size 9 /Root 1 0 R >>")), Lines{missing});
  EXPECT_EQ(trailer(with_trailer("<< /Size 9 /Root 1 0 R /ID [<01><01>] >>")), Lines{});
  EXPECT_EQ(trailer(with_trailer("<< /Size 9 /Root 1 0 R /ID [ <> <01>] >>")),
            Lines{"6.1.3|Trailer /ID contains empty identifiers \u2014 both ID values must be "
                  "non-empty"});
  EXPECT_EQ(trailer(with_trailer("<< /Size 9 /Root 1 0 R /ID[<><01>] >>")), Lines{});
  // A missing identifier wins over an empty one of another trailer.
  std::string two = with_trailer("<< /Size 9 /Root 1 0 R /ID [<><01>] >>") +
                    "trailer\n<< /Size 9 /Root 1 0 R >>\n";
  EXPECT_EQ(trailer(two), Lines{missing});
  // "trailer" followed by another byte is no keyword.
  EXPECT_EQ(trailer(with_trailer("<< /Size 9 /Root 1 0 R /ID [<01><01>] >>") +
                    "trailerX<< /Root 1 0 R >>"),
            Lines{});
}

TEST(Trailer, LinearizedIdentifiersAndInfoAtPart4) {
  const std::string lin = "{{obj 9 0}}\n<< /Linearized 1 /L 100 >>\nendobj\n";
  // Gives the file two trailers, the document's own with id1 and an appended one with id2, while
  // object 9 marks it as linearized.
  auto linearized = [&](std::string_view id1, std::string_view id2) {
    return with_trailer(fmt::format("<< /Size 9 /Root 1 0 R /ID [<{}><00>] >>", id1), lin) +
           fmt::format("trailer\n<< /Size 9 /ID [<{}><00>] >>\n", id2);
  };
  const Lines differ = {"6.1.3|Linearized PDF has different /ID values across trailers"};
  // Hexadecimal letter case makes no difference: ab01 equals AB01.
  EXPECT_EQ(trailer(linearized("ab01", "AB01")), Lines{});
  EXPECT_EQ(trailer(linearized("ab01", "ab02")), differ);
  // Both spell the same two bytes, but the space is part of the comparison, so they count as
  // different.
  EXPECT_EQ(trailer(linearized("ab01", "ab 01")), differ);

  const std::string info = "{{obj 9 0}}\n<< /Title (T) /ModDate (D:20240101000000Z) >>\nendobj\n";
  const std::string t = "<< /Size 10 /Root 1 0 R /Info 9 0 R /ID [<01><01>] >>";
  // With PieceInfo in the catalog the Info key itself is accepted, and its entries are looked at:
  // Title is reported, ModDate is not.
  EXPECT_EQ(trailer(with_trailer(t, info, "/PieceInfo << >>"), L::A4),
            Lines{"6.1.3|Info dictionary contains /Title which is forbidden in PDF/A-4 (only "
                  "ModDate allowed)"});
  // Without PieceInfo the presence of Info is the single finding; Title in the same dictionary
  // adds none.
  EXPECT_EQ(
      trailer(with_trailer(t, info), L::A4),
      Lines{
          "6.1.3|Info key present in trailer without PieceInfo in catalog (forbidden in PDF/A-4)"});
  EXPECT_EQ(trailer(with_trailer(t, info), L::A2b), Lines{});
}

// A file without any "trailer" keyword: the table is a cross-reference
// stream (here one the reader rejects, so it opens by scanning).
std::string xref_stream_file(std::string_view id) {
  // The first "xref\n" is the table keyword, since startxref comes after it, so the cut removes
  // the table, the trailer and the end marker. What remains ends where object 9 will begin, and
  // its size therefore serves as the startxref value.
  std::string body = fixture::expand(pdfa_fixture::document(kPacket));
  body = body.substr(0, body.find("xref\n"));
  return body + fmt::format(
                    "9 0 obj\n<< /Type /XRef /Size 10 /W [1 2 1] /Root 1 0 R {} /Length 0 >>\n"
                    "stream\n\nendstream\nendobj\nstartxref\n{}\n%%EOF\n",
                    id, body.size());
}

TEST(Trailer, CrossReferenceStreams) {
  EXPECT_EQ(trailer(xref_stream_file("")),
            Lines{"6.1.3|Trailer dictionary missing required /ID key"});
  EXPECT_EQ(trailer(xref_stream_file("/ID [<01><01>]")), Lines{});
  EXPECT_EQ(trailer(xref_stream_file("/ID [ <> <01>]")),
            Lines{"6.1.3|Trailer /ID array contains empty identifier (xref-stream PDF)"});
  // An earlier cross-reference entry finding stops that last test.
  Issues before;
  // Stands for what the entry check would have left in the list had it run before this one.
  check::error(before, "6.1.3", "Xref entry spacing invalid");
  EXPECT_EQ(trailer(xref_stream_file("/ID [ <> <01>]"), L::A2b, before), Lines{});
}

// The runs repeat the check in one context, which shows which findings are reported once per
// document and which again on each run.
Lines xref_syntax(const std::string& bytes, L level, int runs = 1) {
  return pdfa_fixture::run_check_bytes(bytes, level, [&](RunContext& r) {
    for (int i = 0; i < runs; ++i) pdfa::check_xref_syntax_pdfa(r, level);
  });
}

TEST(XrefSyntax, KeywordLineAndStreamsAtPart1) {
  const std::string good = with_header(pdfa_fixture::kHeader);
  const std::string no_eol = "6.1.4|Keyword 'xref' not followed by proper EOL marker";
  EXPECT_EQ(xref_syntax(good, L::A2b), Lines{});
  std::string same_line = good;
  // The subsection numbers move up to the keyword's line. The table lies behind the objects, so
  // their offsets stay valid.
  same_line.replace(same_line.find("xref\n"), 5, "xref 0 1\n");
  EXPECT_EQ(xref_syntax(same_line, L::A2b), Lines{no_eol});
  // Every subsection header of every table, updates included, separates its
  // numbers by one SPACE. The fixture's table has a subsection a object.
  auto header = [](std::string_view shown) {
    // Bytes other than digits and spaces, here TAB and NUL, appear as "?" in the quoted header, as
    // in "2?1".
    return "6.1.4|xref subsection header '" + std::string(shown) +
           "' does not separate its numbers by a single SPACE (must be 'firstObj SP count')";
  };
  auto with = [&](std::string_view from, std::string_view to) {
    // Works on the expanded bytes and replaces the first match. The edited lines are in the table,
    // after the objects, so no object moves.
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // The appended table starts with a correct subsection, and the fault is in its second one. A
  // check that looked just at the first header of a table would miss it.
  const std::string update = good +
                             "xref\n0 1\n0000000000 65535 f\r\n7\t1\n0000000009 00000 n\r\n"
                             "trailer\n<< /Size 8 >>\n";
  // The NUL literal is split because "\01" would be a single octal escape; its length of 5 covers
  // the newline, 3, NUL, 1 and newline.
  struct Row {
    std::string name, file;
    Lines want;
  } rows[] = {
      {"the first header, two SPACEs", with("xref\n0 1\n", "xref\n0  1\n"), {header("0  1")}},
      {"a later subsection", with("\n1 1\n", "\n1  1\n"), {header("1  1")}},
      {"a TAB", with("\n2 1\n", "\n2\t1\n"), {header("2?1")}},
      {"a NUL: white space, but not a SPACE",
       with("\n3 1\n", std::string_view("\n3\0"
                                        "1\n",
                                        5)),
       {header("3?1")}},
      {"an update's table", update, {header("7?1")}},
      {"a trailing SPACE after the count", with("\n1 1\n", "\n1 1 \n"), {}},
  };
  for (const auto& r : rows) EXPECT_EQ(xref_syntax(r.file, L::A2b), r.want) << r.name;
  // A later keyword with a space is found by the all-keyword scan, once; the
  // header-line findings repeat when the check runs again.
  std::string later = good + "xref 7\n";
  EXPECT_EQ(xref_syntax(later, L::A2b, 2), Lines{no_eol});
  // Unlike the keyword finding above, the header finding is added by both runs, giving two lines
  // for one fault.
  EXPECT_EQ(xref_syntax(rows[0].file, L::A2b, 2).size(), 2u);
  // Part 1: streams are forbidden, and the all-keyword scan is skipped.
  std::string stream =
      xref_stream_file("/ID [<01><01>]") + "xref\n0 1\n0000000000 65535 f\r\nxref 7\n";
  EXPECT_EQ(xref_syntax(stream, L::A1b),
            Lines{"6.1.4|Cross-reference streams (/Type /XRef) shall not be used in PDF/A-1"});
  EXPECT_EQ(xref_syntax(stream, L::A2b), Lines{no_eol});
}

TEST(Linearization, FirstObjectNeedsL) {
  auto first = [](std::string_view dict) {
    // Puts the dictionary in front of the document's other objects, so that object 9 is the first
    // in the file. The fixture's header is cut off because a new one is already written.
    std::string t = "%PDF-1.7\n{{obj 9 0}}\n" + std::string(dict) + "\nendobj\n" +
                    pdfa_fixture::document(kPacket).substr(pdfa_fixture::kHeader.size());
    return pdfa_fixture::run_check(t, L::A2b, check::check_linearization);
  };
  EXPECT_EQ(first("<< /Linearized 1 /L 1234 /N 1 >>"), Lines{});
  EXPECT_EQ(first("<< /Linearized 1 /N 1 >>"), Lines{"6.1.5|Linearization dict missing /L(w)"});
  // An indirect reference does not count as a value for /L, so the entry is reported as missing.
  EXPECT_EQ(first("<< /Linearized 1 /L 77 0 R >>"),
            Lines{"6.1.5|Linearization dict missing /L(w)"});
  // Here the reference stands for /Linearized itself, and the dictionary is not taken for a
  // linearization dictionary at all, hence no complaint about /L.
  EXPECT_EQ(first("<< /Linearized 77 0 R >>"), Lines{});
  EXPECT_EQ(first("<< /Type /Foo >>"), Lines{});
}

TEST(CatalogVersion, TwoDotDigit) {
  // The text goes into the catalog as it stands, so a case can use a name, a string or nothing.
  auto version = [](std::string_view v) {
    return pdfa_fixture::run_check(pdfa_fixture::document(kPacket, "", std::string(v)), L::A4,
                                   check::check_catalog_version_pdfa4);
  };
  EXPECT_EQ(version("/Version /2.0"), Lines{});
  EXPECT_EQ(version("/Version /2.7"), Lines{});
  EXPECT_EQ(version("/Version /1.7"),
            Lines{"6.1.12|Catalog Version key '1.7' does not match required pattern '2.n'"});
  // The pattern has to match the whole value; a correct beginning such as 2.0 is not enough.
  EXPECT_EQ(version("/Version /2.0.1"),
            Lines{"6.1.12|Catalog Version key '2.0.1' does not match required pattern '2.n'"});
  // "#E9" in a name is the single byte 0xE9, which is not UTF-8 by itself and is shown as "?".
  EXPECT_EQ(version("/Version /#E9"),
            Lines{"6.1.12|Catalog Version key '?' does not match required pattern '2.n'"});
  // A string instead of a name gives no finding, the same as a catalog without the key.
  EXPECT_EQ(version("/Version (2.0)"), Lines{});
  EXPECT_EQ(version(""), Lines{});
}

TEST(Encryption, TrailerTextOrCrossReferenceStreamKey) {
  // A new context for each file keeps an answer cached for one from being returned for the next.
  auto encrypted = [](const std::string& bytes) {
    auto pdf = pdfa_fixture::open_expanded(bytes);
    RunContext run(pdf, L::A2b);
    return check::is_encrypted_cached(run, run.objects());
  };
  EXPECT_FALSE(encrypted(with_header(pdfa_fixture::kHeader)));
  // A stream of type XRef with the key, read from the object cache.
  std::string key = fixture::expand(pdfa_fixture::document(
      kPacket,
      "{{obj 9 0}}\n<< /Type /XRef /Encrypt 1 0 R /Length 0 >>\nstream\n\nendstream\nendobj\n"));
  // The trailer of this file has no /Encrypt, so the answer comes from object 9 alone.
  EXPECT_TRUE(encrypted(key));
  // The last trailer's window only.
  EXPECT_TRUE(encrypted(with_trailer("<< /Size 9 /Root 1 0 R /ID [<01><01>] /Encrypt null >>")));
  // The first trailer has the key but the appended one does not. The row before shows that a key
  // with the value null counts, so the difference lies in which trailer is read.
  EXPECT_FALSE(encrypted(with_trailer("<< /Size 9 /Root 1 0 R /Encrypt null >>") +
                         "trailer\n<< /Size 9 >>\n"));
}

}  // namespace
