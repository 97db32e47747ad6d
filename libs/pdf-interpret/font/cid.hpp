// Composite (Type 0) fonts: an encoding CMap that turns multi-byte codes into
// CIDs, and one descendant CIDFont with widths, vertical metrics, the
// CID-to-glyph map and the program (embedded, or from the font resolver).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "pdf-font/cmap/cmap.hpp"
#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/font/blob.hpp"
#include "pdf-interpret/font/cid_metrics.hpp"

namespace pdf_syntax {
class Dict;
}
namespace pdf_interpret::interpret {
struct InterpreterSettings;
}

namespace pdf_interpret::font {

class Type0Font {
 public:
  // std::monostate: no program (a deferred load whose program and substitute
  // both failed; never seen with the default resolver).
  using Program = std::variant<OpenTypeFontBlob, CffFontBlob, Type1FontBlob, std::monostate>;

  static std::optional<Type0Font> create(const pdf_syntax::Dict& font,
                                         const interpret::InterpreterSettings& settings);

  // The first of 1..4 bytes whose code the encoding CMap maps; else the
  // shortest codespace match; else code 0 over one byte.
  std::pair<std::uint32_t, std::size_t> read_code(std::span<const std::uint8_t> text,
                                                  std::size_t offset) const;
  // The CID of a code: the first code length (1 to 4) the encoding maps.
  std::optional<std::uint32_t> cid(std::uint32_t code) const;
  std::uint32_t map_code(std::uint32_t code) const;
  // (w0, w1) in glyph units: (width, 0) horizontally, (0, w1y) vertically.
  std::pair<double, double> code_advance(std::uint32_t code) const;
  // From the horizontal origin to the drawing origin; (0, 0) horizontally.
  std::pair<double, double> origin_displacement(std::uint32_t code) const;
  // The glyph's width across its line, whatever the writing (/W, else /DW).
  double horizontal_width(std::uint32_t code) const;
  support::BezPath outline_glyph(std::uint32_t glyph, std::uint32_t code) const;
  std::optional<pdf_font::cmap::BfValue> char_code_to_unicode(std::uint32_t code) const;
  std::optional<pdf_font::cmap::BfValue> unicode_from_font_program(std::uint32_t code) const;
  // The horizontal stretch fitting a substitute OpenType glyph to its W width.
  float stretch(std::uint32_t glyph, std::uint32_t code) const;

  bool horizontal() const { return horizontal_; }
  bool substitute() const { return loaded().substitute; }
  bool cid_keyed_unicode() const;
  const Program& program() const { return loaded().program; }
  const cache::Key& cache_key() const { return cache_key_; }
  const pdf_font::cmap::CMap& encoding() const { return *encoding_; }

 private:
  // The program and what hangs on it. Text rarely needs the program (widths
  // and Unicode come from the dictionaries), so a small embedded program that
  // is stored plain or Flate-compressed is decoded and parsed at its first
  // use; its decode cannot reach the size limit, so no warning is deferred.
  struct Loaded {
    Program program = std::monostate{};
    bool substitute = false;
    std::optional<pdf_font::sfnt::CmapSubtable> unicode_cmap;  // substitute OpenType programs
  };
  struct ProgramCell;
  explicit Type0Font(std::shared_ptr<ProgramCell> c) : program_(std::move(c)) {}
  const Loaded& loaded() const;
  std::optional<std::uint32_t> glyph_by_unicode(const Loaded& l, char32_t u) const;

  std::shared_ptr<ProgramCell> program_;
  std::shared_ptr<const pdf_font::cmap::CMap> encoding_;
  std::shared_ptr<const pdf_font::cmap::CMap> to_unicode_;
  // /ToUnicode /Identity-H or /Identity-V: a code the map leaves out is the
  // character it numbers, as other readers take it.
  bool codes_are_text_ = false;
  // The collection's built-in Unicode map, parsed at its first use: only
  // text and substitute glyphs read it, and parsing it costs more than
  // rendering a page.
  struct BuiltinUnicode;
  std::shared_ptr<BuiltinUnicode> builtin_unicode_;
  // to_unicode_, else the built-in map (null: neither).
  const pdf_font::cmap::CMap* unicode_map() const;
  std::shared_ptr<const CidTable<float>> widths_;
  std::shared_ptr<const CidTable<VerticalMetric>> vertical_;
  std::shared_ptr<const CidToGidMap> cid_to_gid_;
  cache::Key cache_key_{};
  float dw_ = 1000;
  float dw2_vy_ = 880, dw2_w1y_ = -1000;
  bool horizontal_ = true;
  bool cid_keyed_unicode_ = false;
};

}  // namespace pdf_interpret::font
