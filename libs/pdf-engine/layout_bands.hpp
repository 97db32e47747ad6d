// Grouping of spans into line bands and the column statistics measured on them.
#pragma once

#include <vector>

#include "pdf-engine/text_span.hpp"

namespace pdf_engine {

// Bands top band first; duplicated spans (overprinted text) merged inside each.
std::vector<TextBand> group_spans_into_bands_with_stats(std::vector<TextSpan> spans,
                                                        double median_font_size);

// Width from which a gap inside a line separates columns, in 10..40.
double compute_adaptive_column_gap(const std::vector<TextBand>& bands);

}  // namespace pdf_engine
