// Font helpers for tests and bench programs: the CFF table of an OpenType
// font, and FreeType as the oracle for outlines and advances (unhinted,
// unscaled). Users link FreeType.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

inline std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The `CFF ` table of an OpenType font (face `face` of a collection).
inline std::optional<std::vector<std::uint8_t>> cff_table(const std::vector<std::uint8_t>& file,
                                                          unsigned face = 0) {
  if (file.size() < 12) return std::nullopt;
  std::size_t dir = 0;
  if (be32(file, 0) == 0x74746366) {  // 'ttcf'
    if (12 + 4 * (face + 1) > file.size()) return std::nullopt;
    dir = be32(file, 12 + 4 * face);
  }
  if (dir + 12 > file.size()) return std::nullopt;
  const unsigned tables = file[dir + 4] << 8 | file[dir + 5];
  for (unsigned i = 0; i < tables; ++i) {
    const std::size_t rec = dir + 12 + 16 * i;
    if (rec + 16 > file.size()) return std::nullopt;
    if (be32(file, rec) != 0x43464620) continue;  // 'CFF '
    const std::size_t off = be32(file, rec + 8), len = be32(file, rec + 12);
    if (off + len > file.size()) return std::nullopt;
    return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(off),
                                     file.begin() + static_cast<std::ptrdiff_t>(off + len));
  }
  return std::nullopt;
}

struct FtGlyph {
  bool loaded = false;
  bool empty = true;
  long x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  long advance = 0;
};

class FtFace {
 public:
  // The face keeps a pointer into `bytes`, which must outlive it.
  explicit FtFace(const std::vector<std::uint8_t>& bytes, long index = 0) {
    if (FT_Init_FreeType(&lib_) != 0) return;
    if (FT_New_Memory_Face(lib_, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &face_) !=
        0) {
      face_ = nullptr;
    }
  }
  ~FtFace() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  FtFace(const FtFace&) = delete;
  FtFace& operator=(const FtFace&) = delete;

  bool ok() const { return face_ != nullptr; }
  long num_glyphs() const { return face_ ? face_->num_glyphs : 0; }

  // Empty when the face has no glyph names.
  std::string glyph_name(unsigned gid) const {
    char buf[128];
    if (!FT_HAS_GLYPH_NAMES(face_) || FT_Get_Glyph_Name(face_, gid, buf, sizeof buf) != 0)
      return {};
    return buf;
  }

  FtGlyph load(unsigned gid) const {
    FtGlyph g;
    if (FT_Load_Glyph(face_, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return g;
    g.loaded = true;
    const FT_GlyphSlot slot = face_->glyph;
    g.advance = slot->metrics.horiAdvance;
    if (slot->outline.n_points > 0) {
      FT_BBox box;
      FT_Outline_Get_CBox(&slot->outline, &box);
      g.empty = false;
      g.x_min = box.xMin;
      g.y_min = box.yMin;
      g.x_max = box.xMax;
      g.y_max = box.yMax;
    }
    return g;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace test_support
