// Depth-first walk of /Pages and /Kids with inherited MediaBox, CropBox and
// Rotate; the brute-force scan when the tree cannot be walked.
#include "pdf-syntax/page/cached.hpp"

#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

namespace pdf_syntax {

namespace {
constexpr uint32_t kDefaultTreeDepth = 256;
// Nodes visited in all: Kids that repeat each other without reaching any page
// could otherwise make the walk run for an exponential time.
constexpr size_t kMaxNodeVisits = 4 * kPageWalkCap;
}  // namespace

struct PageWalk {
  CachedPages& out;
  size_t limit;
  size_t visits = 0;

  // True when the node lay within the depth limit and had a Kids array.
  bool node(const Dict& d, InheritedAttributes inherited, size_t depth) {
    if (depth > limit) {
      TW_WARN("pdf_syntax::page", "Page tree depth exceeds {}, stopping traversal", limit);
      return false;
    }
    if (auto r = d.get<Rect>("MediaBox")) inherited.media_box = r;
    if (auto r = d.get<Rect>("CropBox")) inherited.crop_box = r;
    if (auto rot = d.get<int32_t>("Rotate")) inherited.rotation = ((*rot % 360) + 360) % 360;
    auto kids = d.get<Array>("Kids");
    if (!kids) return false;
    auto it = kids->iter<Dict>();
    while (auto kid = it.next()) {
      if (out.pages_.size() > kPageWalkCap - 1) {
        TW_WARN("pdf_syntax::page", "Page count exceeds {}, stopping page tree traversal",
                kPageWalkCap);
        return true;
      }
      if (++visits > kMaxNodeVisits) return true;
      auto type = kid->get<Name>("Type");
      if (type && *type == "Pages") {
        node(*kid, inherited, depth + 1);
      } else {
        out.pages_.push_back(std::move(*kid));
        out.inherited_.push_back(inherited);
      }
    }
    return true;
  }
};

std::optional<CachedPages> CachedPages::create(std::shared_ptr<XRef> xref) {
  if (!xref || xref->is_dummy()) return std::nullopt;
  ReaderContext ctx = ReaderContext::create(*xref, false);
  CachedPages cp;
  bool walked = false;
  if (auto root_id = xref->pages_root_id()) {
    if (auto root = xref->get_with<Dict>(*root_id, ctx)) {
      uint32_t depth = ctx.limits().max_page_tree_depth;
      PageWalk walk{cp, depth == ReadLimits::kUnset ? kDefaultTreeDepth : depth};
      walked = walk.node(*root, {}, 0);
      if (!walked) {
        cp.pages_.clear();
        cp.inherited_.clear();
      }
    }
  }
  if (!walked) {
    auto it = xref->objects();
    while (auto o = it.next()) {
      auto* d = o->as_dict();
      if (!d || !d->contains_key("Contents")) continue;
      cp.pages_.push_back(*d);
      cp.inherited_.emplace_back();
    }
    if (cp.pages_.empty()) return std::nullopt;
  }
  cp.xref_ = std::move(xref);
  return cp;
}

}  // namespace pdf_syntax
