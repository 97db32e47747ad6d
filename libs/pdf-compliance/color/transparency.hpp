// Whether a document, a page or a set of resources uses transparency. The
// predicates report nothing and stop at their first hit.
#pragma once

#include <optional>

#include "pdf-compliance/core/report.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/page/page.hpp"

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

// The page dictionary's /Group as a dictionary, a reference looked up
// straight in the table when the typed read fails.
std::optional<pdf_syntax::Dict> resolve_page_group_dict(const pdf_syntax::Dict& page);

// `group` has /S /Transparency.
bool is_transparency_group(const pdf_syntax::Dict& group);

bool extgstate_uses_transparency(const pdf_syntax::Dict& ext_g_states);
bool xobjects_use_transparency(RunContext& run, const pdf_syntax::Dict& x_objects);
bool page_uses_transparency(RunContext& run, const pdf_syntax::Page& page);
bool page_fonts_use_transparency(RunContext& run, const pdf_syntax::Page& page);
bool page_annots_use_transparency(RunContext& run, const pdf_syntax::Dict& page);

// Warns when `d`'s /Group is a transparency group without a colour space.
void check_group_dict(const pdf_syntax::Dict& d, std::string_view location, Issues& issues);

}  // namespace pdf_compliance::check
