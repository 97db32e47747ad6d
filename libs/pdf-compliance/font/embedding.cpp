// The driver's own font walk: every font but a Type 3 font must have its
// program embedded, a Type 0 font through its descendants' descriptors. A
// font the page shows only in text rendering mode 3 is not used for
// rendering and may stay unembedded, at every part.
#include <fmt/format.h>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/page_text.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;

void for_each_font(RunContext& run) {
  auto& issues = run.issues();
  for_each_font(run, [&](const FontVisit& v) {
    if (name_is(v.font, "Subtype", "Type3")) return;
    // Asked only of a font without a program, as it reads the page's text.
    auto invisible = [&] { return font_shown_only_invisible(run, v.page_index, v.name); };
    if (auto descriptor = run_get<Dict>(run, v.font, "FontDescriptor")) {
      if (!font_has_embedding(run, *descriptor) && !invisible())
        error_at(issues, "6.3.3", fmt::format("Font {} is not embedded", v.name), v.location());
      return;
    }
    if (invisible()) return;
    if (!v.has_descendant_array()) {
      error_at(issues, "6.3.3", fmt::format("Font {} is not embedded (no FontDescriptor)", v.name),
               v.location());
      error_at(issues, "6.3.3-nd",
               fmt::format("Font {} has no FontDescriptor; cannot verify embedding", v.name),
               v.location());
      return;
    }
    for (const Dict& d : v.descendants()) {
      auto descriptor = run_get<Dict>(run, d, "FontDescriptor");
      if (descriptor && !font_has_embedding(run, *descriptor) && !invisible())
        error_at(issues, "6.3.3", fmt::format("Font {} (CIDFont) is not embedded", v.name),
                 v.location());
    }
  });
}

}  // namespace pdf_compliance::check
