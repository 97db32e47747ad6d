// How glyphs gather into runs: the word gap, a glyph drawn again where the
// last one stood, where a run goes on and where a word space goes. The text
// device reads glyphs by these rules, and so does every other part that
// must read a page's text as extraction reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-engine/text_span.hpp"
#include "support/geometry.hpp"

namespace pdf_engine {

// The gap between two glyphs of a run past which they stand a word apart:
// 0.15 em until the sample holds kStep widths, then 0.3 of the median width
// sampled so far, measured again every kStep glyphs. Glyphs are sampled in
// drawing order, so text after a heading of wide glyphs breaks as the
// heading left the median.
class WordGap {
 public:
  // `width`: a glyph's advance, a quarter em at least (NaN allowed).
  void sample(double width);
  double threshold(double size) const { return median_ > 0 ? 0.3 * median_ : 0.15 * size; }

 private:
  static constexpr std::size_t kSample = 4096;
  static constexpr std::size_t kStep = 32;
  struct WidthCount {
    double width;
    std::uint32_t count;
  };
  std::vector<double> widths_;
  double median_ = 0;
  bool has_nan_ = false;
  // While no width is NaN the sample is kept as its distinct widths in order
  // with their counts: a page repeats a few hundred widths at most, so a
  // step merges and walks far fewer entries than the sample holds.
  std::vector<WidthCount> counts_, merged_;
  std::vector<double> scratch_;  // the sample sorted again once a width is NaN
};

// One glyph as the run gatherer sees it, in text page space: its origin,
// its size (one em along the baseline), its baseline direction (any
// positive scale), its advance (NaN when unknown) and its font (any
// identity; null when it has none).
struct GlyphPlace {
  double x = 0, y = 0;
  double size = 0;
  double dir_x = 1, dir_y = 0;
  double advance = 0;
  const void* font = nullptr;
};

// Gathers glyphs, in drawing order, into runs on one baseline.
class RunGatherer {
 public:
  // Without `texts` the runs are measured but their texts left empty, for
  // a caller that keeps its own characters.
  RunGatherer() = default;
  explicit RunGatherer(bool texts) : texts_(texts) {}
  enum class Step : std::uint8_t {
    Dropped,  // the last glyph drawn again, in place or a hair from it: not read
    Joined,   // goes on the last run
    Spaced,   // goes on the last run after a word space
    Started,  // starts a run
  };
  // `adjusted`: a TJ number moving the glyph a tenth of an em or more along
  // the writing stands before it. `broken`: a glyph without text was drawn
  // since the last one read, which stands between them as a word break does.
  // With `glyph_id` (kNoGlyph: none), every byte of the glyph's text in the
  // runs is marked with it.
  Step add(std::string_view text, const GlyphPlace& glyph, bool adjusted,
           std::uint32_t glyph_id = kNoGlyph, bool broken = false);

  const std::vector<TextSpan>& spans() const { return spans_; }
  std::vector<TextSpan> take_spans() && { return std::move(spans_); }

 private:
  // The last glyph read drawn again: the same text and size in place, or,
  // of the same font too, a hair from it.
  bool drawn_again(std::string_view text, const GlyphPlace& glyph) const;

  std::vector<TextSpan> spans_;
  bool texts_ = true;
  bool ends_blank_ = false;  // the last run's text ends with a space
  WordGap gap_;
  double last_y_ = -std::numeric_limits<double>::infinity();
  double last_end_x_ = -std::numeric_limits<double>::infinity();
  // Origin, size, font and text of the last glyph read, to know it again.
  double last_x_ = 0;
  double last_size_ = 0;
  const void* last_font_ = nullptr;
  std::string last_text_;
  // Baseline direction (unit) and width of the last glyph read, whether it
  // was level, and whether the last run is level throughout.
  support::Point last_dir_{1, 0};
  double last_width_ = 0;
  double last_advance_ = 0;  // its own advance (its width where unknown)
  bool last_level_ = true;
  bool span_level_ = true;
};

}  // namespace pdf_engine
