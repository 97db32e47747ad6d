// Simple fonts of subtype Type1 and MMType1: an embedded CFF (FontFile3) or
// Type 1 (FontFile) program, else a standard-14 substitute.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/font/blob.hpp"
#include "pdf-interpret/font/encoding.hpp"
#include "pdf-interpret/font/glyph_memo.hpp"
#include "pdf-interpret/font/glyph_simulator.hpp"
#include "pdf-interpret/font/standard_kind.hpp"
#include "pdf-interpret/font/to_unicode.hpp"

namespace pdf_interpret::font {

struct CffKind {
  Widths widths;
  bool has_missing_width = false;
  CffFontBlob blob;
  Differences differences;
  Encoding base = Encoding::BuiltIn;
  std::optional<StandardFont> width_fallback;

  std::uint32_t map_code(std::uint8_t code) const;
  std::optional<std::string_view> code_to_ps_name(std::uint8_t code) const;
};

struct Type1Kind {
  Widths widths;
  std::optional<float> missing_width;
  Type1FontBlob blob;
  Differences differences;
  mutable GlyphSimulator simulator;  // grows as names are met
  Encoding base = Encoding::BuiltIn;
  std::optional<StandardFont> width_fallback;

  std::optional<std::string_view> code_to_ps_name(std::uint8_t code) const;
  std::optional<float> font_program_width(std::uint8_t code) const;
};

class Type1Font {
 public:
  static std::optional<Type1Font> create(const pdf_syntax::Dict& font,
                                         const interpret::InterpreterSettings& settings);
  // The Helvetica-like substitute for text shown without a font.
  static Type1Font from_standard(StandardKind kind);

  std::uint32_t map_code(std::uint8_t code) const;
  std::optional<float> glyph_width(std::uint8_t code) const;
  support::BezPath outline_glyph(std::uint32_t glyph, std::uint8_t code) const;
  std::optional<pdf_font::cmap::BfValue> char_code_to_unicode(std::uint32_t code) const;
  // The horizontal stretch of a substitute glyph (1 otherwise).
  float stretch(std::uint32_t glyph, std::uint8_t code) const;
  const cache::Key& cache_key() const { return cache_key_; }

  using Kind = std::variant<StandardKind, CffKind, Type1Kind>;
  // An embedded program may be read at the first use that needs it (text
  // mostly does not: widths and Unicode come from the dictionaries).
  const Kind& kind() const;

 private:
  // The kind, or what settles it later: the stored program and the kind made
  // of it, else the standard substitute (made at once, so it is certain).
  struct KindCell;
  Type1Font(Kind k, SimpleFontUnicode unicode = {}, cache::Key key = {});
  Type1Font(std::shared_ptr<KindCell> cell, SimpleFontUnicode unicode, cache::Key key)
      : unicode_(std::move(unicode)), cache_key_(key), cell_(std::move(cell)) {}
  std::optional<std::string_view> ps_name(std::uint8_t code) const;
  std::uint32_t find_glyph(std::uint8_t code) const;

  std::shared_ptr<GlyphMemo> memo_ = std::make_shared<GlyphMemo>();

  SimpleFontUnicode unicode_;
  cache::Key cache_key_{};
  std::shared_ptr<KindCell> cell_;
};

}  // namespace pdf_interpret::font
