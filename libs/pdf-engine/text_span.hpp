// The layout vocabulary of text extraction: positioned runs of glyphs, the
// line bands they group into and the blocks a page is read in.
#pragma once

#include <string>
#include <vector>

namespace pdf_engine {

// The glyphs a page's text is made of: those the page shows (a glyph whose
// box lies wholly outside the page rectangle is not shown), or every glyph
// drawn, wherever it lies, for a check that nothing drawn holds a term.
enum class TextScope { Shown, Drawn };

// A page's text in both scopes, for a check that reads both: glyphs left
// out as not shown change how the rest is laid out.
struct ScopeTexts {
  std::string shown;
  std::string drawn;
};

// One run of glyphs on one baseline, in text page space (points, y upward).
struct TextSpan {
  std::string text;  // UTF-8
  double x = 0;
  double y = 0;  // baseline
  double width = 0;
  double height = 0;     // largest glyph size of the run
  double font_size = 0;  // glyph size of the first glyph
};

// One line band: spans whose baselines lie close together.
struct TextBand {
  std::vector<TextSpan> spans;
  double y = 0;  // running mean of the joined spans' baselines

  // x positions of the band's column boundaries, left to right.
  std::vector<double> gap_midpoints(double min_gap) const;
  // One column of span copies per interval between `boundaries` (ascending).
  static std::vector<std::vector<TextSpan>> split_by_boundaries(
      const std::vector<TextSpan>& spans, const std::vector<double>& boundaries);
  static std::vector<std::vector<TextSpan>> split_by_boundaries(
      std::vector<TextSpan>&& spans, const std::vector<double>& boundaries);
};

struct TextBlock {
  std::vector<TextSpan> spans;

  // The span texts joined with spaces at wide gaps, a word repeated across
  // overlapping spans kept once.
  std::string text() const;
};

// Measures of a span that the layout relies on where the recorded width is
// missing or too small.
size_t char_count(const TextSpan& s);
double effective_width(const TextSpan& s);
inline double right_edge(const TextSpan& s) { return s.x + effective_width(s); }
inline double centre(const TextSpan& s) { return s.x + effective_width(s) / 2; }

// Stable sorts; a comparison with a NaN counts as equal.
void sort_top_down(std::vector<TextSpan>& spans);
void sort_left_right(std::vector<TextSpan>& spans);
void sort_left_right_top_down(std::vector<TextSpan>& spans);

}  // namespace pdf_engine
