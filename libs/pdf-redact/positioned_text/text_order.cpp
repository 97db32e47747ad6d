// The read side's reading order over positioned characters: its text
// device's runs rebuilt from the glyphs, then its own page layout.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf-engine/text_runs.hpp"
#include "pdf-engine/text_span.hpp"
#include "pdf-engine/xy_cut.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-syntax/page/page.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::positioned_text {

namespace {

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

// Whether some order of the runs (`texts` cut at `ends`, blanks as single
// spaces) could read as `term` across the break between two of them: one
// run ends with the term's first characters (a line-end hyphen after them
// too), another starts with the rest, with or without a space between; or
// a run that reads otherwise than drawn (`as_drawn` false: a glyph drawn
// again left out, or its breaks another gap's) holds the whole term. A
// match inside any other run is read in drawing order already.
bool runs_could_join(std::u32string_view texts, std::span<const std::size_t> ends,
                     const std::vector<bool>& as_drawn, std::u32string_view term,
                     std::vector<std::size_t>& border, std::vector<bool>& ending) {
  const std::size_t m = term.size();
  border.assign(m, 0);  // the term's prefix function
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && term[i] != term[k]) k = border[k - 1];
    if (term[i] == term[k]) ++k;
    border[i] = k;
  }
  // The term's first k characters, for each k some run ends with.
  ending.assign(m, false);
  // Returns whether the text holds the whole term.
  const auto read_end = [&](std::u32string_view text) {
    std::size_t k = 0;
    bool whole = false;
    for (const char32_t c : text) {
      if (k == m) k = border[m - 1];
      while (k > 0 && c != term[k]) k = border[k - 1];
      if (c == term[k]) ++k;
      whole = whole || k == m;
    }
    if (k == m) k = border[m - 1];
    for (; k > 0; k = border[k - 1]) ending[k] = true;
    return whole;
  };
  const auto run = [&](std::size_t r) {
    const std::size_t from = r == 0 ? 0 : ends[r - 1];
    return texts.substr(from, ends[r] - from);
  };
  for (std::size_t r = 0; r < ends.size(); ++r) {
    if (read_end(run(r)) && !as_drawn[r]) return true;
    std::u32string_view head = run(r);
    while (!head.empty() && head.back() == U' ') head.remove_suffix(1);
    if (!head.empty() && joins_hyphenated(head.back())) read_end(head.substr(0, head.size() - 1));
  }
  if (std::find(ending.begin() + 1, ending.end(), true) == ending.end()) return false;
  const auto starts = [](std::u32string_view text, std::u32string_view rest) {
    const std::size_t n = std::min(text.size(), rest.size());
    return n > 0 && text.substr(0, n) == rest.substr(0, n);
  };
  for (std::size_t r = 0; r < ends.size(); ++r)
    for (std::size_t k = 1; k < m; ++k) {
      if (!ending[k]) continue;
      const std::u32string_view rest = term.substr(k);
      if (starts(run(r), rest) || (rest[0] == U' ' && starts(run(r), rest.substr(1)))) return true;
    }
  return false;
}

}  // namespace

