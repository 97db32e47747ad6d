// Word and line breaks between glyphs, measured along the text's own
// direction so that turned lines break as upright ones do.
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "pdf-engine/text_runs.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/positioned_text/text_chars.hpp"

namespace pdf_redact::positioned_text {

using Frame = BreakReader::Frame;

Frame BreakReader::frame_of(const Quad& q) {
  const double ax = q[2] - q[0], ay = q[3] - q[1];
  const double hx = q[6] - q[0], hy = q[7] - q[1];
  const double advance = std::hypot(ax, ay), em = std::hypot(hx, hy);
  if (advance > 0 && std::isfinite(advance)) return {ax / advance, ay / advance, advance, em};
  // No advance to give a direction: the one square to the glyph's height.
  if (em > 0 && std::isfinite(em)) return {hy / em, -hx / em, 0, em};
  return {1, 0, 0, 0};
}

void read_breaks(std::span<const PositionedChar> chars, std::vector<Break>& out, BreakWork& work) {
  work.frames.clear();
  for (const PositionedChar& c : chars) work.frames.push_back(BreakReader::frame_of(c.quad));
  // The word gap as the text device keeps it: each glyph's width sampled
  // as it is drawn, before its own break is read.
  pdf_engine::WordGap word_gap;
  BreakReader reader(0);
  // The letter-spaced reading, a reading of more than the extraction's, takes
  // as the word gap whichever is wider, the extraction's or 0.3 of the
  // page's median glyph advance: tracking wide against a tiny font size
  // reads as words for readers that measure gaps by the page's glyphs.
  std::vector<double> widths;
  widths.reserve(chars.size());
  for (const BreakReader::Frame& f : work.frames)
    widths.push_back(std::max(f.advance, 0.25 * f.em));
  double page_gap = 0;
  if (!widths.empty()) {
    const auto mid = widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2);
    std::nth_element(widths.begin(), mid, widths.end());
    page_gap = 0.3 * *mid;
  }
  BreakReader page_reader(page_gap);
  out.assign(chars.size(), Break::None);
  work.gaps.resize(chars.size());
  work.limits.resize(chars.size());
  // Where the glyph of the character read ends.
  std::size_t glyph_end = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i >= glyph_end) {
      glyph_end = i + 1;
      while (glyph_end < chars.size() && part_of_glyph_before(chars, glyph_end)) ++glyph_end;
      const double advance = glyph_advance(chars[i].quad, chars[glyph_end - 1].quad);
      const double size = chars[i].size;
      word_gap.sample(std::isnan(advance) ? 0.25 * size : std::max(advance, 0.25 * size));
      reader.set_word_gap(word_gap.threshold(size));
    }
    out[i] = reader.next(chars[i].quad, work.frames[i]);
    page_reader.next(chars[i].quad, work.frames[i]);
    // A TJ number of 100 or more before the glyph is a break to the
    // extraction wherever no blank stands beside it.
    if (out[i] == Break::None && chars[i].adjusted && i > 0 && !is_blank(chars[i - 1].ch) &&
        !is_blank(chars[i].ch))
      out[i] = Break::Word;
    work.gaps[i] = reader.last_gap();
    work.limits[i] = std::max(reader.last_limit(), page_reader.last_limit());
  }
}

void letter_spaced_breaks(std::span<const PositionedChar> chars, std::span<const Break> breaks,
                          const BreakWork& work, std::vector<Break>& out) {
  const std::size_t n = std::min({chars.size(), breaks.size(), work.gaps.size()});
  out.assign(breaks.begin(), breaks.begin() + static_cast<std::ptrdiff_t>(n));
  // The gap before character i less the spacing the glyph before it added;
  // NaN where a blank stands on either side, which is no letter gap.
  const auto letter_gap = [&](std::size_t i) {
    if (i == 0 || i >= n || breaks[i] == Break::Line || is_blank(chars[i - 1].ch) ||
        is_blank(chars[i].ch))
      return static_cast<double>(NAN);
    return work.gaps[i] - chars[i - 1].spacing;
  };
  for (std::size_t i = 1; i < n; ++i) {
    if (breaks[i] != Break::Word) continue;
    const double gap = letter_gap(i);
    if (!std::isfinite(gap)) continue;
    // Tracking: the narrower of the letter gaps on either side, at most half
    // an em, so that the columns of a table do not read as one word.
    double beside = INFINITY;
    for (const std::size_t j : {i - 1, i + 1})
      if (const double g = letter_gap(j); std::isfinite(g)) beside = std::min(beside, g);
    if (!std::isfinite(beside)) beside = 0;
    const double em = std::max(chars[i - 1].size, chars[i].size);
    beside = std::clamp(beside, 0.0, 0.5 * em);
    if (gap <= beside + work.limits[i]) out[i] = Break::None;
  }
}

