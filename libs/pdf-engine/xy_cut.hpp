// Page segmentation: a recursive cut at the widest column gutter or the
// largest vertical gap, whichever is wider, giving blocks in reading order.
#pragma once

#include <cstddef>
#include <vector>

#include "pdf-engine/text_span.hpp"

namespace pdf_engine {

inline constexpr size_t kMaxXyCutDepth = 12;

std::vector<TextBlock> group_spans_into_blocks(std::vector<TextSpan> spans);
std::vector<TextBlock> xy_cut_recursive(std::vector<TextSpan> spans, size_t depth,
                                        double median_font_size, double line_spacing);

}  // namespace pdf_engine
