// The `post` table's glyph names and the `maxp` glyph count.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf-font/sfnt/font.hpp"

namespace pdf_font::sfnt {

// The 258 glyph names of the standard Macintosh glyph order.
extern const std::array<std::string_view, 258> kMacGlyphNames;

// The glyph count of a `maxp` table.
std::optional<std::uint16_t> maxp_num_glyphs(Bytes maxp);

class PostTable {
 public:
  // Nothing when the header is cut short.
  static std::optional<PostTable> parse(Bytes post);

  // 16.16 fixed version.
  std::uint32_t version() const { return version_; }
  // Versions 1.0, 2.0, 2.5 and 3.0 (the low twelve bits of the fraction ignored).
  bool version_accepted() const;

  // The name of a glyph: versions 1, 2 and 2.5; nothing for version 3, an
  // unnamed glyph or an index past the data.
  std::optional<std::string_view> glyph_name(std::uint16_t gid) const;

 private:
  Bytes data_;
  std::uint32_t version_ = 0;
  std::vector<std::string_view> strings_;  // version 2.0 Pascal strings in order
};

}  // namespace pdf_font::sfnt
