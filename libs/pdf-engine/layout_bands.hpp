// Grouping of spans into line bands and the column statistics measured on them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "pdf-engine/text_span.hpp"

namespace pdf_engine {

// Bands top band first; duplicated spans (overprinted text) merged inside each.
// `presorted`: the spans are in sort_top_down order already, which the
// grouping would otherwise establish.
std::vector<TextBand> group_spans_into_bands_with_stats(std::vector<TextSpan> spans,
                                                        double median_font_size,
                                                        bool presorted = false);

// Width from which a gap inside a line separates columns, in 10..40.
double compute_adaptive_column_gap(const std::vector<TextBand>& bands);

// A span as the page cuts measure it: its source, geometry and character
// count, with the text viewed rather than copied. Splitting a page into
// columns groups and regroups every span; views keep that free of string
// copies and of recounting characters.
struct SpanView {
  const TextSpan* source = nullptr;
  std::string_view text;
  double x = 0, y = 0, width = 0, height = 0, font_size = 0;
  size_t chars = 0;

  explicit SpanView(const TextSpan& s)
      : source(&s),
        text(s.text),
        x(s.x),
        y(s.y),
        width(s.width),
        height(s.height),
        font_size(s.font_size),
        chars(char_count(s)) {}
};
struct SpanViewBand {
  std::vector<SpanView> spans;
  double y = 0;
};

inline size_t char_count(const SpanView& s) { return s.chars; }
double effective_width(const SpanView& s);
inline double right_edge(const SpanView& s) { return s.x + effective_width(s); }
inline double centre(const SpanView& s) { return s.x + effective_width(s) / 2; }
void sort_top_down(std::vector<SpanView>& spans);

// The same grouping and gap as for spans, on views (a merged duplicate keeps
// the view of the text it keeps).
std::vector<SpanViewBand> group_span_views_into_bands(std::vector<SpanView> spans,
                                                      double median_font_size,
                                                      bool presorted = false);
double compute_adaptive_column_gap(const std::vector<SpanViewBand>& bands);
// How many bands the views group into.
size_t count_span_view_bands(const std::vector<SpanView>& spans, double median_font_size,
                             bool presorted = false);

}  // namespace pdf_engine
