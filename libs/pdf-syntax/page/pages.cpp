#include "pdf-syntax/page/pages.hpp"

#include <cstdint>

#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/trivia.hpp"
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

namespace {

// One element of a /Kids array.
struct KidElement {
  enum class Kind { End, Ref, Direct, Stray } kind = Kind::End;
  ObjRef ref;
  std::optional<Dict> dict;
};

// "4 0R": a reference whose R is glued to its generation, which the number
// grammar refuses but other readers take as the reference it is.
std::optional<ObjRef> glued_ref(Reader& r) {
  const auto digits = [&]() -> std::optional<int32_t> {
    int64_t v = 0;
    const size_t start = r.offset;
    while (!r.at_end() && is_digit(r.cur())) {
      v = v * 10 + (r.cur() - '0');
      if (v > INT32_MAX) return std::nullopt;
      r.advance(1);
    }
    if (r.offset == start) return std::nullopt;
    return static_cast<int32_t>(v);
  };
  auto obj = digits();
  if (!obj) return std::nullopt;
  const size_t gap = r.offset;
  r.skip_white_spaces();
  if (r.offset == gap) return std::nullopt;
  auto gen = digits();
  if (!gen || r.at_end() || r.cur() != 'R') return std::nullopt;
  r.advance(1);
  if (!r.at_end() && !is_white_or_delim(r.cur())) return std::nullopt;
  return ObjRef{*obj, *gen};
}

KidElement next_kid(Reader& r, const ReaderContext& ctx) {
  r.skip_white_spaces_and_comments();
  if (r.at_end()) return {};
  const size_t start = r.offset;
  if (auto element = MaybeRef<Dict>::read(r, ctx)) {
    if (const ObjRef* ref = element->as_ref()) return {KidElement::Kind::Ref, *ref, std::nullopt};
    return {KidElement::Kind::Direct, {}, std::move(*element->as_direct())};
  }
  r.offset = start;
  if (auto ref = glued_ref(r)) return {KidElement::Kind::Ref, *ref, std::nullopt};
  r.offset = start;
  // Anything else is passed over whole; a byte no object starts with, alone.
  if (!skip_any_object(r, false) || r.offset == start) r.offset = start + 1;
  return {KidElement::Kind::Stray, {}, std::nullopt};
}

// A node: /Type /Pages, or /Kids under any type but /Page, as every reader
// takes an untyped node.
bool is_node(const Dict& kid) {
  auto type = kid.get<Name>("Type");
  if (type && *type == "Pages") return true;
  if (type && *type == "Page") return false;
  return kid.get<Array>("Kids").has_value();
}

}  // namespace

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
  const ReaderContext& ctx = kids->ctx();
  const auto catalog = ctx.xref().root_id();
  Reader elements(kids->data());
  bool stray = false;
  // Other readers pass over an element that names no dictionary (a stream
  // included) and go on: the kids keep their order, and nothing the element
  // may once have named is looked for elsewhere.
  const auto pass_over = [&] {
    if (!stray)
      TW_WARN("pdf_syntax::page", "Kids element is not a reference to a dictionary: skipped");
    stray = true;
  };
  while (true) {
    KidElement element = next_kid(elements, ctx);
    if (element.kind == KidElement::Kind::End) break;
    if (element.kind == KidElement::Kind::Stray) {
      pass_over();
      continue;
    }
    std::optional<Dict> kid = std::move(element.dict);
    if (element.kind == KidElement::Kind::Ref) {
      const ObjectIdentifier id = element.ref.id();
      // A kid that leads back up the tree, or to the catalog, is no page.
      if (ctx.stack_contains(id) || (catalog && id == *catalog)) {
        TW_WARN("pdf_syntax::page", "Kids element {} is an ancestor or the catalog: skipped",
                debug_string(id));
        continue;
      }
      if (auto object = resolve_ref<Object>(element.ref, ctx)) {
        if (const Dict* d = object->as_dict()) {
          kid = *d;
        } else {
          pass_over();
          continue;
        }
      } else {
        // An object that does not read, or is not there, marks a tree cut
        // off or damaged; a kid not there keeps its place as a blank page,
        // as a file cut short is counted everywhere.
        const bool listed = ctx.xref().entry(id).has_value();
        walk.flags.broken = true;
        if (listed) continue;
        if (walk.pages.size() > kPageCountStop - 1) return true;
        if (auto blank = Page::create(shared_empty_dict(), inherited, own, false))
          walk.pages.push_back(std::move(*blank));
        continue;
      }
    }
    if (walk.pages.size() > kPageCountStop - 1) {
      TW_WARN("pdf_syntax::page", "Page count exceeds {}, stopping page tree traversal",
              kPageCountStop);
      return true;
    }
    if (is_node(*kid)) {
      if (walk.node_budget_spent) continue;
      if (++walk.nodes > kMaxTreeNodes) {
        walk.node_budget_spent = true;
        TW_WARN("pdf_syntax::page", "Page tree node count exceeds {}, stopping traversal",
                kMaxTreeNodes);
        continue;
      }
      if (!resolve_pages_depth(*kid, walk, inherited, own, depth + 1, limit) && depth + 1 <= limit)
        walk.flags.broken = true;
    } else {
      // Pages naming one /Resources object share its scope; a page's own
      // inline dictionary is read once, into the page.
      std::shared_ptr<const Resources> shared;
      if (kid->get_ref("Resources")) shared = walk.scope_of(*kid, own);
      if (auto page = Page::create(*kid, inherited, own, false, shared.get()))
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
                                   WalkFlags* flags) {
  PageWalk walk;
  auto empty_root =
      std::make_shared<const Resources>(Resources::create(shared_empty_dict(), std::nullopt, ctx));
  const bool walked = resolve_pages_depth(root, walk, InheritedAttributes{}, std::move(empty_root),
                                          0, depth_limit(ctx));
  if (flags) *flags = walk.flags;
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
    if (xref.is_deleted(id)) continue;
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
  for (const ObjectIdentifier& id : xref.object_ids()) {
    if (xref.is_deleted(id)) continue;
    auto obj = xref.get_with<Object>(id, ReaderContext::create(xref, false));
    const Dict* d = obj ? obj->as_dict() : nullptr;
    if (!d) continue;
    auto page = Page::create(*d, InheritedAttributes{}, empty_root, true);
    if (page) pages.push_back(std::move(*page));
  }
  if (pages.empty()) return std::nullopt;
  return Pages(std::move(pages), xref);
}

}  // namespace pdf_syntax
