// Embedded programs of corpus fonts: the outline the font model gives for a
// code matches the same glyph read straight from the program by FreeType,
// under the font matrix: control box within one unit (FreeType's unscaled
// outlines drop the fractions some charstrings carry) and the same number of
// curve segments. Programs whose FontMatrix is not a uniform scale are left
// out: FreeType folds such a matrix into its own em size.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "pdf-font/sfnt/font.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf-syntax/tests/corpus_util.hpp"
#include "pdf_fixture.hpp"
#include "support/log.hpp"
#include "test-support/files.hpp"

namespace pdf_interpret::font {
namespace {

namespace fs = std::filesystem;

// The box starts inverted, so the first point added sets both corners. With no points the corners
// keep their 1e300 sentinels, so test points before reading them. Control points are added as well
// as end points, which makes this a control box and not the tight bounds of the curves.
struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  std::size_t curves = 0, points = 0;
  void add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    ++points;
  }
};

// Quadratic and cubic segments each count as one curve, the same rule ft_conic and ft_cubic
// follow; the two counts are comparable only while both sides keep to it.
Box box_of(const support::BezPath& p) {
  Box b;
  for (const auto& el : p.elements()) {
    if (el.verb == support::PathVerb::CurveTo || el.verb == support::PathVerb::QuadTo) ++b.curves;
    // The number of entries of pts that the verb uses: reading more would add stale points to the
    // box. A close adds none.
    int n = el.verb == support::PathVerb::CurveTo     ? 3
            : el.verb == support::PathVerb::QuadTo    ? 2
            : el.verb == support::PathVerb::ClosePath ? 0
                                                      : 1;
    for (int i = 0; i < n; ++i) b.add(el.pts[i].x, el.pts[i].y);
  }
  return b;
}

// The state handed to the FreeType callbacks through their void pointer. The matrix is in PDF
// order, a b c d e f, so x becomes m[0]*x + m[2]*y + m[4].
struct FtBox {
  Box b;
  double m[6];
};
// Serves as both the move and the line callback, since the two have the same signature and need
// the same work. A nonzero return would stop the decomposition early.
int ft_move(const FT_Vector* v, void* u) {
  auto* f = static_cast<FtBox*>(u);
  f->b.add(f->m[0] * v->x + f->m[2] * v->y + f->m[4], f->m[1] * v->x + f->m[3] * v->y + f->m[5]);
  return 0;
}
// Adds only the control and end points: the start point was already added by the callback before
// this one.
int ft_conic(const FT_Vector* c, const FT_Vector* v, void* u) {
  static_cast<FtBox*>(u)->b.curves++;
  ft_move(c, u);
  return ft_move(v, u);
}
int ft_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* v, void* u) {
  static_cast<FtBox*>(u)->b.curves++;
  ft_move(c1, u);
  ft_move(c2, u);
  return ft_move(v, u);
}

// Results for one kind of program. Fonts counts only those really compared, and differences holds
// a capped sample, so glyphs minus equal can exceed its size.
struct Tally {
  std::size_t fonts = 0, glyphs = 0, equal = 0;
  std::vector<std::string> differences;
};

class FontWalker {
 public:
  explicit FontWalker(FT_Library lib) : lib_(lib) {}
  std::map<std::string, Tally> tallies;
  // Bounds the fonts compared for each kind. Fonts that compare turns away give their place back
  // or never take one, so they do not use up the limit.
  std::size_t per_kind_limit = 60;

