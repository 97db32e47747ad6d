// PDF/A-1 has no OpenType font programs: every stream of the file whose
// /Subtype is OpenType is reported, whoever refers to it.
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

void check_font_file_subtype_cached(RunContext& run, const ObjectCache& cache, uint8_t part) {
  if (part != 1) return;
  for (const auto& o : cache.objects) {
    const auto* s = o.as_stream();
    if (s && name_is(s->dict(), "Subtype", "OpenType"))
      error(run.issues(), "6.3.2", "Font file stream has Subtype OpenType, not allowed in PDF/A-1");
  }
}

}  // namespace pdf_compliance::check
