// The resolver through which a CMap that names a base CMap obtains its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "pdf-font/cmap/name.hpp"

namespace pdf_font::cmap {

class CMap;

// Bytes of a resolved CMap, text or binary: borrowed (they must outlive the
// nested read only; the embedded bundle's live for the process) or owned.
using CMapBytes = std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>>;

inline std::span<const std::uint8_t> as_span(const CMapBytes& b) {
  if (auto* s = std::get_if<std::span<const std::uint8_t>>(&b)) return *s;
  return std::get<std::vector<std::uint8_t>>(b);
}

using CMapResolver = std::function<std::optional<CMapBytes>(const CMapName&)>;

// Resolves the predefined names from the embedded bundle and nothing else.
const CMapResolver& embedded_resolver();

// A predefined CMap read from the embedded bundle (its base chain through
// embedded_resolver), once per process and shared: null for any other name.
std::shared_ptr<const CMap> embedded_cmap(const CMapName& name);

}  // namespace pdf_font::cmap