  // Picks the simple fonts with an embedded program out of all the objects of a file, builds the
  // font model from the dictionary, and passes compare both the model and the decoded program
  // bytes.
  void visit_file(const pdf_syntax::Pdf& pdf, const std::string& file) {
    auto it = pdf.objects();
    while (auto o = it.next()) {
      auto ds = pdf_syntax::dict_or_stream(*o);
      // Font dictionaries carry no stream, so stream objects are passed over.
      if (!ds || ds->second) continue;
      const auto& d = ds->first;
      auto type = d.get<pdf_syntax::Name>("Type");
      auto sub = d.get<pdf_syntax::Name>("Subtype");
      if (!type || *type != "Font" || !sub) continue;
      auto desc = d.get<pdf_syntax::Dict>("FontDescriptor");
      if (!desc) continue;
      std::string kind, key;
      // The kind follows from the font's Subtype and the descriptor key, not from the bytes.
      // FontFile3 is tried before FontFile, so a descriptor with both is compared as Type1C.
      if (*sub == "TrueType" && desc->contains_key("FontFile2"))
        kind = "TrueType", key = "FontFile2";
      else if ((*sub == "Type1" || *sub == "MMType1") && desc->contains_key("FontFile3"))
        kind = "Type1C", key = "FontFile3";
      else if ((*sub == "Type1" || *sub == "MMType1") && desc->contains_key("FontFile"))
        kind = "Type1", key = "FontFile";
      else
        continue;
      // This creates the entry even if no font of the kind is compared later, hence the check for
      // zero glyphs in the report. The reference stays good because map entries do not move when
      // others are inserted.
      auto& t = tallies[kind];
      if (t.fonts >= per_kind_limit) continue;
      auto stream = desc->get<pdf_syntax::Stream>(key);
      if (!stream) continue;
      // FreeType reads a memory face from the caller's buffer without copying it, so these bytes
      // must outlive the face; compare closes its face before it returns.
      auto bytes = stream->decoded();
      if (!bytes) continue;
      auto font = Font::create(d, interpret::InterpreterSettings{});
      if (!font) continue;
      compare(*font, *bytes, kind,
              file + " " +
                  std::string(
                      d.get<pdf_syntax::Name>("BaseFont").value_or(pdf_syntax::Name()).as_str()),
              t);
    }
  }

 private:
  // Opens the program with FreeType, works out the matrix that brings its units to 1000 per em,
  // then compares the printable ASCII codes one by one. A font that cannot be compared fairly
  // leaves the tally as it was.
  void compare(const Font& font, const std::vector<std::uint8_t>& bytes, const std::string& kind,
               const std::string& what, Tally& t) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib_, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0) return;
    // Null for a TrueType font, in which case the TrueTypeFont alternative is read instead. Below,
    // t1 is followed only for the kinds Type1 and Type1C.
    const auto* t1 = std::get_if<Type1Font>(&font.kind());
    bool program =
        t1 ? !std::holds_alternative<StandardKind>(t1->kind())
           : std::holds_alternative<EmbeddedKind>(std::get<TrueTypeFont>(font.kind()).kind());
    if (!program) {  // the program was refused: a substitute draws it
      FT_Done_Face(face);
      return;
    }
    ++t.fonts;
    double scale[6] = {1, 0, 0, 1, 0, 0};
    if (kind == "TrueType") {
      // With 2048 units per em the factor is about 0.488, so a coordinate of 1024 becomes 500.
      scale[0] = scale[3] = 1000.0 / face->units_per_EM;
    } else {
      std::array<float, 6> m{};
      if (const auto* c = std::get_if<CffKind>(&t1->kind()))
        m = c->blob.table().matrix();
      else
        m = std::get<Type1Kind>(t1->kind()).blob.table().font_matrix();
      // Shear, unequal scales or an offset rule the font out. The comparison is exact, so even a
      // tiny difference between the two scales does. The count taken above is given back.
      if (m[1] != 0 || m[2] != 0 || m[0] != m[3] || m[4] != 0 || m[5] != 0) {
        FT_Done_Face(face);
        --t.fonts;
        return;
      }
      // The usual FontMatrix entry of 0.001 gives a factor of 1, leaving the program's coordinates
      // unchanged apart from float rounding.
      for (int i = 0; i < 6; ++i) scale[i] = 1000.0 * m[i];
    }
    for (std::uint32_t code = 32; code < 127; ++code) {
      // Id 0 is .notdef: the font has no glyph for this code, so there is nothing to compare.
      std::uint32_t gid = font.map_code(code);
      if (gid == 0) continue;
      FT_UInt ft_gid = gid;
      // The model numbers Type 1 glyphs in the order their names are met, which says nothing about
      // FreeType's indices. The glyph name is the common ground. FreeType answers 0 for a name it
      // does not find.
      if (kind == "Type1") {
        auto name = std::get<Type1Kind>(t1->kind()).code_to_ps_name(std::uint8_t(code));
        if (!name) continue;
        ft_gid = FT_Get_Name_Index(face, std::string(*name).c_str());
        if (ft_gid == 0) continue;
      } else if (kind == "Type1C") {
        // Glyph ids of a bare CFF program are its charstring indices in both readers.
        if (std::get<CffKind>(t1->kind()).blob.table().glyph_matrix(gid) !=
            std::get<CffKind>(t1->kind()).blob.table().matrix())
          continue;
      }
      // Without scaling, the outline comes in the program's own units and no size has to be set on
      // the face first.
      if (FT_Load_Glyph(face, ft_gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
      if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
      FtBox fb;
      std::copy(scale, scale + 6, fb.m);
      // The two zeros are the shift and delta, so coordinates reach the callbacks as stored.
      FT_Outline_Funcs funcs{ft_move, ft_move, ft_conic, ft_cubic, 0, 0};
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &fb);
      // The model takes its own glyph id here, not ft_gid, which can differ for Type 1.
      Box ours = box_of(font.outline(gid, code));
      ++t.glyphs;
      // Two empty outlines, such as a space, are equal; one empty and one drawn are not. Point
      // totals are not compared, since the two sides may close a contour differently.
      bool same = ours.points == 0
                      ? fb.b.points == 0
                      : fb.b.points > 0 && std::abs(ours.x0 - fb.b.x0) <= 1.0 &&
                            std::abs(ours.y0 - fb.b.y0) <= 1.0 &&
                            std::abs(ours.x1 - fb.b.x1) <= 1.0 &&
                            std::abs(ours.y1 - fb.b.y1) <= 1.0 && ours.curves == fb.b.curves;
      if (same)
        ++t.equal;
      else if (t.differences.size() < 20)
        t.differences.push_back(what + " code " + std::to_string(code) + " ours " +
                                std::to_string(ours.x0) + "," + std::to_string(ours.y0) + "," +
                                std::to_string(ours.x1) + "," + std::to_string(ours.y1) + " c" +
                                std::to_string(ours.curves) + " ft " + std::to_string(fb.b.x0) +
                                "," + std::to_string(fb.b.y0) + "," + std::to_string(fb.b.x1) +
                                "," + std::to_string(fb.b.y1) + " c" + std::to_string(fb.b.curves));
    }
    FT_Done_Face(face);
  }
  // Borrowed: the test creates the library and frees it after the last visit.
  FT_Library lib_;
};

