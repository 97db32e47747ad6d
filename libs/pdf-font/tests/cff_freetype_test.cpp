// Outlines and widths of real CFF programs against FreeType (unhinted, unscaled).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "pdf-font/font/cff/table.hpp"
#include "pdf-font/tests/cff_builder.hpp"
#include "pdf-font/tests/cff_fonts.hpp"
#include "support/tests/cpu_clock.hpp"

namespace {

namespace fs = std::filesystem;
using pdf_font::font::CharstringError;
using pdf_font::font::cff::Table;

// What compare() counted. outlines goes up when the bounds agree or when both sides call the glyph
// empty, so a caller can demand outlines == glyphs. widths stays 0 for a CID-keyed program, whose
// widths are not compared.
struct Tally {
  int glyphs = 0, outlines = 0, widths = 0;
};

// Compares every glyph (every `stride`-th for large fonts). `ft_bytes` is what
// FreeType opens: the font file itself, or the bare program.
Tally compare(const std::string& name, const std::vector<std::uint8_t>& program,
              const std::vector<std::uint8_t>& ft_bytes, long ft_index, unsigned stride = 1) {
  Tally tally;
  auto table = Table::parse(program);
  // EXPECT with an early return, because gtest's ASSERT macros work only in functions returning
  // void. The caller then gets a tally of zeros.
  EXPECT_TRUE(table) << name;
  if (!table) return tally;
  cff_test::FtFace ft(ft_bytes, ft_index);
  EXPECT_TRUE(ft.ok()) << name;
  if (!ft.ok()) return tally;
  EXPECT_EQ(ft.num_glyphs(), table->number_of_glyphs()) << name;
  int failures = 0;
  // Stops once ten failures are counted, so a badly broken program does not flood the log; one
  // glyph can add up to three (outline, name, width). gid is wider than 16 bits, so adding stride
  // cannot wrap round below the glyph count.
  for (unsigned gid = 0; gid < table->number_of_glyphs() && failures < 10; gid += stride) {
    ++tally.glyphs;
    const auto want = ft.load(gid);
    pdf_font::font::DummyOutline sink;
    const auto got = table->outline(static_cast<std::uint16_t>(gid), sink);
    const std::string where = name + " glyph " + std::to_string(gid);
    if (!want.loaded) {
      ADD_FAILURE() << where << ": FreeType cannot load it";
      ++failures;
      continue;
    }
    // outline() reports a glyph that draws nothing as the EmptyOutline error, so here that error
    // is the match, and both a success and a different error are failures.
    if (want.empty) {
      if (!got && got.error() == CharstringError::EmptyOutline)
        ++tally.outlines;
      else
        ADD_FAILURE() << where << ": FreeType has an empty outline", ++failures;
    } else if (!got) {
      ADD_FAILURE() << where << ": " << pdf_font::font::to_string(got.error());
      ++failures;
    } else {
      // A side may be off by one unit because the table truncates its bounds toward zero: a left
      // edge at -0.5 becomes 0, while rounding outward gives -1.
      const bool close =
          std::abs(got->x_min - want.x_min) <= 1 && std::abs(got->y_min - want.y_min) <= 1 &&
          std::abs(got->x_max - want.x_max) <= 1 && std::abs(got->y_max - want.y_max) <= 1;
      if (close) {
        ++tally.outlines;
      } else {
        ADD_FAILURE() << where << ": bounds " << got->x_min << " " << got->y_min << " "
                      << got->x_max << " " << got->y_max << ", FreeType " << want.x_min << " "
                      << want.y_min << " " << want.x_max << " " << want.y_max;
        ++failures;
      }
    }
    // For a CID-keyed program glyph_name() and glyph_width() return nothing, so only its outlines
    // are compared.
    if (!table->is_cid_keyed()) {
      const auto ft_name = ft.glyph_name(gid);
      const auto name = table->glyph_name(static_cast<std::uint16_t>(gid));
      // A glyph that FreeType has no name for is not compared. Otherwise a missing table name is
      // unequal to the string and counts as a failure.
      if (!ft_name.empty() && name != ft_name) {
        ADD_FAILURE() << where << ": name " << name.value_or("none") << ", FreeType " << ft_name;
        ++failures;
      }
      const auto width = table->glyph_width(static_cast<std::uint16_t>(gid));
      if (width && std::abs(*width - want.advance) <= 1) {
        ++tally.widths;
      } else {
        ADD_FAILURE() << where << ": width " << (width ? std::to_string(*width) : "none")
                      << ", FreeType " << want.advance;
        ++failures;
      }
    }
  }
  return tally;
}

TEST(CffFreeType, UrwBase35) {
  const fs::path dir = "/usr/share/fonts/opentype/urw-base35";
  if (!fs::exists(dir)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  int fonts = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".otf") continue;
    const auto file = cff_test::read_file(entry.path());
    const auto program = cff_test::cff_table(file);
    ASSERT_TRUE(program) << entry.path();
    // FreeType reads the bare program, so that advances come from the charstrings.
    const auto tally = compare(entry.path().filename(), *program, *program, 0);
    EXPECT_EQ(tally.outlines, tally.glyphs) << entry.path();
    ++fonts;
  }
  EXPECT_EQ(fonts, 35);
}

