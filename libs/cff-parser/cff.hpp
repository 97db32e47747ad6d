// The font checks' CFF reader: glyph count, names, indices and widths
// (CID-keyed programs included), read strictly.
#pragma once

#include "cff-parser/policy.hpp"
#include "pdf-font/font/cff/table.hpp"

namespace cff_parser::cff {
using Table = pdf_font::font::cff::BasicTable<StrictPolicy>;
}  // namespace cff_parser::cff