TEST(FontCorpus, OutlinesMatchTheProgramRead) {
  const char* root = std::getenv("TARNWICK_CORPUS");
  if (!root || !fs::exists(fs::path(root) / "index.tsv"))
    GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FontWalker walker(lib);
  std::ifstream index(fs::path(root) / "index.tsv");
  std::string line;
  // Drops the header row of the index.
  std::getline(index, line);
  std::size_t files = 0;
  while (std::getline(index, line) && files < 400) {
    std::istringstream cols(line);
    std::string name, size;
    std::getline(cols, name, '\t');
    std::getline(cols, size, '\t');
    if (std::stoull(size) > 2'000'000) continue;
    std::ifstream in(fs::path(root) / name, std::ios::binary);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
        std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto pdf = pdf_syntax::Pdf::new_with_password(bytes, {});
    if (!pdf) continue;
    // Only files that open count towards the 400.
    ++files;
    walker.visit_file(*pdf, name);
  }
  // The walker still holds the handle, but from here on only its tallies are read.
  FT_Done_FreeType(lib);
  for (const auto& [kind, t] : walker.tallies) {
    std::cout << "[ outlines ] " << kind << ": " << t.fonts << " fonts, " << t.equal << "/"
              << t.glyphs << " glyphs equal\n";
    for (const auto& d : t.differences) std::cout << "    differs: " << d << "\n";
    // Avoids dividing zero by zero for a kind whose fonts were all left out. At the bound, 950
    // equal glyphs of 1000 pass and 949 fail.
    if (t.glyphs > 0) {
      EXPECT_GE(double(t.equal) / double(t.glyphs), 0.95) << kind;
    }
  }
}

// A corpus TrueType program with a `post` table.
std::optional<std::vector<std::uint8_t>> corpus_truetype_program(const fs::path& root) {
  std::ifstream index(root / "index.tsv");
  std::string line;
  std::getline(index, line);
  while (std::getline(index, line)) {
    std::string name = line.substr(0, line.find('\t'));
    auto pdf = pdf_syntax::Pdf::new_with_password(test_support::read_shared(root / name), {});
    if (!pdf) continue;
    auto it = pdf->objects();
    while (auto o = it.next()) {
      auto ds = pdf_syntax::dict_or_stream(*o);
      if (!ds || ds->second) continue;
      auto s = ds->first.get<pdf_syntax::Stream>("FontFile2");
      if (!s) continue;
      auto data = s->decoded();
      if (!data) continue;
      auto f = pdf_font::sfnt::Font::parse(*data);
      // Both tables are needed by the caller: it patches the version in post, and glyf marks a
      // program with TrueType outlines.
      if (f && f->table(pdf_font::sfnt::tag("post")) && f->table(pdf_font::sfnt::tag("glyf")))
        return std::move(*data);
    }
  }
  return std::nullopt;
}

