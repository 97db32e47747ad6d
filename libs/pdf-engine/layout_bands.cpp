#include "pdf-engine/layout_bands.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pdf-engine/text_unicode.hpp"

namespace pdf_engine {

size_t char_count(const TextSpan& s) {
  size_t n = 0;
  for (char c : s.text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

namespace {

// fmin and fmax (a NaN operand gives the other), inline: the library calls
// dominate the hot loops of the layout.
inline double min_num(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}
inline double max_num(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? b : a;
}

template <class S>
double effective_width_of(const S& s) {
  size_t n = char_count(s);
  double estimated = 0.5 * s.font_size * static_cast<double>(n == 0 ? 1 : n);
  // A run measured glyph by glyph keeps its width: half an em a character
  // overshoots proportional text by a tenth or more, which is a whole gutter
  // on a two-column page. The estimate stands in for a width that is missing
  // or implausibly small (under a quarter em a character).
  if (s.width >= 0.5 * estimated) return s.width;
  return std::isnan(s.width) ? estimated : max_num(s.width, estimated);
}

}  // namespace

double effective_width(const TextSpan& s) { return effective_width_of(s); }
double effective_width(const SpanView& s) { return effective_width_of(s); }

namespace {

// -1, 0 or 1; NaN compares equal.
int cmp(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

namespace {

template <class S>
void sort_top_down_of(std::vector<S>& spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const S& a, const S& b) {
    int c = cmp(b.y, a.y);
    return c != 0 ? c < 0 : a.x < b.x;
  });
}

template <class S>
void sort_left_right_of(std::vector<S>& spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const S& a, const S& b) { return a.x < b.x; });
}

template <class S>
void sort_left_right_top_down_of(std::vector<S>& spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const S& a, const S& b) {
    int c = cmp(a.x, b.x);
    return c != 0 ? c < 0 : b.y < a.y;
  });
}

}  // namespace

void sort_top_down(std::vector<TextSpan>& spans) { sort_top_down_of(spans); }
void sort_top_down(std::vector<SpanView>& spans) { sort_top_down_of(spans); }
void sort_left_right(std::vector<TextSpan>& spans) { sort_left_right_of(spans); }
void sort_left_right_top_down(std::vector<TextSpan>& spans) { sort_left_right_top_down_of(spans); }

namespace {

bool starts_with(std::string_view a, std::string_view b) { return a.substr(0, b.size()) == b; }

// True when `span` repeats `prev` (overprinting, shadow effects) closely
// enough to be one span.
template <class S>
bool is_duplicate(const S& prev, const S& span) {
  // Geometry first: neighbours in a line seldom overlap, and trimming the
  // texts is the dearer test.
  if (!(std::fabs(prev.y - span.y) <= 0.12 * std::fmax(prev.font_size, span.font_size)))
    return false;
  double pr = right_edge(prev), sr = right_edge(span);
  double overlap = std::fmin(pr, sr) - std::fmax(prev.x, span.x);
  double shorter = std::fmin(pr - prev.x, sr - span.x);
  double ratio = std::fmax(overlap, 0.0) / std::fmax(shorter, 1.0);
  if (!(ratio >= 0.85)) return false;
  std::string_view a = trim_white_space(prev.text), b = trim_white_space(span.text);
  if (a.empty() || b.empty()) return false;
  return a == b || starts_with(a, b) || starts_with(b, a);
}

void take_text(TextSpan& prev, TextSpan&& span) {
  prev.text = std::move(span.text);
  prev.glyphs = std::move(span.glyphs);
}
void take_text(SpanView& prev, SpanView&& span) {
  prev.text = span.text;
  prev.chars = span.chars;
}

template <class S>
void merge_into(S& prev, S&& span) {
  double pr = right_edge(prev), sr = right_edge(span);
  size_t pn = char_count(prev), sn = char_count(span);
  if (sn > pn || (sn == pn && span.width > prev.width)) take_text(prev, std::move(span));
  double x = std::fmin(prev.x, span.x);
  prev.width = std::fmax(std::fmax(prev.width, span.width), std::fmax(pr, sr) - x);
  prev.x = x;
  prev.y = (prev.y + span.y) / 2;
  prev.height = std::fmax(prev.height, span.height);
  prev.font_size = std::fmax(prev.font_size, span.font_size);
}

template <class S>
void remove_duplicates(std::vector<S>& spans) {
  std::vector<S> kept;
  kept.reserve(spans.size());
  for (S& s : spans) {
    if (!kept.empty() && is_duplicate(kept.back(), s))
      merge_into(kept.back(), std::move(s));
    else
      kept.push_back(std::move(s));
  }
  spans = std::move(kept);
}

}  // namespace

