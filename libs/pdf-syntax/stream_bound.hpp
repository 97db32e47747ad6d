// Where the data of a stream that no "endstream" closes must end: one rule
// for every model that reads a file, so that each reads the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pdf_syntax {

// The first "endobj", object header ("n g obj") or other stream's "stream"
// keyword at a line's end after `start`; the end of `file` when there is
// none. Data read past it would hold the bytes of the objects that follow
// (and, for every stream so cut, those of later streams once more). The
// keyword bounds it even where a header hides from this search (a comment
// inside it).
std::size_t stream_data_bound(std::span<const std::uint8_t> file, std::size_t start);

}  // namespace pdf_syntax
