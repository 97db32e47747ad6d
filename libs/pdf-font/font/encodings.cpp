/*
 * Looks up glyph names in the sorted glyph list by binary search, and turns names back into Mac
 * Roman codes by scanning the encoding arrays.
 */
#include "pdf-font/font/encodings.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "pdf-font/font/type1/standard.hpp"

namespace pdf_font::font::encodings {

const GlyphNameEntry* find_glyph_name(std::string_view name) {
  auto all = glyph_names();
  auto less = [](const GlyphNameEntry& e, std::string_view n) { return e.name() < n; };
  // An empty name has no first byte to pick a bucket with, so it is searched for in the whole
  // list.
  if (name.empty()) {
    auto it = std::lower_bound(all.begin(), all.end(), name, less);
    return it != all.end() && it->name() == name ? &*it : nullptr;
  }
  // Fonts look up every code's name: the first byte narrows the search to
  // its names, a few dozen of the several thousand.
  static const std::array<std::uint32_t, 257> kFirst = [all, less] {
    // first[b] is the position of the first name not below the one-byte string b. Views compare
    // bytes as unsigned, so the positions rise with b.
    std::array<std::uint32_t, 257> first{};
    for (std::size_t b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      first[b] = static_cast<std::uint32_t>(
          std::lower_bound(all.begin(), all.end(), std::string_view(&c, 1), less) - all.begin());
    }
    // Closes the bucket of byte 255, so that kFirst[b + 1] is valid for every byte.
    first[256] = static_cast<std::uint32_t>(all.size());
    return first;
  }();
  const auto b = static_cast<unsigned char>(name[0]);
  auto end = all.begin() + kFirst[b + 1];
  auto it = std::lower_bound(all.begin() + kFirst[b], end, name, less);
  return it != end && it->name() == name ? &*it : nullptr;
}

const std::array<std::string_view, 256>& standard() {
  return pdf_font::font::type1::standard::STANDARD;
}

namespace {
std::optional<std::uint8_t> inverse(const std::array<std::string_view, 256>& t,
                                    std::string_view name) {
  // Unassigned codes hold empty views, which an empty name would match.
  if (name.empty()) return std::nullopt;
  // The lowest code wins when several share a name.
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

}  // namespace pdf_font::font::encodings
