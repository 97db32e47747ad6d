// The document's page list, built once at open by walking the page tree (or,
// when there is no walkable tree, by scanning every object for pages).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

// The walk collects at most this many pages.
inline constexpr size_t kPageWalkCap = 100000;

// Attributes a page inherits from its ancestors in the page tree.
struct InheritedAttributes {
  std::optional<Rect> media_box;
  std::optional<Rect> crop_box;
  std::optional<int32_t> rotation;  // 0..359
};

class CachedPages {
 public:
  static std::optional<CachedPages> create(std::shared_ptr<XRef> xref);

  size_t len() const { return pages_.size(); }
  const Dict& get(size_t i) const { return pages_[i]; }
  const std::vector<Dict>& pages() const { return pages_; }
  // What page i inherits (all absent for pages found by the scan).
  const InheritedAttributes& inherited(size_t i) const { return inherited_[i]; }

 private:
  friend struct PageWalk;
  std::vector<Dict> pages_;  // read through xref_, released before it
  std::vector<InheritedAttributes> inherited_;
  std::shared_ptr<XRef> xref_;
};

}  // namespace pdf_syntax
