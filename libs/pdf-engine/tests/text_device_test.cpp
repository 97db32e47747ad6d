// Glyphs into spans (continuation, inferred spaces, TJ adjustments) and the
// assembly of page text from block texts.
#include "pdf-engine/text_device.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pdf_engine {
namespace {

using support::Affine;

// Records glyphs of size 10 (an advance of `advance` ems) on the identity
// page; in vertical writing `x` is the distance down the column.
struct Recorder {
  TextExtractionDevice dev;
  double advance = 0.5;
  bool vertical = false;
  void glyph(const char* text, double x, double y = 100, double size = 10) {
    if (vertical) {
      y -= x;
      x = 0;
    }
    dev.record_glyph(text, Affine::identity(), Affine{{size / 1000, 0, 0, size / 1000, x, y}},
                     advance, nullptr, vertical);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const TextSpan& s : dev.spans()) out.push_back(s.text);
    return out;
  }
};

using Texts = std::vector<std::string>;

TEST(TextDevice, ContinuationAndSpaces) {
  struct Row {
    const char* name;
    double second_x;  // the first glyph ends at 5
    float adjustment;
    Texts expect;
    bool vertical = false;
  } rows[] = {
      {"edge to edge", 5, 0, {"ab"}},
      // Size 10: a TJ number of 100 moves the glyph on by 1, below the word gap.
      {"TJ -120 makes a space", 6.2, -120, {"a b"}},
      {"TJ -100 makes a space", 6, -100, {"a b"}},
      {"TJ -99 does not", 5.99, -99, {"ab"}},
      // A positive number pulls the next glyph back: producers place the
      // glyphs of fonts without widths so.
      {"TJ +100 does not", 6, 100, {"ab"}},
      {"TJ +400 does not", 6, 400, {"ab"}},
      // Vertical writing moves on down the page with a positive number.
      {"vertical TJ +100 makes a space", 6, 100, {"a b"}, true},
      {"vertical TJ -120 does not", 6.2, -120, {"ab"}, true},
      // A number counted across a text matrix set anew: the glyph stands
      // where the last one ended.
      {"TJ -1530 with no gap does not", 5, -1530, {"ab"}},
      {"overlap of a quarter em continues", 2.5, 0, {"ab"}},
      {"gap above 0.15 em is a space", 6.6, 0, {"a b"}},
      {"half an em starts a new span", 10, 0, {"a", "b"}},
      {"more overlap starts a new span", 2.4, 0, {"a", "b"}},
  };
  for (const Row& r : rows) {
    Recorder rec;
    rec.vertical = r.vertical;
    rec.glyph("a", 0);
    rec.dev.text_adjustment(r.adjustment);
    rec.glyph("b", r.second_x);
    EXPECT_EQ(rec.texts(), r.expect) << r.name;
  }
}

// Marks that do not advance, and the letter drawn at their origin after
// them, stay in the word: the letter stands exactly the quarter em back that
// a glyph without advance is given, which rounding must not make more.
TEST(TextDevice, MarksWithoutAdvanceStayInTheWord) {
  Recorder rec;
  rec.glyph("\u0E25", -3.1);  // ends at 1.9
  rec.advance = 0;
  rec.glyph("\u0E35", 1.9);
  rec.glyph("\u0E48", 1.9);
  rec.advance = 0.5;
  rec.glyph("\u0E22", 1.9);
  EXPECT_EQ(rec.texts(), Texts{"\u0E25\u0E35\u0E48\u0E22"});
}

