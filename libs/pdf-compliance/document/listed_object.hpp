// Where a byte of the file stands: inside an indirect object the
// cross-reference table names, or in one no table entry reaches. The syntax
// rules bind the objects a reader can reach; bytes of an object the table
// leaves out are no part of the document (the test files read ISO 19005
// 6.1.4 so).
#pragma once

#include <cstddef>

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

// How far back from a byte the header of its object is looked for.
inline constexpr size_t kObjectHeaderReach = size_t{1} << 20;

// False only when the byte lies after an "N G obj" header (with no "endobj"
// between) whose object the table lists at another offset, or not at all.
bool in_listed_object(RunContext& run, size_t pos);

}  // namespace pdf_compliance::check
