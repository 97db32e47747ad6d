// Layout analysis on synthetic spans: bands, column statistics, band-based
// blocks, block text and the page segmentation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pdf-engine/layout_bands.hpp"
#include "pdf-engine/layout_blocks.hpp"
#include "pdf-engine/xy_cut.hpp"
#include "support/tests/cpu_clock.hpp"

namespace pdf_engine {
namespace {

// The one size serves as both font size and height, so a test that raises it also widens the
// baseline tolerance and the estimated width of the text.
TextSpan span(std::string text, double x, double y, double width, double size) {
  return TextSpan{std::move(text), x, y, width, size, size, {}};
}

// A span whose effective width is its recorded width (tiny font size).
TextSpan bar(double x, double width, double y = 100) { return span("a", x, y, width, 0.001); }

std::vector<std::string> texts(const std::vector<TextBlock>& blocks) {
  std::vector<std::string> out;
  for (const TextBlock& b : blocks) out.push_back(b.text());
  return out;
}

// The tolerance is the largest of 5 pt, 0.3 of the median size and 0.3 of the span's own height. A
// median of 20 gives 6, so 5.9 joins and 6.1 splits; a height of 30 gives 9, so 8.9 still joins.
TEST(TextBands, BaselineTolerance) {
  struct Row {
    const char* name;
    double dy, height, median;
    size_t bands;
  } rows[] = {
      {"5 pt joins whatever the size", 5, 1, 1, 1},
      {"just over 5 pt splits small text", 5.1, 1, 1, 2},
      {"median 20 allows 6 pt", 5.9, 20, 20, 1},
      {"median 20 splits above 6 pt", 6.1, 20, 20, 2},
      {"own height widens the tolerance", 8.9, 30, 1, 1},
  };
  for (const Row& r : rows) {
    std::vector<TextSpan> spans{span("left", 0, 100, 20, r.height),
                                span("right", 100, 100 - r.dy, 20, r.height)};
    EXPECT_EQ(group_spans_into_bands_with_stats(spans, r.median).size(), r.bands) << r.name;
  }
}

// The input is deliberately out of order. Bands sort by falling y, since page space grows upwards,
// and spans within a band by rising x.
TEST(TextBands, BandsComeTopDownWithSpansLeftToRight) {
  auto bands = group_spans_into_bands_with_stats(
      {span("b", 50, 50, 5, 10), span("c", 80, 100, 5, 10), span("a", 10, 100, 5, 10)}, 10);
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].spans[0].text, "a");
  EXPECT_EQ(bands[0].spans[1].text, "c");
  EXPECT_EQ(bands[1].spans[0].text, "b");
  EXPECT_DOUBLE_EQ(bands[0].y, 100);
}

// Merging needs both matching text, equal or one containing the other, and boxes that largely
// overlap. Hello at 0 to 30 and again at 3 to 33 shares 27 of 30 points, while the two side by
// side words share none.
TEST(TextBands, DuplicatesMerge) {
  struct Row {
    const char* name;
    std::vector<TextSpan> spans;
    std::vector<std::string> expect;
  } rows[] = {
      {"overprinted twice",
       {span("Bold", 10, 100, 20, 10), span("Bold", 10, 100, 20, 10)},
       {"Bold"}},
      {"3 pt apart, 90 % overlap",
       {span("Hello", 0, 100, 30, 12), span("Hello", 3, 100, 30, 12)},
       {"Hello"}},
      {"longer text wins",
       {span("Total 12", 0, 100, 48, 12), span("Total", 0, 100, 30, 12)},
       {"Total 12"}},
      {"side by side stay apart",
       {span("word", 0, 100, 20, 10), span("word", 25, 100, 20, 10)},
       {"word", "word"}},
      {"white space only never merges",
       {span(" ", 0, 100, 20, 10), span(" ", 0, 100, 20, 10)},
       {" ", " "}},
      {"other words stay",
       {span("abc", 0, 100, 20, 10), span("xyz", 0, 100, 20, 10)},
       {"abc", "xyz"}},
  };
  for (const Row& r : rows) {
    auto bands = group_spans_into_bands_with_stats(r.spans, 10);
    ASSERT_EQ(bands.size(), 1u) << r.name;
    std::vector<std::string> got;
    for (const TextSpan& s : bands[0].spans) got.push_back(s.text);
    EXPECT_EQ(got, r.expect) << r.name;
  }
  // A merged span covers both originals: the leftmost x, the mean of the two baselines and the
  // larger font size. The second width of 10 is only 2 pt a character, under a quarter of 14, so
  // the estimate replaces it before the right edges are compared.
  auto merged = group_spans_into_bands_with_stats(
                    {span("Hello", 0, 100, 30, 12), span("Hello", 3, 101, 10, 14)}, 10)[0]
                    .spans[0];
  EXPECT_DOUBLE_EQ(merged.x, 0);
  EXPECT_DOUBLE_EQ(merged.y, 100.5);
  EXPECT_DOUBLE_EQ(merged.width, 38);  // right edges 30 and 3 + 35 (estimated 0.5·14·5)
  EXPECT_DOUBLE_EQ(merged.font_size, 14);
}

