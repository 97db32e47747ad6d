// The StandardEncoding of the Type 1 format.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pdf_font::font::type1::standard {

// Indexed by code; an empty view for codes without a name.
extern const std::array<std::string_view, 256> STANDARD;

std::optional<std::string_view> encode(std::uint8_t code);

}  // namespace pdf_font::font::type1::standard
