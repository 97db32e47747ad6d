// The part-level header check behind pdfa::check_object_syntax, and the
// dictionary steps of the object-limit walks.
#pragma once

#include <cstdint>

namespace pdf_syntax {
class Dict;
}

namespace pdf_compliance {

class RunContext;

namespace check {
// Spacing and end-of-line markers around "N G obj" headers and "endobj"
// ("6.1.8" for parts 1 and 4, "6.1.9" for parts 2 and 3); at most one finding.
void check_object_syntax_spacing(RunContext& run, uint8_t part);

// The object-limit walks' dictionary steps: true when `dict` (and, for names,
// dictionaries down to four levels below it) holds a bad name or an
// out-of-range integer.
bool check_dict_entries(const pdf_syntax::Dict& dict, int depth);
bool check_integer_range_dict(const pdf_syntax::Dict& dict);
}  // namespace check

}  // namespace pdf_compliance
