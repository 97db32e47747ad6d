// Every glyph of real Type 1 programs against FreeType's unhinted, unscaled
// outlines: control box and advance width agree within one font unit.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "pdf-font/font/type1/table.hpp"
#include "test-support/files.hpp"

namespace fs = std::filesystem;
using pdf_font::font::OutlineBuilder;
using pdf_font::font::type1::Table;

namespace {

using test_support::read_file;

// Control box of the drawn outline; a move that starts no segment counts for
// nothing, as in FreeType's outlines.
struct BoxSink final : OutlineBuilder {
  // Keeps the pointer and does not copy the six floats, so the matrix must outlive the sink.
  explicit BoxSink(const float* matrix) : m(matrix) {}
  const float* m;
  // The box starts inside out, so the first point sets all four sides. While `any` is false these
  // values mean nothing.
  float x_min = std::numeric_limits<float>::max(), y_min = std::numeric_limits<float>::max();
  float x_max = -std::numeric_limits<float>::max(), y_max = -std::numeric_limits<float>::max();
  float mx = 0, my = 0;
  bool pending_move = false;
  bool any = false;

  // Takes a glyph-space point through the matrix (a b c d e f, with e and f as the shift). With
  // m[2] = 0.167, a point at (0, 600) lands at x = 100.2: a slant moves the box sideways even
  // where the glyph itself has x = 0.
  void add(float gx, float gy) {
    const float x = m[0] * gx + m[2] * gy + m[4];
    const float y = m[1] * gx + m[3] * gy + m[5];
    any = true;
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
    y_min = std::min(y_min, y);
    y_max = std::max(y_max, y);
  }
  // Adds the start point just ahead of the first segment drawn from it. Of several moves in a row
  // only the last can count, since each overwrites mx and my.
  void flush_move() {
    if (pending_move) add(mx, my);
    pending_move = false;
  }
  void move_to(float x, float y) override {
    mx = x;
    my = y;
    pending_move = true;
  }
  void line_to(float x, float y) override {
    flush_move();
    add(x, y);
  }
  // Control points are added as they are, without looking for the curve's true extremes, because
  // FT_Outline_Get_CBox bounds the off-curve points too.
  void quad_to(float x1, float y1, float x, float y) override {
    flush_move();
    add(x1, y1);
    add(x, y);
  }
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
    flush_move();
    add(x1, y1);
    add(x2, y2);
    add(x, y);
  }
  // Closing draws back to the start point, which the first segment has already added, so the box
  // cannot grow.
  void close() override {}
};

struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() { FT_Init_FreeType(&lib); }
  ~FtLibrary() { FT_Done_FreeType(lib); }
};

