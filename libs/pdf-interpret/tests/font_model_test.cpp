// The font model: dispatch, standard substitutes and their stretching, glyph
// identities, glyph transforms and the TrueType cmap lookup orders.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/font/outline.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-interpret/state.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf_fixture.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {
namespace {

using support::log::Level;

std::shared_ptr<const Font> load(testing::Objects& objs, const char* text) {
  return Font::create(*objs.parse(text).as_dict(), interpret::InterpreterSettings{});
}

double max_x(const support::BezPath& p) {
  double m = -1e300;
  for (const auto& el : p.elements())
    for (const auto& pt : el.pts) m = std::max(m, pt.x);
  return m;
}

TEST(FontModel, DispatchBySubtype) {
  testing::Objects objs;
  support::log::CaptureSink sink(Level::Warn);
  auto ot = load(objs, "<</Subtype/OpenType/BaseFont/Helvetica>>");
  ASSERT_TRUE(ot);
  EXPECT_TRUE(std::holds_alternative<TrueTypeFont>(ot->kind()));
  auto mm = load(objs, "<</Subtype/MMType1/BaseFont/Helvetica>>");
  ASSERT_TRUE(mm);
  EXPECT_TRUE(std::holds_alternative<Type1Font>(mm->kind()));
  EXPECT_FALSE(load(objs, "<</Subtype/type1/BaseFont/Helvetica>>"));
  EXPECT_TRUE(sink.contains(Level::Warn, "unimplemented font type \"type1\""));
  sink.clear();
  EXPECT_FALSE(load(objs, "<</BaseFont/Helvetica>>"));
  EXPECT_FALSE(load(objs, "<</Subtype 1/BaseFont/Helvetica>>"));
  EXPECT_TRUE(sink.records().empty());
}

TEST(FontModel, StandardSubstituteByName) {
  testing::Objects objs;
  auto f = load(objs, "<</Subtype/Type1/BaseFont/Times-Bold>>");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->advance_width(65), 722.0f);
  std::uint32_t g = f->map_code(65);
  EXPECT_NE(g, 0u);
  EXPECT_FALSE(f->outline(g, 65).empty());
  EXPECT_EQ(f->stretch(g, 65), 1.0f);  // exact name: natural widths are the target
  auto u = f->char_code_to_unicode(65);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->ch, U'A');
  EXPECT_EQ(f->char_code_to_unicode(128), std::nullopt);

  // Symbol names its codes through its own encoding, whatever the dictionary says.
  auto sym = load(objs, "<</Subtype/Type1/BaseFont/Symbol/Encoding/WinAnsiEncoding>>");
  ASSERT_TRUE(sym);
  auto plain_sym = load(objs, "<</Subtype/Type1/BaseFont/Symbol>>");
  EXPECT_NE(sym->map_code(0x61), 0u);
  EXPECT_EQ(sym->map_code(0x61), plain_sym->map_code(0x61));  // alpha
  EXPECT_EQ(plain_sym->char_code_to_unicode(0x61)->ch, U'\u03B1');
  auto sym2 = load(objs, "<</Subtype/Type1/BaseFont/Symbol/Encoding<</Differences[97/beta]>>>>");
  EXPECT_EQ(sym2->char_code_to_unicode(0x61)->ch, U'\u03B2');

  // ZapfDingbats names are dingbats, not "a"+number ASCII: by the built-in
  // encoding, through Differences, and the bracket ornaments; other names and
  // other fonts keep the general rules.
  struct Row {
    const char* dict;
    std::uint32_t code;
    char32_t want;
  };
  for (const Row& r : std::initializer_list<Row>{
           {"<</Subtype/Type1/BaseFont/ZapfDingbats>>", 0x21, U'\u2701'},  // a1
           {"<</Subtype/Type1/BaseFont/ZapfDingbats>>", 0x48, U'\u2605'},  // a35
           {"<</Subtype/Type1/BaseFont/ZapfDingbats>>", 0x80, U'\u2768'},  // a89
           {"<</Subtype/Type1/BaseFont/ZapfDingbats>>", 0xFE, U'\u27BE'},  // a191
           {"<</Subtype/Type1/BaseFont/ZapfDingbats/Encoding<</Differences[65/a12]>>>>", 65,
            U'\u261E'},
           {"<</Subtype/Type1/BaseFont/ZapfDingbats/Encoding<</Differences[65/B]>>>>", 65, U'B'},
           {"<</Subtype/Type1/BaseFont/Helvetica/Encoding<</Differences[65/a66]>>>>", 65, U'B'},
       }) {
    auto f = load(objs, r.dict);
    ASSERT_TRUE(f) << r.dict;
    auto u = f->char_code_to_unicode(r.code);
    ASSERT_TRUE(u) << r.dict;
    EXPECT_EQ(u->ch, r.want) << r.dict << " " << r.code;
  }
}

