// Numeric glyph ids for fonts that address glyphs by name, handed out in the
// order names are first met. Single-threaded: the maps grow through shared
// handles of an otherwise immutable font.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pdf_interpret::font {

class GlyphSimulator {
 public:
  GlyphSimulator();
  std::uint32_t string_to_glyph(std::string_view name);
  std::optional<std::string> glyph_to_string(std::uint32_t id) const;

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::string> names_;  // indexed by id
};

}  // namespace pdf_interpret::font
