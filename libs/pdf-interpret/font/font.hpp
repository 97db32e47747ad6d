// The font handle the interpreter and the devices use: dispatch by subtype,
// codes to glyphs, glyph transforms, outlines, advances, Unicode text and
// glyph-cache identities.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "pdf-font/cmap/cmap.hpp"
#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/font/cid.hpp"
#include "pdf-interpret/font/standard_font.hpp"
#include "pdf-interpret/font/true_type.hpp"
#include "pdf-interpret/font/type1.hpp"
#include "pdf-interpret/font/type3.hpp"
#include "pdf-interpret/glyph.hpp"
#include "support/geometry.hpp"

namespace pdf_interpret::interpret::state {
struct TextState;
}

namespace pdf_interpret::font {

class Font {
 public:
  // One record per font kind. Each answers map_code, outline_glyph,
  // char_code_to_unicode, stretch and cache_key; the operations below say
  // which kinds read whole codes (kReadsWholeCodes) and which give more than
  // a one-byte, horizontal, undisplaced answer.
  using Kind = std::variant<Type1Font, TrueTypeFont, Type0Font, type3::Type3>;

  // By Subtype; nothing for an unsupported subtype or a kind that fails.
  static std::shared_ptr<const Font> create(const pdf_syntax::Dict& dict,
                                            const interpret::InterpreterSettings& settings);
  // A standard substitute without a dictionary (cache key 0).
  static std::shared_ptr<const Font> create_standard(StandardFont standard,
                                                     const interpret::FontResolver& resolver);

  // (code, length in bytes) at `offset`.
  std::pair<std::uint32_t, std::size_t> read_code(std::span<const std::uint8_t> text,
                                                  std::size_t offset) const;
  std::uint32_t map_code(std::uint32_t code) const;
  std::pair<double, double> origin_displacement(std::uint32_t code) const;
  // Glyph units (thousandths of text space); absent for Type 1 fonts without one.
  std::optional<float> advance_width(std::uint32_t code) const;
  // (w0, w1): the horizontal and vertical displacement of a code, glyph units.
  std::pair<float, float> code_advance(std::uint32_t code) const;
  // A Type 0 font in vertical writing mode.
  bool is_vertical() const;
  // The width of a code's glyph across its line, glyph units: its advance in
  // horizontal writing, its horizontal width in vertical writing.
  std::optional<float> box_width(std::uint32_t code) const;
  support::BezPath outline(std::uint32_t glyph, std::uint32_t code) const;
  std::optional<pdf_font::cmap::BfValue> char_code_to_unicode(std::uint32_t code) const;
  // The horizontal stretch a substitute applies to the glyph of a code (1 when none).
  float stretch(std::uint32_t glyph, std::uint32_t code) const;

  const cache::Key& cache_key() const { return cache_key_; }
  // The kept key of the kind's record (0 for the standard substitute).
  cache::Key record_key() const;
  const Kind& kind() const { return kind_; }

  explicit Font(Kind k, cache::Key key) : kind_(std::move(k)), cache_key_(key) {}

 private:
  Kind kind_;
  cache::Key cache_key_;
  // Advances of one-byte codes, found once per code (through glyph names and
  // metrics tables): bit 63 set once found, bit 32 when there is a width, the
  // float's bits below. Atomic because a document's fonts may be shared
  // between threads; shared by copies, which measure alike.
  struct WidthMemo {
    std::array<std::atomic<std::uint64_t>, 256> widths{};
  };
  std::shared_ptr<WidthMemo> width_memo_ = std::make_shared<WidthMemo>();
};

// The glyph cache identity of an outline glyph. A stretched substitute glyph
// carries its stretch, so two codes reaching one glyph at different widths
// never share a cached outline.
struct GlyphIdentifier {
  std::shared_ptr<const Font> font;
  std::uint32_t glyph_id = 0;
  float stretch = 1;

  cache::Key cache_key() const;
};

GlyphIdentifier identifier(const OutlineGlyph& g);
std::optional<float> advance_width(const OutlineGlyph& g);
support::BezPath outline(const OutlineGlyph& g);
std::optional<pdf_font::cmap::BfValue> as_unicode(const Glyph& g);

// A font from its dictionary; null when it does not load.
std::shared_ptr<const Font> load_font(const pdf_syntax::Dict& dict,
                                      const interpret::InterpreterSettings& settings);
// The standard Helvetica substitute; null when the resolver gives no program.
std::shared_ptr<const Font> load_default_font(const interpret::InterpreterSettings& settings);
// A Type 0 font in vertical writing mode.
bool is_vertical(const Font& font);
// The displacement of a code in thousandths of text space: horizontal (w0)
// and vertical (w1).
std::pair<float, float> code_advance(const Font& font, std::uint32_t code);
// An outline glyph's outline in glyph space; nothing when it has none.
std::optional<support::BezPath> glyph_outline(const OutlineGlyph& glyph);

// Maps glyph space (1000 units to the em, moved by the displacement) into user space.
support::Affine glyph_transform(const interpret::state::TextState& ts, double dx, double dy);
// An outline glyph and its transform (outline kinds only).
std::pair<Glyph, support::Affine> get_glyph(const std::shared_ptr<const Font>& font,
                                            std::uint32_t glyph, std::uint32_t code,
                                            const interpret::state::TextState& ts,
                                            std::pair<double, double> displacement);
// The same for every kind: a Type 3 glyph captures what drawing it needs
// from the showing context.
std::pair<Glyph, support::Affine> get_glyph(const std::shared_ptr<const Font>& font,
                                            std::uint32_t glyph, std::uint32_t code,
                                            const context::Context& ctx,
                                            const pdf_syntax::Resources& resources,
                                            std::pair<double, double> displacement);

}  // namespace pdf_interpret::font