// A recorded width is believed only from a quarter em a character upwards. Ten characters at 10 pt
// need 25, so 40 stands, while 20 is replaced by half an em each, 50. NaN must take the estimate
// as well, or it would spread through every later comparison.
TEST(TextBands, EffectiveWidth) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    TextSpan span;
    double expect;
  } rows[] = {
      {"measured, narrower than half an em a character", span("abcdefghij", 0, 0, 40, 10), 40},
      {"measured, wider than the estimate", span("abcdefghij", 0, 0, 80, 10), 80},
      {"under a quarter em a character: estimated", span("abcdefghij", 0, 0, 20, 10), 50},
      {"not a number: estimated", span("abcdefghij", 0, 0, nan, 10), 50},
      {"empty text counts as one character", span("", 0, 0, 0, 10), 5},
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(effective_width(r.span), r.expect) << r.name;
}

// The grouping as a plain scan of every band, to check the indexed search.
std::vector<std::vector<std::string>> reference_bands(std::vector<TextSpan> spans, double median) {
  // The order matters for the result, not just for speed: each band's baseline moves as spans
  // join, so another order could group the same spans differently.
  sort_top_down(spans);
  std::vector<std::pair<double, std::vector<TextSpan>>> bands;
  for (const TextSpan& s : spans) {
    double tol = std::max({0.3 * median, 5.0, 0.3 * s.height});
    // The earliest band within tolerance wins, not the nearest one. The indexed search has to keep
    // this choice to agree.
    auto it = std::find_if(bands.begin(), bands.end(),
                           [&](const auto& b) { return std::fabs(b.first - s.y) <= tol; });
    if (it == bands.end()) {
      bands.push_back({s.y, {s}});
    } else {
      double m = static_cast<double>(it->second.size());
      // The band's baseline is the running mean of its members. A band at 100 with one span that
      // takes in a span at 96 moves to 98, and the next span is measured against 98.
      it->first = (it->first * m + s.y) / (m + 1);
      it->second.push_back(s);
    }
  }
  // Bands were made in top-down order, but their means drift as spans join, so they are sorted
  // again; the stable sort keeps bands of equal baseline in the order they were made.
  std::stable_sort(bands.begin(), bands.end(),
                   [](const auto& a, const auto& b) { return b.first < a.first; });
  std::vector<std::vector<std::string>> out;
  for (auto& [y, members] : bands) {
    sort_left_right_top_down(members);
    out.emplace_back();
    for (const TextSpan& s : members) out.back().push_back(s.text);
  }
  return out;
}

TEST(TextBands, IndexedSearchMatchesAPlainScan) {
  // The fixed seed makes every run see the same pages, so a failing trial number can be
  // reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0, 800), size(1, 40);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<TextSpan> spans;
    int n = 1 + trial % 60;
    for (int i = 0; i < n; ++i) {
      char t[16];
      // Names are distinct and of one length, so none contains another and no spans merge as
      // duplicates. The reference scan does not merge, so the two results would otherwise differ.
      std::snprintf(t, sizeof t, "s%04d", i);
      // Odd trials squeeze the baselines into 0 to 100 instead of 0 to 800, which crowds the bands
      // and makes several of them fall within one span's tolerance.
      spans.push_back(span(t, pos(rng), trial % 2 ? pos(rng) / 8 : pos(rng), 1, size(rng)));
    }
    // An infinite height gives an infinite tolerance: such a span joins the first band made, if
    // there is one, however far off. An index that looks only at a bounded range around y must
    // still cope with it.
    if (trial % 7 == 0) spans[0].height = std::numeric_limits<double>::infinity();
    double median = size(rng);
    std::vector<std::vector<std::string>> got;
    for (const TextBand& b : group_spans_into_bands_with_stats(spans, median)) {
      got.emplace_back();
      for (const TextSpan& s : b.spans) got.back().push_back(s.text);
    }
    ASSERT_EQ(got, reference_bands(spans, median)) << "trial " << trial;
  }
}

