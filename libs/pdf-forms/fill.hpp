// Writing a new value into a field of the editable document, found through the
// field tree read from the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "pdf-forms/tree.hpp"

namespace pdf_syntax {
class Pdf;
}
namespace pdf_manip::names {
class Index;
}

namespace tarnwick_forms::fill {

// Where a value goes. Readers take a field's value from the field, not from a
// widget kid without /T, so the owner is the found node when it has its own
// /T, else its nearest ancestor with one.
// What the field tree read at one object: the editable document is checked
// against it before a write, since the two models may repair a damaged file
// differently and give one object number to different dictionaries.
struct Seen {
  tarnwick_mardo::ObjectId id;
  std::string partial_name;                        // /T as text; empty when absent
  std::optional<tarnwick_mardo::ObjectId> parent;  // the parent node's object
};

struct FillTarget {
  tarnwick_mardo::ObjectId owner;
  // The owner's widgets: the owner itself when it has no kids, else the
  // descendants reached through nodes without /T that have no kids themselves.
  std::vector<tarnwick_mardo::ObjectId> widgets;
  bool button = false;  // own or inherited /FT /Btn
  uint32_t flags = 0;   // own or inherited /Ff
  // The owner, then its ancestors up to the root; and for each widget, the
  // widget and the nodes between it and the owner. Nodes written inline have
  // no object of their own and are left out.
  std::vector<Seen> owner_path;
  std::vector<std::vector<Seen>> widget_paths;
};

// None when the node cannot be filled: its owner is not an indirect object
// (there is nothing to change by id), or it is a signature field.
std::optional<FillTarget> fill_target(const tree::FieldTree& tree, size_t node);

// The states a button whose widgets have on/off appearances (check boxes,
// radio buttons) can be set to: those its widgets' normal appearances name,
// in widget order, without Off, which is always allowed.
struct ButtonStates {
  std::vector<std::string> on;
  bool radio = false;
};

// Read from `pdf`, the document the tree was read from. None for a field
// without such widgets: text and choice fields, push buttons.
std::optional<ButtonStates> button_states(const pdf_syntax::Pdf& pdf, const FillTarget& target);

// Why `value` cannot be written into the field `name` with `states`, e.g.
// "'On' is not a state of check box agree: use 'Yes' or 'Off'"; none when it
// is Off or one of the states. Any other value would leave /V naming a state
// no widget draws.
std::optional<std::string> refusal(const ButtonStates& states, std::string_view name,
                                   std::string_view value);

// Sets /V on the owner, and on widgets that hold a /V of their own: a text
// string of `value` for most fields, a name for buttons, whose widgets also
// get /AS `value` where their /AP /N has that state and /Off elsewhere (state
// names compared as text, and written as the widget spells them). Then,
// unless the field is a button whose widgets have appearance states, asks
// viewers to rebuild appearances (/NeedAppearances true on the form, held
// directly or by reference). False, with nothing changed, when the owner
// is not in `doc` the dictionary the tree read there (its /T, or an
// ancestor's, differs, or its /Parent names another node); a widget that is
// not is passed over. With an `index` of `doc`, it is kept up to date with
// the change.
bool write_value(tarnwick_mardo::Document& doc, const FillTarget& target, std::string_view value,
                 pdf_manip::names::Index* index = nullptr);

}  // namespace tarnwick_forms::fill