// With the page's rectangle, a glyph whose em box (a quarter em below the
// baseline to one em above, across its advance) lies wholly outside it is
// left out; one that reaches into the page stays.
TEST(TextDevice, GlyphsOutsideThePageAreLeftOut) {
  struct Row {
    const char* name;
    double x, y;  // size 10, advance 5; the page is 0..200 both ways
    bool kept;
  } rows[] = {
      {"inside", 100, 100, true},
      {"far above", 100, 1100, false},
      {"baseline above the top, descent inside", 100, 202, true},
      {"descent above the top", 100, 203, false},
      {"top reaches the bottom edge", 100, -9, true},
      {"below", 100, -11, false},
      {"advance reaches the left edge", -4, 100, true},
      {"left of the page", -6, 100, false},
      {"right of the page", 201, 100, false},
      {"not a number", std::nan(""), 100, true},
  };
  for (const Row& r : rows) {
    Recorder rec{TextExtractionDevice(support::Rect{0, 0, 200, 200})};
    rec.glyph("a", r.x, r.y);
    EXPECT_EQ(rec.texts().size(), r.kept ? 1u : 0u) << r.name;
  }
}

// Glyphs along a baseline at an angle continue one span, measured along it;
// the span covers the page-x extent of its baseline.
TEST(TextDevice, RotatedLinesContinueAlongTheirBaseline) {
  struct Row {
    const char* name;
    double degrees;
    double x, width;  // of the span
  } rows[] = {
      {"level", 0, 100, 21.5},
      {"45 degrees", 45, 100, 21.5 * std::sqrt(0.5)},
      {"-30 degrees", -30, 100, 21.5 * std::sqrt(0.75)},
      {"upward", 90, 100, 0},
      {"upside down", 180, 100 - 21.5, 21.5},
  };
  for (const Row& r : rows) {
    const double c = std::cos(r.degrees * M_PI / 180), s = std::sin(r.degrees * M_PI / 180);
    TextExtractionDevice dev;
    // a b, a gap of 3 (more than 0.15 em), c d; 5 apart along the baseline.
    const std::pair<const char*, double> glyphs[] = {{"a", 0}, {"b", 5}, {"c", 13}, {"d", 16.5}};
    for (auto [text, along] : glyphs)
      dev.record_glyph(
          text, Affine::identity(),
          Affine{{c / 100, s / 100, -s / 100, c / 100, 100 + along * c, 100 + along * s}}, 0.5);
    ASSERT_EQ(dev.spans().size(), 1u) << r.name;
    const TextSpan& span = dev.spans()[0];
    EXPECT_EQ(span.text, "ab cd") << r.name;
    EXPECT_NEAR(span.x, r.x, 1e-9) << r.name;
    EXPECT_NEAR(span.width, r.width, 1e-9) << r.name;
    EXPECT_DOUBLE_EQ(span.y, 100) << r.name;
  }
}

TEST(TextDevice, GlyphsWithoutTextAreSkipped) {
  Recorder rec;
  EXPECT_TRUE(std::move(Recorder{}.dev).into_text().empty());
  rec.glyph("a", 0);
  rec.dev.text_adjustment(-500);
  rec.glyph("", 300, 400);
  rec.glyph("b", 6.2);
  EXPECT_EQ(rec.texts(), Texts{"a b"});  // the adjustment still counts
  // A glyph without text stands between its neighbours: no one word.
  Recorder between;
  between.glyph("a", 0);
  between.glyph("", 5);
  between.glyph("b", 5);
  EXPECT_EQ(between.texts(), Texts{"a b"});
}

TEST(TextDevice, ExistingSpacesAreNotDoubled) {
  Recorder rec;
  rec.glyph("a ", 0);
  rec.glyph("b", 8);
  rec.glyph(" c", 16);
  EXPECT_EQ(rec.texts(), Texts{"a b c"});
}

// Filled and stroked text reports every glyph twice; another glyph drawn
// over the last one still starts a span.
TEST(TextDevice, SecondReportOfAGlyphIsDropped) {
  Recorder rec;
  for (double x : {0.0, 5.0, 10.0}) {
    rec.glyph(x == 5 ? "b" : "a", x);
    rec.glyph(x == 5 ? "b" : "a", x);
  }
  EXPECT_EQ(rec.texts(), Texts{"aba"});
  Recorder over;
  over.glyph("a", 0);
  over.glyph("b", 0);
  EXPECT_EQ(over.texts(), (Texts{"a", "b"}));
}

