#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_syntax::filter::ascii_hex {

// ASCIIHexDecode, also used for hexadecimal strings. Data ends at the first '>';
// white space is skipped anywhere; an odd last digit is padded with 0. Any other
// character gives no value.
std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data);

}  // namespace pdf_syntax::filter::ascii_hex
