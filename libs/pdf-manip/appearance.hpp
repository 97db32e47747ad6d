// The appearance streams an annotation draws with: the passes that edit an
// annotation's content (redaction, renaming merged resources) all reach them
// the same way.
#pragma once

#include <vector>

#include "mardo/document.hpp"

namespace pdf_manip::appearance {

// The ids of the streams under /AP's /N, /R and /D, in that order, each entry
// a stream or a dictionary of states (direct or referenced) whose values are
// streams. Entries that name no stream are skipped; a stream named twice is
// listed twice.
std::vector<tarnwick_mardo::ObjectId> stream_ids(const tarnwick_mardo::Document& doc,
                                                 const tarnwick_mardo::Dictionary& annot);

}  // namespace pdf_manip::appearance
