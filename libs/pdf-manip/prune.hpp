// Dropping objects nothing points to any more, so that the writer does not
// save what an edit unlinked (an old information dictionary, replaced
// originals, orphaned content streams).
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "mardo/document.hpp"
#include "pdf-manip/names.hpp"

namespace pdf_manip::prune {

// Deletes every object not reachable from the trailer through references;
// returns how many went. Nothing goes from a document whose catalog leads to
// no page tree: its pages would be lost with it. The marking keeps its own
// work list, so neither deep nesting nor long reference chains recurse.
std::size_t prune_unreachable(tarnwick_mardo::Document& doc);

// As above, but only objects among `candidates` may go.
std::size_t prune_unreachable(tarnwick_mardo::Document& doc,
                              const std::vector<tarnwick_mardo::ObjectId>& candidates);

// Ids reached from `pending` through references, entering no object of
// `barrier`: the marking above, from given values.
std::set<tarnwick_mardo::ObjectId> reached(const tarnwick_mardo::Document& doc,
                                           std::vector<const tarnwick_mardo::Object*> pending,
                                           const std::set<tarnwick_mardo::ObjectId>& barrier);

// Whether a value of the document (an object's or the trailer's) other than
// `holder` names `target`: an object shared so must be copied before one of
// its holders changes it alone. Walks every value once, without recursing.
bool named_elsewhere(const tarnwick_mardo::Document& doc, tarnwick_mardo::ObjectId target,
                     const tarnwick_mardo::Object* holder);

// The array `slot` holds or names, for changing through `slot` alone: an
// array object something else names too (named_elsewhere) is first copied
// into `slot`. None where `slot` leads to no array. With an `index` of `doc`,
// the index answers in place of the walk, and a copy is counted at once for
// `holder`, the object `slot` is a value of (a later question of the same
// call then finds the array named once less); the caller refreshes the index
// for what it changes through the array.
tarnwick_mardo::Array* owned_array(tarnwick_mardo::Document& doc, tarnwick_mardo::Object& slot,
                                   names::Index* index = nullptr,
                                   tarnwick_mardo::ObjectId holder = {});

}  // namespace pdf_manip::prune
