// Overprint mode 1 while painting in an ICCBased CMYK space.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

// The name of the ExtGState whose overprint settings are in effect when page
// `page_index`'s content (or a form it paints) first fills or strokes in an
// ICCBased CMYK space, DefaultCMYK standing in for DeviceCMYK, with
// overprinting on for that painting and OPM 1; none when it never does or the
// page has no content.
std::optional<std::string> icc_cmyk_overprint_fault(RunContext& run, size_t page_index);

}  // namespace pdf_compliance::check
