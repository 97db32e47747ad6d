// The layout vocabulary of text extraction: positioned runs of glyphs, the
// line bands they group into and the blocks a page is read in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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
  // Where glyphs are recorded: for each byte of `text`, the glyph that drew
  // it (kNoGlyph for a space the reading put in); else empty.
  std::vector<std::uint32_t> glyphs;
};

inline constexpr std::uint32_t kNoGlyph = 0xFFFFFFFF;

// Text with, where glyphs are recorded, the glyph of each byte.
struct GlyphText {
  std::string text;
  std::vector<std::uint32_t> glyphs;  // empty, or one a byte of `text`
};

// One glyph a reading recorded, in drawing order: its box, from a fifth of
// an em below the baseline to four fifths above it and across its advance,
// as corners lower-left, lower-right, upper-right and upper-left (x, y), in
// the space the device was given; one em along its baseline in that space;
// where its text lies in the reading's texts; whether a TJ number before it
// made the word break the reading put before it; whether it goes on the run
// of the glyph before it; and whether it is the last glyph read drawn again
// (a copy overprinted on it, read once).
struct GlyphRecord {
  std::array<float, 8> quad{};
  float size = 0;
  std::uint32_t text_at = 0, text_size = 0;
  bool adjusted = false;
  bool continues = false;
  bool copy = false;
};

// A page read in both scopes with the glyph of every character: the texts
// as extraction gives them, each byte marked with the record of the glyph
// that drew it (kNoGlyph for a space or line break the reading put in).
struct GlyphReadings {
  GlyphText shown;
  GlyphText drawn;
  std::vector<GlyphRecord> glyphs;
  std::string texts;  // the glyphs' texts, one after another

  std::string_view text(const GlyphRecord& g) const {
    return std::string_view(texts).substr(g.text_at, g.text_size);
  }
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
  // The same, with the glyph of each byte where the spans record glyphs.
  GlyphText glyph_text() const;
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
