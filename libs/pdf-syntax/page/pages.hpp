// The page-tree walk: the tree flattened into pages in document order, with
// inherited boxes, rotation and resource scopes; and the brute-force scan
// that stands in when the tree cannot be walked.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "pdf-syntax/page/page.hpp"
#include "pdf-syntax/page/tree_depth.hpp"

namespace pdf_syntax {

// The walk starts no further kid once the list holds more than this many
// pages.
inline constexpr size_t kPageCountStop = 100000;
// Intermediate nodes entered in one walk. Kids arrays may name the same node
// many times, so depth and page count alone do not bound a tree of nodes
// without pages.
inline constexpr size_t kMaxTreeNodes = 200000;

// What a walk met besides pages and nodes.
struct WalkFlags {
  bool broken = false;  // the tree names kids or nodes that are not there
};

class Pages {
 public:
  // `flags`, when given, tells what the walk passed over.
  static std::optional<Pages> create(const Dict& root, const ReaderContext& ctx, const XRef& xref,
                                     WalkFlags* flags = nullptr);
  // The objects of /Type /Page in file order, each with what its /Parent
  // chain hands down: the pages of a file whose tree is lost. Objects an
  // update deleted are no pages, here and in the last resort.
  static std::optional<Pages> create_from_page_objects(const ReaderContext& ctx, const XRef& xref);
  // Every dictionary with /Contents: the last resort.
  static std::optional<Pages> create_brute_force(const ReaderContext& ctx, const XRef& xref);

  size_t len() const { return pages_.size(); }
  bool empty() const { return pages_.empty(); }
  const Page& operator[](size_t i) const { return pages_[i]; }
  const Page* get(size_t i) const { return i < pages_.size() ? &pages_[i] : nullptr; }
  auto begin() const { return pages_.begin(); }
  auto end() const { return pages_.end(); }
  const XRef& xref() const { return *xref_; }

 private:
  Pages(std::vector<Page> pages, const XRef& xref) : pages_(std::move(pages)), xref_(&xref) {}
  std::vector<Page> pages_;
  const XRef* xref_;
};

// Shared state of one walk.
struct PageWalk {
  std::vector<Page> pages;
  size_t nodes = 0;  // intermediate nodes entered
  bool node_budget_spent = false;
  WalkFlags flags;
  // Scopes built so far, by the /Resources object a node or page names and
  // the scope above it: a resource dictionary shared by every page (it may
  // hold megabytes of colour spaces) is read once, not once a page. Each
  // scope keeps its parent alive, so a parent's address stays its own.
  std::map<std::tuple<int32_t, int32_t, const Resources*>, std::shared_ptr<const Resources>> scopes;

  // The scope `holder` opens under `parent`.
  std::shared_ptr<const Resources> scope_of(const Dict& holder,
                                            std::shared_ptr<const Resources> parent);
};

// Walks the subtree at `node`; true when the node lay within the depth limit
// and had a /Kids array.
bool resolve_pages_depth(const Dict& node, PageWalk& walk, InheritedAttributes inherited,
                         std::shared_ptr<const Resources> scope, size_t depth, size_t limit);

}  // namespace pdf_syntax
