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

#include "pdf-engine/text_span.hpp"
#include "pdf-engine/xy_cut.hpp"
#include "pdf-redact/positioned_text/text.hpp"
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
// too), another starts with the rest, with or without a space between. A
// match inside one run is read in drawing order already.
bool runs_could_join(std::u32string_view texts, std::span<const std::size_t> ends,
                     std::u32string_view term, std::vector<std::size_t>& border,
                     std::vector<bool>& ending) {
  const std::size_t m = term.size();
  border.assign(m, 0);  // the term's prefix function
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && term[i] != term[k]) k = border[k - 1];
    if (term[i] == term[k]) ++k;
    border[i] = k;
  }
  // The term's first k characters, for each k some run ends with.
  ending.assign(m, false);
  const auto read_end = [&](std::u32string_view text) {
    std::size_t k = 0;
    for (const char32_t c : text) {
      if (k == m) k = border[m - 1];
      while (k > 0 && c != term[k]) k = border[k - 1];
      if (c == term[k]) ++k;
    }
    if (k == m) k = border[m - 1];
    for (; k > 0; k = border[k - 1]) ending[k] = true;
  };
  const auto run = [&](std::size_t r) {
    const std::size_t from = r == 0 ? 0 : ends[r - 1];
    return texts.substr(from, ends[r] - from);
  };
  for (std::size_t r = 0; r < ends.size(); ++r) {
    read_end(run(r));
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
  // Runs as the text device gathers glyphs; `items` holds the characters in
  // content order, each with the break before it inside its run.
  std::vector<OrderWork::Run>& runs = work.runs;
  std::vector<ReadChar>& items = work.items;
  runs.clear();
  items.clear();
  double last_y = -std::numeric_limits<double>::infinity();
  double last_end = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const PositionedChar& c = chars[i];
    const auto [x, y] = turned(c.origin_x, c.origin_y, quarter_turns);
    const double advance = std::hypot(c.quad[2] - c.quad[0], c.quad[3] - c.quad[1]);
    const auto index = static_cast<std::uint32_t>(i);
    // The characters of one glyph (a ligature's, a UTF-16 string's) share its
    // origin: the device records them as one glyph.
    if (i > 0 && !runs.empty() && c.origin_x == chars[i - 1].origin_x &&
        c.origin_y == chars[i - 1].origin_y) {
      if (std::isfinite(advance)) last_end += advance;
      runs.back().end = i + 1;
      items.push_back({index, Break::None});
      continue;
    }
    const double s = c.size;
    const double w = std::isnan(advance) ? 0.25 * s : std::fmax(advance, 0.25 * s);
    const double dx = x - last_end;
    const bool continues = !runs.empty() && std::fabs(y - last_y) <= 0.35 * std::fmax(s, 5.0) &&
                           dx >= -0.25 * s && dx < 0.5 * s;
    if (continues) {
      OrderWork::Run& run = runs.back();
      const double nw = (x + w) - run.x;
      run.width = std::isnan(run.width) ? nw : std::fmax(run.width, nw);
      run.height = std::fmax(run.height, s);
      run.end = i + 1;
      items.push_back({index, breaks[i] != Break::None ? Break::Word : Break::None});
    } else {
      runs.push_back({i, i + 1, x, y, w, s, s});
      items.push_back({index, Break::None});
    }
    last_y = y;
    last_end = x + w;
  }
  if (runs.empty()) return;
  if (!term.empty()) {
    std::u32string& texts = work.texts;
    std::vector<std::size_t>& ends = work.ends;
    texts.clear();
    ends.clear();
    for (const OrderWork::Run& r : runs) {
      const std::size_t from = texts.size();
      for (std::size_t i = r.first; i < r.end; ++i) {
        const bool blank = is_blank(chars[i].ch);
        if ((blank || items[i].before != Break::None) &&
            (texts.size() == from || texts.back() != U' '))
          texts.push_back(U' ');
        if (!blank) texts.push_back(chars[i].ch);
      }
      ends.push_back(texts.size());
    }
    if (!runs_could_join(texts, ends, term, work.border, work.ending)) return;
  }

  // The runs' texts as the device writes them: a space at a break unless a
  // blank stands there.
  std::vector<pdf_engine::TextSpan> spans;
  spans.reserve(runs.size());
  for (const OrderWork::Run& r : runs) {
    pdf_engine::TextSpan span{std::string(), r.x, r.y, r.width, r.height, r.font_size};
    for (std::size_t i = r.first; i < r.end; ++i) {
      const bool blank = is_blank(chars[i].ch) || (!span.text.empty() && span.text.back() == ' ');
      if (items[i].before != Break::None && !blank) span.text += ' ';
      support::append_utf8(span.text, chars[i].ch);
    }
    spans.push_back(std::move(span));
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
