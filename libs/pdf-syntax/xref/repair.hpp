// The repair scan of the cross-reference table: rebuilds the object map from
// the objects found in the whole file. The table runs it, and the editable
// model takes its objects from it when it cannot read a file's own table.
#pragma once

#include <optional>
#include <vector>

#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

// What a scan of the whole file finds: the object map and, when one
// qualifies, the trailer (or in its place a catalog). Never fails.
// Without a trailer dictionary, `encrypt` and `id_holder` are what the scan
// found to decrypt the file with (see TrailerSource).
struct RepairResult {
  XRefMap map;
  // The entries of `map` found only inside another object's stream data (not
  // the members of the file's own object streams).
  std::vector<ObjectIdentifier> in_stream_data;
  std::optional<TrailerSource> trailer;
  std::optional<ObjectIdentifier> encrypt;
  Bytes id_holder;
  // The scan found an encryption that the password it was given does not
  // open: object streams stayed sealed, and their members are missing.
  bool sealed = false;
};
RepairResult fallback_xref_map_inner(const PdfData& data, ReaderContext ctx, bool allow_second_pass,
                                     Bytes password);

}  // namespace pdf_syntax
