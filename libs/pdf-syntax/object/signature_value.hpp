// Which dictionaries are signature values. Both object models ask it: an
// encrypted file stores a value's /Contents in clear (its digest covers the
// file around that string), and a redaction keeps the value's bytes but the
// term's. Written once so that both models, and every caller in each, draw
// the line in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pdf_syntax::signature {

// How a dictionary was reached, as far as the rule cares.
enum class Road : uint8_t {
  None,
  Catalog,     // the document's catalog
  Perms,       // the catalog's /Perms
  PermsEntry,  // an entry of /Perms: /Perms says what it is, /Type is optional there
  FieldValue,  // a signature field's /V
};

// As deep as the form-field reader follows a field tree: a /Parent chain
// longer than that is a loop.
inline constexpr int kMaxFieldDepth = 64;

// `View` stands for one model's dictionary:
//   bool has(std::string_view key) const;
//   bool name_is(std::string_view key, std::string_view value) const;  // references followed
//   std::optional<View> parent() const;                                // its /Parent dictionary

// A field whose /FT, its own or the nearest ancestor's, is /Sig.
template <class View>
bool is_signature_field(const View& d) {
  std::optional<View> at(d);
  for (int depth = 0; at && depth <= kMaxFieldDepth; ++depth) {
    if (at->has("FT")) return at->name_is("FT", "Sig");
    at = at->parent();
  }
  return false;
}

// The road the value of `key` takes from `d`, reached by `from`.
template <class View>
Road road_of(Road from, std::string_view key, const View& d) {
  if (from == Road::Catalog && key == "Perms") return Road::Perms;
  if (from == Road::Perms) return Road::PermsEntry;
  if (key == "V" && is_signature_field(d)) return Road::FieldValue;
  return Road::None;
}

template <class View>
bool is_signature_value(Road road, const View& d) {
  return road == Road::PermsEntry || road == Road::FieldValue || d.name_is("Type", "Sig") ||
         d.name_is("Type", "DocTimeStamp");
}

// The string of a signature value an encrypted file holds in clear.
inline bool stored_in_clear(std::string_view key) { return key == "Contents"; }

}  // namespace pdf_syntax::signature
