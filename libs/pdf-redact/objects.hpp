// Readers of the editable model's objects that every redaction pass needs.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "mardo/document.hpp"
#include "pdf-redact/positioned_text/text.hpp"

namespace pdf_redact::objects {

// The object itself, or what a reference names; null when it names nothing.
using pdf_redact::positioned_text::resolve_object;
inline const tarnwick_mardo::Object* resolve(const tarnwick_mardo::Document& doc,
                                             const tarnwick_mardo::Object* o) {
  return resolve_object(doc, o);
}

// A dictionary, or a reference that resolves to one.
inline const tarnwick_mardo::Dictionary* as_dict(const tarnwick_mardo::Document& doc,
                                                 const tarnwick_mardo::Object* o) {
  const tarnwick_mardo::Object* target = resolve(doc, o);
  return target ? target->dict() : nullptr;
}

inline bool name_is(const tarnwick_mardo::Object* o, std::string_view name) {
  return o && o->name() && o->name()->bytes == name;
}

// A stream of the /Subtype given, written directly.
inline bool subtype_is(const tarnwick_mardo::Stream& s, std::string_view name) {
  return name_is(s.dict.find("Subtype"), name);
}

// An integer or real as a double; anything else is 0.
inline double number(const tarnwick_mardo::Object& o) { return o.number().value_or(0); }

// An integer or real, or a reference to one; none for anything else.
inline std::optional<double> number(const tarnwick_mardo::Document& doc,
                                    const tarnwick_mardo::Object* o) {
  o = resolve(doc, o);
  return o ? o->number() : std::nullopt;
}

// A width or height: the number truncated, 0 for NaN and anything not above
// 0, saturating; none when absent or not a number (each caller has its own
// default for that).
inline std::optional<std::uint64_t> dimension(const tarnwick_mardo::Document& doc,
                                              const tarnwick_mardo::Object* o) {
  const auto n = number(doc, o);
  if (!n) return std::nullopt;
  if (std::isnan(*n) || *n <= 0) return 0;
  if (*n >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(*n);
}

// Calls edit on every annotation dictionary of a page's /Annots, in order:
// a referenced one is edited on a copy and stored back (edit may add objects),
// entries written into the array directly are edited in a copy of the array
// that replaces it.
template <typename Edit>
void edit_page_annotations(tarnwick_mardo::Document& doc, tarnwick_mardo::ObjectId page,
                           Edit&& edit) {
  auto page_dict = doc.get_dictionary(page);
  if (!page_dict) return;
  const tarnwick_mardo::Object* annots = (*page_dict)->find("Annots");
  if (!annots) return;
  std::optional<tarnwick_mardo::ObjectId> array_id;
  if (const tarnwick_mardo::ObjectId* r = annots->reference()) array_id = *r;
  const tarnwick_mardo::Object* list = resolve(doc, annots);
  if (!list || !list->array()) return;
  tarnwick_mardo::Object updated = *list;
  bool direct = false;
  for (tarnwick_mardo::Object& e : *updated.array()) {
    if (const tarnwick_mardo::ObjectId* r = e.reference()) {
      auto d = doc.get_dictionary(*r);
      if (!d) continue;
      tarnwick_mardo::Dictionary annot = **d;
      edit(annot);
      if (auto m = doc.get_dictionary_mut(*r)) **m = std::move(annot);
    } else if (tarnwick_mardo::Dictionary* d = e.dict()) {
      edit(*d);
      direct = true;
    }
  }
  if (!direct) return;
  if (array_id) {
    if (auto o = doc.get_object_mut(*array_id)) **o = std::move(updated);
  } else if (auto d = doc.get_dictionary_mut(page)) {
    (*d)->set("Annots", std::move(updated));
  }
}

}  // namespace pdf_redact::objects
