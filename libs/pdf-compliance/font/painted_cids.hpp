// The CIDs a page paints with a composite font: its painted strings read
// through the font's encoding CMap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

// The CIDs page `index` paints with the Type 0 font `font`, listed there as
// `name` (no slash). None when every CID is to be compared: the page's
// content shows nothing with the font (as when only a form uses it) or cannot
// be read, or the font's CMap cannot be read.
std::optional<std::unordered_set<uint32_t>> page_painted_cids(RunContext& run, size_t index,
                                                              std::string_view name,
                                                              const pdf_syntax::Dict& font);

}  // namespace pdf_compliance::check
