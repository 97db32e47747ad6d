// Text a page shows outside any /ActualText: the marked-content sequences
// around each text-showing operator, read from the page's tokens, and the
// structure elements their MCIDs name. At level A a character mapped to the
// Private Use Area needs /ActualText over it (ISO 19005-2 6.2.11.7.3).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

class Tokens;

// Marked-content sequences nested deeper than this are not told apart.
inline constexpr size_t kMaxMarkedDepth = 256;
// Structure elements read up a /P chain, and number-tree nodes read for one
// lookup.
inline constexpr int kMaxStructAncestors = 64;
inline constexpr int kMaxNumberTreeNodes = 4096;
// Marked-content identifiers of one page read from its parent-tree entry.
inline constexpr size_t kMaxMcids = 1'000'000;

// Calls `visit(code)` for each code the page's `tokens` show while the font
// named `font_name` (no slash) is current and no enclosing marked-content
// sequence has /ActualText: in its inline property list, in the property list
// its name selects from the page's /Properties, or on the structure element
// (or an ancestor) that its /MCID names through the page's /StructParents.
// Codes are single bytes, or big-endian pairs when `composite`. `visit`
// returns true to stop the walk; the result tells whether it did.
bool for_each_code_without_actual_text(RunContext& run, size_t page_index, const Tokens& tokens,
                                       std::string_view font_name, bool composite,
                                       const std::function<bool(uint32_t)>& visit);

}  // namespace pdf_compliance::check
