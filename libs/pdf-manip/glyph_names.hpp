// The glyph names the encoding tables know, each with one character.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "pdf-manip/encoding_utils.hpp"

namespace pdf_manip::encoding_utils {

struct GlyphName {
  std::string_view name;
  char32_t value;
};

std::span<const GlyphName> glyph_names();
// Exact, case-sensitive lookup in the table alone.
std::optional<char32_t> lookup_glyph_name(std::string_view name);

}  // namespace pdf_manip::encoding_utils
