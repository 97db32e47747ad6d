/*
 * Checks the text model against tables of small inputs with results worked out by hand. Content
 * strings are parsed, walked by extract_text_runs and flattened by describe into one line to
 * compare, first with an empty font map, so that widths come from defaults. The font tests load
 * one shared document and read maps from its pages and its form. The cache test compares entry
 * pointers to tell a shared entry from a rebuilt one.
 */
#include "pdf-manip/text_run.hpp"

#include <gtest/gtest.h>

#include "doc.hpp"

namespace pdf_manip::text_run {
namespace {

using manip_test::as_bytes;
using manip_test::load;
using manip_test::stream;
using namespace std::string_literals;

// A parse failure is recorded with its content, and an empty editor comes back, so the table loop
// can go on to its other rows.
ContentEditor editor(std::string_view content) {
  auto e = ContentEditor::from_stream(as_bytes(content));
  EXPECT_TRUE(e) << content;
  return e ? std::move(*e) : ContentEditor{};
}

// Writes a run as text@operation, font name, size, start and width, with semicolons between runs.
// An empty font name leaves two spaces. The text goes through %s and stops at a zero byte, so a
// run holding one is compared field by field instead.
std::string describe(const std::vector<TextRun>& runs) {
  std::string out;
  for (const TextRun& r : runs) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s@%zu %s %g (%g,%g) w%g", r.text.c_str(), r.op_start,
                  r.font_name.c_str(), r.font_size, r.x, r.y, r.width);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out;
}

TEST(TextRuns, StateWalkWithoutFonts) {
  // With no font known a code is 1000 wide and the size starts at 12, so a glyph takes 12 units.
  // [(A) -500 (B)] gives 12 + 6 + 12 = 30, and 2 1 (a b) " gives 3 * 12 + 3 * 1 + 2 = 41. The
  // number after @ counts operations, not bytes.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"(abc) Tj", "abc@0  12 (0,0) w36"},
      // Empty text: no run and no move.
      {"() Tj (x) Tj", "x@1  12 (0,0) w12"},
      {"[(A) -500 (B)] TJ", "AB@0  12 (0,0) w30"},
      {"[() 1000] TJ (x) Tj", "x@1  12 (-12,0) w12"},
      {"[(A) [(B)] /N (C)] TJ", "AC@0  12 (0,0) w24"},
      // The second matrix applies inside the first.
      {"2 0 0 2 0 0 cm 1 0 0 1 10 10 cm (x) Tj", "x@2  12 (20,20) w12"},
      {"q 2 0 0 2 5 5 cm Q Q (x) Tj", "x@4  12 (0,0) w12"},
      {"q 1 0 0 1 5 5 cm q 2 0 0 2 0 0 cm Q (x) Tj Q (y) Tj",
       "x@5  12 (5,5) w12; y@7  12 (12,0) w12"},
      // q and Q keep no text state.
      {"q /F1 20 Tf Q (a) Tj", "a@3 F1 20 (0,0) w20"},
      {"BT 10 20 Td (a) Tj (b) Tj ET", "a@2  12 (10,20) w12; b@3  12 (22,20) w12"},
      {"BT 10 20 Td (a) Tj 0 -5 Td (b) Tj", "a@2  12 (10,20) w12; b@4  12 (10,15) w12"},
      {"BT 10 20 TD (a) Tj T* (b) Tj", "a@2  12 (10,20) w12; b@4  12 (10,40) w12"},
      {"BT 14 TL 0 100 Td (a) ' (b) '", "a@3  12 (0,86) w12; b@4  12 (0,72) w12"},
      {"BT 10 TL 2 1 (a b) \"", "a b@2  12 (0,-10) w41"},
      {"BT 1 0 0 1 50 60 Tm (a) Tj BT (b) Tj", "a@2  12 (50,60) w12; b@4  12 (0,0) w12"},
      {"BT 50 Tz 2 Tc 3 Tw ( ) Tj", " @4  12 (0,0) w11"},
      {"BT /F2 10 Tf 200 Tz [(a) -100] TJ", "a@3 F2 10 (0,0) w22"},
      // Too few or mistyped operands change nothing.
      {"BT 5 Td 1 2 3 4 5 Tm /F Tf Tz (a) Tj", "a@5  12 (0,0) w12"},
      {"BT (x) 7 Td (a) Tj", "a@2  12 (0,7) w12"},
      {"(a) 1 (b) \" 7 Tj (c) '", "b@0  12 (0,0) w13; c@2  12 (0,0) w13"},
  };
  const FontMap none;
  for (const auto& [content, want] : rows)
    EXPECT_EQ(describe(extract_text_runs(editor(content), none)), want) << content;
}