TEST(CffFreeType, CorpusPrograms) {
  const fs::path dir = cff_test::source_dir() / "libs/pdf-font/tests/fixtures/cff";
  int fonts = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".cff") continue;
    const auto program = cff_test::read_file(entry.path());
    const auto tally = compare(entry.path().filename(), program, program, 0);
    // Wrong glyphs are reported inside compare(); this catches a program that offers none to
    // compare, which would otherwise pass unnoticed.
    EXPECT_GT(tally.glyphs, 0);
    ++fonts;
  }
  EXPECT_GE(fonts, 6);
}

TEST(CffFreeType, CidKeyedNotoCjk) {
  const fs::path path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  if (!fs::exists(path)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  const auto file = cff_test::read_file(path);
  const auto program = cff_test::cff_table(file);
  ASSERT_TRUE(program);
  auto table = Table::parse(*program);
  ASSERT_TRUE(table);
  ASSERT_TRUE(table->is_cid_keyed());
  // Makes sure that the comparison below goes through the range lookup of FDSelect format 3.
  ASSERT_EQ(table->cid_keyed()->fd_select.format, 3);
  // FreeType opens the collection's first face (glyph ids, not CIDs).
  const auto tally = compare("NotoSansCJK-Regular", *program, file, 0);
  EXPECT_EQ(tally.outlines, tally.glyphs);
}

}  // namespace

namespace {

TEST(CffDamaged, MutatedProgramsFailCleanly) {
  const fs::path dir = cff_test::source_dir() / "libs/pdf-font/tests/fixtures/cff";
  const auto start = support::testing::ThreadCpuClock::now();
  int parsed = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".cff") continue;
    const auto program = cff_test::read_file(entry.path());
    // Results are thrown away: what counts is that no call crashes or takes too long. A mutation
    // that Table::parse refuses ends there, and parsed counts those that went on to the glyph
    // calls.
    cff_test::for_each_mutation(program, 300, 0x9e3779b9u, [&](const cff_test::Bytes& b) {
      auto t = Table::parse(b);
      if (!t) return;
      ++parsed;
      for (unsigned gid = 0; gid < t->number_of_glyphs(); ++gid) {
        pdf_font::font::DummyOutline sink;
        (void)t->outline(static_cast<std::uint16_t>(gid), sink);
        (void)t->glyph_width(static_cast<std::uint16_t>(gid));
        (void)t->glyph_name(static_cast<std::uint16_t>(gid));
        (void)t->glyph_matrix(static_cast<std::uint16_t>(gid));
      }
      for (unsigned code = 0; code < 256; ++code)
        (void)t->glyph_index(static_cast<std::uint8_t>(code));
    });
  }
  EXPECT_GT(parsed, 100);
  // The limit is on this thread's CPU time, so time spent waiting on a busy machine does not
  // count.
  EXPECT_LT(support::testing::ThreadCpuClock::now() - start, std::chrono::seconds(5));
}

}  // namespace