TEST(FontModel, SubstituteByStyleStretchesToWidths) {
  testing::Objects objs;
  support::log::CaptureSink sink(Level::Warn);
  auto f = load(objs,
                "<</Subtype/Type1/BaseFont/Foo/FirstChar 65/LastChar 65/Widths[361]"
                "/FontDescriptor<</Flags 34>>>>");
  ASSERT_TRUE(f);
  EXPECT_TRUE(sink.contains(Level::Warn, "unable to load font Foo, falling back to Times Roman"));
  std::uint32_t g = f->map_code(65);
  // Times-Roman A is 722 wide: drawn at half width.
  EXPECT_FLOAT_EQ(f->stretch(g, 65), 0.5f);
  auto plain = Font::create_standard(StandardFont::TimesRoman,
                                     interpret::InterpreterSettings{}.font_resolver);
  EXPECT_NEAR(max_x(f->outline(g, 65)), max_x(plain->outline(g, 65)) * 0.5, 1e-3);
  EXPECT_EQ(f->advance_width(65), 361.0f);
  // Past LastChar: unscaled.
  EXPECT_EQ(f->stretch(f->map_code(66), 66), 1.0f);

  sink.clear();
  auto t = load(objs, "<</Subtype/TrueType/FontDescriptor<</Flags 32>>>>");
  ASSERT_TRUE(t);
  EXPECT_TRUE(sink.contains(Level::Warn,
                            "unable to load TrueType font (no name), falling back to Helvetica"));
}

TEST(FontModel, StretchedGlyphsKeyedByTheirStretch) {
  testing::Objects objs;
  // Two codes reach the glyph A with different Widths.
  auto f = load(objs,
                "<</Subtype/Type1/BaseFont/Arial/FirstChar 65/LastChar 66/Widths[500 700]"
                "/Encoding<</Differences[65/A/A]>>>>");
  ASSERT_TRUE(f);
  std::uint32_t g = f->map_code(65);
  ASSERT_EQ(g, f->map_code(66));
  OutlineGlyph a{f, g, 65}, b{f, g, 66};
  EXPECT_NE(identifier(a).cache_key(), identifier(b).cache_key());
  EXPECT_NE(max_x(outline(a)), max_x(outline(b)));
  // Outlines follow the code they are shown with, not the code mapped last.
  EXPECT_NEAR(max_x(outline(a)) / max_x(outline(b)), 500.0 / 700.0, 1e-6);

  // Unstretched glyphs: id and dictionary key only; any change of dictionary bytes differs.
  auto h1 = load(objs, "<</Subtype/Type1/BaseFont/Helvetica>>");
  auto h2 = load(objs, "<</Subtype/Type1/BaseFont/Helvetica >>");
  auto h3 = load(objs, "<</Subtype/Type1/BaseFont/Helvetica>>");
  OutlineGlyph x1{h1, 5, 65}, x2{h2, 5, 65}, x3{h3, 5, 66};
  EXPECT_NE(identifier(x1).cache_key(), identifier(x2).cache_key());
  EXPECT_EQ(identifier(x1).cache_key(), identifier(x3).cache_key());
}

