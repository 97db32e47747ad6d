// Pieces of the cross-reference stream reader, exposed for their tests.
#pragma once

#include <cstdint>
#include <optional>

#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

// A big-endian field of 1 to 4 or 8 bytes (an 8-byte value must fit in 32 bits);
// none for width 0 and, with a warning, for any other width.
std::optional<uint32_t> xref_stream_num(Bytes bytes, uint8_t width);

// Reads `count` entries of widths w0, w1, w2 for object numbers from `first` on.
// False when an entry does not read or the map would pass its cap (`too_large`);
// `zero_width` counts the entries that occupy no bytes, across subsections.
bool xref_stream_subsection(Reader& r, uint32_t first, uint32_t count, uint8_t w0, uint8_t w1,
                            uint8_t w2, XRefMap& map, bool& too_large, size_t& zero_width);

}  // namespace pdf_syntax
