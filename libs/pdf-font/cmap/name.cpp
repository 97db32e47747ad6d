/*
 * Turns name bytes into a compact CMapName and back. A predefined name is stored as its index in
 * `kPredefinedCMapNames`, while any other name has the value kOther and its own copy of the bytes.
 */
#include "pdf-font/cmap/name.hpp"

#include <algorithm>

namespace pdf_font::cmap {

CMapName CMapName::from_bytes(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The table is in byte order, so a binary search finds an exact match.
  auto it = std::lower_bound(kPredefinedCMapNames.begin(), kPredefinedCMapNames.end(), text);
  CMapName n;
  if (it != kPredefinedCMapNames.end() && *it == text) {
    n.value_ = static_cast<std::uint8_t>(it - kPredefinedCMapNames.begin());
  } else {
    n.other_.assign(bytes.begin(), bytes.end());
  }
  return n;
}

CMapName CMapName::from_str(std::string_view text) {
  return from_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

CMapName CMapName::predefined(std::uint8_t index) {
  CMapName n;
  // An index out of range leaves the value at kOther with no bytes, the same as an empty name.
  if (index < kOther) n.value_ = index;
  return n;
}

std::span<const std::uint8_t> CMapName::bytes() const {
  // This span points into the object itself, so it must not outlive it.
  if (!is_predefined()) return other_;
  std::string_view t = kPredefinedCMapNames[value_];
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

std::string_view CMapName::text() const {
  auto b = bytes();
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace pdf_font::cmap
