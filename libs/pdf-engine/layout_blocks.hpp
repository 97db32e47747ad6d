// Blocks of a region the page segmentation leaves whole: one per line band,
// or one per cell where consecutive bands share column boundaries.
#pragma once

#include <vector>

#include "pdf-engine/text_span.hpp"

namespace pdf_engine {

// `presorted`: the spans are in sort_top_down order already.
std::vector<TextBlock> band_based_blocks(std::vector<TextSpan> spans, double median_font_size,
                                         bool presorted = false);

}  // namespace pdf_engine
