// A simple font drawn with a standard-14 substitute program: code -> glyph
// name -> glyph, stretched horizontally to the width the PDF (or the standard
// metrics) ask for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "pdf-interpret/font/blob.hpp"
#include "pdf-interpret/font/encoding.hpp"
#include "pdf-interpret/font/glyph_memo.hpp"
#include "pdf-interpret/font/standard_font.hpp"

namespace pdf_interpret::font {

struct OpenTypeStandardProgram {
  OpenTypeFontBlob blob;
  std::unordered_map<std::string, std::uint32_t> names;  // from `post`
};

class StandardKind {
 public:
  // By name: the exact standard names stretch to the standard metrics,
  // aliases and keyword matches to the PDF's Widths.
  static std::optional<StandardKind> create(const pdf_syntax::Dict& font,
                                            const interpret::FontResolver& resolver);
  static std::optional<StandardKind> create_with(const pdf_syntax::Dict& font,
                                                 StandardFont standard, bool use_pdf_widths,
                                                 const interpret::FontResolver& resolver);
  // The same from the font's Widths, MissingWidth and Encoding, already read.
  static std::optional<StandardKind> create_with(Widths widths, bool has_missing_width,
                                                 Encoding base, Differences differences,
                                                 StandardFont standard, bool use_pdf_widths,
                                                 const interpret::FontResolver& resolver);

  std::optional<std::string_view> code_to_ps_name(std::uint8_t code) const;
  // Found once per code: the name lookup walks the program's charset.
  std::uint32_t map_code(std::uint8_t code) const;
  // The glyph fitted to the width of `code`, the code it was shown with.
  support::BezPath outline_glyph(std::uint32_t glyph, std::uint8_t code) const;
  // The horizontal scale outline_glyph applies (1 when none).
  float stretch(std::uint32_t glyph, std::uint8_t code) const;

  const Widths& widths() const { return widths_; }
  const Differences& differences() const { return differences_; }
  bool has_missing_width() const { return has_missing_width_; }
  StandardFont standard_font() const { return standard_; }

 private:
  explicit StandardKind(std::variant<CffFontBlob, OpenTypeStandardProgram> p)
      : program_(std::move(p)) {}
  std::uint32_t find_glyph(std::uint8_t code) const;

  std::shared_ptr<GlyphMemo> memo_ = std::make_shared<GlyphMemo>();
  Widths widths_;
  bool has_missing_width_ = false;
  Differences differences_;
  std::variant<CffFontBlob, OpenTypeStandardProgram> program_;
  bool use_pdf_widths_ = false;
  Encoding base_ = Encoding::Standard;
  StandardFont standard_ = StandardFont::Helvetica;
};

}  // namespace pdf_interpret::font
