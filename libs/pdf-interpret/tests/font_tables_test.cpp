// Static font tables, glyph-name rules, standard-font selection and the
// Widths/Encoding readers of simple fonts.
#include <gtest/gtest.h>

#include "pdf-font/font/cff/table.hpp"
#include "pdf-interpret/font/encoding.hpp"
#include "pdf-interpret/font/generated.hpp"
#include "pdf-interpret/font/glyph_names.hpp"
#include "pdf-interpret/font/glyph_simulator.hpp"
#include "pdf-interpret/font/standard_font.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf_fixture.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {
namespace {

// Pins the static data and name rules that simple PDF fonts rely on, then the code that chooses a
// built-in font program and reads Widths and Encoding. The early tests call the tables and name
// functions directly. The later ones parse small dictionaries written as PDF source and pass them
// to the selection and reader functions. StandardFont values double as indexes into the generated
// metrics and programs, so enum order and table order must agree throughout. The helper here
// counts the non-empty names of a 256-entry encoding, where an empty view marks a code without a
// name.
std::size_t count(const std::array<std::string_view, 256>& t) {
  std::size_t n = 0;
  for (auto s : t) n += !s.empty();
  return n;
}

// The encoding sizes are exact, so a dropped or added entry fails at once, while the glyph list
// only has a lower bound and may grow.
TEST(FontTables, EncodingSizes) {
  EXPECT_EQ(count(generated::standard()), 149u);
  EXPECT_EQ(count(generated::MAC_ROMAN), 208u);
  EXPECT_EQ(count(generated::MAC_OS_ROMAN), 16u);
  EXPECT_EQ(count(generated::WIN_ANSI), 218u);
  EXPECT_EQ(count(generated::MAC_EXPERT), 165u);
  EXPECT_GE(generated::glyph_names().size(), 4281u);
}

// Two kinds of "no glyph" are kept apart: code 0 answers ".notdef" even for BuiltIn, whereas other
// codes without a name answer nullopt.
TEST(FontTables, EncodingLookups) {
  struct Case {
    Encoding enc;
    std::uint32_t code;
    std::optional<std::string_view> name;
  };
  // Codes above 255 wrap to their low byte: 0x17F is 383, and 383 - 256 = 127, which WinAnsi names
  // "bullet". The bullet filler covers WinAnsi 127 and 157 but not 31, which stays unnamed.
  const Case cases[] = {
      {Encoding::WinAnsi, 127, "bullet"},      {Encoding::WinAnsi, 157, "bullet"},
      {Encoding::WinAnsi, 31, std::nullopt},   {Encoding::WinAnsi, 0, ".notdef"},
      {Encoding::WinAnsi, 160, "nbspace"},     {Encoding::WinAnsi, 173, "sfthyphen"},
      {Encoding::WinAnsi, 128, "Euro"},        {Encoding::WinAnsi, 0x17F, "bullet"},
      {Encoding::MacRoman, 240, "apple"},      {Encoding::MacRoman, 219, "currency"},
      {Encoding::MacRoman, 202, "nbspace"},    {Encoding::MacRoman, 173, "notequal"},
      {Encoding::MacRoman, 222, "fi"},         {Encoding::Standard, 65, "A"},
      {Encoding::Standard, 128, std::nullopt}, {Encoding::Standard, 0xAE, "fi"},
      {Encoding::MacExpert, 86, "ff"},         {Encoding::MacExpert, 60, std::nullopt},
      {Encoding::BuiltIn, 65, std::nullopt},   {Encoding::BuiltIn, 0, ".notdef"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(encoding_map_code(c.enc, c.code), c.name) << int(c.enc) << " code " << c.code;
  // The two Mac inverse tables are separate: "Aring" is found in one and not in the other, so a
  // miss in mac_os_roman_inverse alone doesn't mean that the name has no Mac code.
  EXPECT_EQ(generated::mac_os_roman_inverse("Aring"), std::nullopt);
  EXPECT_EQ(generated::mac_roman_inverse("Aring"), 0x81);
  EXPECT_EQ(generated::mac_os_roman_inverse("Delta"), 198);
}

// Covers three layers: glyph_name_to_unicode yields one character or nothing, unicode_from_name
// handles the "uni" and "u" forms, and glyph_name_to_string can yield several characters for a
// ligature name.
TEST(FontTables, GlyphNamesToUnicode) {
  struct Case {
    std::string_view name;
    std::optional<char32_t> c;
  };
  // Digits after "uni" and "u" are hexadecimal, those after "a" decimal: "uni41" is 0x41 and "a65"
  // is 65, both 'A'. Results must be valid code points, so surrogate D800, 0x110000 and 0x00410042
  // are refused. In the decimal form 31 and 130 are refused while 160 passes. A leading plus is
  // accepted, a minus is not, and a suffix such as ".sc" is ignored. A bare "a" is the letter
  // itself.
  const Case cases[] = {
      {"A", U'A'},
      {"Euro", U'\u20AC'},
      {"uni20AC", U'\u20AC'},
      {"u20AC", U'\u20AC'},
      {"uniD800", {}},
      {"uni", {}},
      {"a", U'a'},
      {"u1F600", U'\U0001F600'},
      {"uni41", U'A'},
      {"uni0041", U'A'},
      {"uni00410042", {}},
      {"uni+41", U'A'},
      {"uniXYZ", {}},
      {"u110000", {}},
      {"a65", U'A'},
      {"a31", {}},
      {"a130", {}},
      {"a160", U'\u00A0'},
      {"a+66", U'B'},
      {"a-66", {}},
      {"A.sc", U'A'},
      {"uni0042.alt", U'B'},
      {".notdef", {}},
      {"g12", {}},
      {"a1", {}},
  };
  // The sink has to exist before the loop, because the warning checked afterwards is logged during
  // the lookups.
  support::log::CaptureSink sink(support::log::Level::Warn);
  for (const auto& c : cases) EXPECT_EQ(glyph_name_to_unicode(c.name), c.c) << c.name;
  EXPECT_TRUE(
      sink.contains(support::log::Level::Warn, "failed to map glyph name uniD800 to unicode"));

  // A prefix with no digits after it is a failure, not code point 0.
  EXPECT_EQ(unicode_from_name("uni"), std::nullopt);
  EXPECT_EQ(unicode_from_name("u"), std::nullopt);
  EXPECT_EQ(unicode_from_name("uni-41"), std::nullopt);

  // The part from the dot on is dropped, then the rest is split at underscores and each piece is
  // mapped: "f_f_i.liga" becomes f, f, i. One piece that can't be mapped, like the empty one in
  // "f__i", fails the whole name.
  EXPECT_EQ(glyph_name_to_string("f_f_i.liga"), U"ffi");
  EXPECT_EQ(glyph_name_to_string("f_f_i"), U"ffi");
  EXPECT_EQ(glyph_name_to_string("f__i"), std::nullopt);
  EXPECT_EQ(glyph_name_to_string("A"), U"A");
  EXPECT_EQ(glyph_name_to_string("foo"), std::nullopt);
}

// Collects the small string rules that the font lookups build on, together with the numbering of
// GlyphSimulator.
TEST(FontTables, NameRules) {
  // A subset prefix is recognised by position: six characters and then a plus. With "ABC+" the
  // plus comes too early, so the name is left whole.
  EXPECT_EQ(strip_subset_prefix("ABCDEF+Helvetica"), "Helvetica");
  EXPECT_EQ(strip_subset_prefix("ABC+Helvetica"), "ABC+Helvetica");
  // The six characters needn't be capital letters, and only the first prefix goes: "a.c-ef+" is
  // removed and the plus inside "X+Y" survives.
  EXPECT_EQ(strip_subset_prefix("a.c-ef+X+Y"), "X+Y");
  // Alternative names for the space and the hyphen fold into one, so that tables need to hold just
  // the plain name; other names pass through unchanged.
  EXPECT_EQ(normalized_glyph_name("nbspace"), "space");
  EXPECT_EQ(normalized_glyph_name("nonbreakingspace"), "space");
  EXPECT_EQ(normalized_glyph_name("softhyphen"), "hyphen");
  EXPECT_EQ(normalized_glyph_name("sfthyphen"), "hyphen");
  EXPECT_EQ(normalized_glyph_name("A"), "A");
  EXPECT_EQ(glyph_num_string("g42"), 42u);
  EXPECT_EQ(glyph_num_string("g+7"), 7u);
  EXPECT_EQ(glyph_num_string("g"), std::nullopt);
  EXPECT_EQ(glyph_num_string("ga"), std::nullopt);
  // 4294967296 is 2^32, one more than 32 bits can hold. It must be refused, since wrapping would
  // turn it into glyph 0.
  EXPECT_EQ(glyph_num_string("g4294967296"), std::nullopt);

  // Glyph ids are handed out in order of first use, starting at 1, and a repeated name gets its
  // old id back. The checks therefore depend on their order: "A" is 1, "B" is 2, and the second
  // "A" is 1 again.
  GlyphSimulator sim;
  EXPECT_EQ(sim.string_to_glyph("A"), 1u);
  EXPECT_EQ(sim.string_to_glyph("B"), 2u);
  EXPECT_EQ(sim.string_to_glyph("A"), 1u);
  // Id 0 is reserved and reads back as "notdef" without a dot, so ".notdef" counts as a new name
  // and takes the next free id, 3.
  EXPECT_EQ(sim.string_to_glyph(".notdef"), 3u);
  EXPECT_EQ(sim.glyph_to_string(0), "notdef");
  EXPECT_EQ(sim.glyph_to_string(2), "B");
  // An id that was never handed out gives nullopt.
  EXPECT_EQ(sim.glyph_to_string(9), std::nullopt);
}

// Ties three sources together for each standard font: the embedded program, the CFF parser and the
// metrics table. A metrics name without a glyph in the program would give a character a width but
// no outline.
TEST(StandardFonts, ProgramsParseAndCarryTheirGlyphs) {
  for (std::size_t i = 0; i < kStandardFontCount; ++i) {
    auto f = StandardFont(i);
    auto data = standard_font_data(f);
    auto bytes = data.bytes();
    // Fatal on purpose, as the next lines index into the header. A CFF header starts with major
    // version, minor version and header size, so bytes 0 and 2 are the major version 1 and the
    // size 4.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[2], 4);
    auto table = pdf_font::font::cff::Table::parse(bytes);
    ASSERT_TRUE(table) << postscript_name(f);
    // A CID-keyed program identifies glyphs by number instead of name, so the name lookups below
    // would have nothing to search.
    EXPECT_FALSE(table->is_cid_keyed());
    // Every glyph the metrics name is in the program.
    for (const auto& m : generated::metrics(i))
      EXPECT_TRUE(table->glyph_index_by_name(m.name())) << postscript_name(f) << " " << m.name();
  }
  // The resolver hands out shared views of static data.
  EXPECT_EQ(standard_font_data(StandardFont::Symbol).data.get(),
            standard_font_data(StandardFont::Symbol).data.get());
}

// Widths are in thousandths of the font size, as usual for these fonts: 722 is 0.722 em.
TEST(StandardFonts, Metrics) {
  EXPECT_EQ(get_width(StandardFont::TimesBold, "A"), 722.0f);
  // The alias "nbspace" has to give the same width as "space" on the next line, in keeping with
  // the name folding tested in NameRules.
  EXPECT_EQ(get_width(StandardFont::Helvetica, "nbspace"), 278.0f);
  EXPECT_EQ(get_width(StandardFont::Helvetica, "space"), 278.0f);
  EXPECT_EQ(get_width(StandardFont::Courier, "A"), 600.0f);
  // ".notdef" is 250 in every standard font, including Courier, although its "A" is 600 wide.
  for (std::size_t i = 0; i < kStandardFontCount; ++i)
    EXPECT_EQ(get_width(StandardFont(i), ".notdef"), 250.0f);
  // An unknown glyph gives nullopt rather than 0, so callers can tell a missing width from a zero
  // one.
  EXPECT_EQ(get_width(StandardFont::Helvetica, "nosuchglyph"), std::nullopt);
  // Symbol and ZapfDingbats use their own code tables: 0x61 is "a" in ASCII but "alpha" in Symbol.
  EXPECT_EQ(builtin_encoding_name(StandardFont::Symbol, 0x61), "alpha");
  EXPECT_EQ(builtin_encoding_name(StandardFont::ZapfDingbats, 0x21), "a1");
  EXPECT_EQ(builtin_encoding_name(StandardFont::Helvetica, 0x41), "A");
}

// Checks the lookup by name in isolation. The flag in the result is true for the fonts' own names
// and false for the Arial, CourierNew and TimesNewRoman aliases.
TEST(StandardFonts, NameTable) {
  // The 51 names of the exact-name table.
  const std::pair<std::string_view, int> exact[] = {
      {"Helvetica", 0},         {"Helvetica-Bold", 1},
      {"Helvetica-Oblique", 2}, {"Helvetica-BoldOblique", 3},
      {"Courier", 4},           {"Courier-Bold", 5},
      {"Courier-Oblique", 6},   {"Courier-BoldOblique", 7},
      {"Times-Roman", 8},       {"Times-Bold", 9},
      {"Times-Italic", 10},     {"Times-BoldItalic", 11},
      {"ZapfDingbats", 12},     {"Symbol", 13}};
  // The numbers are StandardFont values. Each text family takes four in the order regular, bold,
  // italic, bold italic, starting at 0, 4 and 8, so "CourierNewPS-ItalicMT" is 4 + 2 = 6.
  const std::pair<std::string_view, int> aliases[] = {{"Arial", 0},
                                                      {"ArialMT", 0},
                                                      {"Arial,Bold", 1},
                                                      {"Arial-Bold", 1},
                                                      {"Arial-BoldMT", 1},
                                                      {"Arial,Italic", 2},
                                                      {"Arial-Italic", 2},
                                                      {"Arial-ItalicMT", 2},
                                                      {"Arial,BoldItalic", 3},
                                                      {"Arial-BoldItalic", 3},
                                                      {"Arial-BoldItalicMT", 3},
                                                      {"CourierNew", 4},
                                                      {"CourierNewPSMT", 4},
                                                      {"CourierNew-Bold", 5},
                                                      {"CourierNewPS-Bold", 5},
                                                      {"CourierNewPS-BoldMT", 5},
                                                      {"CourierNew-Italic", 6},
                                                      {"CourierNewPS-Italic", 6},
                                                      {"CourierNewPS-ItalicMT", 6},
                                                      {"CourierNew-BoldItalic", 7},
                                                      {"CourierNewPS-BoldItalic", 7},
                                                      {"CourierNewPS-BoldItalicMT", 7},
                                                      {"TimesNewRoman", 8},
                                                      {"TimesNewRomanPS", 8},
                                                      {"TimesNewRomanPSMT", 8},
                                                      {"TimesNewRoman,Bold", 9},
                                                      {"TimesNewRoman-Bold", 9},
                                                      {"TimesNewRomanPS-Bold", 9},
                                                      {"TimesNewRomanPS-BoldMT", 9},
                                                      {"TimesNewRoman,Italic", 10},
                                                      {"TimesNewRoman-Italic", 10},
                                                      {"TimesNewRomanPS-Italic", 10},
                                                      {"TimesNewRomanPS-ItalicMT", 10},
                                                      {"TimesNewRoman,BoldItalic", 11},
                                                      {"TimesNewRoman-BoldItalic", 11},
                                                      {"TimesNewRomanPS-BoldItalic", 11},
                                                      {"TimesNewRomanPS-BoldItalicMT", 11}};
  // 14 own names plus 37 aliases; the sum catches a row lost from either list.
  EXPECT_EQ(std::size(exact) + std::size(aliases), 51u);
  // The remaining arguments stay empty, so the name alone decides.
  for (auto [n, i] : exact)
    EXPECT_EQ(select_standard_font_by_name(n, "", {}, {}), std::pair(StandardFont(i), true)) << n;
  for (auto [n, i] : aliases)
    EXPECT_EQ(select_standard_font_by_name(n, "", {}, {}), std::pair(StandardFont(i), false)) << n;
}

// Runs the full selection on a font dictionary and its descriptor. An empty result means that no
// standard font fits.
TEST(StandardFonts, Selection) {
  testing::Objects objs;
  struct Case {
    const char* font;
    std::optional<std::pair<StandardFont, bool>> want;
  };
  using SF = StandardFont;
  // "Courier#20New" decodes to "Courier New", which sets the flag, unlike the alias "CourierNew".
  // A five-letter prefix isn't stripped, yet "ABCDE+Arial-BoldMT" still finds its font.
  // "Foo-Semibold" has a style but no known family, so it selects nothing. FontWeight 600 counts
  // as bold here; ItalicAngle -12 is oblique and -5 is not. In "DejaVuSansMono-Bold" the "Sans"
  // outranks the "Mono". FontName doesn't stand in for a missing BaseFont.
  const Case cases[] = {
      {"<</BaseFont/ABCDEF+Arial-BoldMT>>", std::pair(SF::HelveticaBold, false)},
      {"<</BaseFont/ABCDE+Arial-BoldMT>>", std::pair(SF::HelveticaBold, false)},
      {"<</BaseFont/Helvetica>>", std::pair(SF::Helvetica, true)},
      {"<</BaseFont/Foo-Semibold>>", std::nullopt},
      {"<</BaseFont/Foo/FontDescriptor<</FontFamily/Helvetica-Narrow/FontWeight 600>>>>",
       std::pair(SF::HelveticaBold, true)},
      {"<</BaseFont/Foo-Sans/FontDescriptor<</ItalicAngle -12>>>>",
       std::pair(SF::HelveticaOblique, false)},
      {"<</BaseFont/Foo-Sans/FontDescriptor<</ItalicAngle -5>>>>", std::pair(SF::Helvetica, false)},
      {"<</BaseFont/CourierNewPS-BoldItalicMT>>", std::pair(SF::CourierBoldOblique, false)},
      {"<</BaseFont/Courier#20New>>", std::pair(SF::Courier, true)},
      {"<</BaseFont/TimesRoman,Bold>>", std::pair(SF::TimesBold, true)},
      {"<</BaseFont/Helvetica,Bold>>", std::pair(SF::HelveticaBold, true)},
      {"<</BaseFont/MyriadSans-Italic>>", std::pair(SF::HelveticaOblique, false)},
      {"<</BaseFont/DejaVuSansMono-Bold>>", std::pair(SF::HelveticaBold, false)},
      {"<</BaseFont/LiberationMono>>", std::pair(SF::Courier, false)},
      {"<</BaseFont/NotoSerif-Demi>>", std::pair(SF::TimesBold, false)},
      {"<</BaseFont/ITCZapfDingbats>>", std::pair(SF::ZapfDingbats, false)},
      {"<</BaseFont/#FF#FE>>", std::nullopt},
      {"<</FontName/Helvetica>>", std::nullopt},
  };
  for (const auto& c : cases) {
    auto font = *objs.parse(c.font).as_dict();
    // A font without a descriptor is given an empty one, so every row goes through the same call.
    auto desc = font.get<pdf_syntax::Dict>("FontDescriptor").value_or(pdf_syntax::Dict());
    EXPECT_EQ(select_standard_font(font, desc), c.want) << c.font;
  }
}

// Unlike select_standard_font, the fallback query always ends in a font; an empty dictionary
// yields Helvetica.
TEST(StandardFonts, FallbackQueries) {
  testing::Objects objs;
  struct Case {
    const char* font;
    StandardFont pick;
  };
  using SF = StandardFont;
  // Flags are the descriptor bits of the PDF standard: 1 fixed pitch, 2 serif, 32 nonsymbolic, 64
  // italic. So 3 is fixed pitch plus serif, and fixed pitch wins; 34 is 2 + 32, a plain serif; 66
  // is 2 + 64, an italic serif. FontWeight 600 stays regular here although Selection treats it as
  // bold, while 700 is bold. Words in the name, such as "Black" and "Slanted", count too.
  const Case cases[] = {
      {"<</BaseFont/Foo-BlackOblique>>", SF::HelveticaBoldOblique},
      {"<</BaseFont/Foo/FontDescriptor<</Flags 3>>>>", SF::Courier},
      {"<</BaseFont/Foo/FontDescriptor<</Flags 34>>>>", SF::TimesRoman},
      {"<</BaseFont/Foo/FontDescriptor<</Flags 66/FontWeight 700>>>>", SF::TimesBoldItalic},
      {"<</BaseFont/Foo/FontDescriptor<</FontWeight 600>>>>", SF::Helvetica},
      {"<</BaseFont/Foo-Slanted/FontDescriptor<</Flags 1>>>>", SF::CourierOblique},
      {"<<>>", SF::Helvetica},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FallbackFontQuery::from_dict(*objs.parse(c.font).as_dict()).pick_standard_font(),
              c.pick)
        << c.font;
  // BaseFont and FontName are stored separately, each without its subset prefix. FontFamily is a
  // string here, not a name, and is read as absent. 131072 is 2^17, the small-cap flag.
  auto q = FallbackFontQuery::from_dict(
      *objs.parse("<</BaseFont/ABCDEF+Foo/FontDescriptor<</FontName/XYZABC+Bar/FontFamily(Str)"
                  "/FontStretch/Condensed/Flags 131072>>>>")
           .as_dict());
  EXPECT_EQ(q.name, "Foo");
  EXPECT_EQ(q.font_name, "Bar");
  EXPECT_EQ(q.font_family, std::nullopt);
  EXPECT_EQ(q.stretch, FontStretch::Condensed);
  EXPECT_TRUE(q.small_cap);
  EXPECT_EQ(display_name(SF::TimesRoman), "Times Roman");
  EXPECT_EQ(display_name(SF::HelveticaBoldOblique), "Helvetica Bold Oblique");
}

// Compares data pointers, not contents, which proves that the resolver returns the embedded
// programs themselves and not copies.
TEST(StandardFonts, DefaultResolver) {
  auto sym = default_font_resolver(FontQuery{StandardFont::Symbol});
  ASSERT_TRUE(sym);
  EXPECT_EQ(sym->face_index, 0u);
  EXPECT_EQ(sym->bytes().data(), generated::standard_program(13).data());

  // Fixed pitch beats serif here as well, so the three flags lead to Courier-Bold, index 5, and
  // not to a Times font.
  FallbackFontQuery q;
  q.fixed_pitch = q.serif = q.bold = true;
  auto a = default_font_resolver(FontQuery{q});
  EXPECT_EQ(a->bytes().data(), generated::standard_program(5).data());  // Courier-Bold

  // An Identity collection never looks for the CJK font; a Japanese one may.
  q.character_collection = pdf_font::cmap::CharacterCollection{};
  EXPECT_EQ(default_font_resolver(FontQuery{q})->bytes().data(),
            generated::standard_program(5).data());
  q.character_collection->family.kind = pdf_font::cmap::CidFamily::Kind::AdobeJapan1;
  auto cjk = default_font_resolver(FontQuery{q});
  ASSERT_TRUE(cjk);
  // The outcome depends on the machine. With a system CJK font, both calls must return the same
  // buffer; without one, the query falls back to the pick made from its flags.
  if (auto sys = system_cjk_font())
    EXPECT_EQ(cjk->bytes().data(), sys->bytes().data());
  else
    EXPECT_EQ(cjk->bytes().data(), generated::standard_program(5).data());
}

// Three outcomes must stay distinct: nullopt for a reversed code range, a result with no entries
// when LastChar is absent, and otherwise a table of 256 entries where unset codes are nullopt.
TEST(SimpleFontReaders, Widths) {
  testing::Objects objs;
  auto widths = [&](const char* font, const char* desc = "<<>>") {
    return read_widths(*objs.parse(font).as_dict(), *objs.parse(desc).as_dict());
  };
  // Code 32 takes 500, then the name /Foo stops the reading at code 33, so the 600 is never used.
  // MissingWidth is kept apart and isn't written into the gaps.
  auto w = widths("<</FirstChar 32/LastChar 40/Widths[500/Foo 600]>>", "<</MissingWidth 250>>");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->entries.size(), 256u);
  EXPECT_EQ(w->entry(31), std::nullopt);
  EXPECT_EQ(w->entry(32), 500.0f);
  EXPECT_EQ(w->entry(33), std::nullopt);  // reading stopped at the name
  EXPECT_EQ(w->missing_width, 250.0f);

  EXPECT_FALSE(widths("<</FirstChar 40/LastChar 32/Widths[1]>>"));
  // A MissingWidth of the wrong type reads as 0 and doesn't spoil the result.
  auto empty = widths("<</FirstChar 32/Widths[1]>>", "<</MissingWidth/Bad>>");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_EQ(empty->missing_width, 0.0f);

  // A huge FirstChar allocates nothing past the 256 one-byte codes.
  auto huge = widths("<</FirstChar 4000000000/LastChar 4294967295/Widths[1 2 3]>>");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->entries.size(), 256u);
  EXPECT_EQ(huge->entry(255), std::nullopt);
  // Entries that run past 255 are dropped.
  auto tail = widths("<</FirstChar 254/LastChar 300/Widths[1 2 3 4]>>");
  EXPECT_EQ(tail->entries.size(), 256u);
  EXPECT_EQ(tail->entry(255), 2.0f);
  // Fewer Widths than codes: the rest are missing.
  auto few = widths("<</FirstChar 0/LastChar 255/Widths[7]>>");
  EXPECT_EQ(few->entry(0), 7.0f);
  EXPECT_EQ(few->entry(1), std::nullopt);
}

// The reader returns the base encoding together with the code-to-name overrides from Differences.
TEST(SimpleFontReaders, Encoding) {
  testing::Objects objs;
  support::log::CaptureSink sink(support::log::Level::Warn);
  auto enc = [&](const char* font) { return read_encoding(*objs.parse(font).as_dict()); };
  // Codes wrap modulo 256: 300 - 256 = 44. Without a BaseEncoding the base is BuiltIn.
  auto [b1, d1] = enc("<</Encoding<</Differences[300/a]>>>>");
  EXPECT_EQ(b1, Encoding::BuiltIn);
  EXPECT_EQ(d1, (Differences{{44, "a"}}));
  // A number sets the current code and each name takes it and moves on by one: /a gets 5 and /b
  // gets 6, then the 3 starts a new run for /c.
  auto [b2, d2] = enc("<</Encoding<</BaseEncoding/WinAnsiEncoding/Differences[5/a/b 3/c]>>>>");
  EXPECT_EQ(b2, Encoding::WinAnsi);
  EXPECT_EQ(d2, (Differences{{5, "a"}, {6, "b"}, {3, "c"}}));
  // 65.7 is cut to 65 for /x. 9999999999 doesn't fit and leaves the running code alone, so /y gets
  // 66. The string is skipped, and -1 wraps to 255 for /z.
  auto [b3, d3] = enc("<</Encoding<</Differences[65.7/x 9999999999/y (s) -1/z]>>>>");
  EXPECT_EQ(d3, (Differences{{65, "x"}, {66, "y"}, {255, "z"}}));
  EXPECT_EQ(enc("<<>>").first, Encoding::BuiltIn);
  EXPECT_EQ(enc("<</Encoding/MacRomanEncoding>>").first, Encoding::MacRoman);
  EXPECT_EQ(enc("<</Encoding/MacExpertEncoding>>").first, Encoding::MacExpert);
  // Has to come before the next lookup, because the sink keeps its records and StandardEncoding
  // logs this very text.
  EXPECT_FALSE(sink.contains("Unknown font encoding"));
  // StandardEncoding resolves to Standard and also logs the warning; both effects are pinned.
  EXPECT_EQ(enc("<</Encoding/StandardEncoding>>").first, Encoding::Standard);
  EXPECT_TRUE(sink.contains(support::log::Level::Warn, "Unknown font encoding StandardEncoding"));
  // An Encoding that is neither a name nor a dictionary acts as if it were absent.
  EXPECT_EQ(enc("<</Encoding 5>>").first, Encoding::BuiltIn);
}

}  // namespace
}  // namespace pdf_interpret::font
