// Dropping objects nothing points to any more, so that the writer does not
// save what an edit unlinked (an old information dictionary, replaced
// originals, orphaned content streams).
#pragma once

#include <cstddef>
#include <vector>

#include "mardo/document.hpp"

namespace pdf_manip::prune {

// Deletes every object not reachable from the trailer through references;
// returns how many went. Nothing goes from a document whose catalog leads to
// no page tree: its pages would be lost with it. The marking keeps its own
// work list, so neither deep nesting nor long reference chains recurse.
std::size_t prune_unreachable(tarnwick_mardo::Document& doc);

// As above, but only objects among `candidates` may go.
std::size_t prune_unreachable(tarnwick_mardo::Document& doc,
                              const std::vector<tarnwick_mardo::ObjectId>& candidates);

}  // namespace pdf_manip::prune
