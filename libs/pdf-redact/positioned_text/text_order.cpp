// The read side's reading order over positioned characters: its text
// device's runs rebuilt from the glyphs, then its own page layout.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf-engine/text_span.hpp"
#include "pdf-engine/xy_cut.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::positioned_text {

namespace {

// A run of glyphs as the text device gathers them, and where its characters
// stand in the reading.
struct Run {
  pdf_engine::TextSpan span;
  std::size_t first = 0, end = 0;  // into the characters in content order
};

std::array<double, 2> turned(double x, double y, int quarter_turns) {
  switch (quarter_turns) {
    case 1:
      return {y, -x};
    case 2:
      return {-x, -y};
    case 3:
      return {-y, x};
    default:
      return {x, y};
  }
}

}  // namespace

void extraction_order(std::span<const PositionedChar> chars, std::span<const Break> breaks,
                      int quarter_turns, std::vector<ReadChar>& out) {
  out.clear();
  const std::size_t n = std::min(chars.size(), breaks.size());
  std::vector<Run> runs;
  std::vector<ReadChar> items;  // content order; `before` holds the break inside a run
  items.reserve(n);
  double last_y = -std::numeric_limits<double>::infinity();
  double last_end = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const PositionedChar& c = chars[i];
    const auto [x, y] = turned(c.origin_x, c.origin_y, quarter_turns);
    const double advance = std::hypot(c.quad[2] - c.quad[0], c.quad[3] - c.quad[1]);
    // The characters of one glyph (a ligature's, a UTF-16 string's) share its
    // origin: the device records them as one glyph.
    if (i > 0 && !runs.empty() && c.origin_x == chars[i - 1].origin_x &&
        c.origin_y == chars[i - 1].origin_y) {
      support::append_utf8(runs.back().span.text, c.ch);
      if (std::isfinite(advance)) last_end += advance;
      runs.back().end = i + 1;
      items.push_back({static_cast<std::uint32_t>(i), Break::None});
      continue;
    }
    const double s = c.size;
    const double w = std::isnan(advance) ? 0.25 * s : std::fmax(advance, 0.25 * s);
    const double dx = x - last_end;
    const bool continues = !runs.empty() && std::fabs(y - last_y) <= 0.35 * std::fmax(s, 5.0) &&
                           dx >= -0.25 * s && dx < 0.5 * s;
    if (continues) {
      Run& run = runs.back();
      const bool spaced = breaks[i] != Break::None;
      const bool blank = is_blank(c.ch) || (!run.span.text.empty() && run.span.text.back() == ' ');
      if (spaced && !blank) run.span.text += ' ';
      support::append_utf8(run.span.text, c.ch);
      const double nw = (x + w) - run.span.x;
      run.span.width = std::isnan(run.span.width) ? nw : std::fmax(run.span.width, nw);
      run.span.height = std::fmax(run.span.height, s);
      run.end = i + 1;
      items.push_back({static_cast<std::uint32_t>(i), spaced ? Break::Word : Break::None});
    } else {
      pdf_engine::TextSpan span{std::string(), x, y, w, s, s};
      support::append_utf8(span.text, c.ch);
      runs.push_back({std::move(span), i, i + 1});
      items.push_back({static_cast<std::uint32_t>(i), Break::None});
    }
    last_y = y;
    last_end = x + w;
  }
  if (runs.empty()) return;

  std::vector<pdf_engine::TextSpan> spans;
  spans.reserve(runs.size());
  for (const Run& r : runs) spans.push_back(r.span);
  const std::vector<pdf_engine::TextBlock> blocks =
      pdf_engine::group_spans_into_blocks(std::move(spans));

  // The layout hands back copies of the runs (merged where one overprints
  // another): each is found again by its text, the one at its place first.
  std::unordered_multimap<std::string_view, std::size_t> by_text;
  by_text.reserve(runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r) by_text.emplace(runs[r].span.text, r);
  std::vector<bool> used(runs.size(), false);
  const auto find_run = [&](const pdf_engine::TextSpan& s) -> std::optional<std::size_t> {
    std::optional<std::size_t> best;
    double best_distance = std::numeric_limits<double>::infinity();
    const auto [lo, hi] = by_text.equal_range(s.text);
    for (auto it = lo; it != hi; ++it) {
      if (used[it->second]) continue;
      const pdf_engine::TextSpan& o = runs[it->second].span;
      const double d = std::fabs(o.x - s.x) + std::fabs(o.y - s.y);
      if (!best || d < best_distance) {
        best = it->second;
        best_distance = d;
      }
    }
    return best;
  };

  out.reserve(n);
  bool first_block = true;
  for (const pdf_engine::TextBlock& block : blocks) {
    bool block_started = false;
    for (std::size_t k = 0; k < block.spans.size(); ++k) {
      const auto r = find_run(block.spans[k]);
      if (!r) continue;
      used[*r] = true;
      Break before = Break::None;
      if (!block_started) {
        before = first_block ? Break::None : Break::Line;
      } else {
        // Runs of one block stand apart by a space past a quarter em.
        const pdf_engine::TextSpan& prev = block.spans[k - 1];
        const double gap = block.spans[k].x - (prev.x + prev.width);
        if (gap > 0.25 * prev.font_size) before = Break::Word;
      }
      for (std::size_t i = runs[*r].first; i < runs[*r].end; ++i) {
        ReadChar item = items[i];
        if (i == runs[*r].first) item.before = before;
        out.push_back(item);
      }
      block_started = true;
      first_block = false;
    }
  }
}

int page_quarter_turns(const Document& document, ObjectId page) {
  auto dict = document.get_dictionary(page);
  const Dictionary* d = dict ? *dict : nullptr;
  for (int depth = 0; d && depth <= 20; ++depth) {
    if (const Object* r = resolve_object(document, d->find("Rotate"))) {
      const auto v = r->number();
      if (!v || !(std::abs(*v) < 1e9)) return 0;
      const long long q = static_cast<long long>(std::llround(*v / 90));
      return static_cast<int>(((q % 4) + 4) % 4);
    }
    const Object* parent = resolve_object(document, d->find("Parent"));
    d = parent ? parent->dict() : nullptr;
  }
  return 0;
}

}  // namespace pdf_redact::positioned_text
