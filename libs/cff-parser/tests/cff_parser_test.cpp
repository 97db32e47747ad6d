// The font checks' reader against the content interpreter's reader: every
// point where the two differ, and widths against FreeType.
#include <gtest/gtest.h>

#include "cff-parser/cff.hpp"
#include "pdf-font/font/cff/charstring_impl.hpp"
#include "pdf-font/font/cff/table.hpp"
#include "pdf-font/tests/cff_builder.hpp"
#include "pdf-font/tests/cff_fonts.hpp"

namespace {

namespace fs = std::filesystem;
using cff_test::Bytes;
using cff_test::cs;
using First = pdf_font::font::cff::Table;
using Second = cff_parser::cff::Table;
using pdf_font::font::CharstringError;

// Each string is one glyph's charstring, and its position is the glyph index, so the first is
// .notdef. With no charset set here, a test that needs certain SIDs sets its own.
cff_test::Spec name_keyed(std::vector<std::string> glyphs, std::string priv = "") {
  cff_test::Spec s;
  s.priv = priv;
  for (const auto& g : glyphs) s.glyphs.push_back(cs(g));
  return s;
}

// Glyph 0 is a bare endchar and glyph 1 the one under test. The format 2 charset has a single
// range from CID 1 with none left after it, covering just glyph 1. The format 0 FDSelect gives
// both glyphs Font DICT 0, whose Private takes `priv`.
cff_test::Spec cid_keyed(std::string glyph, std::string priv = "500 nominalWidthX") {
  cff_test::Spec s;
  s.cid = true;
  s.glyphs = {cs("endchar"), cs(glyph)};
  s.charset = Bytes{2, 0, 1, 0, 0};
  s.fds = {{"", priv, {}}};
  s.fd_select = {0, 0, 0};
  return s;
}

// The second reader offers no outline, glyph matrix or CID lookup.
template <class T>
concept HasOutlineOperations = requires(const T& t, pdf_font::font::DummyOutline& sink) {
  t.outline(std::uint16_t{0}, sink);
  t.glyph_matrix(std::uint16_t{0});
  t.glyph_index_by_cid(std::uint16_t{0});
};
static_assert(HasOutlineOperations<First>);
// Holds as soon as one of the three calls is missing, so it would not notice if only one or two of
// them became available.
static_assert(!HasOutlineOperations<Second>);

TEST(CffParserDiffers, Parsing) {
  struct Row {
    const char* name;
    cff_test::Spec spec;
    bool first, second;  // parses
  };
  auto cid_bad_encoding = cid_keyed("0 0 rmoveto endchar");
  cid_bad_encoding.encoding_id = 1 << 20;
  auto cid_bad_format = cid_keyed("0 0 rmoveto endchar");
  // An Encoding's format is 0 or 1 in its low seven bits, so 5 is malformed. The second reader
  // refuses it because it reads the Encoding of CID-keyed programs too.
  cid_bad_format.encoding = Bytes{5, 0};
  std::vector<std::string> ten(10, "endchar");
  auto overshoot = name_keyed(ten);
  overshoot.charset = Bytes{1, 0, 34, 20};  // 9 glyphs to cover, range of 21
  auto exact = name_keyed(ten);
  // Eight left after the first SID: 34 to 42 name glyphs 1 to 9, exactly what ten glyphs need
  // besides .notdef.
  exact.charset = Bytes{1, 0, 34, 8};
  auto overshoot2 = name_keyed(ten);
  overshoot2.charset = Bytes{2, 0, 34, 0, 3, 0, 50, 0, 5};  // 4 + 6 > 9
  Row rows[] = {
      {"CID-keyed, Encoding offset beyond the program", cid_bad_encoding, true, false},
      {"CID-keyed, malformed Encoding", cid_bad_format, true, false},
      {"format 1 charset range overshooting the glyph count", overshoot, true, false},
      {"format 1 charset range covering the glyphs exactly", exact, true, true},
      {"format 2 charset, last range overshooting", overshoot2, true, false},
  };
  for (const auto& r : rows) {
    const Bytes b = cff_test::build(r.spec);
    EXPECT_EQ(First::parse(b).has_value(), r.first) << r.name;
    EXPECT_EQ(Second::parse(b).has_value(), r.second) << r.name;
  }
}

TEST(CffParserDiffers, Lookups) {
  // No charset operand: IsoAdobe, which the second reader does not look SIDs up in.
  const Bytes iso = cff_test::build(name_keyed({"endchar", "endchar"}));
  auto f = First::parse(iso);
  auto s = Second::parse(iso);
  ASSERT_TRUE(f && s);
  // Code 65 is "A", SID 34, in the standard encoding, and IsoAdobe gives each SID the glyph of the
  // same number. The answer is 34 although the program has two glyphs, so it does not prove that
  // the glyph exists.
  EXPECT_EQ(f->glyph_index(65), 34);
  EXPECT_EQ(s->glyph_index(65), std::nullopt);
  EXPECT_EQ(f->glyph_index_by_name("A"), 34);
  EXPECT_EQ(s->glyph_index_by_name("A"), std::nullopt);
  EXPECT_EQ(s->glyph_index_by_name(".notdef"), 0);
  EXPECT_EQ(s->glyph_name(1), "space");  // names still come from the charset

  // "space" is both standard string 1 and String INDEX SID 391.
  auto spec = name_keyed({"endchar", "endchar", "endchar"});
  spec.strings = {"space"};
  spec.charset = Bytes{0, 0, 1, 0x01, 0x87};  // glyph 1: SID 1, glyph 2: SID 391
  const Bytes both = cff_test::build(spec);
  f = First::parse(both);
  s = Second::parse(both);
  ASSERT_TRUE(f && s);
  // The first reader tries the String INDEX before the standard strings and gets SID 391, glyph 2;
  // the second tries them the other way round and gets SID 1, glyph 1.
  EXPECT_EQ(f->glyph_index_by_name("space"), 2);
  EXPECT_EQ(s->glyph_index_by_name("space"), 1);
  EXPECT_EQ(s->number_of_glyphs(), 3);
}

// Gives nothing both when the program does not parse and when the width cannot be read, so a row
// expecting no width does not tell the two apart.
std::optional<std::uint16_t> first_width(const cff_test::Spec& spec, std::uint16_t gid = 1) {
  cff_test::Parsed<First> t(cff_test::build(spec));
  return t ? t->glyph_width(gid) : std::nullopt;
}
std::optional<std::uint16_t> second_width(const cff_test::Spec& spec, std::uint16_t gid = 1) {
  cff_test::Parsed<Second> t(cff_test::build(spec));
  return t ? t->glyph_width(gid) : std::nullopt;
}

TEST(CffParserDiffers, Widths) {
  using W = std::optional<std::uint16_t>;
  const std::string priv = "500 nominalWidthX 333 defaultWidthX";
  // Four operands before endchar (two offsets, base code, accent code) compose an accented glyph.
  // A value ahead of them is the width, 300 + 500 = 800; without one the base supplies it, 40 +
  // 500 = 540. Forty glyphs are needed for index 34 to exist.
  auto seac = [&](const std::string& args, const std::string& base) {
    auto s = name_keyed(std::vector<std::string>(40, "endchar"), priv);
    // Both codes are 65, so this glyph is base and accent at once. If it fails, the first reader
    // gives no width and the second the default, 333.
    s.glyphs[34] = cs(base);  // "A", code 65
    s.glyphs[1] = cs(args + " 65 65 endchar");
    return s;
  };
  auto cid_beyond = cid_keyed("250 100 200 rmoveto endchar");
  // Glyph 1 now selects Font DICT 3 where only 0 exists.
  cid_beyond.fd_select = {0, 0, 3};
  // An operand beyond the two rmoveto takes is the width's difference from nominalWidthX: 250 +
  // 500 = 750, or 10 + 500 = 510. Without it the width is defaultWidthX, 333.
  struct Row {
    const char* name;
    cff_test::Spec spec;
    // In the last two rows a 32-bit float, with steps of about 1.2e-7 just below 2, rounds
    // 1.99999999 to 2, while a double keeps it and the conversion to an integer cuts it to 1.
    W first, second;
  } rows[] = {
      {"CID-keyed width from the Font DICT's Private", cid_keyed("250 100 200 rmoveto endchar"),
       std::nullopt, 750},
      {"CID-keyed glyph whose FD is beyond the FDArray", cid_beyond, std::nullopt, std::nullopt},
      {"reserved operator before the width",
       name_keyed({"endchar", "b:9 10 100 200 rmoveto endchar"}, priv), 510, std::nullopt},
      {"dotsection before the width",
       name_keyed({"endchar", "dotsection 10 100 200 rmoveto endchar"}, priv), 510, std::nullopt},
      {"div before the width", name_keyed({"endchar", "20 2 div 0 0 rmoveto endchar"}, priv), 510,
       std::nullopt},
      {"hlineto without arguments",
       name_keyed({"endchar", "100 200 rmoveto hlineto endchar"}, priv), 333, std::nullopt},
      {"rlineto before any moveto, empty stack", name_keyed({"endchar", "rlineto"}, priv), 333,
       std::nullopt},
      {"accented glyph with a width", seac("300 0 0", "0 0 rmoveto endchar"), 800, 800},
      {"accented glyph whose base fails", seac("0 0", "b:12 b:5 endchar"), std::nullopt, 333},
      {"accented glyph whose base has the width", seac("0 0", "40 0 0 rmoveto endchar"), 540, 540},
      // Widths are 64-bit in the second reader: 1.99999999 stays below 2.
      {"64-bit nominal width",
       name_keyed({"endchar", "0 0 0 rmoveto endchar"}, "1.99999999 nominalWidthX"), 2, 1},
      {"64-bit default width",
       name_keyed({"endchar", "0 0 rmoveto endchar"}, "1.99999999 defaultWidthX"), 2, 1},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(first_width(r.spec), r.first) << r.name;
    EXPECT_EQ(second_width(r.spec), r.second) << r.name;
  }
}

// Runs the second reader's interpreter on glyph 1 and gives its error.
std::optional<CharstringError> second_error(const cff_test::Spec& spec) {
  namespace cff = pdf_font::font::cff;
  const Bytes b = cff_test::build(spec);
  auto t = Second::parse(b);
  // ASSERT macros return void, which a function with a result cannot do, so a failed parse is
  // thrown.
  if (!t) throw std::runtime_error("does not parse");
  auto ctx = cff::make_glyph_context(*t, 1);
  pdf_font::font::DummyOutline sink;
  cff::CharstringState<cff_parser::StrictPolicy> st(sink, false);
  // Glyph 1 is dereferenced unchecked: specs passed here need at least two glyphs.
  auto r = cff::_parse_char_string(ctx, *t->char_strings().get(1), 0, st);
  if (r) return std::nullopt;
  return r.error();
}

TEST(CffParserDiffers, InterpreterErrors) {
  using E = CharstringError;
  // Most rows start with a moveto so that the operator after it is what fails. A bare rlineto
  // lacks both a current point and operands, and the missing point is reported first. The last two
  // rows must run without error.
  struct Row {
    const char* text;
    std::optional<E> error;
  } rows[] = {
      {"0 0 rmoveto b:9 endchar", E::ReservedOperator},
      {"0 0 rmoveto b:0 endchar", E::ReservedOperator},
      {"0 0 rmoveto dotsection endchar", E::UnsupportedEscape},
      {"0 0 rmoveto 6 3 div endchar", E::UnsupportedEscape},
      {"0 0 rmoveto hlineto endchar", E::BadArgumentCount},
      {"rlineto endchar", E::NoCurrentPoint},
      {"rmoveto endchar", E::BadArgumentCount},
      {"0 0 rmoveto 1 2 3 4 5 6 7 8 9 10 11 12 13 flex endchar", std::nullopt},
      {"0 0 rmoveto 5 hlineto endchar", std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(second_error(name_keyed({"endchar", r.text})), r.error) << r.text;
  }
}

TEST(CffParser, WidthsMatchFreeType) {
  std::vector<fs::path> fonts;
  const fs::path urw = "/usr/share/fonts/opentype/urw-base35";
  // System fonts are compared only where installed; the fixtures are required.
  if (fs::exists(urw)) {
    for (const auto& e : fs::directory_iterator(urw)) {
      if (e.path().extension() == ".otf") fonts.push_back(e.path());
    }
  }
  for (const auto& e :
       fs::directory_iterator(cff_test::source_dir() / "libs/pdf-font/tests/fixtures/cff")) {
    if (e.path().extension() == ".cff") fonts.push_back(e.path());
  }
  const fs::path noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  if (fs::exists(noto)) fonts.push_back(noto);
  // Keeps the test from passing with hardly any font compared.
  ASSERT_GE(fonts.size(), 6u);

  for (const auto& path : fonts) {
    const auto file = cff_test::read_file(path);
    const bool bare = path.extension() == ".cff";
    const auto program = bare ? std::optional(file) : cff_test::cff_table(file);
    ASSERT_TRUE(program) << path;
    auto table = Second::parse(*program);
    ASSERT_TRUE(table) << path;
    // Name-keyed: FreeType reads the bare program (advances from the charstrings).
    // CID-keyed: it reads the font file, whose advances must agree with them.
    const auto& ft_bytes = table->is_cid_keyed() ? file : *program;
    cff_test::FtFace ft(ft_bytes);
    ASSERT_TRUE(ft.ok()) << path;
    int failures = 0;
    // Stops after ten failures in a font, so that one misread table does not flood the log.
    for (unsigned gid = 0; gid < table->number_of_glyphs() && failures < 10; ++gid) {
      const auto want = ft.load(gid);
      const auto got = table->glyph_width(static_cast<std::uint16_t>(gid));
      // One unit of difference is allowed, as widths are cut to integers; a missing width fails.
      if (!got || std::abs(*got - want.advance) > 1) {
        ADD_FAILURE() << path << " glyph " << gid << ": width "
                      << (got ? std::to_string(*got) : "none") << ", FreeType " << want.advance;
        ++failures;
      }
    }
  }
}

}  // namespace

namespace {

TEST(CffParser, MutatedProgramsFailCleanly) {
  const fs::path dir = cff_test::source_dir() / "libs/pdf-font/tests/fixtures/cff";
  int parsed = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".cff") continue;
    const auto program = cff_test::read_file(entry.path());
    cff_test::for_each_mutation(program, 300, 0x2545f491u, [&](const cff_test::Bytes& b) {
      auto t = Second::parse(b);
      // Refusing a damaged program is a valid outcome. For accepted ones the results are ignored:
      // the calls only have to return.
      if (!t) return;
      ++parsed;
      for (unsigned gid = 0; gid < t->number_of_glyphs(); ++gid) {
        (void)t->glyph_width(static_cast<std::uint16_t>(gid));
        (void)t->glyph_name(static_cast<std::uint16_t>(gid));
      }
      // The counter is wider than the code, since an 8-bit one would wrap at 255 and never end the
      // loop.
      for (unsigned code = 0; code < 256; ++code) {
        (void)t->glyph_index(static_cast<std::uint8_t>(code));
      }
      (void)t->glyph_index_by_name("A");
    });
  }
  // Counted over all fixtures, so that the test cannot pass with nearly every mutation refused at
  // parsing and the lookups hardly run.
  EXPECT_GT(parsed, 100);
}

}  // namespace
