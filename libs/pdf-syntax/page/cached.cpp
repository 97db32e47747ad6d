// Depth-first walk of /Pages and /Kids. This is the part of the page tree
// the document open needs: it gives the page dictionaries in document order.
#include "pdf-syntax/page/cached.hpp"

#include "pdf-syntax/object/object.hpp"

namespace pdf_syntax {

namespace {

constexpr uint32_t kDefaultTreeDepth = 256;
// Nodes visited in all, so that a tree whose kids repeat each other cannot
// make the walk run for long.
constexpr size_t kMaxNodes = 4 * (kMaxPages + 1);

struct Walk {
  uint32_t max_depth;
  size_t nodes = 0;
  std::vector<Dict>& out;

  void node(const Dict& d, uint32_t depth) {
    if (out.size() > kMaxPages || ++nodes > kMaxNodes) return;
    auto type = d.get<Name>("Type");
    bool is_tree_node = type ? *type == "Pages" : d.contains_key("Kids");
    if (!is_tree_node) {
      out.push_back(d);
      return;
    }
    if (depth >= max_depth) return;
    auto kids = d.get<Array>("Kids");
    if (!kids) return;
    auto it = kids->iter<Dict>();
    while (auto kid = it.next()) {
      node(*kid, depth + 1);
      if (out.size() > kMaxPages || nodes > kMaxNodes) return;
    }
  }
};

}  // namespace

std::optional<CachedPages> CachedPages::create(std::shared_ptr<XRef> xref) {
  if (!xref || xref->is_dummy()) return std::nullopt;
  auto root_id = xref->pages_root_id();
  if (!root_id) return std::nullopt;
  ReaderContext ctx = ReaderContext::create(*xref, false);
  auto root = xref->get_with<Dict>(*root_id, ctx);
  if (!root) return std::nullopt;
  uint32_t depth = ctx.limits().max_page_tree_depth;
  if (depth == ReadLimits::kUnset) depth = kDefaultTreeDepth;
  CachedPages cp;
  Walk walk{depth, 0, cp.pages_};
  walk.node(*root, 0);
  cp.xref_ = std::move(xref);
  return cp;
}

}  // namespace pdf_syntax
