// The level tables of the metadata-stream and identification checks, which
// the driver's identification rule reads too.
#pragma once

#include <string_view>

#include "pdf-compliance/core/level.hpp"

namespace pdf_compliance {

// Rule A: the metadata stream ("6.7.2", "6.6.2.1", "6.5.2").
std::string_view stream_rule(PdfALevel level);
// Rule B: the identification schema ("6.7.11", "6.6.4", "6.5.2").
std::string_view identification_rule(PdfALevel level);
// The one upper-case letter pdfaid:conformance must hold; empty for plain PDF/A-4.
std::string_view expected_conformance(PdfALevel level);

}  // namespace pdf_compliance