Break BreakReader::next(const Quad& after) { return next(after, frame_of(after)); }

Break BreakReader::next(const Quad& after, const Frame& next_frame) {
  if (!last_) {
    last_ = run_start_ = after;
    last_frame_ = next_frame;
    return Break::None;
  }
  const Quad before = *last_;  // a copy: last_ moves on below
  const Frame f = last_frame_;
  const double em = std::max(f.em, next_frame.em);
  // The baselines' offset across the line, and the gap along it from the
  // end of `before` to the start of `after`.
  const double ox = after[0] - before[0], oy = after[1] - before[1];
  const double across = -ox * f.uy + oy * f.ux;
  const double gap = (after[0] - before[2]) * f.ux + (after[1] - before[3]) * f.uy;
  // From the start of the run `before` belongs to, along the line.
  const double from_run =
      (after[0] - (*run_start_)[0]) * f.ux + (after[1] - (*run_start_)[1]) * f.uy;
  last_ = after;
  last_frame_ = next_frame;
  const auto starts = [&](Break b) {
    run_start_ = after;
    return b;
  };
  gap_ = NAN;
  if (!std::isfinite(across) || !std::isfinite(gap)) return starts(Break::Line);
  const double threshold = word_gap_ > 0 ? word_gap_ : 0.15 * em;
  limit_ = threshold;
  const bool on_line = std::abs(across) <= 0.35 * std::max(em, 5.0);
  if (on_line && gap >= -0.25 * em) {
    gap_ = gap;
    if (gap >= 0.5 * em) return starts(Break::Word);
    return gap > threshold ? Break::Word : Break::None;
  }
  // Vertical writing: `after` hangs below `before`, in its column, their
  // middles in line (glyphs of a column stand centred on it, whatever their
  // widths).
  const double down = -((after[6] - before[0]) * -f.uy + (after[7] - before[1]) * f.ux);
  const double off_column = gap + (f.advance + next_frame.advance) / 2;
  if (std::isfinite(down) && std::abs(off_column) <= 0.35 * std::max(f.advance, 5.0) &&
      down >= -0.25 * em && down < 0.5 * em) {
    gap_ = down;  // letter spacing reads down a column as along a line
    return down > threshold ? Break::Word : Break::None;
  }
  if (on_line && std::isfinite(from_run) && from_run > 0) return starts(Break::None);
  return starts(Break::Line);
}

bool is_blank(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\r' || c == U'\f' ||
         (c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR);
}

bool joins_hyphenated(char32_t line_end) {
  return line_end == U'-' || line_end == 0xAD || line_end == 0x2010;
}

double glyph_advance(const Quad& first, const Quad& last) {
  const double dx = last[2] - first[0], dy = last[3] - first[1];
  const double advance = std::sqrt(dx * dx + dy * dy);
  return std::isfinite(advance) && advance < 1e30 ? static_cast<float>(advance) : advance;
}

bool part_of_glyph_before(std::span<const PositionedChar> chars, std::size_t i) {
  if (i == 0) return false;
  const PositionedChar& c = chars[i];
  const PositionedChar& b = chars[i - 1];
  if (c.same_glyph) return true;
  return c.origin_x == b.origin_x && c.origin_y == b.origin_y &&
         (c.quad[0] != b.quad[0] || c.quad[1] != b.quad[1]);
}

}  // namespace pdf_redact::positioned_text