TEST(TextRuns, FallbackDecoding) {
  // The s suffix keeps zero bytes, at which a plain literal would end. A high surrogate with no
  // partner becomes U+FFFD and the unit after it is still read, while D83D DE00 joins into
  // U+1F600. A lone FE is no mark.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"\xFE\xFF\x00\x41"s, "A"},
      {"\x41\xE9", "A\xC3\xA9"},
      {"\xFE\xFF\xD8\x00\x00\x42"s,
       "\xEF\xBF\xBD"
       "B"},
      {"\xFE\xFF\xD8\x3D\xDE\x00\x41"s, "\xF0\x9F\x98\x80"},
      {"\xFE", "\xC3\xBE"},
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(decode_pdf_string_fallback(as_bytes(in)), want);
}

// Code 1 maps to H, code 2 to the two letters fi, and code 0x41 to B. An A that comes out as B
// shows that this map was used.
const char* kToUnicode =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "3 beginbfchar <0001> <0048> <0002> <00660069> <0041> <0042> endbfchar\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end";

// Page 3 has its own resources; page 4 inherits them from Pages 2.
Document font_document() {
  // Entry n of the list is object n, so an entry put in the middle shifts the references. Pages
  // are asked for by position instead: page 1 is object 3 and page 2 is object 4.
  return load({
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/Resources<</Font<</FP 5 0 R>>>>>>",
      "<</Type/Page/Parent 2 0 R/Resources 12 0 R>>",
      "<</Type/Page/Parent 2 0 R>>",
      // 5: simple font, widths for 65..67, Differences
      "<</Type/Font/Subtype/Type1/FirstChar 65/Widths[500 600.5 (x)]"
      "/Encoding<</Differences[66/Alpha/bogus]>>>>",
      // 6: Type 0 without ToUnicode, DW from the descendant
      "<</Type/Font/Subtype/Type0/DescendantFonts[7 0 R]>>",
      "<</Type/Font/Subtype/CIDFontType2/DW 500>>",
      // 8: Type 0 with ToUnicode; 9: simple font with the same ToUnicode
      "<</Type/Font/Subtype/Type0/ToUnicode 10 0 R/DescendantFonts 11 0 R>>",
      "<</Type/Font/Subtype/TrueType/ToUnicode 10 0 R/Encoding/WinAnsiEncoding>>",
      stream("", kToUnicode),
      "[<</DW 300>>]",  // a descendant written in place: its DW is not read
      "<</Font<</F1 5 0 R/F0 6 0 R/FU 8 0 R/FS 9 0 R/FD<</Subtype/Type1/Widths[250]>>/FX 3>>"
      "/XObject<</X 13 0 R>>>>",
      stream("/Type/XObject/Subtype/Form/Resources<</Font<</F1 9 0 R>>>>", "q Q"),
  });
}

TEST(FontMap, Widths) {
  const Document doc = font_document();
  const FontMap map = *FontMap::from_page(doc, 1);
  // F1 has widths for 65 and 66; 64 and 68 lie outside the array and the entry for 67 is a string,
  // so these get 1000. FD has no FirstChar, so its one width belongs to code 0. F0 takes its 500
  // from the descendant.
  const std::vector<std::tuple<std::string, std::uint32_t, double>> rows = {
      {"F1", 64, 1000}, {"F1", 65, 500}, {"F1", 66, 600.5},   {"F1", 67, 1000},
      {"F1", 68, 1000}, {"F0", 65, 500}, {"F0", 0x4142, 500}, {"FU", 1, 1000},
      {"FD", 0, 250},   {"FD", 1, 1000}, {"nope", 65, 1000},
  };
  for (const auto& [font, code, want] : rows)
    EXPECT_EQ(map.char_width(font, code), want) << font << " " << code;
  EXPECT_FALSE(map.find("FX"));
  EXPECT_TRUE(map.find("F0")->two_byte);
  EXPECT_TRUE(map.find("F0")->encoding.empty());
}

TEST(FontMap, Decoding) {
  const Document doc = font_document();
  const FontMap map = *FontMap::from_page(doc, 1);
  // In FU the codes 1 and 2 give H and fi, and the unmapped code 3 with the odd last byte leaves a
  // single U+FFFD. FS looks up single bytes in the same map. F0 has no map of its own and reads
  // its strings as the unknown font zz does.
  const std::vector<std::tuple<std::string, std::string, std::string>> rows = {
      {"F1", "ABC\x7C",
       "A\xCE\x91"
       "C\x7C"},                   // Alpha; bogus removes 67 from the table
      {"F1", "\xE9", "\xC3\xA9"},  // a code the table lacks: the byte itself
      {"FU", std::string("\x00\x01\x00\x02\x00\x03\x41", 7), "Hfi\xEF\xBF\xBD"},
      {"FS", "AB\x80", "BB\xC2\x80"},  // one-byte codes; an unmapped one is Latin-1
      {"F0", "\xFE\xFF\x00\x41"s, "A"},
      {"F0", "\x41\xE9", "A\xC3\xA9"},
      {"zz", "\xFE\xFF\x00\x41"s, "A"},
  };
  for (const auto& [font, in, want] : rows)
    EXPECT_EQ(map.decode_string(font, as_bytes(in)), want) << font << " " << in;
  // A Type 0 font measures whole code pairs only, without word spacing.
  TextState s;
  s.font_name = "F0";
  s.font_size = 10;
  s.word_spacing = 7;
  // One pair, 0x0020, at 500 / 1000 * 10 = 5. The third byte has no partner and adds nothing, and
  // the word spacing of 7 stays out although the code is 32.
  EXPECT_EQ(compute_text_width(as_bytes("\x00\x20\x41"s), s, map), 5);
  EXPECT_EQ(compute_text_width(as_bytes("A"), s, map), 0);
  // The fallback yields a character for each of the three bytes, while the width counts one pair.
  // The z is half a pair, so it makes a run of no width that starts at 5.
  const auto runs = extract_text_runs(editor("BT /F0 10 Tf <002041> Tj (z) Tj ET"), map);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "\0 A"s);
  EXPECT_EQ(runs[0].width, 5);
  EXPECT_EQ(runs[1].x, 5);
}

