// Single-byte encodings, glyph-name validation, the base-encoding check and
// the symbolic TrueType check.
#include <gtest/gtest.h>

#include <algorithm>

#include "font_fixture.hpp"
#include "pdf-compliance/font/encodings.hpp"
#include "pdf-compliance/font/glyph_names.hpp"

namespace {

using namespace pdf_compliance;
using namespace pdf_compliance::check;
using font_fixture::Lines;
using font_fixture::page_fonts;
using font_fixture::stream_object;

// Each row pins one code in four lookups, mostly where the encodings disagree. Code 0xAD, for
// instance, is a hyphen in WinAnsi, U+2260 in Mac Roman and guilsinglright in the standard
// encoding. The loop after the table then counts coverage over the whole byte range.
TEST(Encodings, Lookups) {
  using C = std::optional<char32_t>;
  using N = std::optional<std::string_view>;
  // An empty optional means the lookup has no entry for that code; it is a result the test
  // requires, not a gap in the table.
  struct Row {
    uint8_t code;
    C winansi, macroman;
    N winansi_name, standard_name;
  } rows[] = {
      {0x09, {}, U'\t', {}, {}},
      {0x0A, {}, U'\n', {}, {}},
      {0x27, U'\'', U'\'', "quotesingle", "quoteright"},
      {0x41, U'A', U'A', "A", "A"},
      {0x60, U'`', U'`', "grave", "quoteleft"},
      {0x7F, {}, 0x7F, {}, {}},
      {0x80, 0x20AC, 0xC4, "Euro", {}},
      {0x81, {}, 0xC5, {}, {}},
      {0x8B, 0x2039, 0xE3, "guilsinglleft", {}},
      {0x95, 0x2022, 0xEF, "bullet", {}},
      {0x9B, 0x203A, 0xF5, "guilsinglright", {}},
      {0x9D, {}, 0xF9, {}, {}},
      {0xA0, 0xA0, 0x2020, "space", {}},
      {0xA4, 0xA4, 0xA7, "currency", "fraction"},
      {0xAD, 0xAD, 0x2260, "hyphen", "guilsinglright"},
      {0xB0, 0xB0, 0x221E, "degree", {}},
      {0xDB, 0xDB, 0x20AC, "Ucircumflex", {}},
      {0xE1, 0xE1, 0xB7, "aacute", "AE"},
      {0xF0, 0xF0, 0xF8FF, "eth", {}},
      {0xFE, 0xFE, 0x02DB, "thorn", {}},
      {0xFF, 0xFF, 0x02C7, "ydieresis", {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(winansi_code_to_char(r.code), r.winansi) << int(r.code);
    EXPECT_EQ(macroman_code_to_char(r.code), r.macroman) << int(r.code);
    EXPECT_EQ(t1_winansi_glyph_name(r.code), r.winansi_name) << int(r.code);
    EXPECT_EQ(t1_standard_encoding_name(r.code), r.standard_name) << int(r.code);
  }
  // Every code Mac Roman has; code page 1252 leaves controls and five codes.
  int winansi = 0, names = 0;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int c = 0; c < 256; ++c) {
    EXPECT_TRUE(macroman_code_to_char(uint8_t(c)));
    winansi += winansi_code_to_char(uint8_t(c)).has_value();
    names += t1_winansi_glyph_name(uint8_t(c)).has_value();
  }
  // Codes 0x00 to 0x1F, 0x7F and five unassigned codes such as 0x81 and 0x9D drop out, which
  // leaves 218.
  EXPECT_EQ(winansi, 256 - 32 - 1 - 5);
  // Equal totals show that a code gained or lost in one WinAnsi table has to be matched in the
  // other.
  EXPECT_EQ(names, winansi);
}

TEST(GlyphNames, Validation) {
  auto list = agl_name_list();
  EXPECT_EQ(list.size(), 597u);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  // In a sorted list equal names are neighbours, so comparing adjacent entries finds any
  // duplicate.
  EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  for (std::string_view n : list) EXPECT_TRUE(is_valid_agl_glyph_name(n)) << n;
  // Besides listed names, these forms pass: "uni" with groups of four hex digits in either case,
  // "u" with four to six, and "a" with a number from 1 to 202, leading zeros included. A surrogate
  // such as uniD800 passes too, so the digits are judged by form.
  for (std::string_view n : {".notdef", ".null", ".nonmarkingreturn", "uni20AC", "uni20ac",
                             "uniD800", "uni00410042", "u1F600", "u0000", "u10FFFF", "a1", "a001",
                             "a202", "dotlessj", "slashBigg", "rho1", "Euro"})
    EXPECT_TRUE(is_valid_agl_glyph_name(n)) << n;
  // The near misses sit just outside each form: three or five digits after "uni", three or seven
  // after "u", a0 and a203 around the numeric range. Suffixes and underscore ligatures are refused
  // even when their parts are valid names, and case matters, as bullet against Bullet shows.
  for (std::string_view n :
       {"", "uni20A", "uni20AC0", "u123", "u1234567", "a0", "a203", "a1000", "A.sc", "f_f_i", "Ohm",
        "afii10017", "onethird", "Aacutesmall", "Bullet", "1a", "uniGGGG", ".notdef.alt"})
    EXPECT_FALSE(is_valid_agl_glyph_name(n)) << n;
}

// Puts the fonts on a single page and runs the base-encoding check alone, so the returned lines
// hold no findings from other font checks.
Lines base_encoding(const std::string& fonts, const std::string& objects = "") {
  return font_fixture::run(page_fonts(fonts, objects),
                           [](RunContext& r) { check::check_font_base_encoding(r); });
}

// Each row is the inside of one font dictionary, compared with the complete list of findings, so
// an extra finding fails just as a missing one does. Type0 and Type3 fonts yield nothing here,
// while a font without /Subtype is still checked.
TEST(BaseEncoding, Fonts) {
  const std::string invalid_base =
      "6.2.11.6|Font 'F1' Encoding has invalid BaseEncoding '/{}'; only /WinAnsiEncoding or "
      "/MacRomanEncoding are allowed@page 1";
  // The pattern is a runtime string, which fmt accepts only through fmt::runtime because it
  // otherwise checks formats at compile time. A name holding the byte 0xFF is expected to appear
  // as a plain "?".
  auto base = [&](std::string_view name) { return fmt::format(fmt::runtime(invalid_base), name); };
  const std::string not_agl =
      "6.2.11.6|Font 'F1' Encoding /Differences contains glyph name '/{}' not listed in the Adobe "
      "Glyph List@page 1";
  auto agl = [&](std::string_view name) { return fmt::format(fmt::runtime(not_agl), name); };
  // Flag value 4 marks the font as symbolic. That lifts the demands made on non-symbolic TrueType,
  // but a /BaseEncoding that is present must still be one of the two allowed.
  const std::string sym = "/FontDescriptor << /Flags 4 >>";
  struct Row {
    std::string font;
    Lines expected;
  } rows[] = {
      {"/Subtype /Type1 /Encoding << /BaseEncoding /StandardEncoding >>",
       {base("StandardEncoding")}},
      {"/Subtype /Type1 /Encoding /StandardEncoding", {}},
      {"/Subtype /Type1 /Encoding << /BaseEncoding /MacRomanEncoding >>", {}},
      {"/Subtype /Type1 /Encoding << /BaseEncoding /Mac#FFRoman >>", {base("?")}},
      {"/Encoding << /BaseEncoding /MacExpertEncoding >>", {base("MacExpertEncoding")}},
      {"/Subtype /TrueType /Encoding << /Differences [65 /Bullet] >>",
       {base("(none)"), agl("Bullet")}},
      {"/Subtype /TrueType /Encoding << /BaseEncoding /Win#FF >>", {base("?")}},
      {"/Subtype /TrueType",
       {"6.2.11.6|Non-symbolic TrueType font 'F1' missing required /Encoding (/WinAnsiEncoding or "
        "/MacRomanEncoding)@page 1"}},
      {"/Subtype /TrueType /Encoding /StandardEncoding",
       {"6.2.11.6|Non-symbolic TrueType font 'F1' has invalid Encoding '/StandardEncoding'; only "
        "/WinAnsiEncoding or /MacRomanEncoding allowed@page 1"}},
      {"/Subtype /TrueType /Encoding /WinAnsiEncoding /FontDescriptor << /Flags 32 >>", {}},
      {"/Subtype /TrueType /Encoding /WinAnsiEncoding " + sym, {}},
      {"/Subtype /TrueType /Encoding << /BaseEncoding /Symbol >> " + sym, {base("Symbol")}},
      {"/Subtype /Type3 /Encoding << /BaseEncoding /StandardEncoding >>", {}},
      {"/Subtype /Type0 /Encoding << /BaseEncoding /StandardEncoding >>", {}},
      // /ToUnicode spares /Differences of every font but non-symbolic TrueType.
      {"/Subtype /Type1 /ToUnicode 110 0 R /Encoding << /Differences [65 /f_f] >>", {}},
      {"/Subtype /TrueType /ToUnicode 110 0 R /Encoding << /BaseEncoding /WinAnsiEncoding "
       "/Differences [65 /f_f] >>",
       {agl("f_f")}},
      // Encoding dictionary through a reference.
      {"/Subtype /Type1 /Encoding 111 0 R", {base("StandardEncoding")}},
  };
  // Both objects go into every row's document, used or not. Stream 110 is empty, so the mere
  // presence of /ToUnicode is enough to spare the names.
  const std::string objects = stream_object(110, "", "") +
                              font_fixture::object(111, "<< /BaseEncoding /StandardEncoding >>");
  for (const Row& r : rows)
    EXPECT_EQ(base_encoding("/F1 << " + r.font + " >>", objects), r.expected) << r.font;
}

// A number in /Differences sets the current code and each name takes that code, then advances it.
// In [128 /Euro /foo /quotesinglbase /A] the last name lands on 131, where florin is expected; foo
// lands on 129, which has no WinAnsi name to differ from.
TEST(BaseEncoding, DifferencesWalk) {
  const std::string win =
      "6.2.11.6|Font 'F1' Encoding /Differences maps code {} to '/{}' but "
      "WinAnsiEncoding expects '/{}'@page 1";
  // A mismatch is expected only when /BaseEncoding is WinAnsiEncoding; without it, [149 /Bullet]
  // gives just the glyph-list finding.
  auto mismatch = [&](int code, std::string_view got, std::string_view want) {
    return fmt::format(fmt::runtime(win), code, got, want);
  };
  const std::string not_agl =
      "6.2.11.6|Font 'F1' Encoding /Differences contains glyph name '/{}' not listed in the Adobe "
      "Glyph List@page 1";
  auto agl = [&](std::string_view name) { return fmt::format(fmt::runtime(not_agl), name); };
  // The numeric rows cover the edges: 300 and -1 give no finding, 159.9 is cut to 159, and
  // counting on from 2147483647 must not overflow before 160 resets the code. Strings and
  // references inside the array are passed over.
  struct Row {
    std::string encoding;
    Lines expected;
  } rows[] = {
      {"/BaseEncoding /WinAnsiEncoding /Differences [149 /Bullet]",
       {agl("Bullet"), mismatch(149, "Bullet", "bullet")}},
      {"/Differences [149 /Bullet]", {agl("Bullet")}},
      {"/BaseEncoding /WinAnsiEncoding /Differences [128 /Euro /foo /quotesinglbase /A]",
       {agl("foo"), mismatch(131, "A", "florin")}},
      {"/BaseEncoding /WinAnsiEncoding /Differences [300 /A]", {}},
      {"/BaseEncoding /WinAnsiEncoding /Differences [-1 /A /B]", {}},
      {"/BaseEncoding /WinAnsiEncoding /Differences [159.9 /A]", {mismatch(159, "A", "Ydieresis")}},
      {"/BaseEncoding /WinAnsiEncoding /Differences [2147483647 /A /B 160 /C#FF]", {agl("?")}},
      {"/Differences [65 /A (x) /B 3 0 R /c]", {}},
  };
  // The font has no /ToUnicode, since that would silence the glyph-list findings these rows
  // expect.
  for (const Row& r : rows)
    EXPECT_EQ(base_encoding("/F1 << /Subtype /Type1 /Encoding << " + r.encoding + " >> >>"),
              r.expected)
        << r.encoding;
}

// A TrueType table directory with `tables` records, the cmap record (when
// `cmap_offset` is set) pointing at a cmap header with `subtables`.
std::string sfnt_directory(uint16_t tables, std::optional<uint32_t> cmap_offset,
                           uint16_t subtables) {
  // This is the 12-byte header: version, table count, then six zero bytes. The count is written as
  // given, even when fewer records follow.
  std::string hex = fmt::format("00010000{:04X}000000000000", tables);
  if (cmap_offset) hex += fmt::format("636D617000000000{:08X}00000004", *cmap_offset);
  // Two hex digits make one byte, so this is the size so far: 12 bytes, or 28 with the 16-byte
  // cmap record. Offset 28 therefore puts the cmap header right behind the directory.
  const size_t header = hex.size() / 2;
  // The upper bound keeps an offset like 0xFFFFFFFF from producing gigabytes of padding, and the
  // lower one leaves an offset of 26 pointing into the record itself.
  if (cmap_offset && *cmap_offset >= header && *cmap_offset < header + 64) {
    hex += std::string((*cmap_offset - header) * 2, '0');
    hex += fmt::format("0000{:04X}", subtables);
  }
  return hex + ">";
}

// The two findings are independent. An empty /Encoding dictionary still counts as specified,
// whereas a reference to the undefined object 999 counts as absent.
TEST(SymbolicTrueType, EncodingAndCmap) {
  const std::string se = "6.3.7-se|Symbolic TrueType font F1 shall not specify /Encoding@page 1";
  auto cmap = [](int n) {
    return fmt::format(
        "6.3.7-cmap|Symbolic TrueType font F1 has {} cmap subtables; exactly 1 required@page 1", n);
  };
  struct Row {
    std::string font, program;  // program: hex data of object 110, or none
    Lines expected;
  } rows[] = {
      {"/Encoding /WinAnsiEncoding", sfnt_directory(1, 28, 2), {se, cmap(2)}},
      {"/Encoding << >>", sfnt_directory(1, 28, 1), {se}},
      {"/Encoding 999 0 R", sfnt_directory(1, 28, 0), {cmap(0)}},
      {"", sfnt_directory(1, 28, 1), {}},
      // Records past the data are not read; a cmap past the end says nothing.
      {"", sfnt_directory(20, 28, 3), {cmap(3)}},
      {"", sfnt_directory(1, 0xFFFFFFFF, 3), {}},
      {"", sfnt_directory(1, 26, 3), {}},
      {"", "0001000000>", {}},
      {"", sfnt_directory(65535, {}, 0), {}},
  };
  for (const Row& r : rows) {
    // Only F1 varies; the other fonts must stay silent in every row. F2 is non-symbolic, F3 has no
    // descriptor, F4 is not TrueType, and F5 carries its program under /FontFile3.
    const std::string fonts =
        "/F1 << /Subtype /TrueType " + r.font +
        " /FontDescriptor << /Flags 4 /FontFile2 110 0 R >> >> "
        "/F2 << /Subtype /TrueType /Encoding /WinAnsiEncoding /FontDescriptor << /Flags 32 "
        "/FontFile2 110 0 R >> >> "
        "/F3 << /Subtype /TrueType /Encoding /WinAnsiEncoding >> "
        "/F4 << /Subtype /CIDFontType2 /Encoding /X /FontDescriptor << /Flags 4 >> >> "
        "/F5 << /Subtype /TrueType /FontDescriptor << /Flags 4 /FontFile3 110 0 R >> >>";
    auto found = font_fixture::run(
        page_fonts(fonts, stream_object(110, "/Filter /ASCIIHexDecode", r.program)),
        [](RunContext& run) { check::check_symbolic_truetype_encoding(run); });
    EXPECT_EQ(found, r.expected) << r.font << " " << r.program;
  }
}

}  // namespace
