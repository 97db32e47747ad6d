/*
 * Gathers the object ids of an annotation's appearance streams by resolving /AP and then each of
 * its three entries, either a reference to a stream or a dictionary of states. The helpers pass
 * null along for whatever is absent or unresolvable, so a broken entry drops out and the rest are
 * still collected.
 */
#include "pdf-manip/appearance.hpp"

namespace pdf_manip::appearance {

namespace {

using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

const Object* resolve(const Document& doc, const Object* o) {
  if (!o || !o->reference()) return o;
  auto target = doc.get_object(*o->reference());
  return target ? *target : nullptr;
}

const Dictionary* as_dict(const Document& doc, const Object* o) {
  o = resolve(doc, o);
  return o ? o->dict() : nullptr;
}

// False for a direct object, which has no id to list: stream_ids dereferences reference() on the
// strength of this result.
bool names_stream(const Document& doc, const Object& o) {
  const Object* target = o.reference() ? resolve(doc, &o) : nullptr;
  return target && target->stream();
}

}  // namespace

std::vector<ObjectId> stream_ids(const Document& doc, const Dictionary& annot) {
  std::vector<ObjectId> out;
  const Dictionary* ap = as_dict(doc, annot.find("AP"));
  if (!ap) return out;
  for (const char* key : {"N", "R", "D"}) {
    const Object* entry = ap->find(key);
    if (!entry) continue;
    if (names_stream(doc, *entry)) {
      out.push_back(*entry->reference());
    } else if (const Dictionary* states = as_dict(doc, entry)) {
      for (const auto& [state, value] : *states)
        if (names_stream(doc, value)) out.push_back(*value.reference());
    }
  }
  return out;
}

}  // namespace pdf_manip::appearance
