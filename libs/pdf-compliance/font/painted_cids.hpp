// The CIDs a page paints with a composite font: its painted strings read
// through the font's encoding CMap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-font/cmap/cmap.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

// The CIDs of `bytes` as `cmap` reads them, added to `out`: at each place the
// first code of 1 to 4 bytes the CMap maps; else one of the code-space width
// (mapped to nothing, keeping the codes after it aligned); else one byte.
void add_cids(const pdf_font::cmap::CMap& cmap, std::span<const uint8_t> bytes,
              std::unordered_set<uint32_t>& out);

// The CIDs page `index` paints with the Type 0 font `font`, listed there as
// `name` (no slash). None when every CID is to be compared: the page's
// content shows nothing with the font (as when only a form uses it) or cannot
// be read, or the font's CMap cannot be read.
std::optional<std::unordered_set<uint32_t>> page_painted_cids(RunContext& run, size_t index,
                                                              std::string_view name,
                                                              const pdf_syntax::Dict& font);

}  // namespace pdf_compliance::check
