#pragma once

#include "pdf-font/font/outline.hpp"

namespace cff_parser {
using pdf_font::font::DummyOutline;
using pdf_font::font::OutlineBuilder;
}  // namespace cff_parser
