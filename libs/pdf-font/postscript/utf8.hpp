// UTF-8 validity check used where scanned bytes are taken as text.
#pragma once

#include <cstdint>
#include <span>

namespace pdf_font::postscript {

bool is_valid_utf8(std::span<const std::uint8_t> s);

}  // namespace pdf_font::postscript
