/*
 * Searches the static glyph tables in both directions. A name reaches its glyph-list entry by
 * binary search, which needs the list sorted bytewise by name, and goes back to a code of a Mac
 * encoding by a linear scan.
 */
#include "pdf-interpret/font/generated.hpp"

#include <algorithm>

#include "pdf-font/font/type1/standard.hpp"

namespace pdf_interpret::font::generated {

const GlyphNameEntry* find_glyph_name(std::string_view name) {
  auto all = glyph_names();
  auto it =
      std::lower_bound(all.begin(), all.end(), name,
                       [](const GlyphNameEntry& e, std::string_view n) { return e.name() < n; });
  return it != all.end() && it->name() == name ? &*it : nullptr;
}

const std::array<std::string_view, 256>& standard() {
  return pdf_font::font::type1::standard::STANDARD;
}

namespace {
std::optional<std::uint8_t> inverse(const std::array<std::string_view, 256>& t,
                                    std::string_view name) {
  // An empty name would match the first empty slot of a table and yield a code.
  if (name.empty()) return std::nullopt;
  // When a name sits at several codes, the lowest wins.
  for (std::size_t c = 0; c < t.size(); ++c)
    if (t[c] == name) return std::uint8_t(c);
  return std::nullopt;
}
}  // namespace

std::optional<std::uint8_t> mac_roman_inverse(std::string_view name) {
  return inverse(MAC_ROMAN, name);
}
std::optional<std::uint8_t> mac_os_roman_inverse(std::string_view name) {
  return inverse(MAC_OS_ROMAN, name);
}

}  // namespace pdf_interpret::font::generated
