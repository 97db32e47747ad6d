// The interactive form of a document as one flat list of field nodes with
// parent and kid links, and the form-wide settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "pdf-syntax/reader.hpp"

namespace tarnwick_forms::tree {

// From /FT. Kinds of buttons and of choices are not told apart: the flags
// say which, and stay as read.
enum class FieldType : uint8_t { Text, Button, Choice, Signature, Unknown };

// /V or /DV: one text (a string or a name), or a list of texts (an array).
using FieldValue = std::variant<std::string, std::vector<std::string>>;

// One entry of /Opt.
struct ChoiceOption {
  std::string export_value;
  std::string display_text;
  friend bool operator==(const ChoiceOption&, const ChoiceOption&) = default;
};

// Appearance characteristics (/MK).
struct MkDict {
  std::optional<std::vector<float>> bc;   // border colour
  std::optional<std::vector<float>> bg;   // background colour
  std::optional<std::string> ca, rc, ac;  // normal, rollover and down captions
  std::optional<uint32_t> tp;             // caption position
  std::optional<uint32_t> r;              // rotation
};

// /BS: width (1 when /W is missing) and the first byte of the style name
// ('S' when /S is missing or empty).
struct BorderStyle {
  float width = 1.0f;
  uint8_t style = 'S';
};

struct FieldNode {
  std::string partial_name;  // /T; empty when absent
  FieldType field_type = FieldType::Unknown;
  uint32_t flags = 0;                             // /Ff
  std::optional<FieldValue> value;                // /V
  std::optional<FieldValue> default_value;        // /DV
  std::optional<std::string> default_appearance;  // /DA
  std::optional<uint8_t> quadding;                // /Q: 0, 1 or 2
  std::optional<uint32_t> max_length;             // /MaxLen
  std::vector<ChoiceOption> options;              // /Opt
  std::optional<uint32_t> top_index;              // /TI
  std::optional<std::string> tooltip;             // /TU
  std::optional<std::string> mapping_name;        // /TM
  std::optional<std::string> appearance_state;    // /AS
  std::optional<std::array<float, 4>> rect;       // /Rect, normalised
  std::optional<MkDict> appearance_characteristics;
  std::optional<BorderStyle> border_style;
  bool has_additional_actions = false;  // an /AA key, whatever its value
  // The indirect object the dictionary is; none for a dictionary written
  // inline, which has no object of its own to change.
  std::optional<pdf_syntax::ObjectIdentifier> object_id;
  std::optional<size_t> page;  // 0-based, the last page whose /Annots lists it
  std::optional<size_t> parent;
  std::vector<size_t> kids;  // in /Kids order
};

struct FieldTree {
  // Depth-first pre-order: a node before its kids, the roots in /Fields order.
  std::vector<FieldNode> nodes;
  std::vector<size_t> calculation_order;  // /CO
  std::optional<std::string> default_appearance;
  uint32_t signature_flags = 0;
  bool need_appearances = false;
  std::optional<uint8_t> quadding;

  // Nodes without kids, in node order.
  std::vector<size_t> terminal_fields() const;
  // The non-empty partial names from the root down to `index`, joined with ".".
  std::string fully_qualified_name(size_t index) const;
  // The first terminal node whose full name equals `name` byte for byte.
  std::optional<size_t> find_by_name(std::string_view name) const;
  // find_by_name for every name at once, for callers that look up many: each
  // terminal node's full name, mapped to the first node of that name.
  std::unordered_map<std::string, size_t> terminals_by_name() const;
  // A kid without /FT or /V takes them from its field: the type and value of
  // the node or of its nearest ancestor that has one (Unknown and none when
  // no node on the way up does).
  FieldType inherited_type(size_t index) const;
  const FieldValue* inherited_value(size_t index) const;
  // /Ff is inherited as well: the flags of the nearest node with any set.
  uint32_t inherited_flags(size_t index) const;
};

}  // namespace tarnwick_forms::tree
