/*
 * Forwards to the page's own transform and checks at compile time that Page satisfies PageExt.
 */
#include "pdf-interpret/page_transform.hpp"

#include "pdf-syntax/page/page.hpp"

namespace pdf_interpret {

static_assert(PageExt<pdf_syntax::Page>);

support::Affine initial_transform(const pdf_syntax::Page& page, bool y_down) {
  return page.initial_transform(y_down);
}

}  // namespace pdf_interpret