// Overprinting for a bolder look draws each glyph again a hair away: read
// once. A double letter stands a whole advance on, however condensed.
TEST(TextDevice, GlyphsOverprintedAHairAwayAreReadOnce) {
  const int bold = 0, other = 0;
  struct Glyph {
    const char* text;
    double x, y;
    const void* font;
  };
  struct Row {
    const char* name;
    double advance;  // ems, size 10
    std::vector<Glyph> glyphs;
    Texts expect;
  } rows[] = {
      {"x offset",
       0.6,
       {{"a", 0, 100, &bold},
        {"a", 0.25, 100, &bold},
        {"b", 6, 100, &bold},
        {"b", 6.25, 100, &bold}},
       {"ab"}},
      {"x and y offsets",
       0.6,
       {{"a", 0, 100, &bold},
        {"a", 0.25, 100.5, &bold},
        {"b", 6, 100, &bold},
        {"b", 6.25, 100.5, &bold}},
       {"ab"}},
      {"four copies",
       0.6,
       {{"a", 0, 100, &bold},
        {"a", 0.25, 100, &bold},
        {"a", 0, 100.5, &bold},
        {"a", 0.25, 100.5, &bold},
        {"b", 6, 100, &bold}},
       {"ab"}},
      {"double letter in a condensed font",
       0.3,
       {{"l", 0, 100, &bold}, {"l", 3, 100, &bold}},
       {"ll"}},
      // A twentieth of an em on: less than the quarter em a narrow glyph is
      // measured as, a whole advance of its own.
      {"double letter narrower than a quarter em",
       0.05,
       {{"l", 0, 100, &bold}, {"l", 0.5, 100, &bold}},
       {"ll"}},
      {"another glyph a hair away",
       0.6,
       {{"a", 0, 100, &bold}, {"e", 0.25, 100, &bold}},
       {"a", "e"}},
      {"another font a hair away",
       0.6,
       {{"a", 0, 100, &bold}, {"a", 0.25, 100, &other}},
       {"a", "a"}},
      {"a fifth of an advance on is another glyph",
       0.6,
       {{"a", 0, 100, &bold}, {"a", 1.3, 100, &bold}},
       {"a", "a"}},
  };
  for (const Row& r : rows) {
    TextExtractionDevice dev;
    for (const Glyph& g : r.glyphs)
      dev.record_glyph(g.text, Affine::identity(), Affine{{0.01, 0, 0, 0.01, g.x, g.y}}, r.advance,
                       g.font);
    Texts got;
    for (const TextSpan& s : dev.spans()) got.push_back(s.text);
    EXPECT_EQ(got, r.expect) << r.name;
  }
}

TEST(TextDevice, SpanMeasures) {
  TextExtractionDevice dev;
  // Page scaled by 2, glyph of size 12 at user (10, 20), advance 0.6 em.
  Affine page{{2, 0, 0, 2, 0, 0}};
  dev.record_glyph("x", page, Affine{{0.012, 0, 0, 0.012, 10, 20}}, 0.6);
  dev.record_glyph("y", page, Affine{{0.012, 0, 0, 0.012, 17.2, 20}}, 0.1);
  ASSERT_EQ(dev.spans().size(), 1u);
  const TextSpan& s = dev.spans()[0];
  EXPECT_EQ(s.text, "xy");
  EXPECT_DOUBLE_EQ(s.x, 20);
  EXPECT_DOUBLE_EQ(s.y, 40);
  EXPECT_DOUBLE_EQ(s.font_size, 24);
  EXPECT_DOUBLE_EQ(s.height, 24);
  // The second glyph's width is a quarter em at least: 34.4 + 6 − 20.
  EXPECT_DOUBLE_EQ(s.width, 20.4);
}

