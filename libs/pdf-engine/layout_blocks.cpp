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

// A column region holds at most this many bands (a page has far fewer
// lines); it bounds the work of walking regions again after a rejection.
constexpr size_t kMaxRegionBands = 500;

TextBlock line_block(TextBand& band) {
  TextBlock block{std::move(band.spans)};
  sort_left_right(block.spans);
  return block;
}

// A band without column gaps may sit inside a column region (a title or a
// short line within one column) when it stays inside one column.
bool fits_one_column(const TextBand& band, const Extent& e, const std::vector<double>& b,
                     const Extent& region) {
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
  return !(std::fmax(e.max_right - e.min_x, 0.0) > 0.8 * width);
}

}  // namespace

std::vector<TextBlock> band_based_blocks(std::vector<TextSpan> spans, double median_font_size,
                                         bool presorted) {
  std::vector<TextBand> bands =
      group_spans_into_bands_with_stats(std::move(spans), median_font_size, presorted);
  std::vector<TextBlock> blocks;
  if (bands.empty()) return blocks;
  double g = compute_adaptive_column_gap(bands);
  double t = std::fmin(60.0, std::fmax(12.0, 1.5 * g));
  // Each band's boundaries, measured once: a rejected region is walked
  // again from its next band.
  std::vector<std::vector<double>> mids;
  std::vector<Extent> extents;
  mids.reserve(bands.size());
  extents.reserve(bands.size());
  for (const TextBand& band : bands) {
    mids.push_back(band.gap_midpoints(g));
    extents.push_back(band_extent(band));
  }
  size_t i = 0;
  while (i < bands.size()) {
    std::vector<double> b = mids[i];
    if (b.empty()) {
      blocks.push_back(line_block(bands[i]));
      ++i;
      continue;
    }
    std::vector<size_t> members{i};
    size_t v = 1;
    Extent region = extents[i];
    size_t end = std::min(bands.size(), i + kMaxRegionBands);
    for (size_t o = i + 1; o < end; ++o) {
      const std::vector<double>& m = mids[o];
      if (!m.empty()) {
        if (m.size() != b.size()) break;
        bool agree = true;
        for (size_t k = 0; k < b.size(); ++k) agree = agree && std::fabs(b[k] - m[k]) <= t;
        if (!agree) break;
        double dv = static_cast<double>(v);
        for (size_t k = 0; k < b.size(); ++k) b[k] = (b[k] * dv + m[k]) / (dv + 1);
        const Extent& e = extents[o];
        region.min_x = std::fmin(region.min_x, e.min_x);
        region.max_right = std::fmax(region.max_right, e.max_right);
        ++v;
      } else if (!fits_one_column(bands[o], extents[o], b, region)) {
        break;
      }
      members.push_back(o);
    }

    bool accepted = v >= 3 && static_cast<double>(v) / static_cast<double>(members.size()) >= 0.8;
    if (accepted) {
      // Cell statistics without building the cells: most regions fail here.
      size_t non_empty = 0, good = 0;
      std::vector<bool> column_used(b.size() + 1, false);
      std::vector<size_t> spans_in(b.size() + 1), chars_in(b.size() + 1);
      for (size_t mi : members) {
        std::fill(spans_in.begin(), spans_in.end(), 0);
        std::fill(chars_in.begin(), chars_in.end(), 0);
        for (const TextSpan& s : bands[mi].spans) {
          size_t k = column_of(centre(s), b);
          ++spans_in[k];
          chars_in[k] += char_count(s);
        }
        for (size_t k = 0; k <= b.size(); ++k) {
          if (spans_in[k] == 0) continue;
          ++non_empty;
          column_used[k] = true;
          good += spans_in[k] > 1 || chars_in[k] >= 8;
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
    std::vector<std::vector<std::vector<TextSpan>>> cells;  // [member][column]
    for (size_t mi : members)
      cells.push_back(TextBand::split_by_boundaries(std::move(bands[mi].spans), b));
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

namespace {

// Text being built, with the glyph of each byte when the spans keep them.
class TextOut {
 public:
  explicit TextOut(bool keep) : keep_(keep) {}
  void space() {
    out_.text += ' ';
    if (keep_) out_.glyphs.push_back(kNoGlyph);
  }
  // The span's text from byte `from` on.
  void span(const TextSpan& s, size_t from = 0) {
    out_.text.append(s.text, from);
    if (keep_) append_glyphs(s, from, s.text.size());
  }
  // One character of the span, starting at byte `at`, as a scalar.
  void scalar(const TextSpan& s, size_t at, char32_t c) {
    const size_t before = out_.text.size();
    append_utf8(out_.text, c);
    if (keep_) out_.glyphs.insert(out_.glyphs.end(), out_.text.size() - before, glyph_at(s, at));
  }
  GlyphText take() && { return std::move(out_); }

 private:
  static std::uint32_t glyph_at(const TextSpan& s, size_t at) {
    return at < s.glyphs.size() ? s.glyphs[at] : kNoGlyph;
  }
  void append_glyphs(const TextSpan& s, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) out_.glyphs.push_back(glyph_at(s, i));
  }
  GlyphText out_;
  bool keep_;
};

GlyphText block_text(const std::vector<TextSpan>& spans, bool keep) {
  TextOut out(keep);
  if (spans.empty()) return std::move(out).take();
  out.span(spans[0]);
  std::vector<size_t> starts;
  for (size_t i = 1; i < spans.size(); ++i) {
    const TextSpan& prev = spans[i - 1];
    const TextSpan& next = spans[i];
    double gap = next.x - (prev.x + prev.width);
    double s = prev.font_size;
    // Lines of small type stacked closer than the band tolerance share a
    // band: a span on another baseline that starts back under the previous
    // one is the next line, not the same word. One that starts about where
    // the previous one ends is a raised or lowered figure of it.
    const double smaller = std::fmin(prev.font_size, next.font_size);
    if (std::fabs(next.y - prev.y) > 0.5 * smaller && gap < -0.25 * smaller) {
      out.space();
      out.span(next);
      continue;
    }
    if (gap <= 0.12 * s) {
      std::vector<char32_t> a = decode_utf8(trim_white_space_end(prev.text));
      std::string_view c_text = trim_white_space_start(next.text);
      starts.clear();
      std::vector<char32_t> c = decode_utf8(c_text, &starts);
      // The repeated word is all of A's trailing alphanumeric run: a longer k
      // would take in a character that is not alphanumeric, a shorter one
      // leaves an alphanumeric character before it.
      size_t run = 0;
      while (run < a.size() && is_alphanumeric(a[a.size() - 1 - run])) ++run;
      size_t best = 0;
      if (size_t k = run; k >= 4 && k <= c.size() &&
                          std::equal(c.begin(), c.begin() + static_cast<ptrdiff_t>(k),
                                     a.end() - static_cast<ptrdiff_t>(k)) &&
                          (c.size() == k || !is_alphanumeric(c[k])))
        best = k;
      if (best > 0) {
        const size_t base = static_cast<size_t>(c_text.data() - next.text.data());
        for (size_t j = best; j < c.size(); ++j) out.scalar(next, base + starts[j], c[j]);
        continue;
      }
    }
    if (gap > 0.25 * s) out.space();
    out.span(next);
  }
  return std::move(out).take();
}

}  // namespace

std::string TextBlock::text() const { return block_text(spans, false).text; }

GlyphText TextBlock::glyph_text() const {
  const bool keep =
      std::any_of(spans.begin(), spans.end(), [](const TextSpan& s) { return !s.glyphs.empty(); });
  return block_text(spans, keep);
}

}  // namespace pdf_engine
