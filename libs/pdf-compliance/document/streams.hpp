// Helpers of the stream checks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pdf-compliance/core/report.hpp"

namespace pdf_syntax {
class Dict;
class Name;
class XRef;
}  // namespace pdf_syntax

namespace pdf_compliance::check {

// The /Length declared in the 500 bytes before the "stream" keyword at
// `stream_at`: the last "/Length" key there, its number, or the integer its
// indirect reference names when that is not negative.
std::optional<uint64_t> find_length_value(const pdf_syntax::XRef& xref,
                                          std::span<const uint8_t> file, size_t stream_at);

// At most one finding for one filter name of a stream.
void check_single_filter(Issues& issues, const pdf_syntax::Name& filter, uint8_t part,
                         const pdf_syntax::Dict& stream_dict);

}  // namespace pdf_compliance::check
