// Runs of pages made by other producers, at points known from their sources
// (tests/fixtures/make-fixtures.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "doc.hpp"
#include "pdf-manip/text_run.hpp"

namespace pdf_manip::text_run {
namespace {

struct Expected {
  std::string text;
  double x, y, width;
};

std::vector<TextRun> page_runs(const std::string& file) {
  std::ifstream in("libs/pdf-manip/tests/fixtures/" + file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  auto doc = Document::load_mem(manip_test::as_bytes(bytes));
  EXPECT_TRUE(doc) << file;
  if (!doc) return {};
  auto editor = content_editor::editor_for_page(*doc, 1);
  auto fonts = FontMap::from_page(*doc, 1);
  EXPECT_TRUE(editor && fonts) << file;
  if (!editor || !fonts) return {};
  return extract_text_runs(*editor, *fonts);
}

void expect_runs(const std::string& file, const std::vector<Expected>& want) {
  const auto runs = page_runs(file);
  ASSERT_EQ(runs.size(), want.size()) << file;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].text, want[i].text) << file << " run " << i;
    EXPECT_NEAR(runs[i].x, want[i].x, 0.01) << file << " run " << i;
    EXPECT_NEAR(runs[i].y, want[i].y, 0.01) << file << " run " << i;
    EXPECT_NEAR(runs[i].width, want[i].width, 0.01) << file << " run " << i;
  }
}

// Ghostscript: a re-encoded Type 1 font (WinAnsi, embedded, with widths), an
// unembedded standard font (no widths: 1000 units a byte) and a Type 3 font
// whose ToUnicode maps A and B to X and Y. Every run starts at its moveto;
// pdftotext -bbox ends "World" at 108.02.
TEST(FixtureRuns, Ps2pdf) {
  expect_runs("text-ps2pdf.pdf", {{"Hello caf\xC3\xA9 World", 20, 150, 88.02},
                                  {"Times text", 40, 100, 200},
                                  {"XYYX", 60, 50, 40}});
}

// cairo: simple TrueType subsets and Type 0 fonts for what they cannot hold,
// all with ToUnicode, under a flipped CTM. Lines start at their move_to; the
// runs after simple-font runs start where pdftotext -bbox puts their first
// word (81.744, 77.44). Runs after a Type 0 run are off by the glyph's true
// advance: the descendant's W array is not read, so the glyph counts 1000 units.
TEST(FixtureRuns, Cairo) {
  expect_runs("cairo-page.pdf", {{"Gr\xC3\xBC\xC3\x9F"
                                  "e, ",
                                  30, 160, 3.696},
                                 {"\xCE\xA9", 81.744, 160, 1},
                                 {"mega \xC2\xBD", 95.744, 160, 4.121},
                                 {"fi ffl ", 50, 50, 2.744},
                                 {"\xE2\x86\x92", 77.44, 50, 1},
                                 {" ok", 87.44, 50, 1.706}});
}

// A simple TrueType font without /Encoding or /ToUnicode whose codes are glyph
// ids: the embedded program's cmap gives the text (pdftotext reads "+HOOR:RUOG").
TEST(FixtureRuns, TrueTypeGlyphIds) {
  expect_runs("truetype-gids.pdf",
              {{"Hello, World", 72, 100, 73.152}, {"ol\xC3\xA9", 40, 60, 30.1}});
}

}  // namespace
}  // namespace pdf_manip::text_run
