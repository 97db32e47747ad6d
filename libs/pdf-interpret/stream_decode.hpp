// Stream decoding for the colour, function, shading and content code.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf-interpret/warning.hpp"

namespace pdf_syntax {
class Stream;
}

namespace pdf_interpret {

// The decoded bytes of `stream`, or nothing. A decode stopped by the size
// limit is reported to `sink` (StreamLimitExceeded with the observed size and
// the limit); every other failure is silent, the caller treating all alike.
std::optional<std::vector<std::uint8_t>> decode_or_warn(const pdf_syntax::Stream& stream,
                                                        const interpret::WarningSink& sink);

}  // namespace pdf_interpret
