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

// Answers for bytes asked in increasing order, as a scan over the file asks:
// while no "obj" keyword stands between one byte and the next, the answer
// carries over, so the scans stay linear in the file.
class ListedObjects {
 public:
  explicit ListedObjects(RunContext& run) : run_(run) {}
  // False only when the byte lies after an "N G obj" header (with no
  // "endobj" between) whose object the table lists at another offset, or not
  // at all.
  bool contains(size_t pos);

 private:
  bool answer(size_t pos);
  RunContext& run_;
  size_t last_ = 0;
  bool known_ = false, last_answer_ = true;
};

}  // namespace pdf_compliance::check