TEST(FontModel, GlyphTransformAndOutlineHelpers) {
  interpret::state::TextState ts;
  ts.horizontal_scaling = 50;
  ts.font_size = 12;
  auto m = glyph_transform(ts, 0, 0).m;
  const double want[6] = {0.006, 0, 0, 0.012, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], want[i], 1e-12) << i;
  ts.rise = 2;
  ts.text_matrix = support::Affine{{1, 0, 0, 1, 10, 20}};
  auto m2 = glyph_transform(ts, 1000, 500).m;
  EXPECT_NEAR(m2[4], 10 + 0.5 * 12, 1e-9);
  EXPECT_NEAR(m2[5], 20 + 2 + 6, 1e-9);

  OutlinePath p;
  p.line_to(1, 1);
  p.close();
  EXPECT_TRUE(p.path.empty());
  p.move_to(0, 0);
  p.line_to(1000, 10);
  EXPECT_EQ(p.path.elements().size(), 2u);
  EXPECT_EQ(max_x(stretch_glyph(p.path, 500, 0)), 1000);
  EXPECT_EQ(max_x(stretch_glyph(p.path, 500, 1000)), 500);
  EXPECT_EQ(stretch_glyph(p.path, 500, 1000).elements()[1].pts[0].y, 10);
}

TEST(FontModel, DefaultFontAndFreeFunctions) {
  interpret::InterpreterSettings settings;
  auto f = load_default_font(settings);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->cache_key(), cache::Key{});
  EXPECT_EQ(code_advance(*f, 'A').first, 667.0f);
  EXPECT_FALSE(is_vertical(*f));
  auto g = glyph_outline(OutlineGlyph{f, f->map_code('A'), 'A'});
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->empty());
  // Without a program from the resolver there is no substitute.
  settings.font_resolver = std::make_shared<const interpret::FontResolverFn>(
      [](const FontQuery&) { return std::optional<font::FontData>(); });
  EXPECT_FALSE(load_default_font(settings));
}

// --- TrueType cmap lookup orders over a hand-made sfnt ---

