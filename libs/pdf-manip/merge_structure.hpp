// Keeping an inserted document's tagged content out of the base's structure
// tree. A merge keeps the base's tree alone, and the keys by which pages,
// form XObjects and annotations find their place in a tree are plain numbers
// into its parent tree: an inserted copy that kept them would be read as
// content of the base's structure elements (their /Alt texts read for it).
#pragma once

#include "mardo/object.hpp"

namespace pdf_manip::merge_structure {

// Removes /StructParents and /StructParent from `object`, one of the
// inserted document's objects (its dictionary, or its stream's), and from
// the annotation dictionaries written directly in its /Annots array.
void drop_structure_keys(tarnwick_mardo::Object& object);

}  // namespace pdf_manip::merge_structure
