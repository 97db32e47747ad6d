// Composite fonts: W/W2 tables, the CID-to-glyph map, code reading, metrics
// in both writing modes, the Unicode sources and the substitute programs.
#include <gtest/gtest.h>

#include <vector>

#include "pdf-interpret/font/cid.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf_fixture.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {
namespace {

using support::log::Level;
using namespace std::string_literals;

CidTable<float> widths(const char* w) {
  testing::Objects objs;
  return read_cid_widths(*objs.parse(std::string("<</W") + w + ">>").as_dict());
}

// The same array with a comment after its bracket, which only the general
// object reader takes: plain arrays are tokenized in one pass, and both
// readers must agree.
std::string commented(const char* a) {
  std::string s = a;
  s.insert(s.find('[') + 1, "%x\n");
  return s;
}

CidTable<VerticalMetric> vertical(const char* w2) {
  testing::Objects objs;
  return read_cid_vertical_metrics(*objs.parse(std::string("<</W2") + w2 + ">>").as_dict());
}

TEST(CidMetrics, Widths) {
  struct Case {
    const char* w;
    std::vector<std::pair<std::uint32_t, std::optional<float>>> expect;
    bool warns = false;
  };
  const Case cases[] = {
      {"[1 [500 600] 10 12 700]", {{1, 500}, {2, 600}, {3, {}}, {9, {}}, {10, 700}, {12, 700}}},
      // Later entries replace the parts of earlier ones they overlap.
      {"[0 10 100 5 [300] 8 20 50]", {{4, 100}, {5, 300}, {6, 100}, {8, 50}, {20, 50}, {21, {}}}},
      // Rising single widths, then a range reaching back over several of them.
      {"[1 [10 20 30] 10 [40] 2 11 50 12 [60]]",
       {{1, 10}, {2, 50}, {3, 50}, {10, 50}, {11, 50}, {12, 60}, {13, {}}}},
      // An inner array stops at its first non-number; the next group is read.
      {"[1 [500 /x 600] 2 [700]]", {{1, 500}, {2, 700}, {3, {}}}},
      // A position matching neither form ends the table.
      {"[1 [500] /x 2 [600]]", {{1, 500}, {2, {}}}},
      {"[1 2]", {{1, {}}}},
      // Ranges ending before they start or spanning more than 65,536 CIDs are skipped.
      {"[5 4 100 7 [70]]", {{4, {}}, {5, {}}, {7, 70}}, true},
      {"[0 65536 1 3 [9]]", {{0, {}}, {3, 9}}, true},
      {"[0 65535 1]", {{0, 1}, {65535, 1}, {65536, {}}}},
      {"[4294901760 4294967295 7]", {{4294967295u, 7}}},
      // A width given to the last CID in the array form discards the table.
      {"[1 [500] 4294967294 [1 2]]", {{1, {}}, {4294967294u, {}}}},
      {"[-1 [500] 1 [600]]", {{1, {}}}},
      // Numbers as files write them: no space before brackets, reals, signs.
      {"[0[778 0]2 3 278.5 4[-1 +2 .5 3.]]",
       {{0, 778}, {1, 0}, {2, 278.5}, {3, 278.5}, {4, -1}, {5, 2}, {6, 0.5}, {7, 3}}},
      {"[1 2.9 100 3[7]]", {{1, 100}, {2, 100}, {3, 7}}},
      // Not plain numbers: a lone sign, a minus inside digits, nested brackets.
      {"[1 [500 - 600] 2 [700]]", {{1, 500}, {2, 700}, {3, 600}, {4, {}}}},
      {"[1 [5-3 600] 2 [700]]", {{1, 5}, {2, 700}}},
      {"[1 [[500] 600] 2 [700]]", {{1, {}}, {2, 700}}},
  };
  for (const auto& c : cases) {
    for (const std::string& w : {std::string(c.w), commented(c.w)}) {
      support::log::CaptureSink sink(Level::Warn);
      auto t = widths(w.c_str());
      for (auto [cid, want] : c.expect) {
        const float* got = t.find(cid);
        if (want)
          EXPECT_TRUE(got && *got == *want) << w << " CID " << cid;
        else
          EXPECT_FALSE(got) << w << " CID " << cid;
      }
      EXPECT_EQ(!sink.records().empty(), c.warns) << w;
    }
  }
  // Memory stays bounded: reading stops at kMaxCidIntervals entries.
  std::string many = "[0 [";
  for (std::size_t i = 0; i < kMaxCidIntervals + 5000; ++i) many += "1 ";
  many += "]]";
  support::log::CaptureSink sink(Level::Warn);
  auto t = widths(many.c_str());
  EXPECT_TRUE(t.find(kMaxCidIntervals - 1));
  EXPECT_FALSE(t.find(kMaxCidIntervals));
  EXPECT_TRUE(sink.contains(Level::Warn, "W holds more than 131072 entries"));
}

TEST(CidMetrics, VerticalMetrics) {
  struct Case {
    const char* w2;
    std::vector<std::pair<std::uint32_t, std::optional<VerticalMetric>>> expect;
  };
  const VerticalMetric a{-900, 250, 880}, b{-800, 100, 800};
  const Case cases[] = {
      {"[1 [-900 250 880 -800 100 800] 5 6 -800 100 800]",
       {{1, a}, {2, b}, {3, {}}, {5, b}, {6, b}}},
      // A triple cut short discards the whole table.
      {"[5 6 -800 100 800 1 [-1000 250 880 -1000]]", {{1, {}}, {5, {}}}},
      {"[1 [-900 250 880 /x] 5 5 -800 100 800]", {{1, a}, {5, b}}},
      {"[4294967295 [-900 250 880]]", {{4294967295u, {}}}},
      // A range missing a number ends the table.
      {"[1 [-900 250 880] 5 6 -800 100]", {{1, a}, {5, {}}}},
  };
  for (const auto& c : cases) {
    for (const std::string& w2 : {std::string(c.w2), commented(c.w2)}) {
      auto t = vertical(w2.c_str());
      for (auto [cid, want] : c.expect) {
        const VerticalMetric* got = t.find(cid);
        if (want)
          EXPECT_TRUE(got && *got == *want) << w2 << " CID " << cid;
        else
          EXPECT_FALSE(got) << w2 << " CID " << cid;
      }
    }
  }
}

TEST(CidMetrics, CidToGidMap) {
  testing::Doc doc({{3, "<</CIDToGIDMap 4 0 R>>"},
                    {4, "<</Length 5>>\nstream\n\x00\x07\x01\x09\xFF\nendstream"s},
                    {5, "<</CIDToGIDMap/Identity>>"},
                    {6, "<</CIDToGIDMap 7>>"}});
  auto sink = interpret::InterpreterSettings{}.warning_sink;
  auto mapped = read_cid_to_gid_map(*doc.get(3).as_dict(), sink);
  EXPECT_FALSE(mapped.identity);
  EXPECT_EQ(mapped.glyph(0), 7u);
  EXPECT_EQ(mapped.glyph(1), 0x109u);
  EXPECT_EQ(mapped.glyph(2), 0u);  // the fifth byte is ignored
  EXPECT_EQ(mapped.glyph(0x10000), 7u);
  EXPECT_EQ(mapped.gid_to_cid.at(0x109), 1);
  for (int n : {5, 6}) {
    auto identity = read_cid_to_gid_map(*doc.get(n).as_dict(), sink);
    EXPECT_TRUE(identity.identity);
    EXPECT_EQ(identity.glyph(0x12345), 0x2345u);
  }
  // More pairs than 16-bit CIDs: the table stops at 65,536 entries.
  std::vector<std::uint8_t> big(0x30000, 1);
  EXPECT_EQ(cid_to_gid_map_from_bytes(big).cid_to_gid.size(), 0x10000u);
}

// A Type 0 font over `descendant` (a CIDFont dictionary body), shown through
// the Helvetica substitute unless the descendant embeds a program.
struct Type0Fixture {
  testing::Doc doc;
  std::shared_ptr<const Font> font;

