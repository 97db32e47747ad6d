#include "pdf-forms/fill.hpp"

#include <string>

#include "pdf-manip/text_string.hpp"

namespace tarnwick_forms::fill {

namespace {

using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;
using tree::FieldTree;
using tree::FieldType;

std::optional<ObjectId> editable_id(const std::optional<pdf_syntax::ObjectIdentifier>& id) {
  if (!id || id->obj_number < 0 || id->gen_number < 0 || id->gen_number > 0xFFFF)
    return std::nullopt;
  return ObjectId{static_cast<std::uint32_t>(id->obj_number),
                  static_cast<std::uint16_t>(id->gen_number)};
}

FieldType inherited_type(const FieldTree& tree, size_t node) {
  // Parent links come from a walk that skips cycles; the count bounds it anyway.
  for (size_t steps = 0; steps <= tree.nodes.size(); ++steps) {
    const auto& n = tree.nodes[node];
    if (n.field_type != FieldType::Unknown || !n.parent) return n.field_type;
    node = *n.parent;
  }
  return FieldType::Unknown;
}

// The dictionary `o` is or refers to.
const Dictionary* dict_of(const Document& doc, const Object* o) {
  if (!o) return nullptr;
  if (const auto* d = o->dict()) return d;
  if (const auto* r = o->reference())
    if (auto d = doc.get_dictionary(*r)) return *d;
  return nullptr;
}

// True when the widget's normal appearance has a state named `state`.
bool has_state(const Document& doc, const Dictionary& widget, std::string_view state) {
  const Dictionary* ap = dict_of(doc, widget.find("AP"));
  const Object* n = ap ? ap->find("N") : nullptr;
  if (!n) return false;
  if (const auto* r = n->reference()) {
    auto target = doc.get_object(*r);
    if (!target) return false;
    n = *target;
  }
  const Dictionary* states = n->dict();
  return states && states->has(state);
}

void mark_need_appearances(Document& doc) {
  const Object* root = doc.trailer.find("Root");
  if (!root || !root->reference()) return;
  auto catalog = doc.get_dictionary_mut(*root->reference());
  if (!catalog) return;
  Object* form = (*catalog)->find("AcroForm");
  if (!form) return;
  Dictionary* target = form->dict();
  if (!target && form->reference()) {
    const ObjectId id = *form->reference();
    if (auto d = doc.get_dictionary_mut(id)) target = *d;
  }
  if (target) target->set("NeedAppearances", true);
}

}  // namespace

std::optional<FillTarget> fill_target(const FieldTree& tree, size_t node) {
  if (node >= tree.nodes.size()) return std::nullopt;
  if (inherited_type(tree, node) == FieldType::Signature) return std::nullopt;
  size_t owner = node;
  for (size_t steps = 0; steps < tree.nodes.size(); ++steps) {
    const auto& n = tree.nodes[owner];
    if (!n.partial_name.empty() || !n.parent) break;
    owner = *n.parent;
  }
  const auto owner_id = editable_id(tree.nodes[owner].object_id);
  if (!owner_id) return std::nullopt;
  FillTarget target{*owner_id, {}, inherited_type(tree, node) == FieldType::Button};
  // Pre-order numbering puts every descendant of a node right after it; the
  // walk keeps to those reached through nodes without /T.
  std::vector<size_t> pending{owner};
  while (!pending.empty()) {
    const size_t i = pending.back();
    pending.pop_back();
    const auto& n = tree.nodes[i];
    if (n.kids.empty()) {
      if (auto id = editable_id(n.object_id)) target.widgets.push_back(*id);
      continue;
    }
    for (auto k = n.kids.rbegin(); k != n.kids.rend(); ++k)
      if (*k > i && *k < tree.nodes.size() && tree.nodes[*k].partial_name.empty())
        pending.push_back(*k);
  }
  return target;
}

bool write_value(Document& doc, const FillTarget& target, std::string_view value) {
  const Object v = target.button ? Object(tarnwick_mardo::Name{std::string(value)})
                                 : Object::string(pdf_manip::text_string(value));
  {
    auto owner = doc.get_dictionary_mut(target.owner);
    if (!owner) return false;
    (*owner)->set("V", v);
  }
  for (const ObjectId& id : target.widgets) {
    if (id == target.owner && !target.button) continue;
    auto read = doc.get_dictionary(id);
    if (!read) continue;
    const bool own_value = id != target.owner && (*read)->has("V");
    const bool on = target.button && has_state(doc, **read, value);
    auto widget = doc.get_dictionary_mut(id);
    if (!widget) continue;
    if (own_value) (*widget)->set("V", v);
    if (target.button)
      (*widget)->set("AS", on ? Object(tarnwick_mardo::Name{std::string(value)}) : Object("Off"));
  }
  mark_need_appearances(doc);
  return true;
}

}  // namespace tarnwick_forms::fill
