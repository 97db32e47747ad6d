// Declared widths against the fonts themselves (Type 1, TrueType, CFF and
// Type 3), and the Type 1 CharSet coverage of shown text.
#include <gtest/gtest.h>

#include <filesystem>

#include "font_fixture.hpp"
#include "pdf-compliance/font/truetype_program.hpp"
#include "pdf-compliance/font/type1_names.hpp"
#include "pdf-compliance/font/type1_widths.hpp"
#include "pdf-font/tests/cff_builder.hpp"
#include "pdf-font/tests/type1_test_util.hpp"
#include "truetype_fixture.hpp"

namespace {

using namespace pdf_compliance;
using font_fixture::Lines;
using font_fixture::object;
using font_fixture::page_fonts;
using font_fixture::stream_object;
using Bytes = std::vector<uint8_t>;
using truetype_fixture::Cmap;
using truetype_fixture::hex;
using truetype_fixture::truetype;

// A Type 1 charstring from text: numbers and the operators the reader knows.
Bytes t1cs(std::string_view text) {
  // Operators are one byte, or 12 and a second byte for the escaped ones. A word that is not in
  // this table has to be a number: std::stol throws on other text, so a misspelt operator stops
  // the test.
  static const std::map<std::string, Bytes> ops = {
      {"hsbw", {13}},     {"sbw", {12, 7}}, {"seac", {12, 6}}, {"div", {12, 12}},
      {"callsubr", {10}}, {"return", {11}}, {"endchar", {14}}, {"rlineto", {5}}};
  Bytes out;
  for (const auto& w : cff_test::words(text)) {
    if (auto it = ops.find(w); it != ops.end()) {
      out.insert(out.end(), it->second.begin(), it->second.end());
      continue;
    }
    const long v = std::stol(w);
    // One-byte form, the value plus 139: 0 is written as 139, -107 as 32 and 107 as 246. Bytes
    // below 32 remain for the operators.
    if (v >= -107 && v <= 107) {
      out.push_back(uint8_t(v + 139));
    } else if (v >= 108 && v <= 1131) {
      // Two bytes for 108 to 1131: 1000 is 892 past 108, and 892 = 3 * 256 + 124, giving 250 and
      // 124.
      out.insert(out.end(), {uint8_t(247 + (v - 108) / 256), uint8_t((v - 108) % 256)});
    } else if (v >= -1131 && v <= -108) {
      out.insert(out.end(), {uint8_t(251 + (-v - 108) / 256), uint8_t((-v - 108) % 256)});
    } else {
      // Other values take byte 255 and four more, high byte first: 2000 becomes 255 0 0 7 208. The
      // cast to unsigned keeps the bit pattern of a negative number, so -2147483648 comes out as
      // 255 128 0 0 0.
      const auto u = static_cast<uint32_t>(v);
      out.insert(out.end(), {255, uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)});
    }
  }
  return out;
}

// Clear text and private part of a small Type 1 program: .notdef 250, A and
// B 1000 (hsbw, sbw), D 1000 through div, Aacute built by seac, C by a
// subroutine holding seac, E through a plain subroutine; FontMatrix 1/2000.
struct Type1Parts {
  // The two halves stay apart so that a test can add text to either before type1_program() joins
  // them.
  std::string clear, priv;
};
// Without .notdef, a glyph the program cannot supply has only the PDF's /MissingWidth to be
// compared with. clear_extra ends the clear text; private_extra goes in ahead of /Subrs, so a
// /lenIV given there is read before the first charstring it governs.
Type1Parts type1_parts(bool with_notdef = true, std::string_view clear_extra = "",
                       std::string_view private_extra = "") {
  using type1_test::charstring_entry;
  using type1_test::subr_entry;
  Type1Parts p;
  // The matrix is half the usual 0.001, so a charstring width of 1000 is 500 thousandths, and a
  // check that left the matrix out would show 1000. The encoding puts A at 66, where
  // StandardEncoding has B, so the glyph name in a finding tells which encoding was read.
  p.clear =
      "%!PS-AdobeFont-1.0: Test\n/FontMatrix [0.0005 0 0 0.0005 0 0] readonly def\n"
      "/Encoding 256 array\ndup 66 /A put\nreadonly def\n" +
      std::string(clear_extra);
  // Subroutine 0 carries seac and subroutine 1 does not. C and E are alike except for which of
  // them they call, so they separate accents built through a subroutine from ordinary subroutine
  // use.
  p.priv = "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}def\n" +
           std::string(private_extra) + "/Subrs 2 array\n" +
           subr_entry(0, t1cs("0 0 0 65 97 seac return")) +
           subr_entry(1, t1cs("0 0 rlineto return")) +
           "ND\n2 index /CharStrings 8 dict dup begin\n";
  if (with_notdef) p.priv += charstring_entry(".notdef", t1cs("0 250 hsbw endchar"));
  // The width is the second operand of hsbw but the third of sbw, which takes two side bearing
  // coordinates and then two width ones. D's width exists only after div: 2000 / 2 = 1000.
  p.priv += charstring_entry("A", t1cs("0 1000 hsbw endchar")) +
            charstring_entry("B", t1cs("0 0 1000 0 sbw endchar")) +
            charstring_entry("D", t1cs("0 2000 2 div hsbw endchar")) +
            charstring_entry("Aacute", t1cs("0 1000 hsbw 0 0 0 65 97 seac")) +
            charstring_entry("C", t1cs("0 1000 hsbw 0 callsubr endchar")) +
            charstring_entry("E", t1cs("0 1000 hsbw 1 callsubr endchar")) +
            "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n";
  return p;
}

Bytes type1_program(const Type1Parts& p, bool hex_form = false) {
  return type1_test::program(p.clear, p.priv, hex_form);
}

