#pragma once

#include "pdf-font/font/cff/dict.hpp"

namespace cff_parser::dict {
using pdf_font::font::cff::dict::DictionaryParser;
}  // namespace cff_parser::dict