TEST(FontMap, InheritedResourcesAndForms) {
  const Document doc = font_document();
  const FontMap inherited = *FontMap::from_page(doc, 2);
  // Object 4 has no resources, so the one font is FP from the Pages node.
  ASSERT_EQ(inherited.fonts.size(), 1u);
  EXPECT_EQ(inherited.char_width("FP", 65), 500);

  const FontMap page = *FontMap::from_page(doc, 1);
  const FontMap form = FontMap::from_xobject_stream(doc, ObjectId{13, 0}, page);
  EXPECT_EQ(form.fonts.size(), page.fonts.size());
  EXPECT_EQ(form.char_width("F1", 65), 1000);  // the form's F1 shadows the page's
  EXPECT_EQ(page.char_width("F1", 65), 500);
  EXPECT_EQ(form.decode_string("F1", as_bytes("A")), "B");
  // Object 5 is a font dictionary and no form, so the result has just the page's fonts.
  EXPECT_EQ(FontMap::from_xobject_stream(doc, ObjectId{5, 0}, page).fonts.size(),
            page.fonts.size());

  EXPECT_EQ(error::to_string(FontMap::from_page(doc, 3).error()),
            "page index 3 out of range (document has 2 pages)");
  // A font object that is not a dictionary gets the defaults.
  const FontInfo odd = build_font_info(doc, ObjectId{10, 0});
  EXPECT_TRUE(odd.widths.empty());
  EXPECT_EQ(odd.default_width, 1000);
  EXPECT_FALSE(odd.to_unicode);
}

TEST(FontMap, CacheSharesEntriesWithinItsBudget) {
  const Document doc = font_document();
  const FontMap plain = *FontMap::from_page(doc, 1);
  FontCache cache;
  const FontMap first = *FontMap::from_page(doc, 1, doc.get_pages(), &cache);
  const FontMap again = *FontMap::from_page(doc, 1, doc.get_pages(), &cache);
  ASSERT_EQ(first.fonts.size(), plain.fonts.size());
  EXPECT_GT(cache.held_bytes(), 0u);
  for (const auto& [name, info] : first.fonts) {
    // The same entry, not rebuilt; a font written in place has no object to key it.
    if (name == "FD")
      EXPECT_NE(again.fonts.at(name), info);
    else
      EXPECT_EQ(again.fonts.at(name), info) << name;
    for (const std::uint32_t code : {0u, 1u, 65u, 66u, 0x4142u})
      EXPECT_EQ(first.char_width(name, code), plain.char_width(name, code)) << name << code;
    EXPECT_EQ(first.decode_string(name, as_bytes("AB")), plain.decode_string(name, as_bytes("AB")));
  }
  // The form's own F1 comes from the cache too and still shadows the page's.
  const FontMap form = FontMap::from_xobject_stream(doc, ObjectId{13, 0}, first, &cache);
  EXPECT_EQ(form.char_width("F1", 65), 1000);
  EXPECT_EQ(FontMap::from_xobject_stream(doc, ObjectId{13, 0}, first, &cache).fonts.at("F1"),
            form.fonts.at("F1"));
  // Past the budget entries are built anew each time and nothing is held.
  FontCache none(0);
  const FontMap a = *FontMap::from_page(doc, 1, doc.get_pages(), &none);
  const FontMap b = *FontMap::from_page(doc, 1, doc.get_pages(), &none);
  EXPECT_EQ(none.held_bytes(), 0u);
  // Both maps are still alive, so different pointers do mean two entries and not one address used
  // again.
  EXPECT_NE(a.fonts.at("F1"), b.fonts.at("F1"));
  EXPECT_EQ(a.char_width("F1", 66), plain.char_width("F1", 66));
}

}  // namespace
}  // namespace pdf_manip::text_run
