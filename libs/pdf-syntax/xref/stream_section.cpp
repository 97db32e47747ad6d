// Cross-reference stream sections need the Flate filter; until the filters
// land such a section does not read, and the open falls back to repair.
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

std::optional<Bytes> populate_xref_stream(Bytes, size_t, XRefMap&, size_t, bool&) {
  return std::nullopt;
}

}  // namespace pdf_syntax