// Keeps the program bytes alive for as long as a blob or resolver shares this object; the span
// from bytes() is valid only that long.
class Owned final : public FontBytes {
 public:
  explicit Owned(std::vector<std::uint8_t> b) : b_(std::move(b)) {}
  std::span<const std::uint8_t> bytes() const override { return b_; }

 private:
  std::vector<std::uint8_t> b_;
};

TEST(FontCorpus, OpenTypeProgramChecks) {
  const char* root = std::getenv("TARNWICK_CORPUS");
  if (!root || !fs::exists(fs::path(root) / "index.tsv"))
    GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  auto program = corpus_truetype_program(root);
  ASSERT_TRUE(program);
  auto blob = OpenTypeFontBlob::create({std::make_shared<Owned>(*program), 0});
  ASSERT_TRUE(blob);
  // Glyph ids run from 0 to n - 1, so n is the first one without an advance.
  const std::uint32_t n = blob->num_glyphs();
  EXPECT_TRUE(blob->outline_glyph(n + 5).empty());
  EXPECT_FALSE(blob->advance_width(n));
  EXPECT_TRUE(blob->advance_width(0));

  // The post version decides: 4.0 refused, 2.5 and 3.0 accepted.
  auto f = pdf_font::sfnt::Font::parse(*program);
  auto post = *f->table(pdf_font::sfnt::tag("post"));
  // The table is a view into the program's own buffer, so the pointer difference is its offset
  // there. Parsing a copy instead would make this subtraction meaningless.
  const std::size_t at = std::size_t(post.data() - program->data());
  for (auto [version, ok] : {std::pair{0x00040000u, false}, std::pair{0x00025000u, true},
                             std::pair{0x00030000u, true}}) {
    // A fresh copy each time, so one patch does not carry over into the next case.
    auto patched = *program;
    // Writes the version high byte first, as sfnt tables store it: 0x00025000 becomes 00 02 50 00.
    for (int i = 0; i < 4; ++i) patched[at + i] = std::uint8_t(version >> (24 - 8 * i));
    EXPECT_EQ(bool(OpenTypeFontBlob::create({std::make_shared<Owned>(patched), 0})), ok)
        << std::hex << version;
  }
  EXPECT_FALSE(
      OpenTypeFontBlob::create({std::make_shared<Owned>(std::vector<std::uint8_t>(64)), 0}));

  // A FontFile3 holding an OpenType program is not read as bare CFF: the
  // style substitute draws it, with the fallback log.
  std::string data(program->begin(), program->end());
  // Neither stream can serve: FontFile3 holds OpenType and FontFile only "abc". Flags 34 is 2 +
  // 32, serif and nonsymbolic, which is why the substitute is Times Roman.
  testing::Doc doc({{3, "<</Type/Font/Subtype/Type1/BaseFont/Foo/FontDescriptor 4 0 R>>"},
                    {4, "<</Flags 34/FontFile3 5 0 R/FontFile 6 0 R>>"},
                    {5, "<</Subtype/OpenType/Length " + std::to_string(data.size()) +
                            ">>\nstream\n" + data + "\nendstream"},
                    {6, "<</Length 3>>\nstream\nabc\nendstream"}});
  // The sink is in place before the font is made, and the log is read after kind(), so the warning
  // is caught whether the program is read at creation or at first use.
  support::log::CaptureSink sink(support::log::Level::Warn);
  auto font = Font::create(*doc.get(3).as_dict(), interpret::InterpreterSettings{});
  ASSERT_TRUE(font);
  EXPECT_TRUE(std::holds_alternative<StandardKind>(std::get<Type1Font>(font->kind()).kind()));
  EXPECT_TRUE(sink.contains("unable to load font Foo, falling back to Times Roman"));

  // A resolver may answer an OpenType program for the standard fonts.
  interpret::InterpreterSettings ot;
  auto shared = std::make_shared<Owned>(*program);
  // The lambda holds its own share of the bytes, so they live as long as the resolver.
  ot.font_resolver = std::make_shared<const interpret::FontResolverFn>([shared](const FontQuery&) {
    return std::optional(FontData{shared, 0});
  });
  testing::Objects objs;
  auto sub = Font::create(*objs.parse("<</Subtype/Type1/BaseFont/Helvetica>>").as_dict(), ot);
  ASSERT_TRUE(sub);
  const auto& kind = std::get<StandardKind>(std::get<Type1Font>(sub->kind()).kind());
  (void)kind.map_code(65);
  EXPECT_EQ(sub->advance_width(65), 667.0f);  // the Helvetica metric, whatever the program

  // The same program as FontFile2 of a TrueType font is used.
  testing::Doc tt(
      {{3, "<</Type/Font/Subtype/TrueType/BaseFont/Foo/FontDescriptor 4 0 R>>"},
       {4, "<</Flags 32/FontFile2 5 0 R>>"},
       {5, "<</Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream"}});
  auto ttf = Font::create(*tt.get(3).as_dict(), interpret::InterpreterSettings{});
  ASSERT_TRUE(ttf);
  EXPECT_TRUE(std::holds_alternative<EmbeddedKind>(std::get<TrueTypeFont>(ttf->kind()).kind()));

  // A CIDFont's FontFile3 holding it is read as OpenType, whatever its
  // Subtype says: the format comes from the bytes.
  testing::Doc cid(
      {{3, "<</Type/Font/Subtype/Type0/BaseFont/Foo/Encoding/Identity-H/DescendantFonts[4 0 R]>>"},
       {4, "<</Type/Font/Subtype/CIDFontType0/BaseFont/Foo/FontDescriptor 5 0 R>>"},
       {5, "<</FontFile3 6 0 R>>"},
       {6, "<</Subtype/CIDFontType0C/Length " + std::to_string(data.size()) + ">>\nstream\n" +
               data + "\nendstream"}});
  auto t0 = Font::create(*cid.get(3).as_dict(), interpret::InterpreterSettings{});
  ASSERT_TRUE(t0);
  EXPECT_FALSE(std::get<Type0Font>(t0->kind()).substitute());
  EXPECT_TRUE(std::holds_alternative<OpenTypeFontBlob>(std::get<Type0Font>(t0->kind()).program()));
}

