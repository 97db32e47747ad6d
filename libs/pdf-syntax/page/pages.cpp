#include "pdf-syntax/page/pages.hpp"

#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/log.hpp"

namespace pdf_syntax {

std::shared_ptr<const Resources> PageWalk::scope_of(const Dict& holder,
                                                    std::shared_ptr<const Resources> parent) {
  const ReaderContext ctx = parent->ctx();
  auto build = [&] {
    return std::make_shared<const Resources>(
        Resources::create(dict_or_empty(holder, "Resources"), parent, ctx));
  };
  // A reference back into the holder's own chain fails as a cycle for this
  // holder only.
  auto ref = holder.get_ref("Resources");
  if (!ref || holder.ctx().stack_contains(ref->id())) return build();
  auto [it, fresh] = scopes.try_emplace({ref->id().obj_number, ref->id().gen_number, parent.get()});
  if (fresh) it->second = build();
  return it->second;
}

bool resolve_pages_depth(const Dict& node, PageWalk& walk, InheritedAttributes inherited,
                         std::shared_ptr<const Resources> scope, size_t depth, size_t limit) {
  if (depth > limit) {
    TW_WARN("pdf_syntax::page", "Page tree depth exceeds {}, stopping traversal", limit);
    return false;
  }
  if (auto mb = node.get<Rect>("MediaBox")) inherited.media_box = *mb;
  if (auto cb = node.get<Rect>("CropBox")) inherited.crop_box = *cb;
  if (auto r = node.get<int32_t>("Rotate")) inherited.rotation = reduce_rotation(*r);

  // Shared by every kid: scopes never change once built.
  auto own = walk.scope_of(node, std::move(scope));

  auto kids = node.get<Array>("Kids");
  if (!kids) return false;
  auto it = kids->iter<Dict>();
  while (auto kid = it.next()) {
    if (walk.pages.size() > kPageCountStop - 1) {
      TW_WARN("pdf_syntax::page", "Page count exceeds {}, stopping page tree traversal",
              kPageCountStop);
      return true;
    }
    auto type = kid->get<Name>("Type");
    if (type && *type == "Pages") {
      if (walk.node_budget_spent) continue;
      if (++walk.nodes > kMaxTreeNodes) {
        walk.node_budget_spent = true;
        TW_WARN("pdf_syntax::page", "Page tree node count exceeds {}, stopping traversal",
                kMaxTreeNodes);
        continue;
      }
      resolve_pages_depth(*kid, walk, inherited, own, depth + 1, limit);
    } else if (auto page =
                   Page::create(*kid, inherited, own, false, walk.scope_of(*kid, own).get())) {
      walk.pages.push_back(std::move(*page));
    }
  }
  return true;
}

std::optional<Pages> Pages::create(const Dict& root, const ReaderContext& ctx, const XRef& xref) {
  uint32_t limit = ctx.limits().max_page_tree_depth;
  if (limit == ReadLimits::kUnset) limit = kDefaultPageTreeDepth;
  PageWalk walk;
  auto empty_root =
      std::make_shared<const Resources>(Resources::create(shared_empty_dict(), std::nullopt, ctx));
  if (!resolve_pages_depth(root, walk, InheritedAttributes{}, std::move(empty_root), 0, limit))
    return std::nullopt;
  return Pages(std::move(walk.pages), xref);
}

std::optional<Pages> Pages::create_brute_force(const ReaderContext& ctx, const XRef& xref) {
  std::vector<Page> pages;
  auto empty_root =
      std::make_shared<const Resources>(Resources::create(shared_empty_dict(), std::nullopt, ctx));
  auto objects = xref.objects();
  while (auto obj = objects.next()) {
    const Dict* d = obj->as_dict();
    if (!d) continue;
    auto page = Page::create(*d, InheritedAttributes{}, empty_root, true);
    if (page) pages.push_back(std::move(*page));
  }
  if (pages.empty()) return std::nullopt;
  return Pages(std::move(pages), xref);
}

}  // namespace pdf_syntax
