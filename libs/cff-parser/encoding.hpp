#pragma once

#include "pdf-font/font/cff/encoding.hpp"

namespace cff_parser::encoding {
using pdf_font::font::cff::encoding::Encoding;
}  // namespace cff_parser::encoding
