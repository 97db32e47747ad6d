#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_syntax::filter::ascii_85 {

// ASCII85Decode. '~' ends the data (the closing '>' is not required); the end
// marker itself is optional. Bytes outside the alphabet and groups above 32 bits
// give no value.
std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data);

}  // namespace pdf_syntax::filter::ascii_85
