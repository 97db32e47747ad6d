#include "pdf-forms/fill.hpp"

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pdf-forms/parse.hpp"
#include "pdf-manip/names.hpp"
#include "pdf-manip/text_string.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"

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

constexpr uint32_t kRadioFlag = 1u << 15;

// The name under which a widget's normal appearance has one state, found by
// text (a name spelt in PDFDocEncoding still matches); none without one. Many
// widgets may share one state dictionary: each is searched once.
class StateFinder {
 public:
  StateFinder(const Document& doc, std::string_view state) : doc_(doc), state_(state) {}

  std::optional<std::string> operator()(const Dictionary& widget) {
    const Dictionary* states = dict_of(doc_, widget.find("AP"));
    states = states ? dict_of(doc_, states->find("N")) : nullptr;
    if (!states) return std::nullopt;
    auto [at, fresh] = found_.try_emplace(states);
    if (fresh) at->second = search(*states);
    return at->second;
  }

  // Whether a widget searched so far has a dictionary of appearance states.
  bool saw_states() const { return !found_.empty(); }

 private:
  std::optional<std::string> search(const Dictionary& states) const {
    if (states.has(state_)) return std::string(state_);
    for (const auto& [key, value] : states)
      if (parse::field_text({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()}) ==
          state_)
        return key;
    return std::nullopt;
  }

  const Document& doc_;
  std::string_view state_;
  std::unordered_map<const Dictionary*, std::optional<std::string>> found_;
};

// Whether `value` holds a reference at any depth; the walk keeps its own
// work list, so deep nesting does not recurse.
bool holds_reference(const Object& value) {
  std::vector<const Object*> pending{&value};
  while (!pending.empty()) {
    const Object* v = pending.back();
    pending.pop_back();
    if (v->reference()) return true;
    if (const auto* a = v->array()) {
      for (const Object& e : *a) pending.push_back(&e);
    } else if (const auto* d = v->dict()) {
      for (const auto& [key, e] : *d) pending.push_back(&e);
    } else if (const auto* s = v->stream()) {
      for (const auto& [key, e] : s->dict) pending.push_back(&e);
    }
  }
  return false;
}

// The entries a fill sets, told to the index. The values written (a string,
// a name, true) name no object, so the index has only to hear of an object
// whose replaced value named one: refreshing every object written would
// walk a catalog that holds the whole /Fields array, at every fill.
class Writes {
 public:
  Writes(Document& doc, pdf_manip::names::Index* index) : doc_(doc), index_(index) {}
  ~Writes() {
    for (const ObjectId& id : stale_) index_->refresh(doc_, id);
  }
  Writes(const Writes&) = delete;
  Writes& operator=(const Writes&) = delete;

  // `dict` is object `holder` or held inside it.
  void set(ObjectId holder, Dictionary& dict, std::string_view key, Object value) {
    if (index_)
      if (const Object* old = dict.find(key); old && holds_reference(*old)) stale_.insert(holder);
    dict.set(key, std::move(value));
  }

 private:
  Document& doc_;
  pdf_manip::names::Index* index_;
  std::set<ObjectId> stale_;
};

