// The packet-level metadata checks on their inputs alone, as the checks of
// checks.hpp call them with the run's packet and document information.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pdf-compliance/core/report.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_compliance {

class RunContext;

namespace check {

// The information dictionary against the packet at part 1, and the PDF/A-4
// revision; `file` is the whole file, read raw for keys whose values do not
// read.
void info_xmp_consistency(std::span<const uint8_t> packet, const pdf_syntax::Metadata& info,
                          std::span<const uint8_t> file, uint8_t part, Issues& issues);

// The extension schema declarations' written form: at most one issue.
void extension_schema_text(std::string_view text, Issues& issues);
void check_xmp_extension_schema(RunContext& run);

// dc:title, dc:description and dc:rights as Lang Alt: at most one issue.
void lang_alt_text(std::span<const uint8_t> packet, Issues& issues);

}  // namespace check
}  // namespace pdf_compliance