struct Buf {
  std::vector<std::uint8_t> b;
  Buf& u8(std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    return *this;
  }
  Buf& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  Buf& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Buf& bytes(const Buf& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
};

// Format 6 subtable mapping `count` codes from `first` to the given glyphs.
Buf format6(std::uint32_t first, std::vector<std::uint32_t> glyphs) {
  Buf s;
  s.u16(6).u16(10 + 2 * glyphs.size()).u16(0).u16(first).u16(glyphs.size());
  for (auto g : glyphs) s.u16(g);
  return s;
}

Buf format0(std::map<std::uint8_t, std::uint8_t> glyphs) {
  Buf s;
  s.u16(0).u16(262).u16(0);
  for (int i = 0; i < 256; ++i) s.u8(glyphs.contains(i) ? glyphs[i] : 0);
  return s;
}
Buf format0(std::uint8_t code, std::uint8_t glyph) { return format0({{code, glyph}}); }

Buf format12(std::vector<std::array<std::uint32_t, 3>> groups) {
  Buf s;
  s.u16(12).u16(0).u32(16 + 12 * groups.size()).u32(0).u32(groups.size());
  for (auto [a, b, g] : groups) s.u32(a).u32(b).u32(g);
  return s;
}

// A version 2 `post` table naming glyphs 0, 1, ... by new strings.
Buf post_v2(const std::vector<std::string>& names) {
  Buf s;
  s.u32(0x00020000);
  for (int i = 0; i < 7; ++i) s.u32(0);
  s.u16(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) s.u16(258 + i);
  for (const auto& n : names) {
    s.u8(n.size());
    s.b.insert(s.b.end(), n.begin(), n.end());
  }
  return s;
}

std::vector<std::uint8_t> sfnt_with_cmap(std::vector<std::tuple<int, int, Buf>> subtables,
                                         std::optional<Buf> post = std::nullopt) {
  Buf cmap;
  cmap.u16(0).u16(subtables.size());
  std::uint32_t off = 4 + 8 * subtables.size();
  for (auto& [p, e, st] : subtables) {
    cmap.u16(p).u16(e).u32(off);
    off += st.b.size();
  }
  for (auto& [p, e, st] : subtables) cmap.bytes(st);
  const std::uint32_t tables = post ? 2 : 1, data = 12 + 16 * tables;
  Buf f;
  f.u32(0x00010000).u16(tables).u16(0).u16(0).u16(0);
  f.u32(0x636D6170).u32(0).u32(data).u32(cmap.b.size());
  if (post) f.u32(0x706F7374).u32(0).u32(data + cmap.b.size()).u32(post->b.size());
  f.bytes(cmap);
  if (post) f.bytes(*post);
  return f.b;
}

TEST(TrueTypeLookup, NonsymbolicOrder) {
  auto font = sfnt_with_cmap({{1, 0, format0(0x81, 7)},    // Mac Roman: Aring
                              {3, 1, format6(0x41, {5})},  // U+0041 -> 5
                              {3, 1, format6(0x42, {6})},  // a second (3,1): U+0042 -> 6
                              {1, 0, format0(0xAD, 8)}});  // Mac OS Roman notequal
  std::unordered_map<std::string, std::uint32_t> post{{"zzz", 0}, {"Omega", 3}};
  struct Case {
    std::string_view name;
    std::uint32_t glyph;
  };
  const Case cases[] = {
      {"A", 5},        // (3,1) through the glyph list
      {"uni0041", 5},  // through the uni form
      {"B", 6},        // the first (3,1) that maps wins, whichever record it is
      {"Aring", 7},    // no (3,1) glyph: Mac Roman code through (1,0)
      {"notequal",
       0},           // Mac OS Roman 173, but the first (1,0) maps nothing there and the second...
      {"zzz", 0},    // post name with id 0 is used as is
      {"Omega", 3},  // post names before the gNN form
      {"g12", 12},   // gNN form
      {"nothing", 0},
  };
  for (const auto& c : cases) {
    // "notequal": the first (1,0) subtable gives 0; the search goes on to the second.
    std::uint32_t want = c.name == "notequal" ? 8 : c.glyph;
    EXPECT_EQ(truetype_lookup_nonsymbolic(font, 0, c.name, post), want) << c.name;
  }
}

TEST(TrueTypeLookup, SymbolicOrder) {
  auto f30 = sfnt_with_cmap({{3, 0, format6(0xF041, {9})}});
  EXPECT_EQ(truetype_lookup_symbolic(f30, 0, 0x41), 9u);
  auto f31 = sfnt_with_cmap({{3, 1, format6(0xF141, {4})}, {1, 0, format0(0x41, 2)}});
  EXPECT_EQ(truetype_lookup_symbolic(f31, 0, 0x41), 4u);
  auto mac = sfnt_with_cmap({{3, 3, format6(0x41, {1})}, {1, 0, format0(0x41, 2)}});
  EXPECT_EQ(truetype_lookup_symbolic(mac, 0, 0x41), 2u);  // (3,3) is skipped
  auto uni = sfnt_with_cmap({{0, 3, format6(0x41, {1})}, {0, 0, format6(0x41, {3})}});
  EXPECT_EQ(truetype_lookup_symbolic(uni, 0, 0x41), 3u);  // only (0,0) and (1,0) take the code
  EXPECT_EQ(truetype_lookup_symbolic(uni, 0, 0x42), 0u);
  EXPECT_EQ(truetype_lookup_symbolic(std::vector<std::uint8_t>{1, 2, 3}, 0, 0x41), 0u);
}

// The text of the glyph a symbolic code selects: its post name, else the
// lowest character the (3,1) cmap gives it, else nothing.
TEST(TrueTypeLookup, SymbolicGlyphText) {
  auto font = sfnt_with_cmap(
      {{1, 0, format0({{0xA5, 1}, {0x27, 2}, {0xD5, 3}, {0x41, 4}, {0x42, 5}, {0x43, 6}})},
       {3, 1,
        format12({{0x41, 0x41, 4},
                  {0x61, 0x61, 4},
                  {0x2019, 0x2019, 3},
                  {0x2021, 0x2021, 6},
                  {0xF0D5, 0xF0D5, 3}})}},
      post_v2({".notdef", "bullet", "quotesingle", "glyph3", "glyph4", "glyph5", "dagger.alt"}));
  const std::pair<std::uint8_t, std::optional<char32_t>> cases[] = {
      {0xA5, U'\u2022'},  // post names
      {0x27, U'\''},      // post names
      {0x06, {}},         // no glyph
      {0xD5, U'\u2019'},  // no character for the name: the (3,1) inverse
      {0x41, U'A'},       // its lowest code point
      {0x42, {}},         // named by neither
      {0x43, U'\u2020'},  // the name's base, before the inverse
  };
  const CodeText text = symbolic_glyph_text(font, 0);
  for (auto [code, want] : cases) EXPECT_EQ(text[code], want) << int(code);
  // Without a post table every character comes from the inverse.
  auto bare = sfnt_with_cmap({{3, 1, format12({{0x2022, 0x2022, 1}})}, {1, 0, format0(0xA5, 1)}});
  EXPECT_EQ(symbolic_glyph_text(bare, 0)[0xA5], U'\u2022');
  EXPECT_EQ(symbolic_glyph_text(std::vector<std::uint8_t>{1, 2, 3}, 0)[0xA5], std::nullopt);
}

}  // namespace
}  // namespace pdf_interpret::font