// The segmentation sorts a page's spans once and hands sorted subsets down;
// every grouping told so must give what it gives when it sorts the spans
// itself. Positions come from a coarse grid so that ties (and duplicates)
// are common: their order is where the two could part.
TEST(TextBands, PresortedSpansGroupAsWhenSorted) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> grid(0, 12), len(1, 12), pick(0, 3);
  const char* words[] = {"a", "word", "longer words here", "12"};
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<TextSpan> spans;
    int n = 1 + trial % 40;
    for (int i = 0; i < n; ++i) {
      std::string text = words[pick(rng)] + std::to_string(i % 5);
      // Rows lie 14 pt apart and the tolerance is 5 pt here, so only spans of the same grid row
      // share a band. Widths reach 48 against a 25 pt column step, so neighbours often overlap.
      spans.push_back(span(text, 25.0 * grid(rng), 14.0 * grid(rng), 4.0 * len(rng), 10));
    }
    std::vector<TextSpan> sorted = spans;
    sort_top_down(sorted);
    const double median = 10;
    // The key takes in position and width as well as text, so a duplicate merged from a different
    // partner, or in a different order, shows up even where the words agree.
    auto key = [](const std::vector<TextBand>& bands) {
      std::vector<std::string> out;
      for (const TextBand& b : bands) {
        out.push_back("band " + std::to_string(b.y));
        for (const TextSpan& s : b.spans)
          out.push_back(s.text + " " + std::to_string(s.x) + " " + std::to_string(s.width));
      }
      return out;
    };
    ASSERT_EQ(key(group_spans_into_bands_with_stats(sorted, median, true)),
              key(group_spans_into_bands_with_stats(spans, median)))
        << "trial " << trial;
    std::vector<SpanView> views(spans.begin(), spans.end());
    std::vector<SpanView> sorted_views(sorted.begin(), sorted.end());
    // The count over views takes its own path to the number of bands, so the promise that its
    // input is already sorted is checked separately from the grouping.
    ASSERT_EQ(count_span_view_bands(sorted_views, median, true),
              count_span_view_bands(views, median))
        << "trial " << trial;
    ASSERT_EQ(texts(band_based_blocks(sorted, median, true)),
              texts(band_based_blocks(spans, median)))
        << "trial " << trial;
  }
}

// One band whose spans leave the given gaps between them.
TextBand band_with_gaps(const std::vector<double>& gaps, double y = 100) {
  TextBand b;
  b.y = y;
  double x = 0;
  b.spans.push_back(bar(x, 10, y));
  for (double g : gaps) {
    // Each bar is 10 wide, so stepping by 10 plus the gap leaves exactly the gap asked for between
    // one bar's end and the next one's start.
    x += 10 + g;
    b.spans.push_back(bar(x, 10, y));
  }
  return b;
}

// A clear jump between sorted gaps puts the threshold midway: 4 and 30 give 17, and 3 and 40 give
// 21.5 even though they come from different bands. Without a jump small gaps are tripled, so 4 and
// 6 with a median of 5 give 15, and 2 gives 6, raised to 10. Wide gaps are scaled down, 40 to 30.
// With no gap at all the answer is 20.
TEST(TextBands, AdaptiveColumnGap) {
  struct Row {
    const char* name;
    std::vector<std::vector<double>> bands;
    double expect;
  } rows[] = {
      {"no band of two spans", {{}}, 20},
      {"largest jump", {{3, 4, 30}}, 17},
      {"single small gap tripled and clamped", {{2}}, 10},
      {"smallest gap above 10", {{12, 30}}, 10},
      {"wide gaps scaled", {{40, 60}}, 30},
      {"nothing qualifies: median tripled", {{0.3, 5}}, 10},
      {"ratio of exactly 1.5 is no jump", {{4, 6}}, 15},
      {"gaps gathered over bands", {{2}, {3}, {40}}, 21.5},
      {"clamped to 40", {{60}}, 40},
  };
  for (const Row& r : rows) {
    std::vector<TextBand> bands;
    double y = 500;
    // The baseline drops by 50 before each band is built, so the bands come top-down at 450, 400
    // and so on.
    for (const auto& g : r.bands) bands.push_back(band_with_gaps(g, y -= 50));
    EXPECT_DOUBLE_EQ(compute_adaptive_column_gap(bands), r.expect) << r.name;
  }
}

