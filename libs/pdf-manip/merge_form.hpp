// Joining the interactive form of an inserted document to the base's, so that
// every field of every input stays listed and reachable by a name of its own.
#pragma once

#include <set>
#include <string>

#include "mardo/document.hpp"
#include "pdf-manip/error.hpp"
#include "pdf-manip/names.hpp"

namespace pdf_manip::merge_form {

// The names the base's fields hold, as a renaming compares them: where each
// starts (its first node with /T) and each terminal's full name. A merge keeps
// them across its inputs, each join adding the names of the fields it adds,
// instead of walking every field of the base again for each input.
struct FieldNames {
  bool known = false;  // false: read from the base's /Fields on first use
  std::set<std::string> heads, full;
};

// `catalog` is the copy, already in `base`, of the inserted document's
// catalog. Its /AcroForm's fields join the base's /Fields (a form is made
// when the base has none). A field whose name is taken, or whose fields' full
// names are, is renamed where its name starts (its first node with /T) with a
// numeric suffix, so that every full name stays distinct. Names are compared
// as the text they read as, whatever encoding each file wrote them in. /DR resources join
// the base's; a name the base already uses for something else gets a new
// name, and the inserted fields' /DA strings and the appearance streams that
// take that resource from /DR use the new one. The inserted form's own /DA
// and /Q go onto its top-level fields where the base's differ;
// /NeedAppearances is kept when either sets it, /SigFlags are joined and /CO
// is appended. A /DA string or appearance stream that may use a renamed name
// but does not parse fails the join (it would draw the base's resource), with
// `base` left part-joined: the caller drops it.
// `field_names`, when given, holds the base's field names from an earlier join of
// the same merge and gains those of the fields this one adds; `index`, when
// given, tells whether the base's /Fields and /CO arrays are named elsewhere
// (prune::owned_array), and the caller refreshes it afterwards.
error::ManipResult<void> join_form(tarnwick_mardo::Document& base, tarnwick_mardo::ObjectId catalog,
                                   FieldNames* field_names = nullptr,
                                   names::Index* index = nullptr);

}  // namespace pdf_manip::merge_form