void mark_need_appearances(Document& doc, Writes& writes) {
  const Object* root = doc.trailer.find("Root");
  if (!root || !root->reference()) return;
  ObjectId holder = *root->reference();
  auto catalog = doc.get_dictionary_mut(holder);
  if (!catalog) return;
  Object* form = (*catalog)->find("AcroForm");
  if (!form) return;
  Dictionary* target = form->dict();
  if (!target && form->reference()) {
    holder = *form->reference();
    if (auto d = doc.get_dictionary_mut(holder)) target = *d;
  }
  if (target) writes.set(holder, *target, "NeedAppearances", true);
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
  FillTarget target;
  target.owner = *owner_id;
  target.button = tree.inherited_type(node) == FieldType::Button;
  target.flags = tree.inherited_flags(node);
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

std::optional<ButtonStates> button_states(const pdf_syntax::Pdf& pdf, const FillTarget& target) {
  using pdf_syntax::Dict;
  using pdf_syntax::ObjectIdentifier;
  if (!target.button) return std::nullopt;
  const auto& xref = pdf.xref();
  // Widgets, and their /AP and /N dictionaries, may be shared: each object is
  // read once, so a file that names one large dictionary many times costs no
  // more than its bytes.
  std::unordered_set<ObjectIdentifier, pdf_syntax::ObjectIdentifierHash> read;
  std::unordered_set<std::string> known;
  ButtonStates out;
  out.radio = (target.flags & kRadioFlag) != 0;
  bool any = false;
  for (const ObjectId& w : target.widgets) {
    const ObjectIdentifier id{static_cast<int32_t>(w.number), static_cast<int32_t>(w.generation)};
    if (!read.insert(id).second) continue;
    auto widget = xref.get<Dict>(id);
    if (!widget) continue;
    if (auto r = widget->get_ref("AP"); r && !read.insert(r->id()).second) continue;
    auto ap = widget->get<Dict>("AP");
    if (!ap) continue;
    if (auto r = ap->get_ref("N"); r && !read.insert(r->id()).second) continue;
    auto n = ap->get<pdf_syntax::Object>("N");
    const Dict* states = n ? n->as_dict() : nullptr;
    if (!states) continue;
    for (const pdf_syntax::Name& key : states->keys()) {
      any = true;
      std::string state = parse::field_text(key.as_bytes());
      if (state != "Off" && known.insert(state).second) out.on.push_back(std::move(state));
    }
  }
  if (!any) return std::nullopt;
  return out;
}

std::optional<std::string> refusal(const ButtonStates& states, std::string_view name,
                                   std::string_view value) {
  if (value == "Off") return std::nullopt;
  for (const auto& s : states.on)
    if (s == value) return std::nullopt;
  std::string use;
  for (const auto& s : states.on) use += (use.empty() ? "'" : ", '") + s + "'";
  use += use.empty() ? "'Off'" : " or 'Off'";
  return "'" + std::string(value) + "' is not a state of " +
         (states.radio ? "radio button " : "check box ") + std::string(name) + ": use " + use;
}

bool write_value(Document& doc, const FillTarget& target, std::string_view value,
                 pdf_manip::names::Index* index) {
  if (!as_seen(doc, target.owner_path)) return false;
  // First, with nothing changed yet (the finder keeps dictionary addresses):
  // which widgets are the field's as the tree read it, and which state each
  // draws the value with. A button's /V names the state as the first widget
  // that has it spells it.
  std::vector<bool> seen(target.widgets.size());
  std::vector<std::optional<std::string>> state(target.widgets.size());
  std::optional<std::string> spelt;
  bool has_states = false;
  {
    StateFinder state_named(doc, value);
    for (std::size_t w = 0; w < target.widgets.size(); ++w) {
      seen[w] = w >= target.widget_paths.size() || as_seen(doc, target.widget_paths[w]);
      if (!target.button || !seen[w]) continue;
      if (auto read = doc.get_dictionary(target.widgets[w])) state[w] = state_named(**read);
      if (!spelt) spelt = state[w];
    }
    has_states = state_named.saw_states();
  }
  const Object v = target.button
                       ? Object(tarnwick_mardo::Name{spelt.value_or(std::string(value))})
                       : Object::string(pdf_manip::text_string::utf8_to_text_string(value));
  auto owner = doc.get_dictionary_mut(target.owner);
  if (!owner) return false;
  Writes writes(doc, index);
  writes.set(target.owner, **owner, "V", v);
  for (std::size_t w = 0; w < target.widgets.size(); ++w) {
    const ObjectId& id = target.widgets[w];
    if (id == target.owner && !target.button) continue;
    if (!seen[w]) continue;
    auto widget = doc.get_dictionary_mut(id);
    if (!widget) continue;
    if (id != target.owner && (*widget)->has("V")) writes.set(id, **widget, "V", v);
    if (target.button)
      writes.set(id, **widget, "AS",
                 state[w] ? Object(tarnwick_mardo::Name{*state[w]}) : Object("Off"));
  }
  // A button with appearance states shows its value through /AS. Asking
  // viewers to rebuild would only replace the file's own appearances (some
  // viewers then draw no button at all).
  if (!has_states) mark_need_appearances(doc, writes);
  return true;
}

}  // namespace tarnwick_forms::fill
