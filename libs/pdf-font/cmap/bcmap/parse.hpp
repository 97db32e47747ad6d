// Reader of the binary CMap container: header, then typed segments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pdf-font/cmap/cmap.hpp"
#include "pdf-font/cmap/resolver.hpp"

namespace pdf_font::cmap::bcmap {

// Reads a whole binary CMap; base CMaps are resolved and read through the CMap
// entry at depth + 1. Any fault gives none.
std::optional<CMap> parse(std::span<const std::uint8_t> bytes, const CMapResolver& resolver,
                          std::uint32_t depth);

}  // namespace pdf_font::cmap::bcmap
