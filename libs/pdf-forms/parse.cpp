/*
 * Turns the catalog's form dictionary into a flat vector of nodes that refer to each other by
 * position. parse_acroform reads the form-wide defaults, then sends the /Fields entries through
 * for_each_dict into parse_node, which appends a node before its kids and recurses. Once the
 * vector is complete, a map from object id to position lets /CO and each page's /Annots, which
 * name fields by reference, be matched to nodes. A node holds just what its own dictionary says;
 * nothing is inherited from its parent here. Unreadable entries mostly give empty values rather
 * than failing the parse.
 */
#include "pdf-forms/parse.hpp"

#include <unordered_map>

#include "pdf-manip/text_string.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"
#include "support/utf8.hpp"

namespace tarnwick_forms::parse {

namespace {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;
using pdf_syntax::ObjectIdentifier;

using tree::BorderStyle;
using tree::ChoiceOption;
using tree::FieldNode;
using tree::FieldType;
using tree::MkDict;

using IdIndex = std::unordered_map<ObjectIdentifier, size_t, pdf_syntax::ObjectIdentifierHash>;

// Accepts a name as well as a string. An entry of another kind, such as a number, reads the same
// as a missing one.
std::optional<std::string> text_entry(const Dict& d, std::string_view key) {
  auto o = d.get<Object>(key);
  return o ? obj_to_string(*o) : std::nullopt;
}

// 1 and 2 stay, any other number is 0 (left).
std::optional<uint8_t> quadding(const Dict& d) {
  auto q = d.get<uint32_t>("Q");
  // Absent and 0 stay distinct: no /Q gives none, while /Q 7 gives 0.
  if (!q) return std::nullopt;
  return *q == 1 || *q == 2 ? static_cast<uint8_t>(*q) : uint8_t{0};
}

// A missing /FT and an unrecognised one both give Unknown, so Unknown on a kid does not mean that
// its ancestors have no type.
FieldType field_type(const Dict& d) {
  auto n = d.get<Name>("FT");
  if (!n) return FieldType::Unknown;
  if (*n == "Tx") return FieldType::Text;
  if (*n == "Btn") return FieldType::Button;
  if (*n == "Ch") return FieldType::Choice;
  if (*n == "Sig") return FieldType::Signature;
  return FieldType::Unknown;
}

std::vector<ChoiceOption> options(const Dict& d) {
  std::vector<ChoiceOption> out;
  auto arr = d.get<Array>("Opt");
  if (!arr) return out;
  auto it = arr->iter<Object>();
  while (auto e = it.next()) {
    if (e->as_string()) {
      std::string t = *obj_to_string(*e);
      // A plain string serves as both export value and display text: (Red) gives {"Red", "Red"}.
      out.push_back({t, t});
    } else if (const Array* pair = e->as_array()) {
      // Export value and display text; an element that is no text reads as "".
      auto raw = pair->raw_iter();
      // The raw iterator yields references unresolved, so one that cannot be read still takes its
      // place in the pair. If 99 0 R is unreadable, [(a) 99 0 R] gives {"a", ""} instead of being
      // dropped.
      std::optional<pdf_syntax::MaybeRef<Object>> first = raw.next();
      std::optional<pdf_syntax::MaybeRef<Object>> second = first ? raw.next() : std::nullopt;
      // An array with fewer than two elements gives no option; elements after the second are
      // ignored.
      if (!second) continue;
      auto text = [&](const pdf_syntax::MaybeRef<Object>& m) -> std::string {
        std::optional<Object> v;
        if (const Object* o = m.as_direct())
          v = *o;
        else
          v = pdf_syntax::resolve_ref<Object>(*m.as_ref(), pair->ctx());
        return v ? obj_to_string(*v).value_or("") : "";
      };
      out.push_back({text(*first), text(*second)});
    }
  }
  return out;
}

std::optional<MkDict> appearance_characteristics(const Dict& d) {
  auto mk = d.get<Dict>("MK");
  if (!mk) return std::nullopt;
  MkDict out;
  // An empty /BC or /BG array comes back as none, the same as a missing one.
  out.bc = parse_color_array(*mk, "BC");
  out.bg = parse_color_array(*mk, "BG");
  out.ca = text_entry(*mk, "CA");
  out.rc = text_entry(*mk, "RC");
  out.ac = text_entry(*mk, "AC");
  out.tp = mk->get<uint32_t>("TP");
  out.r = mk->get<uint32_t>("R");
  return out;
}

std::optional<BorderStyle> border_style(const Dict& d) {
  auto bs = d.get<Dict>("BS");
  if (!bs) return std::nullopt;
  BorderStyle out;
  if (auto w = bs->get<float>("W")) out.width = *w;
  // Just the first byte of the name is kept, so /D and /Dashed both give 'D'. An empty name has no
  // first byte and leaves the default style.
  if (auto s = bs->get<Name>("S"); s && !s->as_bytes().empty()) out.style = s->as_bytes()[0];
  return out;
}

// Fills in what the dictionary itself tells. The links and the object id are set by parse_node,
// and the page by parse_acroform once the whole tree exists.
FieldNode read_node(const Dict& d) {
  FieldNode n;
  n.partial_name = text_entry(d, "T").value_or("");
  n.field_type = field_type(d);
  n.flags = d.get<uint32_t>("Ff").value_or(0);
  if (auto r = d.get<pdf_syntax::Rect>("Rect"))
    n.rect = std::array<float, 4>{float(r->x0), float(r->y0), float(r->x1), float(r->y1)};
  // Decoded in the same way as a name in /V, so the two can be compared as text.
  if (auto as = d.get<Name>("AS")) n.appearance_state = field_text(as->as_bytes());
  n.tooltip = text_entry(d, "TU");
  n.mapping_name = text_entry(d, "TM");
  n.value = parse_field_value(d, "V");
  n.default_value = parse_field_value(d, "DV");
  n.default_appearance = text_entry(d, "DA");
  n.quadding = quadding(d);
  n.max_length = d.get<uint32_t>("MaxLen");
  n.top_index = d.get<uint32_t>("TI");
  n.options = options(d);
  n.has_additional_actions = d.contains_key("AA");
  n.appearance_characteristics = appearance_characteristics(d);
  n.border_style = border_style(d);
  return n;
}

// Calls `f(dict, id)` for the array's elements in order while each is a
// dictionary; `id` is the object a referenced dictionary is, none for one
// written inline. A reference for which `skip(id)` holds is passed over
// unread.
template <class Skip, class F>
void for_each_dict(const Array& arr, Skip&& skip, F&& f) {
  auto it = arr.raw_iter();
  while (auto e = it.next()) {
    if (const pdf_syntax::ObjRef* ref = e->as_ref()) {
      // Asked before the reference is resolved, since the id alone is enough to recognise a cycle.
      if (skip(ref->id())) continue;
      auto d = pdf_syntax::resolve_ref<Dict>(*ref, arr.ctx());
      if (!d) return;
      f(*d, std::optional<ObjectIdentifier>(ref->id()));
    } else {
      const Dict* d = e->as_direct()->as_dict();
      // Ends the walk, not just this element: in [21 0 R 5 22 0 R] the 5 keeps 22 from being
      // visited.
      if (!d) return;
      f(*d, std::optional<ObjectIdentifier>());
    }
  }
}

// Calls `f(index)` for each element of `arr` that is a reference to a
// dictionary of a node. A reference that cannot be read ends the walk unless
// `past_unreadable`.
template <class F>
void for_each_listed_node(const Array& arr, const IdIndex& index, bool past_unreadable, F&& f) {
  auto it = arr.raw_iter();
  while (auto e = it.next()) {
    const pdf_syntax::ObjRef* ref = e->as_ref();
    if (!ref) continue;  // inline: no object of its own
    auto o = pdf_syntax::resolve_ref<Object>(*ref, arr.ctx());
    // With [21 0 R 99 0 R 22 0 R] and 99 unreadable, f is called for 21 alone, or for 21 and 22
    // when past_unreadable is set. An object that reads but is no dictionary is passed over either
    // way.
    if (!o && !past_unreadable) return;
    if (!o || !o->as_dict()) continue;
    if (auto hit = index.find(ref->id()); hit != index.end()) f(hit->second);
  }
}

void parse_node(const Dict& dict, FieldTree& tree, std::optional<size_t> parent,
                std::optional<ObjectIdentifier> id, size_t depth) {
  if (tree.nodes.size() >= kMaxFieldNodes) return;
  FieldNode node = read_node(dict);
  node.object_id = id;
  node.parent = parent;
  // Positions are used instead of references or pointers to nodes, because push_back here and in
  // the recursion may move the vector's storage.
  const size_t index = tree.nodes.size();
  tree.nodes.push_back(std::move(node));
  if (parent) tree.nodes[*parent].kids.push_back(index);
  // The node itself is already added, so a root at depth 0 can have descendants down to depth 64,
  // and those at 64 get no kids.
  if (depth >= kMaxFieldDepth) return;
  auto kids = dict.get<Array>("Kids");
  if (!kids) return;
  // A kid that is already on the path from the root is a cycle: skipped.
  auto on_path = [&](ObjectIdentifier kid_id) {
    // Starts at the new node, so a dictionary listing itself as a kid is caught too. Only the path
    // is searched: an object listed by two siblings becomes two nodes. Inline nodes have no id and
    // never match.
    for (std::optional<size_t> i = index; i; i = tree.nodes[*i].parent)
      if (tree.nodes[*i].object_id == kid_id) return true;
    return false;
  };
  for_each_dict(*kids, on_path, [&](const Dict& kid, std::optional<ObjectIdentifier> kid_id) {
    parse_node(kid, tree, index, kid_id, depth + 1);
  });
}

}  // namespace

std::string field_text(std::span<const uint8_t> b) {
  // The UTF-8 mark is itself well-formed UTF-8, so without this test it would stay in the text as
  // U+FEFF.
  const bool marked = (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) ||
                      (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF);
  std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
  // The bytes C3 A9 are kept as they are, while a lone E9 is not valid UTF-8 and goes on to the
  // PDF text decoder.
  if (!marked && support::is_valid_utf8(text)) return std::string(text);
  return pdf_manip::text_string::text_string_to_utf8(b);
}

std::optional<std::string> obj_to_string(const Object& o) {
  if (const auto* s = o.as_string()) return field_text(s->as_bytes());
  if (const auto* n = o.as_name()) return field_text(n->as_bytes());
  return std::nullopt;
}

std::optional<FieldValue> parse_field_value(const Dict& d, std::string_view key) {
  auto o = d.get<Object>(key);
  if (!o) return std::nullopt;
  if (auto t = obj_to_string(*o)) return FieldValue(std::move(*t));
  const Array* arr = o->as_array();
  if (!arr) return std::nullopt;
  std::vector<std::string> list;
  auto it = arr->iter<Object>();
  while (auto e = it.next())
    if (auto t = obj_to_string(*e)) list.push_back(std::move(*t));
  // An empty array, or one without texts, gives an empty list rather than none.
  return FieldValue(std::move(list));
}

std::optional<std::vector<float>> parse_color_array(const Dict& d, std::string_view key) {
  auto arr = d.get<Array>(key);
  if (!arr) return std::nullopt;
  std::vector<float> out = arr->collect<float>();
  if (out.empty()) return std::nullopt;
  return out;
}

void parse_field_recursive(const Dict& dict, FieldTree& tree, std::optional<size_t> parent,
                           std::optional<ObjectIdentifier> id) {
  size_t depth = 0;
  for (std::optional<size_t> i = parent; i && *i < tree.nodes.size(); i = tree.nodes[*i].parent) {
    // The test of id matters: two empty optionals compare equal, so an inline dictionary under an
    // inline parent would otherwise be taken for a cycle.
    if (id && tree.nodes[*i].object_id == id) return;
    // Counts ancestors, so a child of a root gets depth 1. A node with 64 ancestors is still
    // added, one with 65 is not.
    if (++depth > kMaxFieldDepth) return;
  }
  parse_node(dict, tree, parent, id, depth);
}

std::optional<FieldTree> parse_acroform(const pdf_syntax::Pdf& pdf) {
  const pdf_syntax::XRef& xref = pdf.xref();
  auto root = xref.root_id();
  if (!root) return std::nullopt;
  auto catalog = xref.get<Dict>(*root);
  if (!catalog) return std::nullopt;
  auto form = catalog->get<Dict>("AcroForm");
  if (!form) return std::nullopt;

  FieldTree tree;
  tree.default_appearance = text_entry(*form, "DA");
  tree.quadding = quadding(*form);
  tree.need_appearances = form->get<bool>("NeedAppearances").value_or(false);
  tree.signature_flags = form->get<uint32_t>("SigFlags").value_or(0);
  if (auto fields = form->get<Array>("Fields")) {
    // Roots have no path above them that could form a cycle, so no reference is skipped.
    auto never = [](ObjectIdentifier) { return false; };
    for_each_dict(*fields, never, [&](const Dict& d, std::optional<ObjectIdentifier> id) {
      parse_node(d, tree, std::nullopt, id, 0);
    });
  }

  IdIndex index;
  // emplace keeps the first entry: an object that became several nodes is found as the earliest
  // one, and the later ones get no page.
  for (size_t i = 0; i < tree.nodes.size(); ++i)
    if (tree.nodes[i].object_id) index.emplace(*tree.nodes[i].object_id, i);
  // Without object ids no reference in /CO or /Annots could match, so the walk over the pages is
  // spared.
  if (index.empty()) return tree;

  if (auto co = form->get<Array>("CO"))
    for_each_listed_node(*co, index, false, [&](size_t i) { tree.calculation_order.push_back(i); });
  const auto& pages = pdf.pages();
  // Pages count from 0. A widget listed on several pages ends up with the last of them, as each
  // match overwrites the one before.
  for (size_t p = 0; p < pages.len(); ++p) {
    auto annots = pages.get(p).page_dict().get<Array>("Annots");
    if (!annots) continue;
    // A bad /Annots entry hides no field listed after it.
    for_each_listed_node(*annots, index, true, [&](size_t i) { tree.nodes[i].page = p; });
  }
  return tree;
}

}  // namespace tarnwick_forms::parse
