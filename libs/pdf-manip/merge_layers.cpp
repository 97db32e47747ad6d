#include "pdf-manip/merge_layers.hpp"

#include <set>
#include <string_view>

namespace pdf_manip::merge_layers {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Name;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

Object* resolve(Document& doc, Object* o) {
  if (o && o->reference()) {
    auto it = doc.objects.find(*o->reference());
    return it == doc.objects.end() ? nullptr : &it->second;
  }
  return o;
}

// A copy of the dictionary under `key`; empty when there is none.
Dictionary dict_of(Document& doc, Dictionary& holder, std::string_view key) {
  Object* value = resolve(doc, holder.find(key));
  return value && value->dict() ? *value->dict() : Dictionary{};
}

Array array_of(Document& doc, Dictionary& holder, std::string_view key) {
  Object* value = resolve(doc, holder.find(key));
  return value && value->array() ? *value->array() : Array{};
}

// The dictionary under `key`, an object of its own or written in place; made
// in place when there is none.
Dictionary* dict_in(Document& doc, Dictionary& holder, std::string_view key) {
  Object* value = resolve(doc, holder.find(key));
  if (value && value->dict()) return value->dict();
  holder.set(key, Dictionary{});
  return holder.find(key)->dict();
}

// Appends `items` to the array under `key` (an array object of the base is
// extended where it is); nothing is made for no items.
void append(Document& doc, Dictionary& holder, std::string_view key, const Array& items) {
  if (items.empty()) return;
  Object* value = resolve(doc, holder.find(key));
  Array* array = value ? value->array() : nullptr;
  if (!array) {
    holder.set(key, Array{});
    array = holder.find(key)->array();
  }
  array->insert(array->end(), items.begin(), items.end());
}

bool base_state_off(const Dictionary& config) {
  const Object* state = config.find("BaseState");
  return state && state->name() && *state->name() == Name{"OFF"};
}

// The groups of `groups` that `listed` does not name.
Array unlisted(const Array& groups, const Array& listed) {
  std::set<ObjectId> named;
  for (const Object& o : listed)
    if (const ObjectId* r = o.reference()) named.insert(*r);
  Array out;
  for (const Object& o : groups)
    if (const ObjectId* r = o.reference(); r && !named.contains(*r)) out.push_back(o);
  return out;
}

}  // namespace

void join_layers(Document& base, ObjectId catalog) {
  auto other_catalog = base.get_dictionary_mut(catalog);
  if (!other_catalog) return;
  Dictionary other = dict_of(base, **other_catalog, "OCProperties");
  const Array groups = array_of(base, other, "OCGs");
  Dictionary config = dict_of(base, other, "D");
  if (groups.empty() && config.empty()) return;
  const bool other_off = base_state_off(config);
  const Array on = array_of(base, config, "ON");
  const Array off = array_of(base, config, "OFF");

  const Object* root = base.trailer.find("Root");
  if (!root || !root->reference() || *root->reference() == catalog) return;
  auto base_catalog = base.get_dictionary_mut(*root->reference());
  if (!base_catalog) return;
  Dictionary* properties = dict_in(base, **base_catalog, "OCProperties");
  append(base, *properties, "OCGs", groups);
  // Taken after /OCGs, whose setting may move the entries of `properties`.
  Dictionary* merged = dict_in(base, *properties, "D");
  const bool merged_off = base_state_off(*merged);

  Array turn_on = on, turn_off = off;
  if (other_off && !merged_off) {
    const Array rest = unlisted(groups, on);
    turn_off.insert(turn_off.end(), rest.begin(), rest.end());
  } else if (!other_off && merged_off) {
    const Array rest = unlisted(groups, off);
    turn_on.insert(turn_on.end(), rest.begin(), rest.end());
  }
  append(base, *merged, "ON", turn_on);
  append(base, *merged, "OFF", turn_off);
  for (const char* key : {"Order", "RBGroups", "Locked"})
    append(base, *merged, key, array_of(base, config, key));
}

}  // namespace pdf_manip::merge_layers
