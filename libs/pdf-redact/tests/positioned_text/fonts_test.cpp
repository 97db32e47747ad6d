// Fonts, encodings and glyph names of the positioned-text decoder.
#include <gtest/gtest.h>

#include "doc.hpp"
#include "test-support/resource_chains.hpp"

namespace pdf_redact::positioned_text {
namespace {

using extract_test::chars;
using extract_test::Doc;
using extract_test::text_of;

TEST(GlyphNames, Rules) {
  struct Row {
    const char* name;
    std::optional<char32_t> want;
  };
  const Row rows[] = {
      {"eacute", 0xE9},
      {"u1F600", 0x1F600},
      {"uniD800", std::nullopt},
      {"uniXYZW", std::nullopt},  // the table is not tried
      {"longst", 0xFB05},
      {"st", 0xFB06},
      {"union", std::nullopt},
      {"uni0041.sc", 0x41},
      {"uni00410042", 0x41},
      {"uni+041", 0x41},
      {"uni\xC3\xA9\x30\x30", std::nullopt},  // non-ASCII after "uni"
      {"u0041", 0x41},
      {"uD800", std::nullopt},
      {"u110000", std::nullopt},
      {"u100000000", std::nullopt},  // beyond 32 bits
      {"u00E9x", std::nullopt},      // not all digits: table, which lacks it
      {"uni004", std::nullopt},      // too short for a uni name; "ni004" is no number
      {"a", 0x61},
      {"A", 0x41},
      {"ct", std::nullopt},
      // Where this table parts from the editing library's glyph names: Delta is
      // the Greek capital, Ydieresis, Eth and nbspace are present, Greek
      // letters and dotlessj are not.
      {"Delta", 0x0394},
      {"Ydieresis", 0x0178},
      {"Eth", 0xD0},
      {"nbspace", 0xA0},
      {"nonbreakingspace", 0xA0},
      {"quotesinglebase", 0x201A},
      {"Omega", 0x03A9},
      {"mu", 0xB5},
      {"multiply", 0xD7},
      {"Oslash", 0xD8},
      {"ydieresis", 0xFF},
      {"visiblespace", std::nullopt},
      {"Alpha", std::nullopt},
      {"dotlessj", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(glyph_name_to_unicode(r.name), r.want) << r.name;
  EXPECT_EQ(agl_table().size(), 251u);
}

TEST(Encodings, Tables) {
  const auto& win = winansi_encoding();
  const auto& mac = mac_roman_encoding();
  struct Row {
    const EncodingTable* table;
    int code;
    std::optional<char32_t> want;
  };
  const Row rows[] = {
      {&win, 0x93, 0x201C},
      {&win, 0x81, std::nullopt},
      {&win, 0x8D, std::nullopt},
      {&win, 0x9F, 0x0178},
      {&win, 0x80, 0x20AC},
      {&win, 0x7F, std::nullopt},
      {&win, 9, 9},
      {&win, 11, std::nullopt},
      {&win, 0xE9, 0xE9},
      {&mac, 0x80, 0xC4},
      {&mac, 0xDB, 0x20AC},
      {&mac, 0xF0, 0xF8FF},
      {&mac, 0x7F, std::nullopt},
      {&mac, 13, 13},
      {&mac, 0xDE, 0xFB01},
  };
  for (const Row& r : rows) EXPECT_EQ((*r.table)[r.code], r.want) << std::hex << r.code;
}

TEST(Encodings, DecompositionOfLigatures) {
  EXPECT_EQ(decompose_glyph_to_string(0xFB06), U"st");
  EXPECT_EQ(decompose_glyph_to_string(0xFB00), U"ff");
  EXPECT_EQ(decompose_glyph_to_string(0xFB13), std::u32string(U"\u0574\u0576"));
  EXPECT_EQ(decompose_glyph_to_string(0xFB07), std::nullopt);  // no decomposition
  EXPECT_EQ(decompose_glyph_to_string(0xFB20), std::u32string(U"\u05E2"));
  EXPECT_EQ(decompose_glyph_to_string(0xFB50), std::nullopt);  // outside the block
  EXPECT_EQ(decompose_glyph_to_string(U'a'), std::nullopt);
}

// The text of page 1 whose font F1 is `font` (object 5), showing `shown`.
std::u32string shown_with(std::string_view font, std::string_view shown,
                          std::string_view extra_obj = "") {
  Doc d;
  d.obj(5, font);
  if (!extra_obj.empty()) d.obj(6, extra_obj);
  return text_of(chars(d.page("BT /F1 10 Tf " + std::string(shown) + " Tj ET",
                              "/Resources << /Font << /F1 5 0 R >> >>")));
}

TEST(Encodings, SimpleFonts) {
  struct Row {
    const char* font;
    const char* shown;
    std::u32string want;
  };
  const Row rows[] = {
      {"<< /Encoding /WinAnsiEncoding >>", "<9381>", U"\u201C\u0081"},
      {"<< /Encoding /MacRomanEncoding >>", "<80DB0D7F>", U"\u00C4\u20AC\r\u007F"},
      {"<< /Encoding /StandardEncoding >>", "<602701>", U"`'"},  // changes nothing
      {"<< >>", "<0A090D0B1F7F80FF>", U"\n\t\r\u007F\u0080\u00FF"},
      {"<< /Encoding << /Differences [65 /ct /B] >> >>", "(AB)", U"ctB"},
      {"<< /Encoding << /Differences [/A 65 /uni0042] >> >>", "(A)", U"B"},
      {"<< /Encoding << /Differences [300 /a /b 66 /c] >> >>", "(AB)", U"Ac"},
      {"<< /Encoding << /Differences [-1 /a /b 66 /c] >> >>", "(AB)", U"Ac"},
      {"<< /Encoding << /Differences [65 /bogus] /BaseEncoding /WinAnsiEncoding >> >>", "<4193>",
       U"A\u201C"},
      {"<< /Encoding << /Differences [65 /ct 65 /C] >> >>", "(A)", U"C"},  // a name clears the mark
      // Ligatures named by their parts, as the read side reads them.
      {"<< /Encoding << /Differences [31 /f_f /f_f_i] >> >>", "(stu\037\040)", U"stuffffi"},
      {"<< /Encoding << /Differences [65 /B 65 /bogus] >> >>", "(A)", U"B"},  // no char: unchanged
      {"<< /Encoding << /BaseEncoding 6 0 R >> >>", "<93>", U"\u0093"},       // not followed
      {"<< /Encoding 6 0 R >>", "<93>", U"\u201C"},
      {"<< /Encoding << /Differences 6 0 R >> >>", "(A)", U"Z"},
      {"<< /Encoding /Identity-H >>", "(A)", U"A"},
  };
  for (const Row& r : rows) {
    const char* extra = std::string_view(r.font).find("6 0 R") == std::string_view::npos ? ""
                        : std::string_view(r.font).find("Differences") != std::string_view::npos
                            ? "[65 /Z]"
                            : "/WinAnsiEncoding";
    EXPECT_EQ(shown_with(r.font, r.shown, extra), r.want) << r.font;
  }
}

// Typed simple fonts read codes past their ToUnicode map as text extraction
// does, by the fallbacks of their kind.
TEST(Encodings, FallbacksOfEachSimpleFontKind) {
  struct Row {
    const char* font;    // object 5
    const char* stream;  // stream 6 ("dict|data"), when not empty
    const char* shown;
    std::u32string want;
  };
  const Row rows[] = {
      // No /Encoding: StandardEncoding, not Latin-1; control bytes read as nothing.
      {"<< /Subtype /Type1 /BaseFont /Helvetica >>", "", "<27600980>", U"\u2019\u2018"},
      {"<< /Subtype /TrueType /BaseFont /Arial >>", "", "<2760>", U"\u2019\u2018"},
      // A name /Encoding of no known table is StandardEncoding.
      {"<< /Subtype /Type1 /Encoding /Foo >>", "", "<27>", U"\u2019"},
      // WinAnsi's unassigned codes read as bullets.
      {"<< /Subtype /TrueType /Encoding /WinAnsiEncoding >>", "", "<8141>", U"\u2022A"},
      // A name no rule maps: Type 1 falls back to StandardEncoding, TrueType to nothing.
      {"<< /Subtype /Type1 /Encoding << /Differences [65 /bogus] >> >>", "", "(AB)", U"AB"},
      {"<< /Subtype /TrueType /Encoding << /Differences [65 /bogus] >> >>", "", "(AB)", U"B"},
      // The glyph list, not a list of the decoder's own.
      {"<< /Subtype /Type1 /Encoding << /Differences [65 /Delta /Omega /uni0041.sc /f_f] >> >>", "",
       "(ABCD)", U"\u2206\u2126Aff"},
      // Differences codes wrap at 256 and may be reals.
      {"<< /Subtype /Type1 /Encoding << /Differences [300 /a 65.0 /B] >> >>", "", "(,A)", U"aB"},
      // A code named twice takes the later name.
      {"<< /Subtype /Type1 /Encoding << /Differences [65 /a /b 65 /C] >> >>", "", "(AB)", U"Cb"},
      // The built-in encodings of Symbol and ZapfDingbats.
      {"<< /Subtype /Type1 /BaseFont /Symbol >>", "", "(aD)", U"\u03B1\u2206"},
      {"<< /Subtype /Type1 /BaseFont /ZapfDingbats >>", "", "(!)", U"\u2701"},
      // A ToUnicode U+0000 reads through the encoding.
      {"<< /Subtype /Type1 /ToUnicode 6 0 R >>", "<<>>|1 beginbfchar <41> <0000> endbfchar", "(A)",
       U"A"},
      // An embedded program that does not parse leaves StandardEncoding.
      {"<< /Subtype /Type1 /FontDescriptor << /FontFile 6 0 R >> >>", "<<>>|not a program",
       "<0127>", U"\u2019"},
      // Type 3: names by Differences, then StandardEncoding, then ASCII.
      {"<< /Subtype /Type3 /Encoding << /Differences [1 /f_i /nbspace 65 /bogus] >> >>", "",
       "<010241>", U"fi\u00A0A"},
  };
  for (const Row& r : rows) {
    Doc d;
    d.obj(5, r.font);
    if (const std::string_view s = r.stream; !s.empty())
      d.stream(6, s.substr(0, s.find('|')), s.substr(s.find('|') + 1));
    const auto cs = chars(d.page("BT /F1 10 Tf " + std::string(r.shown) + " Tj ET",
                                 "/Resources << /Font << /F1 5 0 R >> >>"));
    EXPECT_EQ(text_of(cs), r.want) << r.font;
  }
}

TEST(Encodings, MarksOfTheCtGlyph) {
  Doc d;
  d.obj(5, "<< /Encoding << /Differences [65 /ct /B 6 0 R] >> >>");
  d.obj(6, "/ct");
  auto doc = d.page("");
  const Dictionary& font = *(*doc.get_object({5, 0}))->dict();
  const auto [encoding, marked] = build_encoding_map(doc, font);
  EXPECT_TRUE(marked[65]);
  EXPECT_FALSE(encoding[65]);
  EXPECT_EQ(encoding[66], U'B');
  EXPECT_TRUE(marked[67]);  // through the reference
  FontDecodeInfo info;
  info.encoding = encoding;
  info.marked = marked;
  const auto s = decode_pdf_string_with_font_marked(extract_test::bytes("AB"), &info);
  EXPECT_EQ(s.text, U"\uE007B");
  EXPECT_EQ(s.marked, (std::vector<bool>{true, false}));
}

TEST(Encodings, TwoByteFontsAndByteOrderMarks) {
  const char kMap[] =
      "1 beginbfchar <0003> <0020> endbfchar 1 beginbfrange <0010> <0012> <0041> endbfrange";
  Doc d;
  d.stream(7, "<<>>", kMap);
  d.obj(5, "<< /Subtype /Type0 /Encoding /Identity-V /ToUnicode 7 0 R /DescendantFonts [6 0 R] >>");
  d.obj(6, "<< /Subtype /CIDFontType2 >>");
  d.obj(8, "<< /Subtype /Type0 /DescendantFonts [9 0 R 10 0 R] >>");
  d.obj(9, "<< /Subtype /CIDFontType0 >>");
  d.obj(10, "<< /Subtype /CIDFontType2 /ToUnicode 7 0 R >>");
  d.obj(11, "<< /Subtype /Type0 /DescendantFonts [9 0 R] >>");
  auto doc = d.page("", "/Resources << /Font << /A 5 0 R /B 8 0 R /C 11 0 R >> >>");
  const FontMap fonts = build_font_map(doc, {3, 0});
  ASSERT_EQ(fonts.size(), 3u);
  const FontDecodeInfo& a = fonts.at("A");
  EXPECT_TRUE(a.two_byte);
  for (const FontDecodeInfo* f : {&a, &fonts.at("B")}) {  // B's from the first descendant with one
    EXPECT_EQ(f->to_unicode.text(3), U" ");
    EXPECT_EQ(f->to_unicode.text(0x12), U"C");
  }
  EXPECT_TRUE(fonts.at("C").to_unicode.empty());

  struct Row {
    const FontDecodeInfo* font;
    std::string_view bytes;
    std::u32string want;
  };
  using namespace std::string_view_literals;
  const Row rows[] = {
      {&a, "\x00\x03\x00\x11\x00\x12"sv, U" BC"},
      {&a, "\x00\x41\x00\x0D\x00\x80\x00\x09\xD8\x00\x00\xE9\x00"sv,
       U"A\t\u00E9"},                              // odd byte dropped
      {&fonts.at("C"), "\x00\x41\x0D"sv, U"A\r"},  // no map: byte by byte
      {&a, "\xFE\xFF\x00\x41\xD8\x00"sv, U"A\uFFFD"},
      {nullptr, "\xFE\xFF\x00\x41\x00"sv, U"A"},
      {nullptr, "\xFE"sv, U"\u00FE"},
  };
  for (const Row& r : rows) {
    const auto s = decode_pdf_string_with_font_marked(extract_test::bytes(r.bytes), r.font);
    EXPECT_EQ(s.text, r.want);
    EXPECT_EQ(s.marked, std::vector<bool>(s.text.size(), false));
  }
}

// An sfnt holding only a cmap (format 12 under platform 3, encoding 1) that
// maps S, e, c, r, t to glyphs 10 to 14.
std::string cmap_only_truetype() {
  std::string b;
  const auto u16 = [&](std::uint32_t v) {
    b += static_cast<char>(v >> 8);
    b += static_cast<char>(v & 0xFF);
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  };
  const std::uint32_t groups[][3] = {
      {'S', 'S', 10}, {'c', 'c', 12}, {'e', 'e', 11}, {'r', 'r', 13}, {'t', 't', 14}};
  const std::uint32_t subtable = 16 + 12 * 5;
  for (const std::uint32_t v : {0x0001u, 0x0000u}) u16(v);  // version 1.0
  for (const std::uint32_t v : {1u, 0u, 0u, 0u}) u16(v);    // one table
  b += "cmap";
  for (const std::uint32_t v : {0u, 28u, 12 + subtable}) u32(v);
  for (const std::uint32_t v : {0u, 1u, 3u, 1u}) u16(v);
  u32(12);
  u16(12), u16(0), u32(subtable), u32(0), u32(5);
  for (const auto& g : groups)
    for (const std::uint32_t v : g) u32(v);
  return b;
}

TEST(Encodings, Type0FontsReadAsTheReadSideReadsThem) {
  Doc d;
  // Identity over an embedded TrueType program without ToUnicode: CIDs are
  // glyphs (directly or through a CIDToGIDMap), read back through its cmap.
  d.stream(20, "<<>>", cmap_only_truetype());
  d.stream(21, "<<>>", std::string("\0\0\0\x0A\0\x0B\0\x0C", 8));  // CIDs 1-3: glyphs 10-12
  const std::string identity = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> ";
  d.obj(22, "<< /Subtype /CIDFontType2 " + identity + "/FontDescriptor << /FontFile2 20 0 R >> >>");
  d.obj(23, "<< /Subtype /CIDFontType2 " + identity +
                "/FontDescriptor << /FontFile2 20 0 R >> /CIDToGIDMap 21 0 R >>");
  d.obj(15, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [22 0 R] >>");
  d.obj(16, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [23 0 R] >>");
  // A ToUnicode named Identity-H maps no code of its own: the program reads them.
  d.obj(17,
        "<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode /Identity-H "
        "/DescendantFonts [22 0 R] >>");
  const std::string japan1 = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >>";
  d.obj(6, "<< /Subtype /CIDFontType0 " + japan1 + " >>");
  d.obj(7,
        "<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> >>");
  // A UCS-2 CMap over Japan1 without ToUnicode: codes to CIDs to the collection's Unicode.
  d.obj(10, "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [6 0 R] >>");
  // Identity-H over Japan1: the codes are Japan1 CIDs.
  d.obj(11, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [6 0 R] >>");
  // A ToUnicode given as a name: the Identity ordering reads a code as its character.
  d.obj(12,
        "<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode /Identity-H "
        "/DescendantFonts [7 0 R] >>");
  // Shift-JIS: one-byte and two-byte codes side by side.
  d.obj(13, "<< /Subtype /Type0 /Encoding /90ms-RKSJ-H /DescendantFonts [6 0 R] >>");
  // An encoding that is no CMap: two-byte codes read byte by byte, as before.
  d.obj(14, "<< /Subtype /Type0 /Encoding /NoSuchCMap /DescendantFonts [6 0 R] >>");
  auto doc = d.page("",
                    "/Resources << /Font << /U 10 0 R /J 11 0 R /N 12 0 R /S 13 0 R "
                    "/X 14 0 R /T 15 0 R /M 16 0 R /P 17 0 R >> >>");
  const FontMap fonts = build_font_map(doc, {3, 0});
  struct Row {
    const char* font;
    std::string_view bytes;
    std::u32string want;
  };
  using namespace std::string_view_literals;
  const Row rows[] = {
      {"U", "\x79\xD8\x5B\xC6\x00\x41"sv, U"\u79D8\u5BC6A"},
      {"J", "\x00\x34\x00\x46\x00\x44"sv, U"Sec"},
      {"N", "\x79\xD8\x00\x41\x00\x0D"sv, U"\u79D8A"},
      {"S", "A\x82\xA0"sv, U"A\u3042"},
      {"X", "\x00\x41\x79\xD8"sv, U"Ay\u00D8"},
      // Glyph 99 is in no cmap: the Identity ordering reads CID 0x63 as "c".
      {"T", "\x00\x0A\x00\x0B\x00\x0C\x00\x0D\x00\x0B\x00\x0E\x00\x63"sv, U"Secretc"},
      {"M", "\x00\x01\x00\x02\x00\x03"sv, U"Sec"},
      {"P", "\x00\x0A\x00\x0B\x00\x0C"sv, U"Sec"},
  };
  for (const Row& r : rows) {
    const auto s =
        decode_pdf_string_with_font_marked(extract_test::bytes(r.bytes), &fonts.at(r.font));
    EXPECT_EQ(s.text, r.want) << r.font;
  }
  // Codes are as long as the CMap says.
  const FontDecodeInfo& sjis = fonts.at("S");
  EXPECT_EQ(read_code(sjis, extract_test::bytes("A\x82\xA0"), 0),
            std::make_pair(0x41u, std::size_t{1}));
  EXPECT_EQ(read_code(sjis, extract_test::bytes("A\x82\xA0"), 1),
            std::make_pair(0x82A0u, std::size_t{2}));
}

TEST(Resources, FontsThroughTheScopeChain) {
  // The rows the read side's page tree is tested on too: the font a page
  // finds, and the text it reads with it (<93>: WinAnsi and MacRoman differ).
  for (const auto& row : test_support::kResourceChainRows) {
    if (row.category != "Font") continue;  // the editing passes' rows (resource_chain_test)
    Document doc;
    for (const auto& [n, body] : test_support::resource_chain_objects(row))
      doc.objects[{std::uint32_t(n), 0}] = test_support::parse_object(body);
    const std::string content = "BT /F1 10 Tf <93> Tj ET";
    doc.objects[{4, 0}] = Object(tarnwick_mardo::Stream::make(
        tarnwick_mardo::Dictionary{}, tarnwick_mardo::Bytes(content.begin(), content.end())));
    doc.max_id = 400;
    doc.trailer.set("Root", Object(ObjectId{1, 0}));
    const auto pages = doc.get_pages();
    ASSERT_EQ(pages.size(), row.in_tree ? 1u : 0u) << row.what;
    if (!row.in_tree) continue;
    const ResourceChain chain = page_resource_chain(doc, pages.at(1));
    const Dictionary* font = chained_font(doc, chain.dicts, "F1");
    ASSERT_EQ(font != nullptr, row.encoding.has_value()) << row.what;
    const std::u32string text = text_of(chars(doc));
    if (!font) {
      EXPECT_EQ(text, U"\u0093") << row.what;
      continue;
    }
    EXPECT_EQ(font->find("Encoding")->name()->bytes, *row.encoding) << row.what;
    EXPECT_EQ(text, *row.encoding == "WinAnsiEncoding" ? U"\u201C" : U"\u00EC") << row.what;
  }
}

}  // namespace
}  // namespace pdf_redact::positioned_text