TEST(TextDevice, SpaceThresholdFollowsTheMedianWidthFrom32Glyphs) {
  // Glyphs 8 wide (size 10, advance 0.8): 0.15 em is 1.5, 0.3 × median is 2.4.
  for (int n : {31, 32}) {
    Recorder rec;
    rec.advance = 0.8;
    for (int i = 0; i < n - 1; ++i) rec.glyph("a", 8.0 * i);
    rec.glyph("b", 8.0 * (n - 1) + 2);
    std::string text = rec.texts().at(0);
    EXPECT_EQ(text.substr(text.size() - 2), n == 31 ? " b" : "ab") << n;
  }
}

TEST(TextDevice, MedianWidthIsTheMiddleOfTheFirst4096) {
  // Narrow glyphs are 2.5 wide (a quarter em), wide ones 10; the median is the
  // width at index n/2 of the sorted sample, in any order of arrival, and
  // glyphs past the first 4096 leave it as it was. A gap of 2 is a space
  // under a 2.5 median (threshold 0.75), none under a 10 median (3).
  struct Row {
    const char* name;
    std::vector<std::pair<int, double>> runs;  // (count, advance) in order
    const char* expect;
  } rows[] = {
      {"half and half: upper middle", {{16, 0.1}, {16, 1.0}}, "ab"},
      {"one more narrow", {{17, 0.1}, {15, 1.0}}, "a b"},
      {"wide first", {{16, 1.0}, {16, 0.1}}, "ab"},
      {"alternating", {{1, 1.0}, {1, 0.1}, {1, 1.0}, {1, 0.1}, {14, 1.0}, {14, 0.1}}, "ab"},
      {"runs across three steps, narrow middle",
       {{20, 1.0}, {20, 0.1}, {20, 1.0}, {36, 0.1}},
       "a b"},
      {"runs across three steps, wide middle", {{20, 0.1}, {30, 1.0}, {10, 0.1}, {36, 1.0}}, "ab"},
      {"sample ends at 4096", {{4096, 0.1}, {4096, 1.0}}, "a b"},
  };
  for (const Row& r : rows) {
    Recorder rec;
    double y = 1000;
    for (auto [count, advance] : r.runs) {
      rec.advance = advance;
      for (int i = 0; i < count; ++i) rec.glyph("x", 0, y += 20);
    }
    rec.advance = 1.0;
    rec.glyph("a", 0, 100);
    rec.glyph("b", 12, 100);
    EXPECT_EQ(rec.texts().back(), std::string(r.expect)) << r.name;
  }
}

TEST(PageText, Joining) {
  struct Row {
    const char* name;
    Texts blocks;
    std::string expect;
  } rows[] = {
      {"nothing", {}, ""},
      {"only blank", {" ", "\t"}, ""},
      {"hyphenated word rejoined", {"the inter-", "  national law"}, "the international law\n"},
      {"two letters before the hyphen", {"co-", "operate"}, "co-\noperate\n"},
      {"capital after the hyphen", {"exam-", "Ple"}, "exam-\nPle\n"},
      {"en dash is no hyphen", {"inter\u2013", "national"}, "inter\u2013\nnational\n"},
      {"non-ASCII letters count before", {"\u00e9t\u00e9s-", "ici"}, "\u00e9t\u00e9sici\n"},
      {"five blank lines become two", {"a", "", "", "", "", "", "b"}, "a\n\n\nb\n"},
      {"blank lines at the start kept up to two", {"", "", "", "x"}, "\n\nx\n"},
      {"trailing space and blank lines dropped", {"a  \t", "b \n  \n", ""}, "a\nb\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(join_block_texts(r.blocks), r.expect) << r.name;
}

TEST(PageText, FromGlyphs) {
  Recorder rec;
  const char* word = "Hello";
  for (int i = 0; i < 5; ++i) rec.glyph(std::string(1, word[i]).c_str(), 5.0 * i, 700);
  const char* next = "world";
  for (int i = 0; i < 5; ++i) rec.glyph(std::string(1, next[i]).c_str(), 5.0 * i, 686);
  EXPECT_EQ(std::move(rec.dev).into_text(), "Hello\nworld\n");
}

}  // namespace
}  // namespace pdf_engine
