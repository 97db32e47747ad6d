// Simple fonts of subtype TrueType and OpenType: an embedded FontFile2
// program, else a standard-14 substitute, else text only (widths and Unicode,
// nothing drawn).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/font/blob.hpp"
#include "pdf-interpret/font/encoding.hpp"
#include "pdf-interpret/font/standard_kind.hpp"
#include "pdf-interpret/font/to_unicode.hpp"

namespace pdf_interpret::font {

// The defined PDF font flags; a Flags value with any other bit is not used.
inline constexpr std::uint32_t kFontFlagsMask = 0x7006F;
inline constexpr std::uint32_t kFlagNonsymbolic = 32;

// A font whose codes select glyphs as a symbolic font's do: its /Flags
// absent, unreadable or holding an undefined bit (and so not used), or
// without the nonsymbolic flag.
inline bool is_symbolic(std::optional<std::uint32_t> flags) {
  return !flags || (*flags & ~kFontFlagsMask) || !(*flags & kFlagNonsymbolic);
}

// The glyphs of the one-byte codes found so far. A document's fonts are shared
// by the threads rendering its pages, so each slot is read and written
// atomically; a copy starts empty.
class CodeGlyphMemo {
 public:
  CodeGlyphMemo() {
    for (auto& slot : slots_) slot.store(kUnknown, std::memory_order_relaxed);
  }
  CodeGlyphMemo(const CodeGlyphMemo&) : CodeGlyphMemo() {}
  CodeGlyphMemo& operator=(const CodeGlyphMemo&) { return *this; }

  std::optional<std::uint32_t> find(std::uint8_t code) const {
    const std::uint32_t g = slots_[code].load(std::memory_order_relaxed);
    return g == kUnknown ? std::nullopt : std::optional<std::uint32_t>(g);
  }
  void store(std::uint8_t code, std::uint32_t glyph) const {
    slots_[code].store(glyph, std::memory_order_relaxed);
  }

 private:
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  mutable std::array<std::atomic<std::uint32_t>, 256> slots_;
};

// The text of the glyphs a symbolic program's one-byte codes select (the
// symbolic lookup below), as the program itself names them: the glyph's
// `post` name through the glyph list, else the character the (3,1) cmap gives
// it. Empty entries where the glyph has neither, and throughout for a program
// with a CFF table, whose glyphs are selected by name.
using CodeText = std::array<std::optional<char32_t>, 256>;
CodeText symbolic_glyph_text(std::span<const std::uint8_t> sfnt, std::uint32_t face_index);

struct EmbeddedKind {
  Widths widths;
  std::optional<std::uint32_t> flags;
  OpenTypeFontBlob blob;
  std::unordered_map<std::string, std::uint32_t> post_names;
  Differences differences;
  Encoding base = Encoding::BuiltIn;
  std::optional<CffFontBlob> cff;
  CodeGlyphMemo memo;
  // Set for a symbolic font without an encoding: its codes name nothing, so
  // the glyph each selects gives the text. Read at the first text asked.
  struct GlyphText {
    std::once_flag once;
    CodeText text;
  };
  std::shared_ptr<GlyphText> glyph_text;

  std::optional<std::string_view> code_to_name(std::uint8_t code) const;
  std::uint32_t map_code(std::uint8_t code) const;
  // The text the selected glyph names; nothing without `glyph_text`.
  std::optional<char32_t> selected_glyph_text(std::uint8_t code) const;
};

struct TextOnlyKind {
  Widths widths;
};

// The glyph of a code in an sfnt's cmap: the nonsymbolic order (by glyph
// name through (3,1), then (1,0), then post names, then gNN) or the symbolic
// order (the code and its F000/F100/F200 forms through (3,0)/(3,1), the code
// through (0,*)/(1,0)). 0 when nothing maps.
std::uint32_t truetype_lookup_nonsymbolic(
    std::span<const std::uint8_t> sfnt, std::uint32_t face_index, std::string_view name,
    const std::unordered_map<std::string, std::uint32_t>& post_names);
std::uint32_t truetype_lookup_symbolic(std::span<const std::uint8_t> sfnt, std::uint32_t face_index,
                                       std::uint8_t code);

class TrueTypeFont {
 public:
  static std::optional<TrueTypeFont> create(const pdf_syntax::Dict& font,
                                            const interpret::InterpreterSettings& settings);

  std::uint32_t map_code(std::uint8_t code) const;
  float glyph_width(std::uint8_t code) const;
  support::BezPath outline_glyph(std::uint32_t glyph, std::uint8_t code) const;
  std::optional<pdf_font::cmap::BfValue> char_code_to_unicode(std::uint32_t code) const;
  float stretch(std::uint32_t glyph, std::uint8_t code) const;
  const cache::Key& cache_key() const { return cache_key_; }

  using Kind = std::variant<EmbeddedKind, StandardKind, TextOnlyKind>;
  // An embedded program may be read at the first use that needs it (text
  // mostly does not: widths and Unicode come from the dictionaries).
  const Kind& kind() const;

 private:
  // The kind, or what settles it later: the stored program, else the
  // standard substitute (made at once, so it is certain).
  struct KindCell;
  TrueTypeFont(Kind k, SimpleFontUnicode unicode = {}, cache::Key key = {});
  TrueTypeFont(std::shared_ptr<KindCell> cell, SimpleFontUnicode unicode, cache::Key key)
      : unicode_(std::move(unicode)), cache_key_(key), cell_(std::move(cell)) {}
  SimpleFontUnicode unicode_;
  cache::Key cache_key_{};
  std::shared_ptr<KindCell> cell_;
};

}  // namespace pdf_interpret::font