namespace pdf_interpret::font {
namespace {

TEST(TrueTypeLookup, InverseMapPriorities) {
  auto font = sfnt_with_cmap({
      {3, 10, format12({{0x1F600, 0x1F600, 5}})},
      {3, 1, format6(0x41, {5})},
      {1, 0, format0(0x42, 7)},
      {3, 1, format12({{0x20, 0x20, 3}, {0xA0, 0xA0, 3}, {0xD800, 0xD800, 9}})},
      {3, 1, format12({{0x2D, 0x2D, 4}, {0xAD, 0xAD, 4}})},
  });
  auto inv = build_truetype_cmap_inverse(font);
  EXPECT_EQ(inv[5], U'\U0001F600');  // (3,10) outranks (3,1)
  EXPECT_EQ(inv[7], U'B');           // only the (1,0) subtable maps it
  // Within a subtable the lowest code point: the ordinary character, not
  // the no-break space or the soft hyphen a subset maps to the same glyph.
  EXPECT_EQ(inv[3], U' ');
  EXPECT_EQ(inv[4], U'-');
  EXPECT_FALSE(inv.contains(9));  // surrogates are skipped
  EXPECT_TRUE(build_truetype_cmap_inverse(std::vector<std::uint8_t>{0, 1}).empty());
}

}  // namespace
}  // namespace pdf_interpret::font

