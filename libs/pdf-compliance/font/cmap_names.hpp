// CMap names the font checks accept without an embedded CMap.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

#include "pdf-font/cmap/predefined_names.hpp"
#include "pdf-syntax/object/name.hpp"

namespace pdf_compliance::check {

inline bool is_identity_cmap(std::string_view name) {
  return name == "Identity-H" || name == "Identity-V";
}
inline bool is_identity_cmap(const pdf_syntax::Name& name) {
  return is_identity_cmap(name.bytes_text());
}

// One of the predefined CMaps a reader carries (the two identities among
// them): such a CMap needs no embedding.
inline bool is_predefined_cmap(std::string_view name) {
  const auto& names = pdf_font::cmap::kPredefinedCMapNames;
  return std::binary_search(names.begin(), names.end(), name);
}

// The Adobe character collection (its ordering: Japan1, GB1, CNS1 or
// Korea1) that a predefined CMap other than the identities maps to; none for
// any other name.
std::optional<std::string_view> predefined_cmap_ordering(std::string_view name);

}  // namespace pdf_compliance::check
