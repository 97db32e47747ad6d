// The document's page list, built once at open.
#pragma once

#include <memory>
#include <optional>

#include "pdf-syntax/page/pages.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

class CachedPages {
 public:
  // Walks the page tree from the catalog's /Pages; when the tree is lost or
  // gives no page for kids that are not there, takes the file's page
  // objects; as a last resort every dictionary with /Contents. Nothing when
  // all fail.
  static std::optional<CachedPages> create(std::shared_ptr<XRef> xref);

  const Pages& pages() const { return *pages_; }
  size_t len() const { return pages_->len(); }
  const Page& get(size_t i) const { return (*pages_)[i]; }

 private:
  CachedPages(std::unique_ptr<Pages> p, std::shared_ptr<XRef> x)
      : xref_(std::move(x)), pages_(std::move(p)) {}
  // Declared first so that it outlives the pages that read from it.
  std::shared_ptr<XRef> xref_;
  std::unique_ptr<Pages> pages_;
};

}  // namespace pdf_syntax