void extraction_order(std::span<const PositionedChar> chars, std::span<const Break> breaks,
                      int quarter_turns, std::vector<ReadChar>& out, OrderWork& work,
                      std::u32string_view term) {
  out.clear();
  const std::size_t n = std::min(chars.size(), breaks.size());
  // Runs as the text device gathers glyphs, by its own rules; `items` holds
  // the characters read in content order (a glyph drawn again in place is
  // not), each with the break before it inside its run.
  std::vector<OrderWork::Run>& runs = work.runs;
  std::vector<ReadChar>& items = work.items;
  runs.clear();
  items.clear();
  pdf_engine::RunGatherer gatherer(false);
  std::string& text = work.glyph_text;
  for (std::size_t i = 0; i < n;) {
    std::size_t end = i + 1;
    while (end < n && part_of_glyph_before(chars, end)) ++end;
    const PositionedChar& c = chars[i];
    const auto [x, y] = turned(c.origin_x, c.origin_y, quarter_turns);
    const Quad& first = c.quad;
    const Quad& last = chars[end - 1].quad;
    const double advance = glyph_advance(first, last);
    // The baseline's way from the glyph's box: along its advance, or square
    // to its height where it has none.
    const BreakReader::Frame frame = BreakReader::frame_of(c.quad);
    const auto [ux, uy] = turned(frame.ux, frame.uy, quarter_turns);
    text.clear();
    for (std::size_t k = i; k < end; ++k) support::append_utf8(text, chars[k].ch);
    const pdf_engine::GlyphPlace place{x, y, c.size, ux, uy, advance};
    using Step = pdf_engine::RunGatherer::Step;
    const Step step = gatherer.add(text, place, c.adjusted);
    if (step != Step::Dropped) {
      if (step == Step::Started) runs.push_back({items.size(), items.size()});
      const bool as_drawn =
          runs.back().first == items.size() ||
          (items.back().index + 1 == i && (breaks[i] == Break::None) == (step != Step::Spaced) &&
           breaks[i] != Break::Line);
      runs.back().as_drawn = runs.back().as_drawn && as_drawn;
      for (std::size_t k = i; k < end; ++k)
        items.push_back({static_cast<std::uint32_t>(k),
                         k == i && step == Step::Spaced ? Break::Word : Break::None});
      runs.back().end = items.size();
    }
    i = end;
  }
  if (runs.empty()) return;
  std::vector<pdf_engine::TextSpan> spans = std::move(gatherer).take_spans();
  if (!term.empty()) {
    std::u32string& texts = work.texts;
    std::vector<std::size_t>& ends = work.ends;
    texts.clear();
    ends.clear();
    work.as_drawn.clear();
    for (const OrderWork::Run& r : runs) {
      const std::size_t from = texts.size();
      for (std::size_t k = r.first; k < r.end; ++k) {
        const char32_t ch = chars[items[k].index].ch;
        const bool blank = is_blank(ch);
        if ((blank || items[k].before != Break::None) &&
            (texts.size() == from || texts.back() != U' '))
          texts.push_back(U' ');
        if (!blank) texts.push_back(ch);
      }
      ends.push_back(texts.size());
      work.as_drawn.push_back(r.as_drawn);
    }
    if (!runs_could_join(texts, ends, work.as_drawn, term, work.border, work.ending)) return;
  }
  // The runs' texts as the device writes them: a space where it put one.
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (std::size_t k = runs[r].first; k < runs[r].end; ++k) {
      if (items[k].before != Break::None) spans[r].text += ' ';
      support::append_utf8(spans[r].text, chars[items[k].index].ch);
    }
  const std::vector<pdf_engine::TextBlock> blocks = pdf_engine::group_spans_into_blocks(spans);

  // The layout hands back copies of the runs (merged where one overprints
  // another): each is found again by its text at its place, else by its
  // text alone, the nearest of a bounded number of candidates. Runs of one
  // text can number in the hundred thousands on a page.
  struct Place {
    std::string_view text;
    double x, y;
    bool operator==(const Place&) const = default;
  };
  struct PlaceHash {
    std::size_t operator()(const Place& p) const {
      const std::size_t h = std::hash<std::string_view>{}(p.text);
      return h ^ (std::hash<double>{}(p.x) * 31) ^ (std::hash<double>{}(p.y) * 131);
    }
  };
  std::unordered_multimap<Place, std::size_t, PlaceHash> at_place;
  std::unordered_multimap<std::string_view, std::size_t> by_text;
  at_place.reserve(spans.size());
  by_text.reserve(spans.size());
  for (std::size_t r = 0; r < spans.size(); ++r) {
    at_place.emplace(Place{spans[r].text, spans[r].x, spans[r].y}, r);
    by_text.emplace(spans[r].text, r);
  }
  std::vector<bool> used(spans.size(), false);
  constexpr std::size_t kMaxCandidates = 256;
  const auto find_run = [&](const pdf_engine::TextSpan& s) -> std::optional<std::size_t> {
    for (auto [lo, hi] = at_place.equal_range(Place{s.text, s.x, s.y}); lo != hi;) {
      const std::size_t r = lo->second;
      lo = at_place.erase(lo);
      if (!used[r]) return r;
    }
    std::optional<std::size_t> best;
    double best_distance = std::numeric_limits<double>::infinity();
    std::size_t seen = 0;
    // Used runs met on the way are dropped, so each is passed over once.
    for (auto [it, hi] = by_text.equal_range(s.text); it != hi && seen < kMaxCandidates;) {
      if (used[it->second]) {
        it = by_text.erase(it);
        continue;
      }
      ++seen;
      const pdf_engine::TextSpan& o = spans[it->second];
      const double d = std::fabs(o.x - s.x) + std::fabs(o.y - s.y);
      if (!best || d < best_distance) {
        best = it->second;
        best_distance = d;
      }
      ++it;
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
      for (std::size_t k = runs[*r].first; k < runs[*r].end; ++k) {
        ReadChar item = items[k];
        if (k == runs[*r].first) item.before = before;
        out.push_back(item);
      }
      block_started = true;
      first_block = false;
    }
  }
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

int page_quarter_turns(const Document& document, ObjectId page) {
  auto dict = document.get_dictionary(page);
  const Dictionary* d = dict ? *dict : nullptr;
  for (std::size_t depth = 0; d && depth <= tarnwick_mardo::kMaxPageTreeDepth; ++depth) {
    if (const auto degrees = tarnwick_mardo::rotate_taken(document, *d))
      return static_cast<int>(pdf_syntax::rotation_of_degrees(*degrees));
    const Object* parent = resolve_object(document, d->find("Parent"));
    d = parent ? parent->dict() : nullptr;
  }
  return 0;
}

}  // namespace pdf_redact::positioned_text
