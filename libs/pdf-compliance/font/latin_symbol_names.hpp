// The glyph names of the Adobe standard Latin character set and of the Symbol
// font's character set (ISO 32000-1, Annex D): a simple font whose text uses
// only these names maps to Unicode without a /ToUnicode CMap.
#pragma once

#include <string_view>

namespace pdf_compliance::check {

bool is_standard_latin_glyph_name(std::string_view name);
bool is_symbol_set_glyph_name(std::string_view name);

}  // namespace pdf_compliance::check
