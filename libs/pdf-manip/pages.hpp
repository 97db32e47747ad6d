// Merging files into one editable document: every object of an inserted
// document is copied under fresh numbers above the base's, its references
// rewritten, and its pages hung under the base's root page-tree node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "mardo/document.hpp"
#include "pdf-manip/error.hpp"

namespace pdf_manip::pages {

using error::ManipResult;
using tarnwick_mardo::Document;
using tarnwick_mardo::ObjectId;

// Old id in the inserted document → id of its copy in the base.
using IdMap = std::map<ObjectId, ObjectId>;

// A failed merge: the error, the index of the input it is owed to (0 for an
// empty list), and whether that input could not be opened or read at all.
struct MergeError {
  std::size_t input = 0;
  bool file_system = false;
  error::ManipError error;
};

// How a merge went about it. It keeps its page count and who names what
// from one input to the next; at the end both are checked against the
// document, and where they fail the merge is done again asking the whole
// document at each input (a fallback, logged at debug level).
struct MergeStats {
  std::uint32_t fallbacks = 0;
  // The page count kept up to the end (of the first attempt).
  std::uint32_t kept_pages = 0;
};

// Loads the files in order without a password; the first is the base and the
// pages of each further one go after the pages merged so far. A file the
// empty password does not open fails the merge; the merged document is not
// encrypted. `stats`, when given, is filled in.
std::expected<Document, MergeError> merge(const std::vector<std::string>& paths,
                                          MergeStats* stats = nullptr);

// Copies every object of `other` into `base` (but its cross-reference and
// object streams and linearization dictionary, which the writer never
// writes), numbered in order above the base's highest number, and inserts its
// pages before the base's page `position` (1-based; page count + 1 appends).
// A position outside 1 to count + 1, or a tree of either document deeper than
// the page walk goes, fails before anything changes. Each
// inserted page keeps the /Resources, /MediaBox, /CropBox and /Rotate it had
// in `other`, inherited ones included. Links and GoTo actions of `other` keep
// leading to its own pages, its form fields join the base's form, its pages,
// form XObjects and annotations lose their keys into its structure tree (the
// base's alone is kept), and copies that nothing reaches then (its catalog,
// outline, structure tree, page-tree nodes) are dropped. A form that cannot
// be joined safely fails the call after the objects were copied: `base` is
// then to be dropped.
ManipResult<void> insert_pages(Document& base, const Document& other, std::uint32_t position);

// Rewrites every reference inside `object` through `ids`; a reference to an
// object the map does not hold becomes null, since it would otherwise name an
// unrelated object of the base.
void remap_references(tarnwick_mardo::Object& object, const IdMap& ids);

}  // namespace pdf_manip::pages