namespace pdf_interpret::font {
namespace {

TEST(FontUnicode, SynthesizedTablesAndToUnicode) {
  testing::Objects objs;
  auto win =
      synthesize_unicode_map_from_encoding(*objs.parse("<</Encoding/WinAnsiEncoding>>").as_dict());
  ASSERT_TRUE(win);
  for (int c : {127, 129, 141, 143, 144, 157}) EXPECT_EQ((*win)[c], U'\u2022') << c;
  for (int c = 1; c <= 31; ++c) EXPECT_EQ((*win)[c], std::nullopt) << c;
  EXPECT_EQ((*win)[160], U'\u00A0');
  EXPECT_EQ((*win)[65], U'A');
  EXPECT_FALSE(synthesize_unicode_map_from_encoding(*objs.parse("<<>>").as_dict()));

  // Worked out code by code when asked, the encoding's characters are the
  // table's, in any order of asking and through copies sharing the answers.
  const pdf_syntax::Object font = objs.parse(
      "<</Encoding<</BaseEncoding/WinAnsiEncoding"
      "/Differences[1/A/uni0042 65/bullet 200/u1F600/nosuchname/a1]>>>>");
  const pdf_syntax::Dict* enc = font.as_dict();
  ASSERT_TRUE(enc);
  auto table = synthesize_unicode_map_from_encoding(*enc);
  ASSERT_TRUE(table);
  const SimpleFontUnicode lazy{std::nullopt, EncodingUnicode::read(*enc)};
  const std::optional<EncodingUnicode> copy = lazy.synthesized;
  ASSERT_TRUE(copy);
  for (int c = 255; c >= 0; --c) {
    auto want = (*table)[c];
    EXPECT_EQ(lazy.from_encoding(c),
              want ? std::optional(pdf_font::cmap::BfValue::make_char(*want)) : std::nullopt)
        << c;
  }
  for (int c = 0; c < 256; ++c) EXPECT_EQ(copy->get(c), (*table)[c]) << c;
  EXPECT_EQ(lazy.from_encoding(200), pdf_font::cmap::BfValue::make_char(U'\U0001F600'));
  EXPECT_FALSE(lazy.from_encoding(256));
  EXPECT_FALSE(EncodingUnicode::read(*objs.parse("<<>>").as_dict()));

  interpret::InterpreterSettings settings;
  EXPECT_FALSE(read_to_unicode(*objs.parse("<</ToUnicode/NoSuchCMap>>").as_dict(),
                               settings.cmap_resolver, settings.warning_sink));

  // A ToUnicode entry of U+0000 counts as none: the glyph name answers.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
      "1 begincodespacerange <00> <FF> endcodespacerange "
      "2 beginbfchar <05> <0000> <41> <0042> endbfchar endcmap end end";
  testing::Doc doc(
      {{3,
        "<</Subtype/Type1/BaseFont/Helvetica/ToUnicode 4 0 R"
        "/Encoding<</Differences[5/C/f_f]>>>>"},
       {4, "<</Length " + std::to_string(cmap.size()) + ">>\nstream\n" + cmap + "\nendstream"}});
  auto f = Font::create(*doc.get(3).as_dict(), settings);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->char_code_to_unicode(0x41)->ch, U'B');
  EXPECT_EQ(f->char_code_to_unicode(5)->ch, U'C');
  // A ligature name gives its parts.
  EXPECT_EQ(f->char_code_to_unicode(6)->text, U"ff");
}

// A ToUnicode map with junk outside its blocks, or a bfrange array shorter
// than its range, still gives the text ("H" for the code of "J"), not the
// glyph name's letter.
TEST(FontUnicode, ToUnicodeReadTolerantly) {
  for (std::string cmap : {"/CMapName /Adobe-Identity-UC> def 1 beginbfchar <4A> <0048> endbfchar",
                           "1 beginbfrange <4A> <4C> [<0048>] endbfrange"}) {
    testing::Doc doc(
        {{3, "<</Subtype/Type1/BaseFont/Helvetica/ToUnicode 4 0 R>>"},
         {4, "<</Length " + std::to_string(cmap.size()) + ">>\nstream\n" + cmap + "\nendstream"}});
    auto f = Font::create(*doc.get(3).as_dict(), interpret::InterpreterSettings{});
    ASSERT_TRUE(f) << cmap;
    auto u = f->char_code_to_unicode(0x4A);
    ASSERT_TRUE(u) << cmap;
    EXPECT_EQ(u->ch, U'H') << cmap;
  }
}

TEST(FontModel, TrueTypeTextOnly) {
  testing::Objects objs;
  interpret::InterpreterSettings settings;
  settings.font_resolver = std::make_shared<const interpret::FontResolverFn>(
      [](const FontQuery&) { return std::optional<font::FontData>(); });
  support::log::CaptureSink sink(Level::Warn);
  auto f = Font::create(*objs.parse("<</Subtype/TrueType/BaseFont/Foo/Encoding/WinAnsiEncoding"
                                    "/FirstChar 65/LastChar 65/Widths[640]>>")
                             .as_dict(),
                        settings);
  ASSERT_TRUE(f);
  EXPECT_TRUE(sink.contains("TrueType font Foo has no embedded program and no substitute"));
  EXPECT_EQ(f->map_code(65), 65u);
  EXPECT_TRUE(f->outline(65, 65).empty());
  EXPECT_EQ(f->advance_width(65), 640.0f);
  EXPECT_EQ(f->char_code_to_unicode(65)->ch, U'A');
  // A resolver answering bytes that are no font program gives no substitute either.
  struct Junk final : font::FontBytes {
    std::vector<std::uint8_t> b = std::vector<std::uint8_t>(64, 7);
    std::span<const std::uint8_t> bytes() const override { return b; }
  };
  interpret::InterpreterSettings junk;
  junk.font_resolver = std::make_shared<const interpret::FontResolverFn>([](const FontQuery&) {
    return std::optional(font::FontData{std::make_shared<Junk>(), 0});
  });
  EXPECT_FALSE(Font::create(*objs.parse("<</Subtype/Type1/BaseFont/Helvetica>>").as_dict(), junk));
  // Without any Unicode source there is no font at all.
  EXPECT_FALSE(Font::create(*objs.parse("<</Subtype/TrueType/BaseFont/Foo>>").as_dict(), settings));
}

}  // namespace
}  // namespace pdf_interpret::font

