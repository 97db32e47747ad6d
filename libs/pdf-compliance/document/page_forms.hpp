// The form XObjects a page names in its own resources, decoded through the
// run's cache.
#pragma once

#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/page/page.hpp"

namespace pdf_compliance::check {

// The /XObject dictionary of the page dictionary's own /Resources, read once
// a run: pages commonly share one resource dictionary.
inline std::optional<pdf_syntax::Dict> page_own_xobjects(RunContext& run,
                                                         const pdf_syntax::Page& page) {
  auto resources = shared_dict(run, page.page_dict(), "Resources");
  if (!resources) return std::nullopt;
  return shared_dict(run, *resources, "XObject");
}

// Calls `visit(name, form, decoded)` for each entry of the page's own
// /XObject dictionary, in ascending name order, that is a stream with
// /Subtype /Form and decodes. Forms named by other forms are not visited.
template <class Visit>
void for_each_page_form(RunContext& run, const pdf_syntax::Page& page, Visit&& visit) {
  auto xobjects = page_own_xobjects(run, page);
  if (!xobjects) return;
  auto it = xobjects->entries();
  while (auto e = it.next()) {
    std::optional<pdf_syntax::Stream> form;
    if (const auto* ref = e->second.as_ref()) {
      form = pdf_syntax::resolve_ref<pdf_syntax::Stream>(*ref, xobjects->ctx());
    } else if (const auto* s = e->second.as_direct()->as_stream()) {
      form = *s;
    }
    if (!form) continue;
    auto subtype = form->dict().get<pdf_syntax::Name>("Subtype");
    if (!subtype || !(*subtype == "Form")) continue;
    if (auto data = run.decode(*form)) visit(e->first, *form, data);
  }
}

}  // namespace pdf_compliance::check