TEST(TextBands, GapMidpointsAndSplit) {
  TextBand b;
  b.spans = {bar(45, 5), bar(0, 10), bar(30, 10)};
  // Sorted, the bars cover 0 to 10, 30 to 40 and 45 to 50, although they are given out of order.
  // The gaps are 20 and 5, so a minimum of 15 keeps only the midpoint 20, and a minimum of 5 also
  // admits the gap of exactly 5.
  EXPECT_EQ(b.gap_midpoints(15), (std::vector<double>{20}));
  EXPECT_EQ(b.gap_midpoints(5), (std::vector<double>{20, 42.5}));
  EXPECT_TRUE((TextBand{{bar(0, 10)}, 100}.gap_midpoints(1).empty()));

  // The centre of the middle span lies exactly on the boundary: right column.
  auto cols = TextBand::split_by_boundaries({bar(30, 10), bar(15, 10), bar(0, 10)}, {20});
  ASSERT_EQ(cols.size(), 2u);
  ASSERT_EQ(cols[0].size(), 1u);
  ASSERT_EQ(cols[1].size(), 2u);
  // The spans went in from right to left, so this also checks that each column comes back sorted
  // by x.
  EXPECT_EQ(cols[1][0].x, 15);
  EXPECT_EQ(cols[1][1].x, 30);
}

// At 10 pt a gap of 3 makes a space and a gap of 2 does not. A span that starts before the
// previous one ends is a new line, and gets a space, if its baseline moved by at least half the
// smaller size: 5 against 2.25 for the stacked times. The raised figure moves 2.9, under half of
// 6. The footnote mark moves 4 but starts only 1.5 back, a quarter of 6, so it stays attached.
TEST(TextBlockText, Joins) {
  struct Row {
    const char* name;
    std::vector<TextSpan> spans;
    std::string expect;
  } rows[] = {
      {"no spans", {}, ""},
      {"repeated word dropped",
       {span("wonderful world", 0, 100, 75, 10), span("world peace", 74, 100, 55, 10)},
       "wonderful world peace"},
      {"overlap must end a word",
       {span("world", 0, 100, 25, 10), span("worldwide", 25, 100, 45, 10)},
       "worldworldwide"},
      {"fewer than four characters",
       {span("abc", 0, 100, 15, 10), span("abcd", 15, 100, 20, 10)},
       "abcabcd"},
      {"wide gap gets a space",
       {span("one", 0, 100, 15, 10), span("two", 18, 100, 15, 10)},
       "one two"},
      {"narrow gap none", {span("one", 0, 100, 15, 10), span("two", 17, 100, 15, 10)}, "onetwo"},
      {"digits repeat too",
       {span("page 2024", 0, 100, 45, 10), span("2024 end", 44, 100, 40, 10)},
       "page 2024 end"},
      // Lines of 4.5-point type 5 points apart share a band.
      {"stacked lines apart",
       {span("11:05", 0, 100, 11, 4.5), span("11:10", 0, 95, 11, 4.5),
        span("11:45", 20, 100, 11, 4.5), span("11:50", 20, 95, 11, 4.5)},
       "11:05 11:10 11:45 11:50"},
      {"stacked words that repeat stay both",
       {span("Total", 0, 100, 11, 4.5), span("Total", 0, 95, 11, 4.5)},
       "Total Total"},
      {"a line below starting after the end goes by the gap",
       {span("one", 0, 100, 15, 10), span("two", 16, 94, 15, 10)},
       "onetwo"},
      {"a raised figure less than half the smaller size up",
       {span("x", 0, 100, 5, 10), span("2", 5, 102.9, 3, 6)},
       "x2"},
      {"a footnote mark at the end of a word, a quarter of its size back",
       {span("Corporation", 0, 100, 50, 9), span("*", 48.5, 104, 3, 6)},
       "Corporation*"},
  };
  for (const Row& r : rows) EXPECT_EQ(TextBlock{r.spans}.text(), r.expect) << r.name;
}

