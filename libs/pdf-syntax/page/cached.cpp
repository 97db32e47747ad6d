#include "pdf-syntax/page/cached.hpp"

#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

std::optional<CachedPages> CachedPages::create(std::shared_ptr<XRef> xref) {
  if (!xref || xref->is_dummy()) return std::nullopt;
  ReaderContext ctx = ReaderContext::create(*xref, false);
  std::optional<Pages> pages;
  if (auto root_id = xref->pages_root_id())
    if (auto root = xref->get_with<Dict>(*root_id, ctx)) pages = Pages::create(*root, ctx, *xref);
  if (!pages) pages = Pages::create_brute_force(ctx, *xref);
  if (!pages) return std::nullopt;
  return CachedPages(std::make_unique<Pages>(std::move(*pages)), std::move(xref));
}

}  // namespace pdf_syntax