namespace pdf_interpret::font {
namespace {

// A Type 1 program from fonts-urw-base35, embedded as FontFile.
std::string urw_type1() {
  std::ifstream in("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FontModel, EmbeddedType1Program) {
  std::string prog = urw_type1();
  if (prog.empty()) GTEST_SKIP() << "fonts-urw-base35 not installed";
  testing::Doc doc(
      {{3,
        "<</Type/Font/Subtype/Type1/BaseFont/ABCDEF+NimbusSans-Regular"
        "/FontDescriptor 4 0 R/Encoding<</Differences[65/Alpha 66/nosuchglyph]>>>>"},
       {4, "<</Flags 32/FontFile 5 0 R>>"},
       {5, "<</Length " + std::to_string(prog.size()) + ">>\nstream\n" + prog + "\nendstream"}});
  auto f = Font::create(*doc.get(3).as_dict(), interpret::InterpreterSettings{});
  ASSERT_TRUE(f);
  const auto& t1 = std::get<Type1Font>(f->kind());
  const auto* kind = std::get_if<Type1Kind>(&t1.kind());
  ASSERT_TRUE(kind);
  // Glyph ids come from the simulator in the order names are met.
  std::uint32_t alpha = f->map_code(65);
  EXPECT_EQ(alpha, 1u);
  EXPECT_EQ(f->map_code(67), 2u);  // C through the program's StandardEncoding
  EXPECT_EQ(f->map_code(65), 1u);
  auto drawn = f->outline(alpha, 65);
  EXPECT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.elements().size(), kind->blob.outline_glyph("Alpha").elements().size());
  // Widths: no Widths array, so the program's, scaled by its FontMatrix.
  EXPECT_NEAR(*f->advance_width(65), 667.0f, 0.5f);
  // A name the program lacks takes the width of .notdef.
  EXPECT_EQ(kind->font_program_width(66), kind->font_program_width(0));
  EXPECT_EQ(f->char_code_to_unicode(65)->ch, U'\u0391');
}

// An embedded program may be read at its first use instead of at creation.
// Either way the font must answer alike: the program's kind or the standard
// substitute, its widths, Unicode and glyphs, and a decode over the limit
// reported when the font is made.
TEST(FontModel, SimpleFontProgramLoadsAsWhenReadAtOnce) {
  const std::string t1 = urw_type1();
  std::string ttf;
  {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    ttf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (t1.empty() || ttf.empty()) GTEST_SKIP() << "fonts-urw-base35 or fonts-dejavu missing";
  const auto cff = standard_font_data(StandardFont::Helvetica).bytes();
  const std::string cff_text(cff.begin(), cff.end());
  const std::string garbage(300, 'x');
  const auto flate = [](std::string_view s) {
    return testing::stored_flate(pdf_syntax::as_bytes(s));
  };
  struct Case {
    const char* what;
    const char* subtype;
    const char* key;
    std::string stream;
    std::optional<std::uint64_t> limit;
    std::size_t kind;  // index in the font's kind variant
    bool substitute;
    bool over_limit = false;
  };
  const Case cases[] = {
      {"Type 1", "Type1", "FontFile", testing::stream_of("", t1), {}, 2, false},
      {"Type 1, flate",
       "Type1",
       "FontFile",
       testing::stream_of("/Filter/FlateDecode", flate(t1)),
       {},
       2,
       false},
      {"CFF", "Type1", "FontFile3", testing::stream_of("/Subtype/Type1C", cff_text), {}, 1, false},
      {"CFF, flate",
       "Type1",
       "FontFile3",
       testing::stream_of("/Filter/FlateDecode", flate(cff_text)),
       {},
       1,
       false},
      {"not a program",
       "Type1",
       "FontFile",
       testing::stream_of("/Filter/FlateDecode", flate(garbage)),
       {},
       0,
       true},
      {"CFF, not flate",
       "Type1",
       "FontFile3",
       testing::stream_of("/Filter/FlateDecode", garbage),
       {},
       0,
       true},
      {"CFF under a limit", "Type1", "FontFile3",
       testing::stream_of("/Filter/FlateDecode", flate(cff_text)), std::uint64_t{1} << 30, 1,
       false},
      {"CFF over the limit", "Type1", "FontFile3",
       testing::stream_of("/Filter/FlateDecode", flate(cff_text)), 4096, 0, true, true},
      {"TrueType", "TrueType", "FontFile2", testing::stream_of("", ttf), {}, 0, false},
      {"TrueType, flate",
       "TrueType",
       "FontFile2",
       testing::stream_of("/Filter/FlateDecode", flate(ttf)),
       {},
       0,
       false},
      {"TrueType, not a program",
       "TrueType",
       "FontFile2",
       testing::stream_of("/Filter/FlateDecode", flate(garbage)),
       {},
       1,
       true},
      {"TrueType over the limit", "TrueType", "FontFile2",
       testing::stream_of("/Filter/FlateDecode", flate(ttf)), 4096, 1, true, true},
  };
  interpret::InterpreterSettings deferring;
  interpret::InterpreterSettings at_once;
  at_once.font_resolver = std::make_shared<const interpret::FontResolverFn>(
      [](const FontQuery& q) { return default_font_resolver(q); });
  // 65 has a width, 66 a Differences name, 67 its name from the base
  // encoding (the program's own for the embedded Type 1 kinds), 90 no width.
  using Answers = std::tuple<std::size_t, std::vector<std::optional<float>>,
                             std::vector<std::optional<pdf_font::cmap::BfValue>>,
                             std::vector<std::pair<std::uint32_t, std::size_t>>>;
  for (const auto& c : cases) {
    std::optional<pdf_syntax::ReadLimits> limits;
    if (c.limit) {
      limits.emplace();
      limits->max_decoded_bytes = *c.limit;
    }
    Answers answers[2];
    for (int run = 0; run < 2; ++run) {
      interpret::InterpreterSettings settings = run == 0 ? deferring : at_once;
      std::vector<interpret::InterpreterWarning> warnings;
      settings.warning_sink = interpret::make_warning_sink(
          [&](interpret::InterpreterWarning w) { warnings.push_back(w); });
      testing::Doc doc({{3, "<</Type/Font/Subtype/" + std::string(c.subtype) +
                                "/BaseFont/Xyzzy/FontDescriptor 4 0 R"
                                "/FirstChar 65/LastChar 67/Widths[600 700 800]"
                                "/Encoding<</Differences[66/Alpha]>>>>"},
                        {4, "<</Flags 32/" + std::string(c.key) + " 5 0 R>>"},
                        {5, c.stream}},
                       limits);
      support::log::CaptureSink log(Level::Warn);
      auto f = Font::create(*doc.get(3).as_dict(), settings);
      ASSERT_TRUE(f) << c.what;
      EXPECT_EQ(warnings.size(), c.over_limit ? 1u : 0u) << c.what;
      auto& [kind, widths, text, glyphs] = answers[run];
      // Text reads widths from /Widths and Unicode from the encoding: a
      // waiting program is not read for them.
      widths.push_back(f->advance_width(65));
      text.push_back(f->char_code_to_unicode(66));
      if (run == 0 && c.substitute && !c.over_limit) {
        EXPECT_FALSE(log.contains("unable to load")) << c.what;
      }
      widths.push_back(f->advance_width(90));
      text.push_back(f->char_code_to_unicode(67));
      for (std::uint32_t code : {65u, 66u, 67u}) {
        const std::uint32_t g = f->map_code(code);
        glyphs.emplace_back(g, f->outline(g, code).elements().size());
      }
      kind = std::visit(
          [](const auto& k) -> std::size_t {
            if constexpr (requires { k.kind().index(); })
              return k.kind().index();
            else
              return 99;
          },
          f->kind());
      EXPECT_EQ(kind, c.kind) << c.what;
      EXPECT_EQ(log.contains("unable to load"), c.substitute) << c.what;
    }
    EXPECT_EQ(answers[0], answers[1]) << c.what;
  }
}

TEST(FontModel, CjkFontLoadedOnce) {
  // The search runs once per process; every later query shares its answer.
  auto a = system_cjk_font();
  support::log::CaptureSink sink(Level::Warn);
  auto b = system_cjk_font();
  EXPECT_EQ(a.get(), b.get());
  EXPECT_TRUE(sink.records().empty());
}

}  // namespace
}  // namespace pdf_interpret::font
