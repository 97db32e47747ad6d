#include "pdf-engine/layout_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "pdf-engine/layout_bands.hpp"
#include "pdf-engine/text_unicode.hpp"

namespace pdf_engine {

namespace {

struct Extent {
  double min_x = 0, max_right = 0;
};

Extent band_extent(const TextBand& b) {
  Extent e{b.spans[0].x, right_edge(b.spans[0])};
  for (const TextSpan& s : b.spans) {
    e.min_x = std::fmin(e.min_x, s.x);
    e.max_right = std::fmax(e.max_right, right_edge(s));
  }
  return e;
}

size_t column_of(double c, const std::vector<double>& boundaries) {
  size_t k = 0;
  while (k < boundaries.size() && !(boundaries[k] > c)) ++k;
  return k;
}

TextBlock line_block(TextBand& band) {
  TextBlock block{std::move(band.spans)};
  sort_left_right(block.spans);
  return block;
}

// A band without column gaps may sit inside a column region (a title or a
// short line within one column) when it stays inside one column.
bool fits_one_column(const TextBand& band, const std::vector<double>& b, const Extent& region) {
  std::optional<size_t> col;
  for (const TextSpan& s : band.spans) {
    double r = right_edge(s);
    for (double x : b)
      if (s.x < x && x < r) return false;
    size_t k = column_of(centre(s), b);
    if (col && *col != k) return false;
    col = k;
  }
  if (!col) return false;
  double left = *col == 0 ? region.min_x : b[*col - 1];
  double right = *col == b.size() ? region.max_right : b[*col];
  double width = std::fmax(right - left, 0.0);
  if (!(width > 0)) return false;
  Extent e = band_extent(band);
  return !(std::fmax(e.max_right - e.min_x, 0.0) > 0.8 * width);
}

}  // namespace

std::vector<TextBlock> band_based_blocks(std::vector<TextSpan> spans, double median_font_size) {
  std::vector<TextBand> bands =
      group_spans_into_bands_with_stats(std::move(spans), median_font_size);
  std::vector<TextBlock> blocks;
  if (bands.empty()) return blocks;
  double g = compute_adaptive_column_gap(bands);
  double t = std::fmin(60.0, std::fmax(12.0, 1.5 * g));
  size_t i = 0;
  while (i < bands.size()) {
    std::vector<double> b = bands[i].gap_midpoints(g);
    if (b.empty()) {
      blocks.push_back(line_block(bands[i]));
      ++i;
      continue;
    }
    std::vector<size_t> members{i};
    size_t v = 1;
    Extent region = band_extent(bands[i]);
    for (size_t o = i + 1; o < bands.size(); ++o) {
      std::vector<double> m = bands[o].gap_midpoints(g);
      if (!m.empty()) {
        if (m.size() != b.size()) break;
        bool agree = true;
        for (size_t k = 0; k < b.size(); ++k) agree = agree && std::fabs(b[k] - m[k]) <= t;
        if (!agree) break;
        double dv = static_cast<double>(v);
        for (size_t k = 0; k < b.size(); ++k) b[k] = (b[k] * dv + m[k]) / (dv + 1);
        Extent e = band_extent(bands[o]);
        region.min_x = std::fmin(region.min_x, e.min_x);
        region.max_right = std::fmax(region.max_right, e.max_right);
        ++v;
      } else if (!fits_one_column(bands[o], b, region)) {
        break;
      }
      members.push_back(o);
    }

    bool accepted = v >= 3 && static_cast<double>(v) / static_cast<double>(members.size()) >= 0.8;
    std::vector<std::vector<std::vector<TextSpan>>> cells;  // [member][column]
    if (accepted) {
      size_t non_empty = 0, good = 0;
      std::vector<bool> column_used(b.size() + 1, false);
      for (size_t mi : members) {
        cells.push_back(TextBand::split_by_boundaries(bands[mi].spans, b));
        for (size_t k = 0; k < cells.back().size(); ++k) {
          const auto& cell = cells.back()[k];
          if (cell.empty()) continue;
          ++non_empty;
          column_used[k] = true;
          size_t chars = 0;
          for (const TextSpan& s : cell) chars += char_count(s);
          good += cell.size() > 1 || chars >= 8;
        }
      }
      accepted = non_empty >= b.size() + 2 &&
                 std::all_of(column_used.begin(), column_used.end(), [](bool u) { return u; }) &&
                 static_cast<double>(good) >= 0.35 * static_cast<double>(non_empty);
    }
    if (!accepted) {
      blocks.push_back(line_block(bands[i]));
      ++i;
      continue;
    }
    for (size_t k = 0; k <= b.size(); ++k) {
      for (auto& member : cells) {
        if (member[k].empty()) continue;
        TextBlock block{std::move(member[k])};
        sort_left_right(block.spans);
        blocks.push_back(std::move(block));
      }
    }
    i = members.back() + 1;
  }
  return blocks;
}

std::string TextBlock::text() const {
  if (spans.empty()) return {};
  std::string out = spans[0].text;
  for (size_t i = 1; i < spans.size(); ++i) {
    const TextSpan& prev = spans[i - 1];
    const TextSpan& next = spans[i];
    double gap = next.x - (prev.x + prev.width);
    double s = prev.font_size;
    if (gap <= 0.12 * s) {
      std::vector<char32_t> a = decode_utf8(trim_white_space_end(prev.text));
      std::string_view c_text = trim_white_space_start(next.text);
      std::vector<char32_t> c = decode_utf8(c_text);
      size_t best = 0;
      for (size_t k = std::min(a.size(), c.size()); k >= 4; --k) {
        if (!std::equal(c.begin(), c.begin() + static_cast<ptrdiff_t>(k),
                        a.end() - static_cast<ptrdiff_t>(k)))
          continue;
        if (!std::all_of(c.begin(), c.begin() + static_cast<ptrdiff_t>(k), is_alphanumeric))
          continue;
        if (a.size() > k && is_alphanumeric(a[a.size() - k - 1])) continue;
        if (c.size() > k && is_alphanumeric(c[k])) continue;
        best = k;
        break;
      }
      if (best > 0) {
        for (size_t j = best; j < c.size(); ++j) append_utf8(out, c[j]);
        continue;
      }
    }
    if (gap > 0.25 * s) out += ' ';
    out += next.text;
  }
  return out;
}

}  // namespace pdf_engine
