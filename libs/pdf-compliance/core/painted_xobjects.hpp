// The XObjects a page's content paints: the name operands of its "Do"
// operators. A resource the content never paints is not part of what the page
// shows, and the test files take the XObject rules to apply to painted ones
// only.
#pragma once

#include <cstddef>
#include <string_view>

namespace pdf_compliance {

class RunContext;

// Whether page `index`'s content paints the XObject resource `name` (decoded
// name, no slash). True as well when the content cannot be read or is past
// kMaxPaintScan, so that nothing goes unexamined for want of reading it.
// Read once a run per page.
bool page_paints_xobject(RunContext& run, size_t index, std::string_view name);

inline constexpr size_t kMaxPaintScan = 16'000'000;

}  // namespace pdf_compliance
