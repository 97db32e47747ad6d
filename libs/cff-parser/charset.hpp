#pragma once

#include "cff-parser/policy.hpp"
#include "pdf-font/font/cff/charset.hpp"

namespace cff_parser::charset {
using Charset = pdf_font::font::cff::charset::BasicCharset<StrictPolicy>;
}  // namespace cff_parser::charset