// A three-column table row at y; cells of at least 8 characters.
std::vector<TextSpan> table_row(int row, double y, const char* cell = "cell r%dc%d") {
  std::vector<TextSpan> out;
  for (int c = 0; c < 3; ++c) {
    char t[32];
    // The cell text is a format string that must take two ints, row first and then column, and fit
    // the buffer. Cells are 50 wide and start 200 apart, which leaves column gaps of 150.
    std::snprintf(t, sizeof t, cell, row, c);
    out.push_back(span(t, 200.0 * c, y, 50, 10));
  }
  return out;
}

// The 5 pt between hello and world is an ordinary word gap, so no band has a column gap and each
// becomes a block of its own, with its spans put in order from left to right.
TEST(BandBlocks, LinesWithoutGapsAreOneBlockEach) {
  auto blocks = band_based_blocks({span("world", 40, 100, 25, 10), span("hello", 10, 100, 25, 10),
                                   span("next", 10, 80, 20, 10)},
                                  10);
  EXPECT_EQ(texts(blocks), (std::vector<std::string>{"hello world", "next"}));
}

TEST(BandBlocks, TableReadColumnByColumn) {
  std::vector<TextSpan> spans;
  for (int r = 0; r < 10; ++r)
    for (TextSpan& s : table_row(r, 300 - 20.0 * r)) spans.push_back(s);
  auto got = texts(band_based_blocks(spans, 10));
  // Each cell is its own block and columns are read whole, so the cell in row r of column c stands
  // at index 10c + r: index 10 is the top of column 1 and 29 is the last cell.
  ASSERT_EQ(got.size(), 30u);
  EXPECT_EQ(got[0], "cell r0c0");
  EXPECT_EQ(got[9], "cell r9c0");
  EXPECT_EQ(got[10], "cell r0c1");
  EXPECT_EQ(got[29], "cell r9c2");
}

TEST(BandBlocks, RegionsThatAreNotTables) {
  // Two matching bands are too few.
  std::vector<TextSpan> two;
  for (int r = 0; r < 2; ++r)
    for (TextSpan& s : table_row(r, 300 - 20.0 * r)) two.push_back(s);
  // A region rejected as a table falls back to one block per band, which reads across the row
  // instead of down the columns.
  EXPECT_EQ(
      texts(band_based_blocks(two, 10)),
      (std::vector<std::string>{"cell r0c0 cell r0c1 cell r0c2", "cell r1c0 cell r1c1 cell r1c2"}));
  // Single short numbers in every cell.
  std::vector<TextSpan> numbers;
  // Four rows would be enough for a table, so it is the two-digit contents alone that reject this
  // one. Four blocks mean one per row; a table would have given twelve.
  for (int r = 0; r < 4; ++r)
    for (TextSpan& s : table_row(r, 300 - 20.0 * r, "%d%d")) numbers.push_back(s);
  EXPECT_EQ(band_based_blocks(numbers, 10).size(), 4u);
}

TEST(BandBlocks, LinesWithoutGapsInsideOrAcrossColumns) {
  auto rows_with = [](const TextSpan& title) {
    std::vector<TextSpan> spans;
    for (int r = 0; r < 10; ++r) {
      // The title replaces row 5, whose baseline would have been 300 - 100 = 200, so the rows
      // around it keep their even spacing.
      if (r == 5) {
        spans.push_back(title);
        continue;
      }
      for (TextSpan& s : table_row(r, 300 - 20.0 * r)) spans.push_back(s);
    }
    return texts(band_based_blocks(spans, 10));
  };
  // Inside the first column and narrow: part of the table, read with column 0.
  auto inside = rows_with(span("Title in", 0, 200, 40, 10));
  // Nine full rows give 27 cells and the title makes 28. It sits sixth in column 0, between rows 4
  // and 6, which leaves ten blocks before column 1 starts.
  ASSERT_EQ(inside.size(), 28u);
  EXPECT_EQ(inside[5], "Title in");
  EXPECT_EQ(inside[10], "cell r0c1");
  // Across the first boundary: ends the region; two tables around one line.
  auto across = rows_with(span("Across!", 100, 200, 40, 10));
  // The title covers 100 to 140 and the middle of the first column gap is 125. Rows 0 to 4 form a
  // table of 15 blocks with 5 to a column, the title follows at index 15, and rows 6 to 9 start a
  // new table at 16.
  ASSERT_EQ(across.size(), 28u);
  EXPECT_EQ(across[5], "cell r0c1");
  EXPECT_EQ(across[15], "Across!");
  EXPECT_EQ(across[16], "cell r6c0");
}

