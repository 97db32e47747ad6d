// Reading order of the layout analysis on the spans of a real two-column
// page. Fixture: word boxes joined into runs,
//   pdftotext -f 1 -l 1 -bbox tracemonkey.pdf - | fixtures/words_to_spans.py
// with tracemonkey.pdf from the corpus (pdfjs/).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf-engine/text_device.hpp"
#include "pdf-engine/xy_cut.hpp"

namespace pdf_engine {
namespace {

std::vector<TextSpan> read_spans(const std::string& path) {
  std::vector<TextSpan> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::stringstream ss(line);
    TextSpan s;
    std::string field;
    std::getline(ss, s.text, '\t');
    ss >> s.x >> s.y >> s.width >> s.font_size;
    s.height = s.font_size;
    out.push_back(s);
  }
  return out;
}

std::string page_text(std::vector<TextSpan> spans) {
  std::vector<std::string> texts;
  for (const TextBlock& b : group_spans_into_blocks(std::move(spans))) texts.push_back(b.text());
  return join_block_texts(texts);
}

// The page of pdfjs/tracemonkey.pdf: a title and author block spanning both
// columns, then two columns whose baselines line up, in 9-point proportional
// type with a 24-point gutter. The title block comes first, then the left
// column whole, then the right one, whatever the drawing order.
TEST(ReadingOrder, TwoColumnPaperUnderSpanningTitle) {
  auto spans = read_spans("libs/pdf-engine/tests/fixtures/tracemonkey-p1.tsv");
  ASSERT_GT(spans.size(), 100u) << "run from the source tree";
  std::string text = page_text(spans);
  EXPECT_EQ(text.rfind("Trace-based Just-in-Time Type Specialization for Dynamic\nLanguages\n"
                       "Andreas Gal",
                       0),
            0u);
  EXPECT_LT(text.find("{mbebenit,changm,franz}@uci.edu"), text.find("Abstract"));
  EXPECT_NE(text.find("Abstract\nDynamic languages such as JavaScript"), std::string::npos);
  // The left column ends with the copyright note; the right one starts with
  // the rest of the introduction.
  EXPECT_LT(text.find("Copyright"), text.find("and is used for the application logic"));
  EXPECT_LT(text.find("client-side web programming"),
            text.find("and is used for the application logic"));
  std::reverse(spans.begin(), spans.end());
  EXPECT_EQ(page_text(spans), text);
}

}  // namespace
}  // namespace pdf_engine
