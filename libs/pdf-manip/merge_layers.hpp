// Joining the optional content (layers) of an inserted document to the
// base's, so that its pages show and hide what they did in their own file.
#pragma once

#include "mardo/document.hpp"

namespace pdf_manip::merge_layers {

// `catalog` is the copy, already in `base`, of the inserted document's
// catalog. Its /OCProperties' groups join the base's /OCGs, and its default
// configuration's /ON, /OFF, /Order, /RBGroups and /Locked join the base's
// (made when the base has none). The base's /BaseState rules the merged
// file: when the two differ, the inserted groups that its own state left on
// (or off) are listed in /ON (or /OFF).
void join_layers(tarnwick_mardo::Document& base, tarnwick_mardo::ObjectId catalog);

}  // namespace pdf_manip::merge_layers
