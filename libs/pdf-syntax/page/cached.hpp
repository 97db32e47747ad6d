// The document's page list, built once at open.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

// Most pages collected by the walk; one more than a document may have, so
// that an oversized document is still recognised as such.
inline constexpr size_t kMaxPages = 50000;

class CachedPages {
 public:
  // Walks the page tree from the catalog's /Pages; nothing when there is no
  // page tree to walk.
  static std::optional<CachedPages> create(std::shared_ptr<XRef> xref);

  size_t len() const { return pages_.size(); }
  const std::vector<Dict>& pages() const { return pages_; }
  const Dict& get(size_t i) const { return pages_[i]; }

 private:
  std::vector<Dict> pages_;  // read through xref_, released before it
  std::shared_ptr<XRef> xref_;
};

}  // namespace pdf_syntax
