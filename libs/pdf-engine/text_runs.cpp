#include "pdf-engine/text_runs.hpp"

#include <algorithm>
#include <cmath>

namespace pdf_engine {

void WordGap::sample(double w) {
  if (widths_.size() >= kSample) return;
  if (widths_.empty()) widths_.reserve(kSample);
  widths_.push_back(w);
  if (std::isnan(w)) has_nan_ = true;
  if (widths_.size() % kStep != 0) return;
  if (has_nan_) {
    // With NaN (equal to everything) only the stable sort defines the
    // middle element.
    scratch_.assign(widths_.begin(), widths_.end());
    std::stable_sort(scratch_.begin(), scratch_.end(), [](double a, double b) { return a < b; });
    median_ = scratch_[scratch_.size() / 2];
    return;
  }
  std::array<double, kStep> batch;
  std::copy(widths_.end() - kStep, widths_.end(), batch.begin());
  std::sort(batch.begin(), batch.end());
  merged_.clear();
  const std::size_t have = counts_.size();
  std::size_t a = 0, b = 0;
  while (a < have || b < kStep) {
    if (b == kStep || (a < have && counts_[a].width < batch[b])) {
      merged_.push_back(counts_[a++]);
      continue;
    }
    WidthCount e{batch[b], 0};
    if (a < have && counts_[a].width == batch[b]) e = counts_[a++];
    for (; b < kStep && batch[b] == e.width; ++b) ++e.count;
    merged_.push_back(e);
  }
  counts_.swap(merged_);
  // The element at the middle index of the sample in order.
  const std::size_t rank = widths_.size() / 2;
  std::size_t seen = 0;
  for (const WidthCount& e : counts_) {
    seen += e.count;
    if (seen > rank) {
      median_ = e.width;
      break;
    }
  }
}

namespace {

// A baseline within about a degree of +x is level. Two glyphs of one line
// turn by less than about 25 degrees (text set along a curve turns a little
// at each glyph).
constexpr double kLevelSlope = 0.0175;
constexpr double kSameWay = 0.9;

}  // namespace

namespace {

// A copy drawn for a bolder look stands a hair from the glyph; a double
// letter stands a whole advance away, however condensed the font. A font's
// stated widths may overstate its glyphs (every width the default 1000, the
// glyphs placed by TJ numbers), so the reach is bounded in ems as well.
constexpr double kCopyReach = 0.2;
constexpr double kCopyReachEms = 0.05;
// A TJ number of a tenth of an em, less a rounding margin.
constexpr double kAdjustedGap = 0.095;

}  // namespace

bool RunGatherer::drawn_again(std::string_view text, const GlyphPlace& g) const {
  if (spans_.empty() || g.size != last_size_ || text != last_text_) return false;
  if (g.x == last_x_ && g.y == last_y_) return true;
  if (g.font != last_font_) return false;
  // Along and across the last glyph's baseline, within a fifth of its own
  // advance (not the quarter em a narrow glyph is measured as: "ll" of a
  // tiny font under a large size stands less than that apart).
  const double rx = g.x - last_x_, ry = g.y - last_y_;
  const double along = rx * last_dir_.x + ry * last_dir_.y;
  const double across = last_dir_.x * ry - last_dir_.y * rx;
  const double reach = std::fmin(kCopyReach * last_advance_, kCopyReachEms * last_size_);
  return std::fabs(along) <= reach && std::fabs(across) <= reach;
}

RunGatherer::Step RunGatherer::add(std::string_view text, const GlyphPlace& g, bool adjusted,
                                   std::uint32_t glyph_id, bool broken) {
  const double x = g.x, y = g.y, s = g.size;
  const double vx = g.dir_x, vy = g.dir_y;
  const double em = std::hypot(vx, vy);
  const double w = std::isnan(g.advance) ? 0.25 * s : std::fmax(g.advance, 0.25 * s);
  // A glyph reported again in place or a hair from it (text filled and
  // stroked, or overprinted for a bolder look): read once, or every
  // character would come out doubled.
  if (drawn_again(text, g)) return Step::Dropped;

  gap_.sample(w);

  // Level text is measured in page axes. A glyph that is not level, or that
  // follows one, is measured along its own baseline from the last glyph's
  // end and across it, so a rotated line continues as one span.
  const bool level = !(vx < 0 || std::fabs(vy) > kLevelSlope * vx);
  const support::Point dir{vx / em, vy / em};
  double dx = 0, dy = 0;
  bool same_way = true;
  if (level && last_level_) {
    dx = x - last_end_x_;
    dy = y - last_y_;
  } else {
    const double rx = x - (last_x_ + last_width_ * last_dir_.x);
    const double ry = y - (last_y_ + last_width_ * last_dir_.y);
    dx = rx * dir.x + ry * dir.y;
    dy = dir.x * ry - dir.y * rx;
    same_way = dir.x * last_dir_.x + dir.y * last_dir_.y >= kSameWay;
  }
  // A glyph that does not advance (a combining mark) ends a quarter em on,
  // so the next glyph, drawn at its origin, stands exactly a quarter em
  // back: rounding must not part them.
  const bool continues = !spans_.empty() && same_way && std::fabs(dy) <= 0.35 * std::fmax(s, 5.0) &&
                         dx >= -0.25 * s * (1 + 1e-9) && dx < 0.5 * s;
  Step step = Step::Started;
  if (continues) {
    step = Step::Joined;
    TextSpan& span = spans_.back();
    const bool has_space = ends_blank_ || (!text.empty() && text.front() == ' ');
    // A TJ number stands for a word space only where the glyph stands that
    // far apart: one counted across a text matrix set anew moved nothing.
    if (!has_space && (dx > gap_.threshold(s) || (adjusted && dx >= kAdjustedGap * s) || broken)) {
      if (texts_) {
        span.text += ' ';
        if (glyph_id != kNoGlyph) span.glyphs.push_back(kNoGlyph);
      }
      step = Step::Spaced;
    }
    if (texts_) {
      span.text += text;
      if (glyph_id != kNoGlyph) span.glyphs.insert(span.glyphs.end(), text.size(), glyph_id);
    }
    if (level && span_level_) {
      const double nw = (x + w) - span.x;
      span.width = std::isnan(span.width) ? nw : std::fmax(span.width, nw);
    } else {
      // The layout reads a line that is not level as one unit: its x and
      // width are the page-x extent of its baseline.
      const double end = x + w * dir.x;
      const double lo = std::fmin(span.x, std::fmin(x, end));
      span.width = std::fmax(span.x + span.width, std::fmax(x, end)) - lo;
      span.x = lo;
      span_level_ = false;
    }
    span.height = std::fmax(span.height, s);
  } else if (level) {
    spans_.push_back(TextSpan{texts_ ? std::string(text) : std::string(), x, y, w, s, s, {}});
    span_level_ = true;
  } else {
    const double end = x + w * dir.x;
    spans_.push_back(TextSpan{texts_ ? std::string(text) : std::string(),
                              std::fmin(x, end),
                              y,
                              std::fabs(end - x),
                              s,
                              s,
                              {}});
    span_level_ = false;
  }
  if (!continues && texts_ && glyph_id != kNoGlyph)
    spans_.back().glyphs.assign(text.size(), glyph_id);
  ends_blank_ = !text.empty() && text.back() == ' ';
  last_level_ = level;
  last_dir_ = dir;
  last_width_ = w;
  last_advance_ = std::isnan(g.advance) ? w : g.advance;
  last_y_ = y;
  last_end_x_ = x + w;
  last_x_ = x;
  last_size_ = s;
  last_font_ = g.font;
  last_text_.assign(text);
  return step;
}

}  // namespace pdf_engine
