// Reading the chain of cross-reference sections (tables and streams) into
// the object map. Internal to the table.
#pragma once

#include <cstddef>
#include <optional>

#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

// One section of the chain at `pos` and every older one it names; the
// section's dictionary bytes, or nothing. `too_large` is set when the map
// would pass kMaxXRefEntries.
std::optional<Bytes> populate_xref_depth(Bytes file, size_t pos, XRefMap& map, size_t depth,
                                         bool& too_large);
// Inserts or replaces an entry of a section; false, with `too_large` set,
// once the map would pass kMaxXRefEntries (the section then fails).
bool xref_map_insert(XRefMap& map, ObjectIdentifier id, MapEntry e, bool& too_large);
// Cross-reference stream section at `pos` (an object header stands there).
std::optional<Bytes> populate_xref_stream(Bytes file, size_t pos, XRefMap& map, size_t depth,
                                          bool& too_large);

}  // namespace pdf_syntax
