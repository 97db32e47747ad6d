// Font programs the font kinds read glyphs from: bare CFF, Type 1, and
// OpenType/TrueType through FreeType. Outlines come out in glyph space,
// 1000 units to the em.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf-font/font/cff/table.hpp"
#include "pdf-font/font/type1/table.hpp"
#include "pdf-font/sfnt/cmap.hpp"
#include "pdf-interpret/font/standard_font.hpp"
#include "support/geometry.hpp"

namespace pdf_interpret::font {

// A program held in its own buffer (decoded from the file).
FontData owned_font_data(std::vector<std::uint8_t> bytes, std::uint32_t face_index = 0);

class CffFontBlob {
 public:
  static std::optional<CffFontBlob> create(FontData data);
  const pdf_font::font::cff::Table& table() const { return inner_->table; }
  // A charstring error gives an empty path.
  support::BezPath outline_glyph(std::uint32_t glyph) const;
  // The program's width of a glyph times 1000 x its font matrix's a.
  std::optional<float> glyph_width(std::uint32_t glyph) const;
  // table().glyph_index_by_name, remembered per name: the lookup walks the
  // String INDEX and the charset, and a shared program (a standard font) is
  // asked the same names by every document.
  std::optional<std::uint16_t> glyph_index_by_name(std::string_view name) const;

 private:
  struct Inner {
    FontData data;
    pdf_font::font::cff::Table table;
    mutable std::mutex names_lock;
    mutable std::unordered_map<std::string, std::optional<std::uint16_t>> names;
    // Made at the first name asked.
    mutable std::optional<pdf_font::font::cff::Table::StringPositions> strings;
  };
  explicit CffFontBlob(std::shared_ptr<const Inner> i) : inner_(std::move(i)) {}
  std::shared_ptr<const Inner> inner_;
};

class Type1FontBlob {
 public:
  static std::optional<Type1FontBlob> create(std::span<const std::uint8_t> bytes);
  const pdf_font::font::type1::Table& table() const { return *table_; }
  support::BezPath outline_glyph(std::string_view name) const;
  // The font-matrix factor applied to program widths.
  float matrix_factor() const;

 private:
  explicit Type1FontBlob(std::shared_ptr<const pdf_font::font::type1::Table> t)
      : table_(std::move(t)) {}
  std::shared_ptr<const pdf_font::font::type1::Table> table_;
};

// An OpenType or TrueType program. FreeType faces are not thread-safe, so
// every use of the face takes the blob's lock.
class OpenTypeFontBlob {
 public:
  // Nothing for bytes FreeType cannot open or a `post` version other than
  // 1.0, 2.0, 2.5 and 3.0.
  static std::optional<OpenTypeFontBlob> create(FontData data);

  // Empty for a glyph the program lacks.
  support::BezPath outline_glyph(std::uint32_t glyph) const;
  std::optional<float> advance_width(std::uint32_t glyph) const;
  std::uint32_t num_glyphs() const;
  bool hinted() const;
  std::span<const std::uint8_t> bytes() const;
  std::uint32_t face_index() const;
  // glyph -> code point from the program's cmap, built on first use.
  const std::unordered_map<std::uint16_t, char32_t>& cmap_inverse() const;

  struct Face;

 private:
  explicit OpenTypeFontBlob(std::shared_ptr<Face> f) : face_(std::move(f)) {}
  std::shared_ptr<Face> face_;
};

// glyph -> code point over every cmap subtable (pdf_font::sfnt::cmap_inverse).
std::unordered_map<std::uint16_t, char32_t> build_truetype_cmap_inverse(
    std::span<const std::uint8_t> bytes);

// The program's preferred Unicode subtable: (3,10), then (3,1), then any
// Unicode-platform record. A view into `sfnt`.
std::optional<pdf_font::sfnt::CmapSubtable> preferred_unicode_cmap(
    std::span<const std::uint8_t> sfnt, std::uint32_t face_index);

// A program's `post` names as name -> glyph (a later glyph wins); empty
// without readable `post` and `maxp`.
std::unordered_map<std::string, std::uint32_t> post_glyph_names(std::span<const std::uint8_t> bytes,
                                                                std::uint32_t face_index);

}  // namespace pdf_interpret::font
