// Static font tables compiled into the library at build time
// (tools/font-tables): the programs and metrics of the 14 standard fonts, and
// the glyph list and encodings the font library holds, named here as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pdf-font/font/encodings.hpp"

namespace pdf_interpret::font::generated {

using pdf_font::font::encodings::find_glyph_name;
using pdf_font::font::encodings::glyph_names;
using pdf_font::font::encodings::GlyphNameEntry;
using pdf_font::font::encodings::MAC_EXPERT;
using pdf_font::font::encodings::MAC_OS_ROMAN;
using pdf_font::font::encodings::mac_os_roman_inverse;
using pdf_font::font::encodings::MAC_ROMAN;
using pdf_font::font::encodings::mac_roman_inverse;
using pdf_font::font::encodings::standard;
using pdf_font::font::encodings::SYMBOL;
using pdf_font::font::encodings::WIN_ANSI;
using pdf_font::font::encodings::ZAPF_DING_BATS;
using pdf_font::font::encodings::ZAPF_DINGBATS_UNICODE;

// Metric names are kept in one character pool.
std::string_view metric_pool_text(std::uint32_t offset, std::uint8_t len);

struct Metric {
  std::uint32_t name_offset;
  std::uint8_t name_len;
  float width;
  std::string_view name() const { return metric_pool_text(name_offset, name_len); }
};

// By standard-font index; sorted by name.
std::span<const Metric> metrics(std::size_t font);
std::span<const std::uint8_t> standard_program(std::size_t font);

}  // namespace pdf_interpret::font::generated