TEST(XyCut, FewSpans) {
  EXPECT_TRUE(group_spans_into_blocks({}).empty());
  EXPECT_EQ(texts(group_spans_into_blocks({span("alone", 0, 0, 25, 10)})),
            (std::vector<std::string>{"alone"}));
  // Three spans: never cut vertically, whatever the gutters.
  EXPECT_EQ(
      texts(group_spans_into_blocks({span("one", 0, 100, 15, 10), span("two", 200, 100, 15, 10),
                                     span("three", 400, 100, 25, 10)})),
      (std::vector<std::string>{"one two three"}));
}

// A column of running text; baselines shifted by `shift` so that the lines
// of two columns do not share bands.
std::vector<TextSpan> column(double x, double top, int lines, double shift, const char* tag) {
  std::vector<TextSpan> out;
  for (int i = 0; i < lines; ++i) {
    // The line number directly follows the tag, so tests can identify a line by its first two
    // characters as long as a column has at most ten lines. The text is long enough not to count
    // as short entries.
    std::string t = std::string(tag) + std::to_string(i) + " running text of a column";
    out.push_back(span(t, x, top - 14.0 * i - shift, 200, 10));
  }
  return out;
}

// "L3" and the like, appended in place: `"L" + std::to_string(i)` trips a false overlap
// warning of g++ 12 at -O3 (-Wrestrict).
std::string tag(char letter, int i) {
  std::string s(1, letter);
  s += std::to_string(i);
  return s;
}

// Whether or not the baselines of the two columns line up.
TEST(XyCut, TwoColumnsReadLeftThenRight) {
  // Lines are 14 pt apart, so a shift of 7 puts each right-hand baseline midway between two
  // left-hand ones, beyond the 5 pt tolerance. A shift of 0 makes every band hold a line from both
  // columns.
  for (double shift : {7.0, 0.0}) {
    // The right column is added first, so the expected order cannot come from the input order.
    std::vector<TextSpan> spans = column(320, 700, 8, shift, "R");
    for (TextSpan& s : column(50, 700, 8, 0, "L")) spans.push_back(s);
    auto got = texts(group_spans_into_blocks(spans));
    ASSERT_EQ(got.size(), 16u) << shift;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(got[i].substr(0, 2), tag('L', i)) << shift;
      EXPECT_EQ(got[8 + i].substr(0, 2), tag('R', i)) << shift;
    }
  }
}

// One span over the gutter, or two spans either side of it.
TEST(XyCut, SpanningHeadingThenColumns) {
  const std::vector<TextSpan> headings[] = {
      {span("A heading across both columns of the page", 100, 740, 370, 14)},
      {span("A heading across", 100, 740, 150, 14), span("both columns", 330, 740, 120, 14)},
  };
  for (const auto& heading : headings) {
    std::vector<TextSpan> spans = column(50, 700, 8, 0, "L");
    for (TextSpan& s : column(320, 700, 8, 7, "R")) spans.push_back(s);
    // The heading is added last but must be read first. In its split form the pieces leave the
    // gutter open, and a cut made there too early would send each half to its own column.
    spans.insert(spans.end(), heading.begin(), heading.end());
    auto got = texts(group_spans_into_blocks(spans));
    // Eight lines a side and one heading make 17, so the two-piece heading must come out as a
    // single block too.
    ASSERT_EQ(got.size(), 17u) << heading.size();
    EXPECT_EQ(got[0].substr(0, 16), "A heading across") << heading.size();
    EXPECT_EQ(got[1].substr(0, 2), "L0") << heading.size();
    EXPECT_EQ(got[9].substr(0, 2), "R0") << heading.size();
  }
}

TEST(XyCut, NarrowColumnsAreNotCut) {
  // Short entries (under 8 characters a line) on both sides of a wide gutter.
  std::vector<TextSpan> spans;
  for (int i = 0; i < 4; ++i) {
    spans.push_back(span(tag('a', i), 0, 100 - 14.0 * i, 10, 10));
    spans.push_back(span(tag('b', i), 300, 93 - 14.0 * i, 10, 10));
  }
  // The two sides' baselines alternate 7 pt apart, so each entry is a band of its own. Without a
  // vertical cut they read a0, b0, a1; a cut would put a1 second.
  auto got = texts(group_spans_into_blocks(spans));
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0], "a0");
  EXPECT_EQ(got[1], "b0");
}

