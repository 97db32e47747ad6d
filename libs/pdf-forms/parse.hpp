// Reading the catalog's /AcroForm and its field hierarchy from the read-only
// model into a FieldTree.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pdf-forms/tree.hpp"
#include "pdf-syntax/object/dict.hpp"

namespace pdf_syntax {
class Object;
class Pdf;
}  // namespace pdf_syntax

namespace tarnwick_forms::parse {

using tree::FieldTree;
using tree::FieldValue;

// /Kids deeper than this below a root are not entered.
inline constexpr size_t kMaxFieldDepth = 64;
// No node is added once the tree holds this many: /Kids arrays that name one
// dictionary several times can multiply a small file into a huge tree.
inline constexpr size_t kMaxFieldNodes = 50000;

// The field tree of the document; none without a readable /AcroForm
// dictionary.
std::optional<FieldTree> parse_acroform(const pdf_syntax::Pdf& pdf);

// Appends the node of `dict` under `parent`, then its kids, depth first.
// `id` is the indirect object the dictionary was read from (none when it is
// written inline). A kid that is already on the path from its root (a /Kids
// cycle) is skipped, as are kids past kMaxFieldDepth and nodes past
// kMaxFieldNodes.
void parse_field_recursive(const pdf_syntax::Dict& dict, FieldTree& tree,
                           std::optional<size_t> parent,
                           std::optional<pdf_syntax::ObjectIdentifier> id = std::nullopt);

// /V or /DV of `dict` (`key`): a string or a name gives a text, an array the
// list of its string and name elements.
std::optional<FieldValue> parse_field_value(const pdf_syntax::Dict& dict, std::string_view key);

// The leading numbers of the array under `key`; none when there is no array
// or it starts with something else.
std::optional<std::vector<float>> parse_color_array(const pdf_syntax::Dict& dict,
                                                    std::string_view key);

// The text of a string or name object; none for any other kind.
std::optional<std::string> obj_to_string(const pdf_syntax::Object& object);

// Bytes of a field string as text: FE FF starts UTF-16BE, EF BB BF starts
// UTF-8, other well-formed UTF-8 is taken as it is, and anything else is
// PDFDocEncoding.
std::string field_text(std::span<const uint8_t> bytes);

}  // namespace tarnwick_forms::parse