// The same program as PFB segments: ASCII, binary, ASCII, end.
Bytes pfb(const Type1Parts& p) {
  const Bytes text = type1_program(p);
  const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
  // The 6 takes in the five letters of eexec and the one separator after it, so the binary segment
  // starts at the first encrypted byte. The trailer of zeros goes, with the newline before it, to
  // the last text segment.
  const size_t eexec = all.find("eexec") + 6;
  const size_t zeros = all.find("\n0000");
  Bytes out;
  // Copies the bytes from `from` up to but not including `to` behind a six-byte header: 0x80, the
  // segment type, and the length with its low byte first.
  auto segment = [&](uint8_t type, size_t from, size_t to) {
    const uint32_t n = uint32_t(to - from);
    out.insert(out.end(),
               {0x80, type, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    out.insert(out.end(), text.begin() + from, text.begin() + to);
  };
  // The three ranges meet end to end, so joining the segment bodies gives back the whole program.
  // The closing 0x80 3 carries no length.
  segment(1, 0, eexec);
  segment(2, eexec, zeros);
  segment(1, zeros, text.size());
  out.insert(out.end(), {0x80, 3});
  return out;
}

// Aacute and C are missing from the expected widths although both begin with a proper hsbw: a
// glyph built by seac, directly or through a subroutine, is left out, and the width check then
// treats it as absent. E stays, as its subroutine has no seac.
TEST(Type1Program, ReadsWidthsMatrixEncodingAndSeac) {
  const std::map<std::string, int32_t> expected = {
      {".notdef", 250}, {"A", 1000}, {"B", 1000}, {"D", 1000}, {"E", 1000}};
  const Type1Parts parts = type1_parts();
  struct Form {
    const char* name;
    Bytes program;
  } forms[] = {
      {"binary", type1_program(parts)}, {"hex", type1_program(parts, true)}, {"pfb", pfb(parts)}};
  for (const Form& f : forms) {
    auto p = check::t1_parse_program(f.program);
    ASSERT_TRUE(p) << f.name;
    const std::map<std::string, int32_t> widths(p->widths.begin(), p->widths.end());
    EXPECT_EQ(widths, expected) << f.name;
    // The widths stay in the program's own units with the matrix scale kept beside them; turning
    // 1000 into 500 is left to the width check.
    EXPECT_DOUBLE_EQ(p->font_matrix_scale, 0.0005) << f.name;
    EXPECT_EQ(p->encoding, (std::map<uint8_t, std::string>{{66, "A"}})) << f.name;
  }
  // Nothing to read without eexec or with nothing after it.
  EXPECT_FALSE(check::t1_parse_program(type1_test::to_bytes("%!PS no private part")));
  EXPECT_FALSE(check::t1_parse_program(type1_test::to_bytes("%!PS eexec \r\n")));
  // A PFB segment header needs six bytes and this one stops after four, so there is no segment to
  // read.
  EXPECT_FALSE(check::t1_parse_program(Bytes{0x80, 1, 2, 0}));
}

TEST(Type1Program, LenIvFromClearTextOrPrivatePart) {
  // Charstrings written for lenIV 4; another lenIV loses or misreads them.
  auto widths = [](std::string_view clear, std::string_view priv) {
    // A program that does not parse counts as 0, the same as one that parses without widths, so a
    // 0 below does not tell the two apart.
    auto p = check::t1_parse_program(type1_program(type1_parts(true, clear, priv)));
    return p ? p->widths.size() : 0;
  };
  // The sample has seven glyphs, and the two built by seac get no width, hence 5 at best.
  EXPECT_EQ(widths("", ""), 5u);
  EXPECT_EQ(widths("", "/lenIV 4 def\n"), 5u);
  EXPECT_EQ(widths("", "/lenIV -1 def\n"), 5u);  // unreadable: 4
  // The clear text is consulted first: its 4 wins over the 0 in the private part. The last case
  // below shows a signed "+0" there being read as zero.
  EXPECT_EQ(widths("/lenIV 4 def\n", "/lenIV 0 def\n"), 5u);
  EXPECT_EQ(widths("", "/lenIV 0 def\n"), 0u);
  EXPECT_EQ(widths("/lenIV +0 def\n", ""), 0u);
}

// A width needs its operands on the stack when the operator comes: two for hsbw, four for sbw.
// Eight numbers before hsbw give no width, and rlineto empties the stack. With a zero divisor div
// leaves the dividend, so 7 0 div gives 7. The quotient of -2147483648 and -1 does not fit 32 bits
// and is held at 2147483647.
TEST(Type1Program, CharstringScan) {
  const std::unordered_set<uint32_t> none;
  struct Row {
    std::string text;
    std::optional<int32_t> width;
    bool seac;
    // Numbers of the subroutines that contain seac. A callsubr to one of them marks the glyph.
    // With the set empty the same call does not, nor does -7 when the set holds 7, nor a call
    // whose operand rlineto has cleared.
    std::unordered_set<uint32_t> subrs = {};
  } rows[] = {
      {"10 600 hsbw", 600, false},
      {"10 20 600 0 sbw", 600, false},
      {"600 hsbw", {}, false},
      {"20 600 sbw", {}, false},
      {"10 -2147483648 -1 div hsbw", 2147483647, false},
      {"10 7 0 div hsbw", 7, false},
      {"1 2 3 4 5 6 7 8 hsbw", {}, false},
      {"10 600 rlineto hsbw", {}, false},
      {"10 600 hsbw 7 callsubr", 600, true, {7}},
      {"10 600 hsbw 7 callsubr", 600, false},
      {"10 600 hsbw -7 callsubr", 600, false, {7}},
      {"10 600 hsbw 7 rlineto callsubr", 600, false, {7}},
      {"10 600 hsbw 0 0 0 65 97 seac", 600, true},
  };
  for (const Row& r : rows) {
    auto scan = check::t1_scan_charstring(t1cs(r.text), r.subrs);
    EXPECT_EQ(scan.width, r.width) << r.text;
    EXPECT_EQ(scan.seac, r.seac) << r.text;
  }
  // A number cut short, and a million numbers: no width, bounded work.
  EXPECT_FALSE(check::t1_scan_charstring(Bytes{139, 255, 0, 0}, none).width);
  // Byte 139 is the number 0 and 13 is hsbw, so the operator comes after a million operands and
  // must not take the last two as bearing and width.
  Bytes many(1'000'000, 139);
  many.push_back(13);
  EXPECT_FALSE(check::t1_scan_charstring(many, none).width);
}

// A document whose font F1 has `keys` and a descriptor holding `descriptor`;
// objects 110 on are the caller's.
Lines widths_of(const std::string& keys, const std::string& descriptor, const std::string& objects,
                const std::string& content = "") {
  // With empty content the page gets no /Contents at all. The checks treat that as a case of its
  // own, different from a page that paints other codes. Object 199 stays clear of the numbers
  // callers use for programs.
  std::string all = objects;
  std::string page_extra;
  if (!content.empty()) {
    all += stream_object(199, "", content);
    page_extra = "/Contents 199 0 R";
  }
  return font_fixture::run(
      page_fonts("/F1 << " + keys + " /FontDescriptor << " + descriptor + " >> >>", all,
                 page_extra),
      [](RunContext& r) { check::check_font_program_widths(r); });
}

// The encoding names the glyph first, and a code without a name is passed over. A named glyph is
// looked up in the program, then .notdef is used, then /MissingWidth; with none of these there is
// nothing to compare. Widths are scaled before the comparison: 1000 * 0.0005 * 1000 = 500, and the
// 250 of .notdef becomes 125.
TEST(Type1Widths, AgainstTheProgram) {
  const std::string programs =
      stream_object(110, "/Filter /ASCIIHexDecode", hex(type1_program(type1_parts()))) +
      stream_object(111, "/Filter /ASCIIHexDecode", hex(type1_program(type1_parts(false))));
  const std::string msg = "6.3.5-fw|Font F1 code {} ({}): {} {} != PDF /Widths[{}] {}@page 1";
  // index is the place in /Widths, the code minus /FirstChar, so code 66 in a range from 65 is
  // entry 1. compared is the program's width after scaling.
  auto issue = [&](long code, std::string_view glyph, std::string_view what, int compared,
                   int index, int entry) {
    return fmt::format(fmt::runtime(msg), code, glyph, what, compared, index, entry);
  };
  const std::string charstring = "Type1 charstring width";
  const std::string notdef = "glyph absent from font program, .notdef width";
  const std::string standard = "/Encoding /StandardEncoding ";
  struct Row {
    std::string keys;
    Lines expected;
    // Rows that leave this out use program 110, which has .notdef; 111 is the one without. The
    // text goes into the descriptor, so a /MissingWidth can follow the reference.
    std::string file = "/FontFile 110 0 R";
  } rows[] = {
      // A is 1000 at 1/2000: 500, one unit of slack.
      {"/FirstChar 65 /LastChar 65 /Widths [501]", {}},
      {standard + "/FirstChar 65 /LastChar 65 /Widths [502]",
       {issue(65, "A", charstring, 500, 0, 502)}},
      {standard + "/FirstChar 65 /LastChar 66 /Widths [500 480]",
       {issue(66, "B", charstring, 500, 1, 480)}},
      {"/FirstChar 65 /LastChar 65 /Widths [0]", {}},
      // Only the first disagreement.
      {standard + "/FirstChar 65 /LastChar 66 /Widths [1 2]",
       {issue(65, "A", charstring, 500, 0, 1)}},
      // Seac glyphs, subroutine-built or not, and absent glyphs meet .notdef.
      {"/FirstChar 65 /LastChar 65 /Widths [300] /Encoding << /Differences [65 /Aacute] >>",
       {issue(65, "Aacute", notdef, 125, 0, 300)}},
      {"/FirstChar 65 /LastChar 65 /Widths [0] /Encoding << /Differences [65 /C] >>",
       {issue(65, "C", notdef, 125, 0, 0)}},
      {"/FirstChar 65 /LastChar 65 /Widths [125] /Encoding << /Differences [65 /zz] >>", {}},
      // No .notdef: /MissingWidth decides, never for a 0 entry.
      {"/FirstChar 65 /LastChar 65 /Widths [300] /Encoding << /Differences [65 /C] >>",
       {"6.3.5-fw|Font F1 code 65 (C): glyph absent from font program, MissingWidth 200 != PDF "
        "/Widths[0] 300@page 1"},
       "/FontFile 111 0 R /MissingWidth 200"},
      {"/FirstChar 65 /LastChar 65 /Widths [201] /Encoding << /Differences [65 /C] >>",
       {},
       "/FontFile 111 0 R /MissingWidth 200"},
      {"/FirstChar 65 /LastChar 65 /Widths [0] /Encoding << /Differences [65 /C] >>",
       {},
       "/FontFile 111 0 R /MissingWidth 200"},
      {"/FirstChar 65 /LastChar 65 /Widths [300] /Encoding << /Differences [65 /C] >>",
       {},
       "/FontFile 111 0 R"},
      // Codes past 255 are read by their low byte, printed whole.
      {standard + "/FirstChar 321 /LastChar 321 /Widths [9]",
       {issue(321, "A", charstring, 500, 0, 9)}},
      {"/FirstChar 66 /LastChar 66 /Widths [9] /Encoding << /Differences [321 /A /B] >>",
       {issue(66, "B", charstring, 500, 0, 9)}},
      // A named encoding reads the program's own: its code 66 is A.
      {"/FirstChar 66 /LastChar 66 /Widths [9] /Encoding /MacRomanEncoding",
       {issue(66, "A", charstring, 500, 0, 9)}},
      {"/FirstChar 65 /LastChar 65 /Widths [9] /Encoding /MacRomanEncoding", {}},
      // Without /Encoding, the program's built-in encoding: 66 is A, 65 nothing.
      {"/FirstChar 66 /LastChar 66 /Widths [9]", {issue(66, "A", charstring, 500, 0, 9)}},
      {"/FirstChar 65 /LastChar 65 /Widths [9]", {}},
      // Ranges that do not fit /Widths are not compared.
      {"/FirstChar 66 /LastChar 65 /Widths [9]", {}},
      {"/FirstChar 65 /LastChar 66 /Widths [9]", {}},
      {"/FirstChar 0 /LastChar -1 /Widths []", {}},
      {"/FirstChar 0 /LastChar 2147483647 /Widths [1 2 3]", {}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(widths_of("/Subtype /Type1 " + r.keys, r.file, programs), r.expected) << r.keys;
}

// The width is the first operand of d0 or d1. Apart from the first row, a row without a finding
// has something that stops the comparison: a real number 500.0, d1 with two operands instead of
// six, a stray byte at the start, no /Differences, or a code beyond /Widths. An operator before
// d0, such as q, does not matter. In [-1 /b /a] the count goes from -1 to 0, so a is code 0.
TEST(Type3Widths, GlyphProcedures) {
  struct Row {
    std::string proc;  // content of the procedure for glyph a
    std::string widths, encoding;
    Lines expected;
  } rows[] = {
      {"500 0 0 0 750 700 d1", "[500]", "<< /Differences [0 /a] >>", {}},
      {"500 0 0 0 750 700 d1",
       "[520]",
       "<< /Differences [0 /a] >>",
       {"6.3.5-fw|Type3 font F1 glyph 'a' d0/d1 width 500 != /Widths[0] 520@page 1"}},
      {"q 12 0 d0",
       "[9 10]",
       "<< /Differences [-1 /b /a] >>",
       {"6.3.5-fw|Type3 font F1 glyph 'a' d0/d1 width 12 != /Widths[0] 9@page 1"}},
      {"500.0 0 d0", "[9]", "<< /Differences [0 /a] >>", {}},
      {"500 0 d1", "[9]", "<< /Differences [0 /a] >>", {}},
      {"\xFF 500 0 d0", "[9]", "<< /Differences [0 /a] >>", {}},
      {"500 0 d0", "[9]", "<< >>", {}},
      {"500 0 d0", "[9]", "/WinAnsiEncoding", {}},
      {"500 0 d0", "[9]", "<< /Differences [5 /a] >>", {}},
  };
  for (const Row& r : rows) {
    const std::string fonts = "/F1 << /Subtype /Type3 /FirstChar 0 /Widths " + r.widths +
                              " /Encoding " + r.encoding + " /CharProcs << /a 110 0 R >> >>";
    auto found = font_fixture::run(page_fonts(fonts, stream_object(110, "", r.proc)),
                                   [](RunContext& run) { check::check_font_program_widths(run); });
    EXPECT_EQ(found, r.expected) << r.proc << " " << r.encoding;
  }
}

// TrueType widths have two units of slack: against 600, 602 passes and 603 is reported. A zero
// entry is passed over while the page shows no text, but reported once its code is shown. For
// missing glyphs 67 and 68 only the first gets a 6.2.11.4.1 line, and 68 adds no width finding
// because 501 is within the slack of .notdef's 500.
TEST(TrueTypeWidths, SimpleFonts) {
  // Glyphs: .notdef 1024, A (U+0041) 1229, B 1024, bullet (U+2022) 600,
  // at 2048 units: 500, 600.09, 500, 292.97.
  const Cmap windows{3, 1, {{0x41, 0x42, 1}, {0x2022, 0x2022, 3}}};
  // The segments equal those of `windows`, so program 111 differs from 110 only in the platform
  // and encoding ids of its subtable. A segment is first code, last code and first glyph, which
  // makes 0x42 glyph 2.
  const Cmap unicode_only{0, 3, {{0x41, 0x42, 1}, {0x2022, 0x2022, 3}}};
  const Cmap mac{1, 0, {{0x41, 0x42, 1}}};
  const std::vector<uint16_t> advances = {1024, 1229, 1024, 600};
  // Program 113 gives 0 units per em, by which no advance can be scaled; its row expects no
  // finding rather than a division by zero.
  const std::string programs =
      stream_object(110, "/Filter /ASCIIHexDecode", hex(truetype(2048, advances, {windows}))) +
      stream_object(111, "/Filter /ASCIIHexDecode", hex(truetype(2048, advances, {unicode_only}))) +
      stream_object(112, "/Filter /ASCIIHexDecode", hex(truetype(2048, advances, {mac}))) +
      stream_object(113, "/Filter /ASCIIHexDecode", hex(truetype(0, advances, {windows})));
  const std::string fw =
      "6.3.5-fw|Font F1 code {} (U+{}): TrueType width {} != PDF /Widths[{}] {}@page 1";
  // tt is the advance in thousandths as a whole number: the bullet's 292.97 is printed as 293. cp
  // is the Unicode value the encoding gives the code, so code 149 is shown as U+2022.
  auto width = [&](int code, std::string_view cp, int tt, int index, int w) {
    return fmt::format(fmt::runtime(fw), code, cp, tt, index, w);
  };
  const std::string absent =
      "6.2.11.4.1|Font F1 code {} (U+{}): glyph not present in embedded font program@page 1";
  auto missing = [&](int code, std::string_view cp) {
    return fmt::format(fmt::runtime(absent), code, cp);
  };
  const std::string win = "/Encoding /WinAnsiEncoding ";
  struct Row {
    std::string keys, file, content;
    Lines expected;
  } rows[] = {
      {win + "/FirstChar 65 /LastChar 65 /Widths [602]", "110", "", {}},
      {win + "/FirstChar 65 /LastChar 65 /Widths [603]",
       "110",
       "",
       {width(65, "0041", 600, 0, 603)}},
      {win + "/FirstChar 65 /LastChar 66 /Widths [600 503]",
       "110",
       "",
       {width(66, "0042", 500, 1, 503)}},
      // 0x95 is U+2022: only the (3,1) subtable is asked.
      {win + "/FirstChar 149 /LastChar 149 /Widths [900]",
       "110",
       "",
       {width(149, "2022", 293, 0, 900)}},
      {win + "/FirstChar 149 /LastChar 149 /Widths [900]", "111", "", {}},
      // MissingWidth entries and zero widths of present glyphs pass.
      {win + "/FirstChar 65 /LastChar 65 /Widths [900]", "110 0 R /MissingWidth 900 /X", "", {}},
      {win + "/FirstChar 65 /LastChar 65 /Widths [0]", "110", "", {}},
      // Missing glyphs: one 6.2.11.4.1 a font, .notdef compared when shown.
      {win + "/FirstChar 67 /LastChar 68 /Widths [700 700]", "110", "", {missing(67, "0043")}},
      {win + "/FirstChar 67 /LastChar 68 /Widths [0 0]", "110", "", {}},
      {win + "/FirstChar 67 /LastChar 68 /Widths [700 501]",
       "110",
       "BT /F1 1 Tf (CD) Tj ET",
       {missing(67, "0043"),
        "6.3.5-fw|Font F1 code 67 (U+0043): glyph absent, .notdef advance 500 "
        "!= PDF /Widths[0] 700@page 1"}},
      // The filter: codes not shown on the page are not compared.
      {win + "/FirstChar 65 /LastChar 66 /Widths [1 1]", "110", "BT /F2 1 Tf (AB) Tj ET", {}},
      {win + "/FirstChar 65 /LastChar 66 /Widths [600 1]",
       "110",
       "BT /F1 1 Tf [(B)] TJ ET",
       {width(66, "0042", 500, 1, 1)}},
      {win + "/FirstChar 65 /LastChar 65 /Widths [0]",
       "110",
       "BT /F1 1 Tf (A) Tj ET",
       {width(65, "0041", 600, 0, 0)}},
      // Encodings: symbolic without one, and names other than the two.
      {"/FirstChar 65 /LastChar 65 /Widths [9]", "110 0 R /Flags 4 /X", "", {}},
      {"/FirstChar 65 /LastChar 65 /Widths [9]",
       "110 0 R /Flags 32 /X",
       "",
       {width(65, "0041", 600, 0, 9)}},
      {"/Encoding /StandardEncoding /FirstChar 65 /LastChar 65 /Widths [9]", "110", "", {}},
      {"/Encoding << /BaseEncoding /MacRomanEncoding >> /FirstChar 65 /LastChar 65 /Widths [9]",
       "110",
       "",
       {width(65, "0041", 600, 0, 9)}},
      // A program with only a Mac Roman subtable still has its glyphs.
      {"/Encoding /MacRomanEncoding /FirstChar 65 /LastChar 65 /Widths [9]",
       "112",
       "",
       {width(65, "0041", 600, 0, 9)}},
      {win + "/FirstChar 65 /LastChar 65 /Widths [9]", "113", "", {}},
      {win + "/FirstChar 0 /LastChar -1 /Widths []", "110", "", {}},
      {win + "/FirstChar 0 /LastChar 2147483647 /Widths [1]", "110", "", {}},
  };
  for (const Row& r : rows) {
    // A bare three-character object number becomes a reference. Longer entries already hold "0 R"
    // and further descriptor keys, and end in " /X", which is cut off below before the text
    // reaches the document.
    std::string file = r.file.size() == 3 ? r.file + " 0 R" : r.file;
    file = "/FontFile2 " + file;
    if (file.ends_with(" /X")) file.resize(file.size() - 3);
    EXPECT_EQ(widths_of("/Subtype /TrueType " + r.keys, file, programs, r.content), r.expected)
        << r.keys << " " << r.file << " " << r.content;
  }
}

// Codes 41 and 42 as CIDs 4 and 5, read a byte at a time.
const std::string one_byte_cmap =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
    "/CMapName /OneByte def /CMapType 1 def\n"
    "1 begincodespacerange <00> <FF> endcodespacerange\n"
    "1 begincidrange <41> <42> 4 endcidrange\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

// Only /W entries in the list form, c [w ...], are compared with the program. The range 1 8 500 is
// not, though glyph 5 is 600; it only takes its CIDs out of the /DW comparison. A zero entry is
// passed over too: in 1 [0 500 9], which covers CIDs 1 to 3, the finding is for 3.
TEST(TrueTypeWidths, CidFonts) {
  // At 1000 units: glyphs 0-9 of 500, glyph 5 of 600.
  std::vector<uint16_t> advances(10, 500);
  // /DW 500 is then right for all glyphs but 5, so a finding shows that CID 5 was reached.
  advances[5] = 600;
  // Object 111 serves as an empty /CIDToGIDMap stream. With a stream, or a name other than
  // Identity, the CID is not taken as the glyph index and nothing is compared.
  const std::string programs =
      stream_object(110, "/Filter /ASCIIHexDecode", hex(truetype(1000, advances, {}))) +
      stream_object(111, "", "") + stream_object(112, "", one_byte_cmap);
  const std::string cid = "6.3.5-fw|Font Sub CID {}: TrueType width {} != PDF /W entry {}@page 1";
  const std::string dw =
      "6.3.5-fw|Font Sub GID {}: TrueType advance {} != /DW {} (not in /W)@page 1";
  auto w_issue = [&](int c, int tt, int w) { return fmt::format(fmt::runtime(cid), c, tt, w); };
  auto dw_issue = [&](int g, int tt, int d) { return fmt::format(fmt::runtime(dw), g, tt, d); };
  struct Row {
    // With 1 [500] 9 [500] the span is 1 to 9; CIDs 2 and 3 lie below glyph 4, so 4 is the first
    // reported. With 6 [500] 70000 [500] the span ends far past the font's ten glyphs, and the
    // first one reported is 7.
    std::string keys;
    Lines expected;
    std::string content;  // none: the page shows nothing, every CID is compared
    // Two-byte codes equal to CIDs, unless a row names another CMap. Through object 112, (AB) is
    // the two codes 41 and 42, hence CIDs 4 and 5.
    std::string encoding = "/Identity-H";
  } rows[] = {
      {"/W [1 [498]]", {}},
      {"/W [1 [497]]", {w_issue(1, 500, 497)}},
      {"/W [1 [0 500 9]]", {w_issue(3, 500, 9)}},
      {"/W [1 [497]] /CIDToGIDMap 111 0 R", {}},
      {"/W [1 [497]] /CIDToGIDMap /Custom", {}},
      {"/W [1 [497]] /CIDToGIDMap /Identity", {w_issue(1, 500, 497)}},
      // /DW over glyphs 4 on, inside the span of /W when it has one.
      {"/DW 500", {dw_issue(5, 600, 500)}},
      {"/W [5 [600]] /DW 500", {}},
      {"/W [1 [500]] /DW 1000", {}},
      {"/W [1 [500] 9 [500]] /DW 1000", {dw_issue(4, 500, 1000)}},
      {"/W [6 [500] 70000 [500]] /DW 1000", {dw_issue(7, 500, 1000)}},
      {"/W [1 8 500] /DW 1000", {}},
      {"/W [1 [500]] /DW 0", {}},
      // Only the CIDs painted are compared: shown in a mode other than 3.
      {"/W [1 [497]]", {}, "BT /F1 1 Tf <0002> Tj ET"},
      {"/W [1 [497]]", {w_issue(1, 500, 497)}, "BT /F1 1 Tf [<0002> 5 <0001>] TJ ET"},
      {"/W [1 [497]]", {}, "BT /F1 1 Tf 3 Tr <0001> Tj ET"},
      {"/W [1 [497]]",
       {w_issue(1, 500, 497)},
       "BT /F1 1 Tf 3 Tr <0002> Tj 0 Tr (\\000\\001) Tj ET"},
      {"/DW 500", {}, "BT /F1 1 Tf <00040006> Tj ET"},
      {"/DW 500", {dw_issue(5, 600, 500)}, "BT /F1 1 Tf <00040005> Tj ET"},
      // Codes read through an embedded one-byte CMap: A is CID 4, B CID 5.
      {"/DW 500", {}, "BT /F1 1 Tf (AA) Tj ET", "112 0 R"},
      {"/DW 500", {dw_issue(5, 600, 500)}, "BT /F1 1 Tf (AB) Tj ET", "112 0 R"},
      // A CMap that cannot be read: every CID, as before.
      {"/W [1 [497]]", {w_issue(1, 500, 497)}, "BT /F1 1 Tf <0002> Tj ET", "/NoSuchCMap"},
  };
  for (const Row& r : rows) {
    // /Sub is the descendant's /BaseFont, and the messages use that name, not the resource key F1.
    const std::string fonts = "/F1 << /Subtype /Type0 /Encoding " + r.encoding +
                              " /DescendantFonts [<< /Subtype /CIDFontType2 /BaseFont /Sub " +
                              r.keys + " /FontDescriptor << /FontFile2 110 0 R >> >>] >>";
    const std::string content = r.content.empty() ? "" : stream_object(199, "", r.content);
    auto found = font_fixture::run(
        page_fonts(fonts, programs + content, r.content.empty() ? "" : "/Contents 199 0 R"),
        [](RunContext& run) { check::check_font_program_widths(run); });
    EXPECT_EQ(found, r.expected) << r.keys << " " << r.content;
  }
}

// .notdef 250, A 600, B 556, C 700 (name-keyed, FontMatrix `matrix` when set).
std::string cff_abc(const std::string& top = "") {
  cff_test::Spec s;
  // The order fixes the glyph indexes the CID tests rely on: A is 1, B is 2 and C is 3. The lone
  // number ahead of endchar is the glyph's width.
  for (int w : {250, 600, 556, 700}) s.glyphs.push_back(cff_test::cs(fmt::format("{} endchar", w)));
  // Charset format 0, then a two-byte string id for each glyph after .notdef: 34, 35 and 36 are A,
  // B and C among the CFF standard strings.
  s.charset = cff_test::Bytes{0, 0, 34, 0, 35, 0, 36};
  s.top = top;
  return hex(cff_test::build(s));
}

TEST(CffWidths, SimpleFonts) {
  const std::string programs =
      stream_object(110, "/Filter /ASCIIHexDecode", cff_abc()) +
      stream_object(111, "/Filter /ASCIIHexDecode",
                    cff_abc("0.00048828125 0 0 0.00048828125 0 0 FontMatrix"));
  const std::string fw =
      "6.3.5-fw|Font F1 glyph at code {} ({}): CFF width {} != PDF /Widths[{}] {}@page 1";
  // glyph is the name in the form the message prints: Some("B"), with a quote inside the name
  // escaped, or None where the code's name cannot be told.
  auto issue = [&](int code, std::string_view glyph, int cff, int i, int w) {
    return fmt::format(fmt::runtime(fw), code, glyph, cff, i, w);
  };
  // The slack is one unit: against 556, 557 passes and 558 does not. Differences running past 255
  // stay there, so in [255 /A /B] B replaces A at 255. A code named /.notdef is passed over, while
  // a name the program lacks is compared with glyph 0's 250. An entry equal to the descriptor's
  // /MissingWidth is passed over too.
  struct Row {
    std::string keys, descriptor;
    Lines expected;
  } rows[] = {
      {"/FirstChar 66 /LastChar 66 /Widths [557]", "", {}},
      {"/FirstChar 66 /LastChar 66 /Widths [558]", "", {issue(66, "Some(\"B\")", 556, 0, 558)}},
      {"/FirstChar 65 /LastChar 67 /Widths [600 556 1] /Encoding << /Differences [65 /A /B] >>",
       "",
       {issue(67, "Some(\"C\")", 700, 2, 1)}},
      // A name the program lacks meets glyph 0.
      {"/FirstChar 65 /LastChar 65 /Widths [1] /Encoding << /Differences [65 /q\"x] >>",
       "",
       {issue(65, "Some(\"q\\\"x\")", 250, 0, 1)}},
      {"/FirstChar 65 /LastChar 65 /Widths [1] /Encoding << /Differences [65 /.notdef] >>", "", {}},
      // A named encoding other than the two: the program's own encoding.
      {"/FirstChar 65 /LastChar 65 /Widths [1] /Encoding /MacRomanEncoding",
       "",
       {issue(65, "None", 600, 0, 1)}},
      {"/FirstChar 65 /LastChar 65 /Widths [1] /Encoding /WinAnsiEncoding",
       "",
       {issue(65, "Some(\"A\")", 600, 0, 1)}},
      {"/FirstChar 255 /LastChar 255 /Widths [1] /Encoding << /Differences [255 /A /B] >>",
       "",
       {issue(255, "Some(\"B\")", 556, 0, 1)}},
      // A CharSet naming fewer glyphs than the program: not compared.
      {"/FirstChar 66 /LastChar 66 /Widths [1]", "/CharSet (/A/B)", {}},
      {"/FirstChar 66 /LastChar 66 /Widths [1]",
       "/CharSet ()",
       {issue(66, "Some(\"B\")", 556, 0, 1)}},
      // /MissingWidth counts in the descriptor only.
      {"/FirstChar 66 /LastChar 66 /Widths [1] /MissingWidth 1",
       "",
       {issue(66, "Some(\"B\")", 556, 0, 1)}},
      {"/FirstChar 66 /LastChar 66 /Widths [1]", "/MissingWidth 1", {}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(
        widths_of("/Subtype /Type1 " + r.keys, "/FontFile3 110 0 R " + r.descriptor, programs),
        r.expected)
        << r.keys << " " << r.descriptor;
  // A 2048-unit program: widths in thousandths (B is 556 / 2048 em: 271.5).
  EXPECT_EQ(widths_of("/Subtype /Type1 /FirstChar 66 /LastChar 66 /Widths [272]",
                      "/FontFile3 111 0 R", programs),
            Lines{});
  // 556 * 1000 / 2048 is 271.48, printed as 271. The entry 556 would be right at the default
  // scale; only the matrix makes it wrong.
  EXPECT_EQ(widths_of("/Subtype /Type1 /FirstChar 66 /LastChar 66 /Widths [556]",
                      "/FontFile3 111 0 R", programs),
            Lines{issue(66, "Some(\"B\")", 271, 0, 556)});
}

// Widths are compared for the codes the page paints: shown in a mode other
// than 3. A page that shows nothing with the font (a form's font) has every
// code compared for a Type 1 program.
TEST(ProgramWidths, PaintedCodesOnly) {
  const std::string programs =
      stream_object(110, "/Filter /ASCIIHexDecode", hex(type1_program(type1_parts()))) +
      stream_object(111, "/Filter /ASCIIHexDecode", cff_abc());
  // A's width is right in both fonts, so B, at entry 1 of a range from 65, is the only code that
  // can be reported.
  const Lines type1 = {
      "6.3.5-fw|Font F1 code 66 (B): Type1 charstring width 500 != PDF /Widths[1] 480@page 1"};
  const Lines cff = {
      "6.3.5-fw|Font F1 glyph at code 66 (Some(\"B\")): CFF width 556 != PDF /Widths[1] "
      "1@page 1"};
  struct Row {
    // The render mode belongs to the graphics state: q 3 Tr Q puts it back to 0, so the B after it
    // is painted. One painted use is enough, as in the last row, where ' paints the B that Tj left
    // invisible.
    std::string content;
    bool reported;
  } rows[] = {
      {"", true},
      {"BT /F1 1 Tf (A) Tj ET", false},
      {"BT /F1 1 Tf (AB) Tj ET", true},
      {"BT /F1 1 Tf (A) Tj 3 Tr (B) Tj ET", false},
      {"BT 3 Tr /F1 1 Tf [(B)] TJ 0 Tr [(A)] TJ ET", false},
      {"q 3 Tr Q BT /F1 1 Tf (B) Tj ET", true},
      {"BT 3 Tr /F1 1 Tf (B) Tj 0 Tr (B) ' ET", true},
  };
  for (const Row& r : rows) {
    // StandardEncoding is named here because the Type 1 program's built-in encoding has A at 66
    // and nothing at 65. The CFF font below needs no /Encoding: its program already gives A and B
    // for these codes.
    EXPECT_EQ(widths_of("/Subtype /Type1 /Encoding /StandardEncoding /FirstChar 65 /LastChar 66 "
                        "/Widths [500 480]",
                        "/FontFile 110 0 R", programs, r.content),
              r.reported ? type1 : Lines{})
        << r.content;
    EXPECT_EQ(widths_of("/Subtype /Type1 /FirstChar 65 /LastChar 66 /Widths [600 1]",
                        "/FontFile3 111 0 R", programs, r.content),
              r.reported ? cff : Lines{})
        << r.content;
  }
}

TEST(CffWidths, CidFonts) {
  // A CID-keyed subset: glyph 1 is CID 41 (708), glyph 2 CID 69 (613).
  cff_test::Spec s;
  // In a CID-keyed program the charset holds CIDs, not string ids. A CID it does not list is
  // passed over: in 41 [709 615] the 615 belongs to CID 42 and is not compared.
  s.cid = true;
  s.glyphs = {cff_test::cs("1000 endchar"), cff_test::cs("708 endchar"),
              cff_test::cs("613 endchar")};
  s.charset = cff_test::Bytes{0, 0, 41, 0, 69};
  s.fds = {{"", "", {}}};
  // Format 0, then one Font DICT index for each of the three glyphs, so the length has to follow
  // the glyph count.
  s.fd_select = {0, 0, 0, 0};
  // A name-keyed program read by CID = glyph index.
  const std::string programs =
      stream_object(110, "/Filter /ASCIIHexDecode", hex(cff_test::build(s))) +
      stream_object(111, "/Filter /ASCIIHexDecode", cff_abc());
  struct Row {
    // A /W range only exempts its CIDs from /DW: 1 100 500 covers 41 and 69 and gives no finding
    // though they are 708 and 613, while 1 50 500 leaves 69 to be compared with /DW. Without a /DW
    // key the default of 1000 is not compared: 41 [709 615] says nothing of CID 69 and still
    // passes. For program 111, 601 is within one unit of A's 600.
    std::string keys;
    Lines expected;
    int program = 110;
    std::string content;  // none: the page shows nothing, every CID is compared
  } rows[] = {
      {"/W [41 [708] 69 [613]] /DW 1000", {}},
      {"/W [41 [709 615]]", {}},
      {"/W [69 [615]]", {"6.3.5-fw|Font Sub CID 69: CFF width 613 != PDF /W entry 615@page 1"}},
      {"/W [41 [708]] /DW 1000",
       {"6.3.5-fw|Font Sub CID 69: CFF width 613 != PDF /DW 1000@page 1"}},
      {"/W [1 100 500] /DW 700", {}},
      {"/W [1 50 500] /DW 700", {"6.3.5-fw|Font Sub CID 69: CFF width 613 != PDF /DW 700@page 1"}},
      {"/W [1 [601]] /DW 250",
       {"6.3.5-fw|Font Sub CID 2: CFF width 556 != PDF /DW 250@page 1"},
       111},
      {"/W [1 [599] 2 [556] 3 [700]] /DW 250", {}, 111},
      {"/W [1 [597]]", {"6.3.5-fw|Font Sub CID 1: CFF width 600 != PDF /W entry 597@page 1"}, 111},
      // Only the CIDs painted are compared (CID 41 is 0029, 69 is 0045).
      {"/W [69 [615]]", {}, 110, "BT /F1 1 Tf <0029> Tj 3 Tr <0045> Tj ET"},
      {"/W [69 [615]]",
       {"6.3.5-fw|Font Sub CID 69: CFF width 613 != PDF /W entry 615@page 1"},
       110,
       "BT /F1 1 Tf <0029> Tj <0045> Tj ET"},
      {"/W [41 [708]] /DW 1000", {}, 110, "BT /F1 1 Tf <0029> Tj ET"},
      {"/W [41 [708]] /DW 1000",
       {"6.3.5-fw|Font Sub CID 69: CFF width 613 != PDF /DW 1000@page 1"},
       110,
       "BT /F1 1 Tf [<0029> -20 <0045>] TJ ET"},
  };
  for (const Row& r : rows) {
    const std::string fonts = fmt::format(
        "/F1 << /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype "
        "/CIDFontType0 /BaseFont /Sub {} /FontDescriptor << /FontFile3 {} 0 R >> >>] >>",
        r.keys, r.program);
    const std::string content = r.content.empty() ? "" : stream_object(199, "", r.content);
    auto found = font_fixture::run(
        page_fonts(fonts, programs + content, r.content.empty() ? "" : "/Contents 199 0 R"),
        [](RunContext& run) { check::check_font_program_widths(run); });
    EXPECT_EQ(found, r.expected) << r.keys << " " << r.content;
  }
}

// Program widths are in glyph space, taken to thousandths by the FontMatrix:
// a name-keyed program at 1/2048 under a CIDFont, and a CID-keyed one through
// the top matrix composed with the glyph's Font DICT matrix.
TEST(CffWidths, CidFontsThroughTheFontMatrix) {
  // Builds a two-glyph CID-keyed program, CID 41 having width 2048, from two optional matrices:
  // one for the Top DICT and one for the single Font DICT. An empty string leaves that matrix out,
  // which is not the same as writing the default.
  auto cid_program = [](std::string top, std::string fd) {
    cff_test::Spec s;
    s.cid = true;
    s.glyphs = {cff_test::cs("1000 endchar"), cff_test::cs("2048 endchar")};
    s.charset = cff_test::Bytes{0, 0, 41};
    s.top = std::move(top);
    s.fds = {{std::move(fd), "", {}}};
    s.fd_select = {0, 0, 0};
    return hex(cff_test::build(s));
  };
  const std::string half = "0.00048828125 0 0 0.00048828125 0 0 FontMatrix";
  // `half` is exactly 1/2048, so it makes 2048 units 1000 thousandths. Programs 111 and 112 must
  // agree: if a default top matrix of 0.001 were multiplied in for 111, 2048 would come to 1
  // instead. In 114 the product is 0.001 times the identity, which keeps 2048.
  const std::string programs =
      stream_object(110, "/Filter /ASCIIHexDecode", cff_abc(half)) +
      stream_object(111, "/Filter /ASCIIHexDecode", cid_program("", half)) +
      stream_object(112, "/Filter /ASCIIHexDecode", cid_program("1 0 0 1 0 0 FontMatrix", half)) +
      stream_object(113, "/Filter /ASCIIHexDecode", cid_program("", "")) +
      stream_object(114, "/Filter /ASCIIHexDecode",
                    cid_program("0.001 0 0 0.001 0 0 FontMatrix", "1 0 0 1 0 0 FontMatrix"));
  struct Row {
    int program;
    std::string keys;
    Lines expected;
  } rows[] = {
      // B: 556 / 2048 em.
      {110, "/W [2 [271]]", {}},
      {110, "/W [2 [556]]", {"6.3.5-fw|Font Sub CID 2: CFF width 271 != PDF /W entry 556@page 1"}},
      // CID 41: 2048 / 2048 em, by the Font DICT alone or composed with the top.
      {111, "/W [41 [1000]]", {}},
      {112, "/W [41 [1000]]", {}},
      {111,
       "/W [41 [2048]]",
       {"6.3.5-fw|Font Sub CID 41: CFF width 1000 != PDF /W entry 2048@page 1"}},
      // No matrix anywhere: thousandths as written; a top matrix written as
      // the default still composes with the Font DICT's.
      {113, "/W [41 [2048]]", {}},
      {114, "/W [41 [2048]]", {}},
  };
  for (const Row& r : rows) {
    const std::string fonts = fmt::format(
        "/F1 << /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType0 /BaseFont /Sub {} "
        "/FontDescriptor << /FontFile3 {} 0 R >> >>] >>",
        r.keys, r.program);
    auto found = font_fixture::run(page_fonts(fonts, programs),
                                   [](RunContext& run) { check::check_font_program_widths(run); });
    EXPECT_EQ(found, r.expected) << r.program << " " << r.keys;
  }
}

// One rule names the glyph of each code of a simple font, for every check:
// /Differences, then the named base encoding, else the program's built-in
// encoding (under an /Encoding dictionary without /BaseEncoding too), else
// StandardEncoding; never WinAnsiEncoding unless named.
TEST(Type1CodeNames, OneRule) {
  const std::string programs =
      stream_object(110, "/Filter /ASCIIHexDecode", hex(type1_program(type1_parts()))) +
      stream_object(111, "/Filter /ASCIIHexDecode", cff_abc());
  const std::string type1 = "/FontDescriptor << /FontFile 110 0 R >> ";
  const std::string cff = "/FontDescriptor << /FontFile3 111 0 R >> ";
  // The names of codes 65, 66 and 128; "?" where the name cannot be told.
  struct Row {
    std::string font;
    // An empty name is not the same as "?": it says that the encoding is known and gives the code
    // no glyph, as for 65 in the Type 1 program's own encoding.
    std::array<std::string, 3> names;
  } rows[] = {
      {type1, {"", "A", ""}},  // the program's "dup 66 /A put"
      {type1 + "/Encoding << /Differences [65 /X] >>", {"X", "A", ""}},
      {type1 + "/Encoding << /BaseEncoding /StandardEncoding >>", {"A", "B", ""}},
      {type1 + "/Encoding /WinAnsiEncoding", {"A", "B", "Euro"}},
      {type1 + "/Encoding /MacRomanEncoding", {"?", "?", "?"}},
      {cff, {"A", "B", ""}},
      {"/FontDescriptor << >>", {"A", "B", ""}},
      {"", {"A", "B", ""}},
  };
  for (const Row& r : rows) {
    // The naming function is called directly here, not through a check, so the document, the
    // context and the font dictionary are set up by hand. pdf is declared first and so outlives
    // what is taken from it.
    auto pdf = pdfa_fixture::open(page_fonts("/F1 << /Subtype /Type1 " + r.font + " >>", programs));
    RunContext run(pdf, PdfALevel::A2b);
    auto font = pdf.pages().get(0).resources().fonts().get<pdf_syntax::Dict>("F1");
    ASSERT_TRUE(font) << r.font;
    const check::Type1CodeNames names = check::type1_code_names(run, *font);
    int i = 0;
    for (int code : {65, 66, 128}) {
      // i moves once for each code, so the names in a row have to follow the order 65, 66, 128.
      // names.names is read only where names.known is set.
      EXPECT_EQ(names.known[code] ? names.names[code] : "?", r.names[i++])
          << r.font << " code " << code;
    }
  }
  // CharSet coverage reads the same names: without /Encoding, code 66 is the
  // program's A.
  const std::string subset =
      "/F1 << /Subtype /Type1 /BaseFont /ABCDEF+T /FontDescriptor << /FontFile 110 0 R /CharSet "
      "(/A) >> >>";
  EXPECT_EQ(font_fixture::run(page_fonts(subset,
                                         programs + stream_object(199, "",
                                                                  "BT /F1 1 Tf "
                                                                  "(B) Tj ET"),
                                         "/Contents 199 0 R"),
                              [](RunContext& r) { check::check_type1_charset_coverage(r); }),
            Lines{});
}

TEST(ProgramWidths, DispatchAndPages) {
  // Object 111 is marked /FlateDecode but holds plain text, so it cannot be decoded. As the
  // /FontFile2 of a font below it must end the comparison, although the /FontFile beside it would
  // give a finding by itself.
  const std::string programs =
      stream_object(110, "/Filter /ASCIIHexDecode", cff_abc()) +
      stream_object(111, "/Filter /FlateDecode", "not deflate") +
      stream_object(112, "/Filter /ASCIIHexDecode", hex(type1_program(type1_parts())));
  const std::string b =
      "6.3.5-fw|Font F1 glyph at code 66 (Some(\"B\")): CFF width 556 != PDF "
      "/Widths[0] 1@page ";
  const std::string font =
      "<< /Subtype /Type1 /FirstChar 66 /LastChar 66 /Widths [1] "
      "/FontDescriptor << {} >> >>";
  auto on = [&](std::string_view descriptor) {
    return fmt::format(fmt::runtime(font), descriptor);
  };
  // Reported on every page that lists the font.
  const std::string two_pages = font_fixture::pages(
      {"/Resources << /Font << /F1 120 0 R >> >>", "/Resources << /Font << /F1 120 0 R >> >>"},
      programs + object(120, on("/FontFile3 110 0 R")));
  // Both pages refer to the same font object, 120, so this fails if a font already seen on one
  // page is skipped on the next.
  EXPECT_EQ(
      font_fixture::run(two_pages, [](RunContext& r) { check::check_font_program_widths(r); }),
      (Lines{b + "1", b + "2"}));
  // Widths must agree for the glyphs used for rendering: at every part, text
  // drawn only in mode 3 is not compared.
  const std::string invisible =
      font_fixture::pages({"/Resources << /Font << /F1 120 0 R >> >> /Contents 121 0 R"},
                          programs + object(120, on("/FontFile3 110 0 R")) +
                              stream_object(121, "", "BT 3 Tr /F1 1 Tf (B) Tj ET"));
  for (auto [level, expected] :
       {std::pair{PdfALevel::A2b, Lines{}}, std::pair{PdfALevel::A1b, Lines{}}})
    EXPECT_EQ(font_fixture::run(
                  invisible, [](RunContext& r) { check::check_font_program_widths(r); }, level),
              expected);
  // A program kind that does not decode is not replaced by the next.
  EXPECT_EQ(
      font_fixture::run(page_fonts("/F1 " + on("/FontFile2 111 0 R /FontFile 112 0 R"), programs),
                        [](RunContext& r) { check::check_font_program_widths(r); }),
      Lines{});
  // With both kinds readable, /FontFile is the one measured: 500 is the Type 1 width, where the
  // CFF program would give 556. The glyph is reported as B, not as the A that the Type 1 program's
  // own encoding has at 66.
  EXPECT_EQ(
      font_fixture::run(page_fonts("/F1 " + on("/FontFile 112 0 R /FontFile3 110 0 R"), programs),
                        [](RunContext& r) { check::check_font_program_widths(r); }),
      Lines{"6.3.5-fw|Font F1 code 66 (B): Type1 charstring width 500 != PDF /Widths[0] "
            "1@page 1"});
}

Lines coverage(const std::vector<std::string>& pages, const std::string& objects) {
  return font_fixture::run(font_fixture::pages(pages, objects),
                           [](RunContext& r) { check::check_type1_charset_coverage(r); });
}

TEST(CharsetCoverage, ShownGlyphs) {
  auto finding = [](std::string_view glyph, int page) {
    return fmt::format(
        "6.2.11.4.1|Content renders '/{}' which is not defined in the embedded Type1 subset font "
        "(not in /CharSet)@page {}",
        glyph, page);
  };
  // Font 124 embeds a program that has C as well, more than its /CharSet lists, so C passes there
  // and D does not. Objects 126 and 127 behave differently: an empty /CharSet takes the font out
  // of the check, while one holding <FF>, which is no glyph name, makes even A a finding.
  const std::string objects =
      object(120, "<< /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FontDescriptor 121 0 R >>") +
      object(121, "<< /CharSet (/A/B) >>") +
      object(122,
             "<< /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FontDescriptor 123 0 R "
             "/Encoding << /Differences [65 /X /Y 321 /C] >> >>") +
      object(123, "<< /CharSet (/X/A/B) >>") +
      object(124,
             "<< /Subtype /Type1 /BaseFont /ABCDEF+Times /FontDescriptor << /CharSet (/A/B) "
             "/FontFile3 125 0 R >> >>") +
      stream_object(125, "/Filter /ASCIIHexDecode", cff_abc()) + object(126, "<< /CharSet () >>") +
      object(127, "<< /CharSet <FF> >>");
  // Page n uses content object 200 + n, past the shared objects; the loop below has to number its
  // streams the same way.
  auto page = [](std::string_view font, int n) {
    return fmt::format("/Resources << /Font << /F1 {} >> >> /Contents {} 0 R", font, 200 + n);
  };
  struct Row {
    // The glyph reported need not be the first one shown: (A) (D) (C) reports C, not D. A subset
    // tag is six capital letters and a plus sign, so ABCDEf+X and ABCDEF-X do not count as
    // subsets. Codes without a glyph name, such as \000 and \201, are passed over, and so is text
    // in F2, which the page does not list.
    std::string font;
    std::vector<std::string> contents;  // one page each
    Lines expected;
  } rows[] = {
      {"120 0 R", {"BT /F1 1 Tf (AB) Tj ET", "BT /F1 1 Tf (ABC) Tj ET"}, {finding("C", 2)}},
      {"120 0 R", {"BT /F1 1 Tf (CAB) Tj (D) Tj ET"}, {finding("C", 1)}},
      {"120 0 R", {"BT /F1 1 Tf [(A) -5 (D) 3 (C)] TJ ET"}, {finding("C", 1)}},
      {"120 0 R", {"BT /F1 1 Tf (\\000\\201A) Tj /F2 1 Tf (C) Tj ET"}, {}},
      {"120 0 R", {"BT /F1 1 Tf (a) ' 1 2 (b) \" ET"}, {finding("a", 1)}},
      // Differences: 65 X, 66 Y, then 321 is 65 again.
      {"122 0 R", {"BT /F1 1 Tf (A) Tj ET"}, {finding("C", 1)}},
      {"122 0 R", {"BT /F1 1 Tf (B) Tj ET"}, {finding("Y", 1)}},
      // The program's names win over the CharSet.
      {"124 0 R", {"BT /F1 1 Tf (ABC) Tj (D) Tj ET"}, {finding("D", 1)}},
      // Not subsets, not Type 1, or no CharSet: no part.
      {"<< /Subtype /Type1 /BaseFont /ABCDEf+X /FontDescriptor 121 0 R >>",
       {"BT /F1 1 Tf (C) Tj ET"},
       {}},
      {"<< /Subtype /Type1 /BaseFont /ABCDEF-X /FontDescriptor 121 0 R >>",
       {"BT /F1 1 Tf (C) Tj ET"},
       {}},
      {"<< /Subtype /TrueType /BaseFont /ABCDEF+X /FontDescriptor 121 0 R >>",
       {"BT /F1 1 Tf (C) Tj ET"},
       {}},
      {"<< /Subtype /MMType1 /BaseFont /ABCDEF+X /FontDescriptor 121 0 R >>",
       {"BT /F1 1 Tf (C) Tj ET"},
       {finding("C", 1)}},
      {"<< /Subtype /Type1 /BaseFont /ABCDEF+X /FontDescriptor 126 0 R >>",
       {"BT /F1 1 Tf (C) Tj ET"},
       {}},
      {"<< /Subtype /Type1 /BaseFont /ABCDEF+X /FontDescriptor 127 0 R >>",
       {"BT /F1 1 Tf (A) Tj ET"},
       {finding("A", 1)}},
  };
  for (const Row& r : rows) {
    std::vector<std::string> pages;
    std::string all = objects;
    for (size_t i = 0; i < r.contents.size(); ++i) {
      pages.push_back(page(r.font, int(i)));
      all += stream_object(200 + int(i), "", r.contents[i]);
    }
    EXPECT_EQ(coverage(pages, all), r.expected) << r.font << " " << r.contents.back();
  }
}

// Installed fonts against the values t1disasm and ttx give for them.
TEST(RealFontPrograms, UrwType1AndTrueTypeAdvances) {
  // All four files are needed: GTEST_SKIP leaves the whole test if one is absent, so the
  // scaled_advance checks at the end do not run either.
  const std::filesystem::path pfa = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  const std::filesystem::path pfb_file = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::filesystem::path liberation =
      "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
  for (const auto& p : {pfa, pfb_file, dejavu, liberation})
    if (!std::filesystem::exists(p)) GTEST_SKIP() << p << " not installed";
  // hsbw widths (t1disasm) of glyphs with and without accents.
  for (const auto& path : {pfa, pfb_file}) {
    // The same widths are expected from both files. at() throws when a glyph is missing, so the
    // Aacute entry also shows that this glyph was not dropped as a seac accent.
    auto program = check::t1_parse_program(type1_test::read_file(path));
    ASSERT_TRUE(program) << path;
    EXPECT_DOUBLE_EQ(program->font_matrix_scale, 0.001);
    for (auto [glyph, width] :
         std::initializer_list<std::pair<const char*, int32_t>>{{"space", 278},
                                                                {"A", 667},
                                                                {"Aacute", 667},
                                                                {"quotesingle", 191},
                                                                {"Euro", 556},
                                                                {"fi", 500}})
      EXPECT_EQ(program->widths.at(glyph), width) << path << " " << glyph;
  }
  // unitsPerEm, cmap and hmtx (ttx): glyph index and advance of characters.
  struct Row {
    std::filesystem::path path;
    char32_t c;
    // The advance is in font units, before scaling: 1401 of 2048 for the first A is about 684
    // thousandths.
    uint16_t glyph, advance;
  } rows[] = {
      {dejavu, 0x41, 36, 1401},       {dejavu, 0xE9, 171, 1260},
      {dejavu, 0x20AC, 2948, 1303},   {dejavu, 0x2030, 2835, 2748},
      {liberation, 0x41, 36, 1366},   {liberation, 0xE9, 169, 1139},
      {liberation, 0x2022, 535, 717}, {liberation, 0x2030, 537, 2048},
  };
  for (const Row& r : rows) {
    auto bytes = std::make_shared<const DecodedData>(type1_test::read_file(r.path));
    auto program = check::TrueTypeProgram::parse(bytes);
    ASSERT_TRUE(program) << r.path;
    EXPECT_EQ(program->units_per_em(), 2048);
    EXPECT_EQ(program->glyph_index(r.c), r.glyph) << r.path << " " << uint32_t(r.c);
    // The advance is looked up with the expected index, not the one just found, so a wrong cmap
    // result does not upset this line as well.
    EXPECT_EQ(program->advance(r.glyph), r.advance) << r.path << " " << uint32_t(r.c);
  }
  // 1229 * 1000 / 2048 is 600.1, which rounds down; the next two calls fix an exact result and a
  // half.
  EXPECT_EQ(check::scaled_advance(1229, 2048), 600);
  EXPECT_EQ(check::scaled_advance(1025, 2050), 500);  // 500 exactly
  EXPECT_EQ(check::scaled_advance(1001, 2000), 501);  // 500.5 rounds up
}

TEST(ProgramWidthsHostile, BoundedWork) {
  // A PFB whose binary segment claims 4 GiB, and a directory of 65535 tables.
  Bytes huge = {0x80, 1,    5,    0,    0, 0, 'e', 'e', 'x', 'e', 'c', 0x80, 2,
                0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3,   4,   5,   6,   7,   8};
  // Only eight bytes follow a header that claims 4,294,967,295, so reading has to stop at the end
  // of the data. There is something after eexec, so a program is returned, but it has no glyphs.
  auto p = check::t1_parse_program(huge);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->widths.empty());
  Bytes directory = {0, 1, 0, 0, 0xFF, 0xFF};
  // A table record takes 16 bytes, so 65535 of them need over a million bytes where the data has
  // 64. Here parsing fails as a whole.
  directory.resize(64);
  EXPECT_FALSE(check::TrueTypeProgram::parse(std::make_shared<const DecodedData>(directory)));
}

}  // namespace