TEST(XyCut, ParagraphGapSeparatesRegions) {
  // Two three-row tables; cut apart by a gap of 2 line spacings, read as one
  // table with a gap of 1.5.
  auto tables = [](double gap) {
    std::vector<TextSpan> spans;
    for (int r = 0; r < 6; ++r) {
      // Rows are 10 apart, and from row 3 on everything moves down by the extra, so the step from
      // row 2 to row 3 is exactly the gap: with 20 they lie at 280 and 260.
      double y = 300 - 10.0 * r - (r >= 3 ? gap - 10 : 0);
      for (TextSpan& s : table_row(r, y)) spans.push_back(s);
    }
    return texts(xy_cut_recursive(spans, 0, 10, 10));
  };
  auto cut = tables(20);
  ASSERT_EQ(cut.size(), 18u);
  // When cut, each table has nine blocks and its first column ends after three. Uncut, the first
  // column runs through all six rows, so column 1 starts at index 6.
  EXPECT_EQ(cut[2], "cell r2c0");
  EXPECT_EQ(cut[3], "cell r0c1");
  auto whole = tables(15);
  ASSERT_EQ(whole.size(), 18u);
  EXPECT_EQ(whole[5], "cell r5c0");
  EXPECT_EQ(whole[6], "cell r0c1");
}

TEST(XyCut, DepthLimitEndsInLineBlocks) {
  // Each level could cut again (a staircase of widening gaps); the recursion
  // stops at depth 12 and still returns every span once, top to bottom.
  std::vector<TextSpan> spans;
  double y = 10000;
  for (int i = 0; i < 40; ++i) {
    spans.push_back(span("line " + std::to_string(i), 0, y, 30, 10));
    // The steps are 20, 25, 30 and so on, each wider than the one above it, so no single level of
    // cutting is bound to find them all.
    y -= 20 + 5.0 * i;
  }
  auto got = texts(xy_cut_recursive(spans, 0, 10, 10));
  ASSERT_EQ(got.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(got[i], "line " + std::to_string(i));
  // Starting at the depth limit leaves no cuts to make, yet the line fallback must still return
  // every span.
  EXPECT_EQ(texts(xy_cut_recursive(spans, kMaxXyCutDepth, 10, 10)).size(), 40u);
}

}  // namespace
}  // namespace pdf_engine

namespace pdf_engine {
namespace {

// Pages far larger than any real one still segment in bounded time.
TEST(XyCut, LargePagesStayFast) {
  std::vector<TextSpan> lines, cells;
  for (int i = 0; i < 100000; ++i) lines.push_back(span("line of text", 0, -12.0 * i, 60, 10));
  // Short numbers in two columns: every region is rejected and walked again.
  for (int i = 0; i < 20000; ++i) {
    cells.push_back(span("1", 0, -12.0 * i, 5, 10));
    cells.push_back(span("2", 300, -12.0 * i, 5, 10));
  }
  // The clock is read only after the long span lists are built, so that setup does not count
  // against the limit.
  auto start = support::testing::ThreadCpuClock::now();
  EXPECT_EQ(group_spans_into_blocks(lines).size(), 100000u);
  // Both numbers of a row end up in one block, since a region of single short numbers is not read
  // as a table: 20000 blocks from 40000 spans.
  EXPECT_EQ(group_spans_into_blocks(cells).size(), 20000u);
  TextSpan a = span(std::string(200000, 'a'), 0, 0, 1000, 10);
  TextSpan b = span(std::string(199999, 'a') + "b", 1000, 0, 1000, 10);
  // The end of the first text matches the start of the second at every length up to 199999, but no
  // match ends a word there, so nothing is dropped and the sizes add up to 400000. Comparing each
  // length afresh would take quadratic time.
  EXPECT_EQ((TextBlock{{a, b}}.text().size()), 400000u);
  double seconds =
      std::chrono::duration<double>(support::testing::ThreadCpuClock::now() - start).count();
  // The sanitizers slow it several times over; a quadratic walk would still
  // take minutes.
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(seconds, 40.0);
#else
  EXPECT_LT(seconds, 10.0);
#endif
}

}  // namespace
}  // namespace pdf_engine
