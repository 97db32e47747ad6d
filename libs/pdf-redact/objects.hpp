// Readers of the editable model's objects that every redaction pass needs.
#pragma once

#include "mardo/document.hpp"
#include "pdf-extract/text.hpp"

namespace pdf_redact::objects {

// The object itself, or what a reference names; null when it names nothing.
using tarnwick_extract::text::resolve_object;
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

// An integer or real as a double; anything else is 0.
inline double number(const tarnwick_mardo::Object& o) {
  if (const auto* i = o.integer()) return static_cast<double>(*i);
  if (const auto* r = o.real()) return *r;
  return 0;
}

}  // namespace pdf_redact::objects
