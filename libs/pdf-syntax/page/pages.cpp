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
  Reader elements(kids->data());
  while (true) {
    auto element = array_step<Dict>(elements, kids->ctx());
    if (!element) break;
    std::optional<Dict> kid;
    if (Dict* d = element->as_direct())
      kid = std::move(*d);
    else
      kid = resolve_ref<Dict>(*element->as_ref(), kids->ctx());
    if (!kid) {
      // A kid that is not there, unlike one refused as a loop back up the
      // tree, marks a tree cut off or damaged. Its place stays a blank page,
      // as a file cut short is counted everywhere.
      const ObjectIdentifier id = element->as_ref()->id();
      if (kids->ctx().stack_contains(id)) break;
      walk.broken = true;
      if (kids->ctx().xref().entry(id)) break;
      if (walk.pages.size() > kPageCountStop - 1) return true;
      if (auto blank = Page::create(shared_empty_dict(), inherited, own, false))
        walk.pages.push_back(std::move(*blank));
      continue;
    }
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
      if (!resolve_pages_depth(*kid, walk, inherited, own, depth + 1, limit) && depth + 1 <= limit)
        walk.broken = true;
    } else if (auto page =
                   Page::create(*kid, inherited, own, false, walk.scope_of(*kid, own).get())) {
      walk.pages.push_back(std::move(*page));
    }
  }
  return true;
}

namespace {
uint32_t depth_limit(const ReaderContext& ctx) {
  uint32_t limit = ctx.limits().max_page_tree_depth;
  return limit == ReadLimits::kUnset ? kDefaultPageTreeDepth : limit;
}
}  // namespace

std::optional<Pages> Pages::create(const Dict& root, const ReaderContext& ctx, const XRef& xref,
                                   bool* broken) {
  PageWalk walk;
  auto empty_root =
      std::make_shared<const Resources>(Resources::create(shared_empty_dict(), std::nullopt, ctx));
  const bool walked = resolve_pages_depth(root, walk, InheritedAttributes{}, std::move(empty_root),
                                          0, depth_limit(ctx));
  if (broken) *broken = walk.broken;
  if (!walked) return std::nullopt;
  return Pages(std::move(walk.pages), xref);
}

std::optional<Pages> Pages::create_from_page_objects(const ReaderContext& ctx, const XRef& xref) {
  PageWalk walk;
  auto empty_root =
      std::make_shared<const Resources>(Resources::create(shared_empty_dict(), std::nullopt, ctx));
  const uint32_t limit = depth_limit(ctx);
  for (const ObjectIdentifier& id : xref.object_ids()) {
    if (walk.pages.size() >= kPageCountStop) break;
    auto dict = xref.get_with<Dict>(id, ctx);
    if (!dict) continue;
    auto type = dict->get<Name>("Type");
    if (!type || *type != "Page") continue;
    // What the page inherits, from the nodes its /Parent chain still reaches.
    std::vector<Dict> chain;
    for (auto node = dict->get<Dict>("Parent"); node && chain.size() < limit;
         node = node->get<Dict>("Parent"))
      chain.push_back(*node);
    InheritedAttributes inherited;
    auto scope = empty_root;
    for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
      if (auto mb = node->get<Rect>("MediaBox")) inherited.media_box = *mb;
      if (auto cb = node->get<Rect>("CropBox")) inherited.crop_box = *cb;
      if (auto r = node->get<int32_t>("Rotate")) inherited.rotation = reduce_rotation(*r);
      scope = walk.scope_of(*node, scope);
    }
    if (auto page = Page::create(*dict, inherited, scope, false, walk.scope_of(*dict, scope).get()))
      walk.pages.push_back(std::move(*page));
  }
  if (walk.pages.empty()) return std::nullopt;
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