// Compares every glyph; returns the number of glyphs checked.
int compare_font(const std::string& label, const std::vector<std::uint8_t>& bytes) {
  auto table = Table::parse(bytes);
  EXPECT_TRUE(table) << label;
  if (!table) return 0;

  // One library serves every font of the run and is released at exit, after each face opened from
  // it has been closed.
  static FtLibrary ft;
  FT_Face face = nullptr;
  // FreeType reads from `bytes` without copying them, so the vector has to stay alive until
  // FT_Done_Face. Any result but zero is an error.
  if (FT_New_Memory_Face(ft.lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face)) {
    ADD_FAILURE() << label << ": FreeType cannot open it";
    return 0;
  }
  // FreeType applies the FontMatrix, normalised by its y scale, to unscaled
  // outlines and advances; do the same to ours.
  const auto& fm = table->font_matrix();
  // A matrix of 0.001 0 0 0.001 becomes the identity, leaving plain font units. A slant entry of
  // 0.000167 becomes 0.167.
  const float norm = std::fabs(fm[3]);
  const float m[6] = {fm[0] / norm, fm[1] / norm, fm[2] / norm,
                      fm[3] / norm, fm[4] / norm, fm[5] / norm};
  // Glyphs are compared by name; a name used twice names only its last body.
  std::map<std::string, int> name_count;
  for (const auto& n : table->parameters().glyph_names) ++name_count[n];

  int checked = 0;
  int failures = 0;
  // Five failures end the loop, so one broken font does not flood the log. The glyphs checked up
  // to then are still returned.
  for (FT_Long gid = 0; gid < face->num_glyphs && failures < 5; ++gid) {
    char name[128] = {};
    FT_Get_Glyph_Name(face, static_cast<FT_UInt>(gid), name, sizeof name);
    // A name our table lacks counts zero here, so it is passed over just as a repeated one is.
    if (name_count[name] != 1) continue;
    // Unscaled loading gives font units, which is why no pixel size is ever set on the face.
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING))
      continue;  // FreeType refuses it: nothing to compare
    const std::string where = label + " glyph " + name;
    // Counted before any comparison, so glyphs that fail are part of the result too.
    ++checked;

    auto width = table->glyph_width(name);
    // An advance runs along x only, so the x scale is all it needs.
    if (width) *width *= m[0];
    const float ft_width = static_cast<float>(face->glyph->metrics.horiAdvance);
    if (!width || std::fabs(*width - ft_width) > 1.0f) {
      ADD_FAILURE() << where << ": width " << (width ? std::to_string(*width) : "none") << " vs "
                    << ft_width;
      ++failures;
      continue;
    }

    BoxSink sink(m);
    const bool ok = table->outline(name, sink);
    const FT_Outline& o = face->glyph->outline;
    if (!ok) {
      ADD_FAILURE() << where << ": outline failed";
      ++failures;
      continue;
    }
    // A blank glyph such as a space: our side may issue a move, which stays pending, but must draw
    // no segment.
    if (o.n_points == 0) {
      if (sink.any) {
        ADD_FAILURE() << where << ": drew points where FreeType has none";
        ++failures;
      }
      continue;
    }
    FT_BBox box;
    FT_Outline_Get_CBox(&o, &box);
    // Drawing nothing where FreeType has points is a mismatch of its own, whatever the box says.
    const bool match = sink.any && std::fabs(sink.x_min - box.xMin) <= 1.0f &&
                       std::fabs(sink.y_min - box.yMin) <= 1.0f &&
                       std::fabs(sink.x_max - box.xMax) <= 1.0f &&
                       std::fabs(sink.y_max - box.yMax) <= 1.0f;
    if (!match) {
      ADD_FAILURE() << where << ": box " << sink.x_min << " " << sink.y_min << " " << sink.x_max
                    << " " << sink.y_max << " vs " << box.xMin << " " << box.yMin << " " << box.xMax
                    << " " << box.yMax;
      ++failures;
    }
  }
  FT_Done_Face(face);
  return checked;
}

}  // namespace

TEST(Type1FreeType, UrwBase35Fonts) {
  const fs::path dir = "/usr/share/fonts/type1/urw-base35";
  if (!fs::exists(dir)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  int fonts = 0;
  int glyphs = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".t1") continue;
    ++fonts;
    const int n = compare_font(e.path().filename().string(), read_file(e.path()));
    // A font that parses but shares no comparable glyph with FreeType must not pass unnoticed.
    EXPECT_GT(n, 0);
    glyphs += n;
  }
  EXPECT_EQ(fonts, 35);
  EXPECT_GT(glyphs, 20000);
}

TEST(Type1FreeType, ProgramsFromCorpusPdfs) {
  // The path is relative, so the test has to run from the directory that holds `libs`; elsewhere
  // it is skipped.
  const fs::path dir = "libs/pdf-font/tests/fixtures/type1/corpus";
  if (!fs::exists(dir)) GTEST_SKIP() << "no extracted programs";
  int fonts = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".pfa" && e.path().extension() != ".pfb" &&
        e.path().extension() != ".t1")
      continue;
    ++fonts;
    EXPECT_GT(compare_font(e.path().filename().string(), read_file(e.path())), 0);
  }
  // A directory that exists but holds no font program fails instead of passing with nothing
  // compared.
  EXPECT_GT(fonts, 0);
}

TEST(Type1FreeType, HandWrittenEdgePrograms) {
  // seac with differing composite and base side bearings, Flex, hint
  // replacement, div and unencrypted charstrings.
  const fs::path dir = "libs/pdf-font/tests/fixtures/type1/edge";
  for (const char* f : {"edge.pfa", "edge.pfb", "lenivneg.pfb"})
    EXPECT_GT(compare_font(f, read_file(dir / f)), 0) << f;
}
