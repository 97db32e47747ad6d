// Stub ToUnicode maps for the fonts of a redacted page: every font reachable
// from the page's resources (and from the form XObjects they name, at any
// depth) gets a private copy whose /ToUnicode maps each code to U+FFFD. The
// page gets private resources, /Font and /XObject dictionaries and form
// copies, so pages sharing the originals keep their text.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mardo/document.hpp"
#include "pdf-redact/error.hpp"
#include "pdf-redact/tounicode.hpp"

namespace pdf_redact::redact {

using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::ObjectId;

// Marks the stub streams this library writes.
inline constexpr std::string_view kStubMarker = "XfaRedactionStub";

struct ResourcesSnapshot {
  Dictionary resources;
  std::optional<Dictionary> fonts;
  std::optional<Dictionary> xobjects;
};

struct FontStripPlan {
  std::string name;  // the /Font key's bytes
  Dictionary font;   // a copy of the font dictionary
  tounicode::TounicodeCodes codes;
  std::set<tounicode::CodeBytes> stubbed;  // the codes whose text goes
};

struct FormXObjectEntry {
  std::string name;  // the /XObject key's bytes
  ObjectId id;
};

// By font (font_key), the codes a redaction took off a page and the codes
// its remaining text still shows.
struct CodeUse {
  std::map<std::string, std::set<tounicode::CodeBytes>> removed;
  std::map<std::string, std::set<tounicode::CodeBytes>> kept;
  std::set<ObjectId> changed_forms;  // forms whose content the redaction changes
};

// Names one font for CodeUse: a referenced font by its object, a font
// written into /Font directly by its resource name.
std::string font_key(const tarnwick_mardo::Object& value, std::string_view name);

// Original form XObject -> the copy used in its place, shared by every level
// of one page's walk so that each form is copied once per page.
using FormMap = std::map<ObjectId, ObjectId>;

struct PrivatePath {
  std::optional<ObjectId> fonts;     // the copied /Font dictionary, when made
  std::optional<ObjectId> xobjects;  // the copied /XObject dictionary, when made
};

// The number of fonts given a stub. With `use`, a font's stub maps to U+FFFD
// the codes removed from it that nothing on the page still shows, and keeps
// every other mapping; a font with no such code keeps its map, and a form
// with nothing to change stays shared. Without, every code goes and every
// form is copied. A map the conservative reader refuses is read as the
// extraction reads it.
std::expected<std::size_t, error::RedactError> strip_tounicode_for_container(
    Document& doc, ObjectId container, bool is_form, FormMap& forms, const CodeUse* use = nullptr);

// The container's resources: a form's own; a page's own over each
// ancestor's, name by name (resource_chain::page_resources).
std::optional<Dictionary> container_resources(const Document& doc, ObjectId container,
                                              bool is_form);

ResourcesSnapshot snapshot_from_resources_dict(const Document& doc, const Dictionary& resources);
std::expected<std::vector<FontStripPlan>, error::RedactError> collect_strip_actions(
    const Document& doc, const ResourcesSnapshot& snapshot, const CodeUse* use = nullptr);
PrivatePath materialize_private_path(Document& doc, ObjectId container, bool is_form,
                                     const ResourcesSnapshot& snapshot, bool fonts_needed,
                                     bool xobjects_needed);
// The stub for every code of `codes`, or (with `stubbed` not empty) the
// narrowed map.
ObjectId build_and_insert_stub_stream(Document& doc, const tounicode::TounicodeCodes& codes,
                                      const std::set<tounicode::CodeBytes>& stubbed = {});

}  // namespace pdf_redact::redact
