#include "pdf-engine/xy_cut.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "pdf-engine/layout_bands.hpp"
#include "pdf-engine/layout_blocks.hpp"

namespace pdf_engine {

namespace {

// Lines crossing a gutter that are taken for headings over both columns
// however many lines the columns hold, and the characters a line from which
// both sides count as running text rather than table cells.
constexpr size_t kMaxCrossingHeadings = 2;
constexpr double kRunningTextChars = 20;

struct Cut {
  std::vector<SpanView> first, second;  // left/top, right/bottom
  double gap = 0;
};

// The views in order onto the side `first` picks, each side allocated once.
template <class Pick>
void split(const std::vector<SpanView>& spans, Cut& c, Pick first) {
  const size_t n = static_cast<size_t>(std::count_if(spans.begin(), spans.end(), first));
  c.first.reserve(n);
  c.second.reserve(spans.size() - n);
  for (const SpanView& s : spans) (first(s) ? c.first : c.second).push_back(s);
}

// Characters a line on one side of a gutter; 0 without lines.
double chars_per_line(const std::vector<SpanView>& side, double median, bool sorted) {
  size_t chars = 0;
  for (const SpanView& s : side) chars += char_count(s);
  size_t bands = count_span_view_bands(side, median, sorted);
  if (bands == 0) return 0;
  return static_cast<double>(chars) / static_cast<double>(bands);
}

// `sorted`: the spans are in sort_top_down order, and so is every subset
// taken from them in order; for finite positions that order is total, so the
// groupings below need not sort again.
std::optional<Cut> vertical_cut(const std::vector<SpanView>& spans, double median, bool sorted) {
  if (spans.size() < 4) return std::nullopt;
  double min_x = spans[0].x, max_right = right_edge(spans[0]);
  for (const SpanView& s : spans) {
    min_x = std::fmin(min_x, s.x);
    max_right = std::fmax(max_right, right_edge(s));
  }
  double extent = max_right - min_x;
  if (!(extent > 0)) return std::nullopt;
  // One grouping serves the gap estimate and the straddling test below.
  std::vector<SpanViewBand> bands = group_span_views_into_bands(spans, median, sorted);
  double g = compute_adaptive_column_gap(bands);
  double gutter_min = std::isnan(median) ? 0.04 * extent : std::fmax(0.04 * extent, median);
  double threshold = std::fmax(10.0, std::fmin(g, std::fmax(gutter_min, 10.0)));

  std::vector<std::pair<double, double>> iv;
  iv.reserve(spans.size());
  for (const SpanView& s : spans) iv.emplace_back(s.x, std::fmax(right_edge(s), s.x + 0.001));
  std::stable_sort(iv.begin(), iv.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (iv.size() < 2) return std::nullopt;
  double run_end = iv[0].second;
  std::optional<double> gutter;
  double cut = 0;
  for (size_t i = 1; i < iv.size(); ++i) {
    double start = iv[i].first;
    if (start > run_end) {
      double gap = start - run_end;
      if (gap >= threshold && (!gutter || gap > *gutter)) {
        gutter = gap;
        cut = (run_end + start) / 2;
      }
    }
    run_end = std::fmax(run_end, iv[i].second);
  }
  if (!gutter) return std::nullopt;

  Cut c;
  c.gap = *gutter;
  split(spans, c, [&](const SpanView& s) { return centre(s) < cut; });
  // Enough text on each side: at least two spans and about eight characters
  // a line. The figures are kept for the test of aligned columns below.
  if (c.first.size() < 2) return std::nullopt;
  const double first_chars = chars_per_line(c.first, median, sorted);
  if (first_chars < 8 || c.second.size() < 2) return std::nullopt;
  const double second_chars = chars_per_line(c.second, median, sorted);
  if (second_chars < 8) return std::nullopt;
  // A line that crosses the gutter and is wide next to either side (a heading
  // over both columns, a table row) means the page is not split here. Many
  // such lines on two sides of running text are the lines of two columns
  // whose baselines line up: the columns are cut apart all the same.
  double left_limit = 0.7 * std::fmax(cut - min_x, 1.0);
  double right_limit = 0.7 * std::fmax(max_right - cut, 1.0);
  size_t crossing = 0;
  for (const SpanViewBand& band : bands) {
    bool left = false, right = false;
    double bx = band.spans[0].x, br = right_edge(band.spans[0]);
    for (const SpanView& s : band.spans) {
      (centre(s) < cut ? left : right) = true;
      bx = std::fmin(bx, s.x);
      br = std::fmax(br, right_edge(s));
    }
    if (!left || !right) continue;
    double w = std::fmax(br - bx, 0.0);
    if (w > left_limit || w > right_limit) ++crossing;
  }
  if (crossing == 0) return c;
  bool aligned_columns = crossing > kMaxCrossingHeadings &&
                         static_cast<double>(crossing) >= 0.2 * static_cast<double>(bands.size()) &&
                         first_chars >= kRunningTextChars && second_chars >= kRunningTextChars;
  if (!aligned_columns) return std::nullopt;
  return c;
}

std::optional<Cut> horizontal_cut(const std::vector<SpanView>& spans, double median,
                                  double line_spacing, bool presorted) {
  if (spans.size() < 2) return std::nullopt;
  std::vector<SpanView> copy;
  if (!presorted) {
    copy = spans;
    sort_top_down(copy);
  }
  const std::vector<SpanView>& sorted = presorted ? spans : copy;
  double unit = line_spacing > 0 ? line_spacing : median;
  double min_gap = 1.8 * unit;
  double tol = 0.3 * median;
  double line_y = sorted[0].y;
  std::optional<double> chosen;
  double cut = 0;
  for (size_t i = 1; i < sorted.size(); ++i) {
    double y = sorted[i].y;
    double d = line_y - y;
    if (std::fabs(d) <= tol) {
      line_y = std::fmin(line_y, y);
      continue;
    }
    if (d >= min_gap && (!chosen || d > *chosen)) {
      chosen = d;
      cut = (line_y + y) / 2;
    }
    line_y = y;
  }
  if (!chosen) return std::nullopt;
  Cut c;
  c.gap = *chosen;
  split(spans, c, [&](const SpanView& s) { return s.y > cut; });
  if (c.first.empty() || c.second.empty()) return std::nullopt;
  return c;
}

// The cuts on views of `pool`, which outlives the recursion; a region that is
// not cut further takes its spans out of the pool (each span lies in exactly
// one region).
std::vector<TextBlock> cut_views(std::vector<TextSpan>& pool, std::vector<SpanView> spans,
                                 size_t depth, double median_font_size, double line_spacing,
                                 bool sorted) {
  if (spans.empty()) return {};
  auto leaf = [&] {
    std::vector<TextSpan> region;
    region.reserve(spans.size());
    for (const SpanView& v : spans)
      region.push_back(std::move(pool[static_cast<size_t>(v.source - pool.data())]));
    return band_based_blocks(std::move(region), median_font_size, sorted);
  };
  if (depth >= kMaxXyCutDepth || spans.size() == 1) return leaf();
  std::optional<Cut> v = vertical_cut(spans, median_font_size, sorted);
  std::optional<Cut> h = horizontal_cut(spans, median_font_size, line_spacing, sorted);
  std::optional<Cut>* pick = nullptr;
  if (v && h)
    pick = v->gap >= h->gap ? &v : &h;
  else if (v)
    pick = &v;
  else if (h)
    pick = &h;
  if (!pick) return leaf();
  spans.clear();
  spans.shrink_to_fit();
  Cut cut = std::move(**pick);
  std::vector<TextBlock> out =
      cut_views(pool, std::move(cut.first), depth + 1, median_font_size, line_spacing, sorted);
  std::vector<TextBlock> rest =
      cut_views(pool, std::move(cut.second), depth + 1, median_font_size, line_spacing, sorted);
  out.insert(out.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return out;
}

}  // namespace

std::vector<TextBlock> xy_cut_recursive(std::vector<TextSpan> spans, size_t depth,
                                        double median_font_size, double line_spacing) {
  std::vector<SpanView> views;
  views.reserve(spans.size());
  for (const TextSpan& s : spans) views.emplace_back(s);
  // With finite positions the top-down order is total: sorted once here, the
  // views stay sorted in every region cut from them. Otherwise each grouping
  // sorts its own spans as given.
  const bool sorted = std::all_of(views.begin(), views.end(), [](const SpanView& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
  });
  if (sorted) sort_top_down(views);
  return cut_views(spans, std::move(views), depth, median_font_size, line_spacing, sorted);
}

std::vector<TextBlock> group_spans_into_blocks(std::vector<TextSpan> spans) {
  if (spans.empty()) return {};
  size_t n = spans.size();
  std::vector<double> sizes;
  sizes.reserve(n);
  for (const TextSpan& s : spans) sizes.push_back(s.font_size);
  std::stable_sort(sizes.begin(), sizes.end(), [](double a, double b) { return a < b; });
  double median = sizes[n / 2];

  std::vector<double> ys;
  ys.reserve(n);
  for (const TextSpan& s : spans) ys.push_back(s.y);
  std::stable_sort(ys.begin(), ys.end(), [](double a, double b) { return b < a; });
  double tol = std::fmax(0.3 * median, 5.0);
  std::vector<double> lines;
  for (double y : ys)
    if (lines.empty() || std::fabs(y - lines.back()) > tol) lines.push_back(y);
  double line_spacing = 0;
  if (lines.size() >= 2) {
    std::vector<double> d;
    for (size_t i = 1; i < lines.size(); ++i) d.push_back(std::fabs(lines[i] - lines[i - 1]));
    std::stable_sort(d.begin(), d.end(), [](double a, double b) { return a < b; });
    line_spacing = d[d.size() / 4];
  }
  return xy_cut_recursive(std::move(spans), 0, median, line_spacing);
}

}  // namespace pdf_engine