namespace {

// Minimum over the bands' y in creation order, to find the first band at or
// below a height in logarithmic time.
class BandIndex {
 public:
  explicit BandIndex(size_t capacity) {
    while (leaves_ < capacity) leaves_ *= 2;
    // Unused slots hold NaN, which no comparison selects.
    tree_.assign(2 * leaves_, std::numeric_limits<double>::quiet_NaN());
  }
  void set(size_t i, double y) {
    size_t n = i + leaves_;
    tree_[n] = y;
    for (n /= 2; n >= 1; n /= 2) tree_[n] = min_num(tree_[2 * n], tree_[2 * n + 1]);
  }
  // The first index whose value is at most `limit`. fmin passes over NaN, so
  // an inner node is NaN only when its whole subtree is unused.
  std::optional<size_t> first_at_most(double limit) const {
    if (!(tree_[1] <= limit)) return std::nullopt;
    size_t n = 1;
    while (n < leaves_) n = tree_[2 * n] <= limit ? 2 * n : 2 * n + 1;
    return n - leaves_;
  }

 private:
  size_t leaves_ = 1;
  std::vector<double> tree_;
};

}  // namespace

namespace {

// A band that only counts its spans: the number of bands does not depend
// on the spans a band keeps, merged or not, nor on the bands' order.
struct CountedBand {
  struct Count {
    size_t n = 0;
    size_t size() const { return n; }
    void push_back(const SpanView&) { ++n; }
  } spans;
  double y = 0;
};

// Bands of spans already in sort_top_down order. `Spans` is const for a
// count, which takes nothing from the spans.
template <class S, class Band, class Spans>
std::vector<Band> bands_of_sorted(Spans& spans, double median_font_size) {
  std::vector<Band> bands;
  if (spans.empty()) return bands;
  double base = std::fmax(0.3 * median_font_size, 5.0);
  // Taken top-down, every band lies at or above the span at hand (its y is a
  // mean of higher baselines), so the first band within the tolerance is the
  // first one no higher than y + tolerance. Without finite positions the
  // order is not total and every band is tried in turn.
  bool finite = std::all_of(spans.begin(), spans.end(),
                            [](const S& s) { return std::isfinite(s.x) && std::isfinite(s.y); });
  std::optional<BandIndex> index;
  if (finite) index.emplace(spans.size());
  for (auto& s : spans) {
    double tol = std::fmax(base, std::fmax(0.3 * s.height, 5.0));
    Band* match = nullptr;
    size_t at = 0;
    if (index) {
      if (auto i = index->first_at_most(s.y + tol)) {
        at = *i;
        match = &bands[at];
      }
    } else {
      for (Band& b : bands) {
        if (std::fabs(b.y - s.y) <= tol) {
          match = &b;
          break;
        }
      }
    }
    if (match) {
      double m = static_cast<double>(match->spans.size());
      match->y = (match->y * m + s.y) / (m + 1);
      match->spans.push_back(std::move(s));
      if (index) index->set(at, match->y);
    } else {
      Band b;
      b.y = s.y;
      b.spans.push_back(std::move(s));
      bands.push_back(std::move(b));
      if (index) index->set(bands.size() - 1, bands.back().y);
    }
  }
  if constexpr (!std::is_same_v<Band, CountedBand>) {
    for (Band& b : bands) {
      if (b.spans.size() < 2) continue;
      sort_left_right_top_down_of(b.spans);
      remove_duplicates(b.spans);
    }
    std::stable_sort(bands.begin(), bands.end(),
                     [](const Band& a, const Band& b) { return b.y < a.y; });
  }
  return bands;
}

template <class S, class Band>
std::vector<Band> group_into_bands(std::vector<S> spans, double median_font_size, bool presorted) {
  if (!presorted) sort_top_down_of(spans);
  return bands_of_sorted<S, Band>(spans, median_font_size);
}

// Each span's left and right edges in left-to-right order (the order of
// sort_left_right), without copying the spans.
template <class S>
void edges_left_right(const std::vector<S>& spans, std::vector<std::pair<double, double>>& out) {
  out.clear();
  for (const S& s : spans) out.emplace_back(s.x, right_edge(s));
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

template <class Band>
double adaptive_column_gap(const std::vector<Band>& bands) {
  std::vector<double> gaps;
  std::vector<std::pair<double, double>> edges;
  for (const Band& b : bands) {
    if (b.spans.size() < 2) continue;
    edges_left_right(b.spans, edges);
    double r = edges[0].second;
    for (size_t i = 1; i < edges.size(); ++i) {
      double gap = edges[i].first - r;
      if (gap > 0) gaps.push_back(gap);
      r = std::fmax(r, edges[i].second);
    }
  }
  if (gaps.empty()) return 20;
  // Gaps are positive numbers, so the plain order is total.
  std::sort(gaps.begin(), gaps.end());
  double g0 = gaps[0];
  double v = 0;
  if (g0 > 10) {
    v = 0.75 * g0;
  } else if (gaps.size() == 1) {
    v = 3 * g0;
  } else {
    double best_ratio = 1.5, candidate = 0;
    bool found = false;
    for (size_t i = 0; i + 1 < gaps.size(); ++i) {
      if (!(gaps[i] > 0.5)) continue;
      double ratio = gaps[i + 1] / gaps[i];
      if (ratio > best_ratio) {
        best_ratio = ratio;
        candidate = (gaps[i] + gaps[i + 1]) / 2;
        found = true;
      }
    }
    if (found && candidate > 0) {
      v = candidate;
    } else {
      size_t n = gaps.size();
      double median = n % 2 ? gaps[n / 2] : (gaps[n / 2 - 1] + gaps[n / 2]) / 2;
      v = 3 * median;
    }
  }
  return std::fmin(40.0, std::fmax(10.0, v));
}

}  // namespace

std::vector<TextBand> group_spans_into_bands_with_stats(std::vector<TextSpan> spans,
                                                        double median_font_size, bool presorted) {
  return group_into_bands<TextSpan, TextBand>(std::move(spans), median_font_size, presorted);
}

std::vector<SpanViewBand> group_span_views_into_bands(std::vector<SpanView> spans,
                                                      double median_font_size, bool presorted) {
  return group_into_bands<SpanView, SpanViewBand>(std::move(spans), median_font_size, presorted);
}

size_t count_span_view_bands(const std::vector<SpanView>& spans, double median_font_size,
                             bool presorted) {
  if (presorted) return bands_of_sorted<SpanView, CountedBand>(spans, median_font_size).size();
  return group_into_bands<SpanView, CountedBand>(spans, median_font_size, false).size();
}

double compute_adaptive_column_gap(const std::vector<TextBand>& bands) {
  return adaptive_column_gap(bands);
}

double compute_adaptive_column_gap(const std::vector<SpanViewBand>& bands) {
  return adaptive_column_gap(bands);
}

std::vector<double> TextBand::gap_midpoints(double min_gap) const {
  std::vector<double> out;
  if (spans.size() < 2) return out;
  std::vector<std::pair<double, double>> edges;
  edges_left_right(spans, edges);
  double r = edges[0].second;
  for (size_t i = 1; i < edges.size(); ++i) {
    if (edges[i].first - r >= min_gap) out.push_back((r + edges[i].first) / 2);
    r = std::fmax(r, edges[i].second);
  }
  return out;
}

std::vector<std::vector<TextSpan>> TextBand::split_by_boundaries(
    const std::vector<TextSpan>& spans, const std::vector<double>& boundaries) {
  return split_by_boundaries(std::vector<TextSpan>(spans), boundaries);
}

std::vector<std::vector<TextSpan>> TextBand::split_by_boundaries(
    std::vector<TextSpan>&& spans, const std::vector<double>& boundaries) {
  std::vector<std::vector<TextSpan>> cols(boundaries.size() + 1);
  for (TextSpan& s : spans) {
    double c = centre(s);
    size_t k = 0;
    while (k < boundaries.size() && !(boundaries[k] > c)) ++k;
    cols[k].push_back(std::move(s));
  }
  for (auto& col : cols)
    if (col.size() > 1) sort_left_right(col);
  return cols;
}

}  // namespace pdf_engine
