/*
 * Turns dictionary entries into nodes and keeps tree walks from looping or running without bound.
 * A node keeps the identifier of the reference it came through, and the guard compares those
 * identifiers with the ones on the current path. Each successful enter must be paired with one
 * leave, in reverse order, because the path is a plain stack.
 */
#include "pdf-compliance/document/walk.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pdf-compliance/core/text.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;

bool WalkGuard::on_path(const pdf_syntax::ObjectIdentifier& id) const {
  return std::find(path_.begin(), path_.end(), id) != path_.end();
}

bool WalkGuard::enter(const Node& n) {
  // Both tests come before any change, so a refused node must not be passed to leave.
  if (spent() || (n.id && on_path(*n.id))) return false;
  ++nodes_;
  if (n.id) path_.push_back(*n.id);
  return true;
}

void WalkGuard::leave(const Node& n) {
  // Pops the last identifier without comparing it to this node.
  if (n.id) path_.pop_back();
}

std::optional<Node> dict_node(const Dict& d, std::string_view key) {
  auto raw = d.get_raw<Dict>(key);
  if (!raw) return std::nullopt;
  // The raw value is local, so its dictionary can be moved out; entry_node copies instead because
  // its value belongs to the caller.
  if (Dict* direct = raw->as_direct()) return Node{std::move(*direct), std::nullopt};
  auto id = raw->as_ref()->id();
  auto resolved = pdf_syntax::resolve_id<Dict>(id, d.ctx());
  if (!resolved) return std::nullopt;
  return Node{std::move(*resolved), id};
}

std::optional<Node> entry_node(const Dict& owner, const pdf_syntax::MaybeRef<Object>& value) {
  if (const Object* o = value.as_direct()) {
    if (const Dict* d = o->as_dict()) return Node{*d, std::nullopt};
    return std::nullopt;
  }
  auto id = value.as_ref()->id();
  auto d = pdf_syntax::resolve_id<Dict>(id, owner.ctx());
  if (!d) return std::nullopt;
  return Node{std::move(*d), id};
}

std::string subtype_text(const Dict& annot) {
  auto s = annot.get<Name>("Subtype");
  return s ? name_text(*s) : "unknown";
}

bool has_subtype(const Dict& d, std::string_view s) {
  auto n = d.get<Name>("Subtype");
  return n && *n == s;
}

bool resolves(const Dict& d, std::string_view key) {
  auto raw = d.get_raw<Object>(key);
  if (!raw) return false;
  if (raw->as_direct()) return true;
  return pdf_syntax::resolve_ref<Object>(*raw->as_ref(), d.ctx()).has_value();
}

}  // namespace pdf_compliance::check
