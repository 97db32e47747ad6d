#pragma once

#include "pdf-font/font/cff/index.hpp"

namespace cff_parser::index {
using pdf_font::font::cff::index::Index;
using pdf_font::font::cff::index::parse_index;
using pdf_font::font::cff::index::skip_index;
}  // namespace cff_parser::index
