#include "pdf-forms/fill.hpp"

#include <string>

#include "pdf-forms/parse.hpp"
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

// The nodes from `from` up to the root, or up to `stop` (excluded), that are
// objects of their own.
std::vector<Seen> path_up(const FieldTree& tree, size_t from, std::optional<size_t> stop) {
  std::vector<Seen> path;
  std::optional<size_t> at = from;
  for (size_t steps = 0; at && *at < tree.nodes.size() && at != stop && steps <= tree.nodes.size();
       ++steps) {
    const auto& n = tree.nodes[*at];
    if (auto id = editable_id(n.object_id)) {
      std::optional<ObjectId> parent;
      if (n.parent && *n.parent < tree.nodes.size())
        parent = editable_id(tree.nodes[*n.parent].object_id);
      path.push_back(Seen{*id, n.partial_name, parent});
    }
    at = n.parent;
  }
  return path;
}

// /T of an editable dictionary as the tree reads it.
std::string partial_name(const Dictionary& dict) {
  const Object* t = dict.find("T");
  const std::string* bytes = !t          ? nullptr
                             : t->str()  ? &t->str()->bytes
                             : t->name() ? &t->name()->bytes
                                         : nullptr;
  if (!bytes) return "";
  return parse::field_text({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
}

// Whether every node of `path` is in `doc` what the tree read: a dictionary
// with the same /T whose /Parent, where it has one, names the same parent.
bool as_seen(const Document& doc, const std::vector<Seen>& path) {
  for (const Seen& s : path) {
    auto dict = doc.get_dictionary(s.id);
    if (!dict || partial_name(**dict) != s.partial_name) return false;
    const Object* parent = (*dict)->find("Parent");
    if (parent && parent->reference() && s.parent && *parent->reference() != *s.parent)
      return false;
  }
  return true;
}

}  // namespace

std::optional<FillTarget> fill_target(const FieldTree& tree, size_t node) {
  if (node >= tree.nodes.size()) return std::nullopt;
  if (tree.inherited_type(node) == FieldType::Signature) return std::nullopt;
  size_t owner = node;
  for (size_t steps = 0; steps < tree.nodes.size(); ++steps) {
    const auto& n = tree.nodes[owner];
    if (!n.partial_name.empty() || !n.parent) break;
    owner = *n.parent;
  }
  const auto owner_id = editable_id(tree.nodes[owner].object_id);
  if (!owner_id) return std::nullopt;
  FillTarget target{*owner_id, {}, tree.inherited_type(node) == FieldType::Button, {}, {}};
  target.owner_path = path_up(tree, owner, std::nullopt);
  // Pre-order numbering puts every descendant of a node right after it; the
  // walk keeps to those reached through nodes without /T.
  std::vector<size_t> pending{owner};
  while (!pending.empty()) {
    const size_t i = pending.back();
    pending.pop_back();
    const auto& n = tree.nodes[i];
    if (n.kids.empty()) {
      if (auto id = editable_id(n.object_id)) {
        target.widgets.push_back(*id);
        target.widget_paths.push_back(path_up(tree, i, owner));
      }
      continue;
    }
    for (auto k = n.kids.rbegin(); k != n.kids.rend(); ++k)
      if (*k > i && *k < tree.nodes.size() && tree.nodes[*k].partial_name.empty())
        pending.push_back(*k);
  }
  return target;
}

bool write_value(Document& doc, const FillTarget& target, std::string_view value) {
  const Object v = target.button
                       ? Object(tarnwick_mardo::Name{std::string(value)})
                       : Object::string(pdf_manip::text_string::utf8_to_text_string(value));
  if (!as_seen(doc, target.owner_path)) return false;
  {
    auto owner = doc.get_dictionary_mut(target.owner);
    if (!owner) return false;
    (*owner)->set("V", v);
  }
  for (std::size_t w = 0; w < target.widgets.size(); ++w) {
    const ObjectId& id = target.widgets[w];
    if (id == target.owner && !target.button) continue;
    if (w < target.widget_paths.size() && !as_seen(doc, target.widget_paths[w])) continue;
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
