#include "pdf-syntax/page/cached.hpp"

#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

std::optional<CachedPages> CachedPages::create(std::shared_ptr<XRef> xref) {
  if (!xref || xref->is_dummy()) return std::nullopt;
  ReaderContext ctx = ReaderContext::create(*xref, false);
  std::optional<Pages> pages;
  WalkFlags flags;
  const auto walk = [&] {
    if (auto root_id = xref->pages_root_id()) {
      if (auto root = xref->get_with<Dict>(*root_id, ctx))
        pages = Pages::create(*root, ctx, *xref, &flags);
      else
        flags.broken = true;
    }
  };
  walk();
  // A root or kids missing from the table that was read (a damaged entry, a
  // first-page section of a file cut short) may yet be found by a scan.
  if (flags.broken && !xref->is_repaired() && xref->repair()) {
    pages.reset();
    flags = {};
    walk();
  }
  // A lost or unreadable tree: the page objects the file still holds. A
  // tree that gives pages keeps them, in its order: a page object no node
  // lists is one an update took out of the tree.
  if (!pages || (pages->empty() && flags.broken))
    if (auto found = Pages::create_from_page_objects(ctx, *xref)) pages = std::move(found);
  if (!pages) pages = Pages::create_brute_force(ctx, *xref);
  if (!pages) return std::nullopt;
  return CachedPages(std::make_unique<Pages>(std::move(*pages)), std::move(xref));
}

}  // namespace pdf_syntax