// Every Type 0 font of the corpus files tagged with CID fonts loads, with its
// embedded program or a substitute; tallied by program and writing mode.
TEST(FontCorpus, Type0FontsLoad) {
  const char* root = std::getenv("TARNWICK_CORPUS");
  if (!root || !fs::exists(fs::path(root) / "index.tsv"))
    GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  std::ifstream index(fs::path(root) / "index.tsv");
  std::map<std::string, int> tally;
  std::vector<std::string> failures;
  std::string line;
  std::getline(index, line);
  while (std::getline(index, line)) {
    const auto cols = corpus_util::split_tabs(line);
    // The column count is tested first because cols[3] is read next.
    if (cols.size() < 4 || cols[3].find("cidfonttype") == std::string::npos ||
        std::stoull(cols[1]) > 4'000'000)
      continue;
    const std::string& name = cols[0];
    auto pdf =
        pdf_syntax::Pdf::new_with_password(test_support::read_shared(fs::path(root) / name), {});
    if (!pdf) continue;
    auto it = pdf->objects();
    while (auto o = it.next()) {
      auto ds = pdf_syntax::dict_or_stream(*o);
      if (!ds || ds->second) continue;
      auto subtype = ds->first.get<pdf_syntax::Name>("Subtype");
      if (!subtype || subtype->bytes_text() != "Type0") continue;
      auto font = Font::create(ds->first, interpret::InterpreterSettings{});
      if (!font) {
        // One entry for each refused font, not each file, so a second refusal in the same file
        // would also fail the final check.
        failures.push_back(name);
        continue;
      }
      const auto& t0 = std::get<Type0Font>(font->kind());
      // Indexed by the program variant's index, so the labels must stay in the order of its
      // alternatives, and a new alternative needs a new label.
      static constexpr const char* kPrograms[] = {"OpenType", "CFF", "Type 1"};
      // Keys read like "embedded CFF, horizontal"; two sources, three programs and two writing
      // modes allow at most twelve.
      tally[std::string(t0.substitute() ? "substitute " : "embedded ") +
            kPrograms[t0.program().index()] + (t0.horizontal() ? ", horizontal" : ", vertical")]++;
    }
  }
  for (const auto& [k, n] : tally) std::cout << "[ type 0 ] " << k << ": " << n << "\n";
  for (const auto& f : failures) std::cout << "[ type 0 ] no font: " << f << "\n";
  // At least four different combinations must turn up, which guards against a run that finds
  // hardly any fonts and so passes without testing much.
  EXPECT_GT(tally.size(), 3u);
  // The one refusal: a font whose DescendantFonts array holds null.
  EXPECT_EQ(failures, std::vector<std::string>{"pdfjs/issue12823.pdf"});
}

}  // namespace
}  // namespace pdf_interpret::font
