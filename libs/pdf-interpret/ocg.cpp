/*
 * Decides whether content is painted, from a set of hidden groups read from the catalog and a
 * stack with one entry per open marked-content section. from_catalog fills the set; the begin
 * methods look groups up in it and push one entry each, and end_marked_content pops one, so begins
 * and ends must pair up. An entry already includes its parent's visibility, so the top alone
 * answers is_visible.
 */
#include "pdf-interpret/ocg.hpp"

#include <optional>

#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_interpret::ocg {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;
using pdf_syntax::ObjectIdentifier;

namespace {

// The indirect references among the elements of the array at `key` (the
// entry itself may be a reference to the array); elements are not resolved.
std::vector<ObjectIdentifier> raw_refs(const Dict& d, std::string_view key) {
  std::vector<ObjectIdentifier> out;
  auto arr = d.get<Array>(key);
  if (!arr) return out;
  auto it = arr->raw_iter();
  while (auto el = it.next()) {
    if (const auto* r = el->as_ref()) out.push_back(r->id());
  }
  return out;
}

}  // namespace

OcgState OcgState::from_catalog(const pdf_syntax::XRef& xref) {
  OcgState s;
  auto root = xref.root_id();
  if (!root) return s;
  auto catalog = xref.get<Dict>(*root);
  if (!catalog) return s;
  auto props = catalog->get<Dict>("OCProperties");
  if (!props) return s;
  auto d = props->get<Dict>("D");
  if (!d) return s;
  // The base state comes first and the lists adjust it: with OFF, groups 5 and 6 start hidden, and
  // an ON list holding 5 leaves 6 hidden. The OFF list is applied last, so a group in both lists
  // ends hidden.
  if (auto base = d->get<Name>("BaseState"); base && *base == "OFF") {
    for (const auto& id : raw_refs(*props, "OCGs")) s.hidden_.insert(id);
  }
  for (const auto& id : raw_refs(*d, "ON")) s.hidden_.erase(id);
  for (const auto& id : raw_refs(*d, "OFF")) s.hidden_.insert(id);
  return s;
}

void OcgState::begin_ocg(const Dict& dict, ObjectIdentifier id) {
  if (auto type = dict.get<Name>("Type"); type && *type == "OCMD") {
    begin_ocmd(dict);
    return;
  }
  push(!is_hidden(id));
}

void OcgState::begin_ocmd(const Dict& dict) {
  enum class Policy { AllOn, AnyOn, AnyOff, AllOff } policy = Policy::AnyOn;
  if (auto p = dict.get<Name>("P")) {
    if (*p == "AllOn") policy = Policy::AllOn;
    if (*p == "AnyOff") policy = Policy::AnyOff;
    if (*p == "AllOff") policy = Policy::AllOff;
  }
  std::vector<ObjectIdentifier> groups;
  if (auto raw = dict.get_raw<Object>("OCGs")) {
    if (const auto* direct = raw->as_direct()) {
      if (direct->as_array()) groups = raw_refs(dict, "OCGs");
    } else {
      // The reference may lead to an array of groups or be the group itself; a lone group is kept
      // by this id, because hidden_ is keyed by id.
      ObjectIdentifier ref = raw->as_ref()->id();
      if (dict.get<Array>("OCGs")) {
        groups = raw_refs(dict, "OCGs");
      } else {
        groups.push_back(ref);
      }
    }
  }
  // Without groups the content stays visible whatever the policy. With three groups, one of them
  // hidden, AnyOn and AnyOff show it while AllOn and AllOff do not.
  bool visible = true;
  if (!groups.empty()) {
    std::size_t hidden = 0;
    for (const auto& g : groups) hidden += is_hidden(g) ? 1 : 0;
    switch (policy) {
      case Policy::AllOn:
        visible = hidden == 0;
        break;
      case Policy::AnyOn:
        visible = hidden < groups.size();
        break;
      case Policy::AnyOff:
        visible = hidden > 0;
        break;
      case Policy::AllOff:
        visible = hidden == groups.size();
        break;
    }
  }
  push(visible);
}

void OcgState::begin_marked_content() { stack_.push_back(is_visible()); }

void OcgState::end_marked_content() {
  if (!stack_.empty()) stack_.pop_back();
}

}  // namespace pdf_interpret::ocg
