// Open-time repair. The whole-file scan that rebuilds the map is not
// available yet, so a broken cross-reference structure cannot be mended.
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

std::optional<std::shared_ptr<XRef>> fallback(PdfData, Bytes, ReadLimits) {
  TW_WARN("pdf_syntax::xref", "xref table was invalid, trying to manually build xref table");
  return std::nullopt;
}

}  // namespace pdf_syntax