  Type0Fixture(std::string encoding, std::string descendant, std::map<int, std::string> more = {},
               interpret::InterpreterSettings settings = {}, std::string extra = "")
      : doc([&] {
          more[3] = "<</Type/Font/Subtype/Type0/BaseFont/Helvetica/Encoding" + encoding +
                    "/DescendantFonts[4 0 R]" + extra + ">>";
          more[4] = "<</Type/Font/Subtype/CIDFontType0/BaseFont/Helvetica" + descendant + ">>";
          return more;
        }()) {
    font = Font::create(*doc.get(3).as_dict(), settings);
  }
  const Type0Font& t0() const { return std::get<Type0Font>(font->kind()); }
};

std::string cmap_stream(std::string body) {
  std::string text =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
      "/CMapName /Test-H def /CMapType 1 def\n" +
      body + "\nendcmap CMapName currentdict /CMap defineresource pop end end";
  return "<</Length " + std::to_string(text.size()) + ">>\nstream\n" + text + "\nendstream";
}

std::vector<std::uint8_t> hex(std::string_view h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(std::uint8_t(std::stoul(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(Type0Font, ReadsCodesOfOneToFourBytes) {
  Type0Fixture f(" 5 0 R", "",
                 {{5, cmap_stream("3 begincodespacerange <00> <7F> <8140> <FEFE>"
                                  " <FF000000> <FF0000FF> endcodespacerange\n"
                                  "3 begincidrange <20> <7E> 1 <8140> <817E> 100"
                                  " <FF000000> <FF0000FF> 5000 endcidrange")}});
  ASSERT_TRUE(f.font);
  struct Case {
    const char* bytes;
    std::vector<std::pair<std::uint32_t, std::size_t>> codes;
  };
  const Case cases[] = {
      {"41", {{0x41, 1}}},
      {"418141FF000005", {{0x41, 1}, {0x8141, 2}, {0xFF000005, 4}}},
      // Unmapped but inside a codespace range: the code keeps its width.
      {"818041", {{0x8180, 2}, {0x41, 1}}},
      // Outside every range: code 0 over one byte.
      {"804180", {{0, 1}, {0x41, 1}, {0, 1}}},
      // A string ending inside a code tries only the lengths left.
      {"FF00", {{0, 1}, {0, 1}}},
  };
  for (const auto& c : cases) {
    auto bytes = hex(c.bytes);
    std::vector<std::pair<std::uint32_t, std::size_t>> got;
    for (std::size_t at = 0; at < bytes.size() && got.size() < 10;) {
      got.push_back(f.font->read_code(bytes, at));
      at += got.back().second;
    }
    EXPECT_EQ(got, c.codes) << c.bytes;
  }
  EXPECT_EQ(f.t0().cid(0x41), 34u);
  EXPECT_EQ(f.t0().cid(0x8141), 101u);
  EXPECT_EQ(f.t0().cid(0xFF000005), 5005u);
  EXPECT_EQ(f.t0().cid(0x8180), std::nullopt);
}

TEST(Type0Font, AdvancesAndDisplacements) {
  struct Case {
    const char* encoding;
    const char* descendant;
    std::pair<float, float> advance;
    std::pair<double, double> displacement;
  };
  const Case cases[] = {
      {"/Identity-H", "", {1000, 0}, {0, 0}},
      {"/Identity-H", "/W[65[500]]/DW 700", {500, 0}, {0, 0}},
      {"/Identity-H", "/DW 700", {700, 0}, {0, 0}},
      {"/Identity-V", "", {0, -1000}, {-500, -880}},
      {"/Identity-V", "/W[65[600]]", {0, -1000}, {-300, -880}},
      {"/Identity-V", "/W2[65[-900 250 800]]", {0, -900}, {-250, -800}},
      {"/Identity-V", "/DW2[900 -950]", {0, -950}, {-500, -900}},
      {"/Identity-V", "/DW2[900]", {0, -1000}, {-500, -880}},
      // An incomplete W2 triple discards W2: the defaults apply.
      {"/Identity-V", "/W2[65[-1000 250 880 -1000]]", {0, -1000}, {-500, -880}},
  };
  for (const auto& c : cases) {
    Type0Fixture f(c.encoding, c.descendant);
    ASSERT_TRUE(f.font) << c.descendant;
    EXPECT_EQ(f.font->is_vertical(), std::string_view(c.encoding) == "/Identity-V");
    EXPECT_EQ(f.font->code_advance(0x41), c.advance) << c.encoding << c.descendant;
    EXPECT_EQ(f.font->origin_displacement(0x41), c.displacement) << c.encoding << c.descendant;
  }
}

TEST(Type0Font, GlyphIds) {
  const std::string identity_cmap = cmap_stream(
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 begincidrange <0000> <0001> 70000 endcidrange");
  const std::string gid_map = "<</Length 5>>\nstream\n\x00\x07\x01\x09\xFF\nendstream"s;
  struct Case {
    const char* encoding;
    const char* descendant;
    std::uint32_t code, glyph;
  };
  const Case cases[] = {
      {"/Identity-H", "", 0x41, 0x41},
      {"/Identity-H", "/CIDToGIDMap/Identity", 0x41, 0x41},
      // CIDs above 65535 keep their low 16 bits.
      {" 5 0 R", "", 0x0001, 70001 & 0xFFFF},
      {"/Identity-H", "/CIDToGIDMap 6 0 R", 0, 7},
      {"/Identity-H", "/CIDToGIDMap 6 0 R", 1, 0x109},
      {"/Identity-H", "/CIDToGIDMap 6 0 R", 2, 0},
  };
  for (const auto& c : cases) {
    Type0Fixture f(c.encoding, c.descendant, {{5, identity_cmap}, {6, gid_map}});
    ASSERT_TRUE(f.font);
    EXPECT_TRUE(f.t0().substitute());
    EXPECT_EQ(f.font->map_code(c.code), c.glyph) << c.encoding << c.descendant << " " << c.code;
  }
}

// An embedded program may be read at its first use instead of at creation.
// Either way the font must come out the same: the program or the substitute,
// the same glyphs, and a decode over the limit reported when the font is made.
TEST(Type0Font, EmbeddedProgramLoadsAsWhenReadAtOnce) {
  const auto cff = standard_font_data(StandardFont::Helvetica).bytes();
  const std::string garbage(300, 'x');
  struct Case {
    const char* what;
    std::string stream;
    std::optional<std::uint64_t> limit;
    bool substitute;
    bool over_limit = false;
  };
  const Case cases[] = {
      {"plain", testing::stream_of("", std::string(cff.begin(), cff.end())), {}, false},
      {"flate", testing::stream_of("/Filter/FlateDecode", testing::stored_flate(cff)), {}, false},
      {"flate, not a program",
       testing::stream_of("/Filter/FlateDecode",
                          testing::stored_flate(pdf_syntax::as_bytes(garbage))),
       {},
       true},
      {"not flate", testing::stream_of("/Filter/FlateDecode", garbage), {}, true},
      // Small enough that any decode stays under the limit: may wait.
      {"flate under a limit", testing::stream_of("/Filter/FlateDecode", testing::stored_flate(cff)),
       std::uint64_t{1} << 30, false},
      // Past the limit: reported when the font is made, then the substitute.
      {"flate over the limit",
       testing::stream_of("/Filter/FlateDecode", testing::stored_flate(cff)), 4096, true, true},
  };
  // The default resolver, and the same answers through another handle, which
  // reads the program at once.
  interpret::InterpreterSettings deferring;
  interpret::InterpreterSettings at_once;
  at_once.font_resolver = std::make_shared<const interpret::FontResolverFn>(
      [](const FontQuery& q) { return default_font_resolver(q); });
  for (const auto& c : cases) {
    std::optional<pdf_syntax::ReadLimits> limits;
    if (c.limit) {
      limits.emplace();
      limits->max_decoded_bytes = *c.limit;
    }
    std::vector<std::pair<std::uint32_t, std::size_t>> glyphs[2];
    for (int run = 0; run < 2; ++run) {
      interpret::InterpreterSettings settings = run == 0 ? deferring : at_once;
      std::vector<interpret::InterpreterWarning> warnings;
      settings.warning_sink = interpret::make_warning_sink(
          [&](interpret::InterpreterWarning w) { warnings.push_back(w); });
      testing::Doc doc({{3,
                         "<</Type/Font/Subtype/Type0/BaseFont/Xyzzy/Encoding/Identity-H"
                         "/DescendantFonts[4 0 R]/ToUnicode 6 0 R>>"},
                        {4,
                         "<</Type/Font/Subtype/CIDFontType0/BaseFont/Xyzzy"
                         "/FontDescriptor<</FontFile3 5 0 R>>>>"},
                        {5, c.stream},
                        {6, cmap_stream("1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                        "1 beginbfchar <0024> <0041> endbfchar")}},
                       limits);
      support::log::CaptureSink log(Level::Warn);
      auto font = Font::create(*doc.get(3).as_dict(), settings);
      ASSERT_TRUE(font) << c.what;
      EXPECT_EQ(warnings.size(), c.over_limit ? 1u : 0u) << c.what;
      const auto& t0 = std::get<Type0Font>(font->kind());
      // Text asks for widths and Unicode only: a waiting program is not read.
      EXPECT_EQ(font->code_advance(0x24), (std::pair<float, float>{1000, 0}));
      auto u = font->char_code_to_unicode(0x24);
      EXPECT_TRUE(u && u->ch == U'A') << c.what;
      if (run == 0 && c.substitute && !c.over_limit) {
        EXPECT_FALSE(log.contains("unable to load CID font")) << c.what;
      }
      EXPECT_EQ(t0.substitute(), c.substitute) << c.what;
      EXPECT_TRUE(log.contains("unable to load CID font") == c.substitute) << c.what;
      EXPECT_TRUE(std::holds_alternative<CffFontBlob>(t0.program())) << c.what;
      for (std::uint32_t code : {0x00u, 0x24u, 0x41u, 0x500u})
        glyphs[run].emplace_back(font->map_code(code),
                                 font->outline(font->map_code(code), code).elements().size());
      EXPECT_EQ(warnings.size(), c.over_limit ? 1u : 0u) << c.what;
    }
    EXPECT_EQ(glyphs[0], glyphs[1]) << c.what;
    EXPECT_NE(glyphs[0][1].second, 0u) << c.what;
  }
}

TEST(Type0Font, MissingPartsGiveNoFont) {
  testing::Objects objs;
  const interpret::InterpreterSettings settings;
  for (const char* text : {
           "<</Subtype/Type0/DescendantFonts[<</BaseFont/Helvetica>>]>>",
           "<</Subtype/Type0/Encoding/NoSuchCMap/DescendantFonts[<</BaseFont/Helvetica>>]>>",
           "<</Subtype/Type0/Encoding 5/DescendantFonts[<</BaseFont/Helvetica>>]>>",
           "<</Subtype/Type0/Encoding/Identity-H>>",
           "<</Subtype/Type0/Encoding/Identity-H/DescendantFonts[]>>",
           "<</Subtype/Type0/Encoding/Identity-H/DescendantFonts[/F]>>",
       })
    EXPECT_FALSE(Font::create(*objs.parse(text).as_dict(), settings)) << text;
  auto ok = Font::create(*objs.parse("<</Subtype/Type0/Encoding/Identity-H/DescendantFonts"
                                     "[<</BaseFont/Helvetica>>]>>")
                              .as_dict(),
                         settings);
  EXPECT_TRUE(ok);
}

// A resolver that answers every query with Helvetica's program and keeps the queries.
struct RecordingResolvers {
  std::shared_ptr<std::vector<FontQuery>> fonts = std::make_shared<std::vector<FontQuery>>();
  std::shared_ptr<std::vector<std::string>> cmaps = std::make_shared<std::vector<std::string>>();

  interpret::InterpreterSettings settings() const {
    interpret::InterpreterSettings s;
    auto fonts_seen = fonts;
    s.font_resolver = std::make_shared<const interpret::FontResolverFn>(
        [fonts_seen](const FontQuery& q) -> std::optional<FontData> {
          fonts_seen->push_back(q);
          return standard_font_data(StandardFont::Helvetica);
        });
    auto cmaps_seen = cmaps;
    auto embedded = interpret::InterpreterSettings::default_cmap_resolver();
    s.cmap_resolver = std::make_shared<const pdf_font::cmap::CMapResolver>(
        [cmaps_seen, embedded](const pdf_font::cmap::CMapName& n) {
          cmaps_seen->emplace_back(n.text());
          return (*embedded)(n);
        });
    return s;
  }
};

TEST(Type0Font, PredefinedCollectionsReadUnicodeByCid) {
  struct Case {
    const char* encoding;
    std::optional<const char*> ucs2;
    std::vector<std::uint8_t> bytes;
    char32_t text;
  };
  const Case cases[] = {
      {"UniJIS-UCS2-H", "Adobe-Japan1-UCS2", {0x30, 0x42}, U'\u3042'},
      {"90ms-RKSJ-H", "Adobe-Japan1-UCS2", {0x82, 0xA0}, U'\u3042'},
      {"GBK-EUC-H", "Adobe-GB1-UCS2", {0xB0, 0xA1}, U'\u554A'},
      {"ETen-B5-H", "Adobe-CNS1-UCS2", {0xA4, 0x40}, U'\u4E00'},
      {"KSC-EUC-H", "Adobe-Korea1-UCS2", {0xB0, 0xA1}, U'\uAC00'},
      // No predefined map for Identity: the code itself, not the name of
      // the substitute's glyph 0x41 (quoteleft in the Helvetica program).
      {"Identity-H", std::nullopt, {0x00, 0x41}, U'A'},
  };
  for (const auto& c : cases) {
    RecordingResolvers r;
    testing::Objects objs;
    auto font =
        Font::create(*objs.parse(std::string("<</Subtype/Type0/BaseFont/NoStandardName/Encoding/") +
                                 c.encoding + "/DescendantFonts[<</BaseFont/NoStandardName>>]>>")
                          .as_dict(),
                     r.settings());
    ASSERT_TRUE(font) << c.encoding;
    const auto& t0 = std::get<Type0Font>(font->kind());
    EXPECT_EQ(t0.cid_keyed_unicode(), c.ucs2.has_value()) << c.encoding;
    if (c.ucs2) {
      EXPECT_EQ(r.cmaps->back(), *c.ucs2) << c.encoding;
    }
    // The fallback query carries the CMap's collection.
    ASSERT_EQ(r.fonts->size(), 1u);
    const auto& q = std::get<FallbackFontQuery>(r.fonts->front().query);
    EXPECT_EQ(q.character_collection, t0.encoding().metadata.character_collection);
    auto [code, len] = font->read_code(c.bytes, 0);
    EXPECT_EQ(len, 2u) << c.encoding;
    auto u = font->char_code_to_unicode(code);
    ASSERT_TRUE(u) << c.encoding;
    EXPECT_EQ(u->ch, c.text) << c.encoding;
  }
}

// Under an Identity encoding the CIDFont's own collection picks the
// predefined Unicode map: its CIDs are that collection's.
TEST(Type0Font, CidSystemInfoUnderIdentity) {
  const std::pair<const char*, std::optional<const char*>> cases[] = {
      {"<</Registry(Adobe)/Ordering(Japan1)/Supplement 6>>", "Adobe-Japan1-UCS2"},
      {"<</Registry(Adobe)/Ordering(Korea1)/Supplement 2>>", "Adobe-Korea1-UCS2"},
      {"<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>", std::nullopt},
      {"<</Registry(Other)/Ordering(Japan1)/Supplement 0>>", std::nullopt},
  };
  for (const auto& [info, ucs2] : cases) {
    RecordingResolvers r;
    testing::Objects objs;
    auto font = Font::create(
        *objs.parse(std::string("<</Subtype/Type0/BaseFont/NoStandardName/Encoding/Identity-H"
                                "/DescendantFonts[<</CIDSystemInfo") +
                    info + ">>]>>")
             .as_dict(),
        r.settings());
    ASSERT_TRUE(font) << info;
    EXPECT_EQ(std::get<Type0Font>(font->kind()).cid_keyed_unicode(), ucs2.has_value()) << info;
    if (ucs2) {
      EXPECT_EQ(r.cmaps->back(), *ucs2);
      // CID 34 is U+0041 in both collections.
      EXPECT_EQ(font->char_code_to_unicode(34)->ch, U'A') << info;
    }
  }
  // A predefined encoding's own collection decides.
  RecordingResolvers r;
  testing::Objects objs;
  auto font =
      Font::create(*objs.parse("<</Subtype/Type0/Encoding/GBK-EUC-H/DescendantFonts"
                               "[<</CIDSystemInfo<</Registry(Adobe)/Ordering(Japan1)>>>>]>>")
                        .as_dict(),
                   r.settings());
  ASSERT_TRUE(font);
  EXPECT_EQ(r.cmaps->back(), "Adobe-GB1-UCS2");
}

// The built-in maps of the default settings are read at their first use:
// text through a font and its copies, which share the map, comes out as
// with a resolver that hands the maps over at load.
TEST(Type0Font, BuiltinUnicodeMapOnFirstUse) {
  const std::pair<const char*, bool> cases[] = {
      {"<</Registry(Adobe)/Ordering(Japan1)/Supplement 6>>", true},
      {"<</Registry(Adobe)/Ordering(Korea1)/Supplement 2>>", true},
      {"<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>", false},
  };
  for (const auto& [info, mapped] : cases) {
    testing::Objects objs;
    auto font = Font::create(
        *objs.parse(std::string("<</Subtype/Type0/BaseFont/NoStandardName/Encoding/Identity-H"
                                "/DescendantFonts[<</CIDSystemInfo") +
                    info + ">>]>>")
             .as_dict(),
        interpret::InterpreterSettings{});
    ASSERT_TRUE(font) << info;
    const Type0Font copy = std::get<Type0Font>(font->kind());
    EXPECT_EQ(copy.cid_keyed_unicode(), mapped) << info;
    EXPECT_EQ(std::get<Type0Font>(font->kind()).cid_keyed_unicode(), mapped) << info;
    if (mapped) {
      auto u = font->char_code_to_unicode(34);
      ASSERT_TRUE(u) << info;
      EXPECT_EQ(u->ch, U'A') << info;
    }
  }
}

TEST(Type0Font, SubstituteFindsGlyphsThroughUnicode) {
  RecordingResolvers r;
  testing::Objects objs;
  auto font = Font::create(*objs.parse("<</Subtype/Type0/BaseFont/Ryumin-Light/Encoding"
                                       "/UniJIS-UCS2-H/DescendantFonts[<</W[34[321]]>>]>>")
                                .as_dict(),
                           r.settings());
  ASSERT_TRUE(font);
  const auto& t0 = std::get<Type0Font>(font->kind());
  const auto& cff = std::get<CffFontBlob>(t0.program());
  // U+0041 is CID 34 in Japan1; Adobe-Japan1-UCS2 gives U+0041 back, and the
  // program's glyph is found by its name.
  EXPECT_EQ(t0.cid(0x41), 34u);
  EXPECT_EQ(font->map_code(0x41), *cff.table().glyph_index_by_name("A"));
  EXPECT_EQ(font->map_code(0x42), *cff.table().glyph_index_by_name("B"));
  EXPECT_EQ(font->advance_width(0x41), 321.0f);
  EXPECT_EQ(font->advance_width(0x42), 1000.0f);
}

TEST(Type0Font, IdentityUnicodeFallback) {
  // An empty CIDToGIDMap sends every code to glyph 0, so only the fallback
  // answers. With the Identity map each CID is a glyph of the substitute,
  // whose own names and cmap say nothing of the document's text.
  for (const char* map : {"/CIDToGIDMap 5 0 R", ""}) {
    Type0Fixture f("/Identity-H", map, {{5, "<</Length 0>>\nstream\n\nendstream"}});
    ASSERT_TRUE(f.font);
    ASSERT_TRUE(f.t0().substitute());
    const std::pair<std::uint32_t, std::optional<char32_t>> cases[] = {
        {0x0041, U'A'}, {0x0009, U'\t'}, {0x00A0, U'\u00A0'}, {0x4E00, U'\u4E00'}, {0x0085, {}},
        {0x001F, {}},   {0x001A, {}},    {0x007F, {}},        {0xD800, {}},
    };
    for (auto [code, want] : cases) {
      auto got = f.font->char_code_to_unicode(code);
      if (want) {
        ASSERT_TRUE(got) << map << " " << code;
        EXPECT_EQ(got->ch, *want) << map << " " << code;
      } else {
        EXPECT_FALSE(got) << map << " " << code;
      }
    }
  }
  // A ToUnicode map answers first, keyed by the code.
  Type0Fixture g("/Identity-H", "", {{5, cmap_stream("1 beginbfchar <0041> <0062> endbfchar")}}, {},
                 "/ToUnicode 5 0 R");
  ASSERT_TRUE(g.font);
  EXPECT_EQ(g.font->char_code_to_unicode(0x41)->ch, U'b');
  EXPECT_FALSE(g.t0().cid_keyed_unicode());
}

TEST(Type0Font, CjkFallbackFont) {
  if (!system_cjk_font()) GTEST_SKIP() << "no system CJK font installed";
  support::log::CaptureSink sink(Level::Warn);
  testing::Objects objs;
  auto font = Font::create(*objs.parse("<</Subtype/Type0/BaseFont/KozMinPro6N-Regular/Encoding"
                                       "/90ms-RKSJ-V/DescendantFonts[<</Subtype/CIDFontType0>>]>>")
                                .as_dict(),
                           interpret::InterpreterSettings{});
  ASSERT_TRUE(font);
  EXPECT_TRUE(sink.contains(Level::Warn, "unable to load CID font KozMinPro6N-Regular"));
  const auto& t0 = std::get<Type0Font>(font->kind());
  EXPECT_TRUE(t0.substitute());
  EXPECT_TRUE(std::holds_alternative<OpenTypeFontBlob>(t0.program()));
  EXPECT_TRUE(font->is_vertical());
  // Shift-JIS 0x82A0 is HIRAGANA LETTER A, found in the fallback through Unicode.
  const std::uint8_t text[] = {0x82, 0xA0};
  auto [code, len] = font->read_code(text, 0);
  ASSERT_EQ(len, 2u);
  const std::uint32_t glyph = font->map_code(code);
  EXPECT_NE(glyph, 0u);
  EXPECT_FALSE(font->outline(glyph, code).empty());
  EXPECT_EQ(font->char_code_to_unicode(code)->ch, U'\u3042');
}

// A substitute program found through the ToUnicode map: every glyph-list
// name of the character is tried ("zdot" and "zdotaccent", "acyrillic" and
// "afii10065"), and a ligature's text its ligature glyph; a character the
// program lacks, or a code the map leaves out, draws .notdef, never the glyph
// whose id happens to equal the CID.
TEST(Type0Font, SubstituteTriesEveryGlyphName) {
  Type0Fixture f("/Identity-H", "",
                 {{5, cmap_stream("6 beginbfchar <0041> <017C> <0042> <0430>"
                                  "<0043> <0103> <0044> <4E00> <0045> <0041>"
                                  "<0046> <00660069> endbfchar")}},
                 {}, "/ToUnicode 5 0 R");
  ASSERT_TRUE(f.font);
  const auto& cff = std::get<CffFontBlob>(f.t0().program()).table();
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0x41, "zdotaccent"}, {0x42, "afii10065"}, {0x43, "abreve"}, {0x44, ".notdef"},
      {0x45, "A"},          {0x46, "fi"},        {0x47, ".notdef"}};
  for (auto [code, name] : cases)
    EXPECT_EQ(f.font->map_code(code), *cff.glyph_index_by_name(name)) << name;
}

// A non-embedded CIDFont over Adobe-Japan1 under Identity-H or -V, without
// ToUnicode: the CIDFont's collection picks the CJK substitute and its
// Unicode map, so CID 526 draws HIRAGANA LETTER A and CID 34 draws "A".
TEST(Type0Font, IdentityOverACollectionDrawsItsGlyphs) {
  if (!system_cjk_font()) GTEST_SKIP() << "no system CJK font installed";
  for (const char* encoding : {"Identity-H", "Identity-V"}) {
    for (const char* subtype : {"CIDFontType0", "CIDFontType2"}) {
      testing::Objects objs;
      auto font = Font::create(
          *objs.parse(std::string("<</Subtype/Type0/BaseFont/NoSuchMincho/Encoding/") + encoding +
                      "/DescendantFonts[<</Subtype/" + subtype +
                      "/BaseFont/NoSuchMincho/CIDSystemInfo<</Registry(Adobe)/Ordering(Japan1)"
                      "/Supplement 6>>/FontDescriptor<</FontName/NoSuchMincho/Flags 4>>>>]>>")
               .as_dict(),
          interpret::InterpreterSettings{});
      ASSERT_TRUE(font) << encoding << " " << subtype;
      const auto* ot = std::get_if<OpenTypeFontBlob>(&std::get<Type0Font>(font->kind()).program());
      ASSERT_TRUE(ot) << encoding << " " << subtype;
      for (auto [cid, want] : {std::pair{526u, U'\u3042'}, std::pair{34u, U'A'}}) {
        const std::uint32_t glyph = font->map_code(cid);
        auto it = ot->cmap_inverse().find(std::uint16_t(glyph));
        ASSERT_NE(it, ot->cmap_inverse().end()) << encoding << " " << subtype << " " << cid;
        EXPECT_EQ(it->second, want) << encoding << " " << subtype << " " << cid;
      }
    }
  }
}

}  // namespace
}  // namespace pdf_interpret::font
