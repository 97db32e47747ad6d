// Type 3 fonts: glyphs are small content streams (glyph procedures) run
// through the interpreter when a glyph is drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdf-font/cmap/cmap.hpp"
#include "pdf-interpret/budget.hpp"
#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/font/encoding.hpp"
#include "pdf-interpret/font/glyph_simulator.hpp"
#include "pdf-interpret/fwd.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-interpret/state.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/page/resources.hpp"
#include "support/geometry.hpp"

namespace pdf_syntax {
class XRef;
}

namespace pdf_interpret::font {

class Font;

namespace type3 {

class Type3 {
 public:
  // Nothing when LastChar is below FirstChar.
  static std::optional<Type3> create(const pdf_syntax::Dict& dict,
                                     const interpret::CMapResolver& cmap_resolver,
                                     const interpret::WarningSink& sink);

  // Glyph ids are handed out per glyph name as names are met; 0 for no name.
  std::uint32_t map_code(std::uint32_t code) const;
  std::optional<pdf_font::cmap::BfValue> char_code_to_unicode(std::uint32_t code) const;
  // The advance of a code in thousandths of text space (FontMatrix a × width × 1000).
  float advance(std::uint32_t code) const;
  // The answers every font kind gives: glyphs are drawn by running their
  // procedures, so there is no outline and no stretch.
  std::optional<float> glyph_width(std::uint8_t code) const { return advance(code); }
  support::BezPath outline_glyph(std::uint32_t, std::uint8_t) const { return {}; }
  float stretch(std::uint32_t, std::uint8_t) const { return 1; }

  std::optional<std::string> glyph_name(std::uint32_t glyph) const {
    return simulator_.glyph_to_string(glyph);
  }
  // The glyph procedure of a name; nothing when CharProcs has no stream for it.
  std::optional<pdf_syntax::Stream> procedure(std::string_view name) const;
  const support::Rect& font_bbox() const { return font_bbox_; }
  const support::Affine& font_matrix() const { return font_matrix_; }
  const pdf_syntax::Dict& dict() const { return dict_; }
  const cache::Key& cache_key() const { return cache_key_; }

 private:
  Type3() = default;
  std::optional<std::string_view> differences_name(std::uint8_t code) const;

  Widths widths_;
  std::optional<pdf_font::cmap::CMap> to_unicode_;
  Differences differences_;
  Encoding base_ = Encoding::Standard;
  pdf_syntax::Dict dict_;
  // Read per glyph drawn, so loading a font costs the same however many
  // procedures it has (glyph procedures that show text load fonts afresh).
  pdf_syntax::Dict procedures_;
  mutable GlyphSimulator simulator_;  // grows as names are met
  support::Rect font_bbox_;
  support::Affine font_matrix_{{0.001, 0, 0, 0.001, 0, 0}};
  cache::Key cache_key_{};
};

}  // namespace type3

// What drawing a shown Type 3 glyph needs later: the state and resources it
// was shown with and the handles of the showing context.
struct Type3Glyph {
  interpret::state::State state;
  pdf_syntax::Resources resources;
  interpret::InterpreterSettings settings;
  std::shared_ptr<const Font> font;
  cache::Cache cache;
  const pdf_syntax::XRef* xref = nullptr;
  // The page operation's nesting bound, so procedures that show their own
  // font end there.
  std::shared_ptr<context::RunBudget> budget;
  // The showing context's clip box (device space).
  support::Rect clip_box;
  std::uint32_t glyph_id = 0;
  std::uint32_t code = 0;
};

// Captures a glyph of a Type 3 font shown in `ctx` with `resources`.
std::shared_ptr<const Type3Glyph> capture_type3_glyph(std::shared_ptr<const Font> font,
                                                      std::uint32_t glyph, std::uint32_t code,
                                                      const context::Context& ctx,
                                                      const pdf_syntax::Resources& resources);

}  // namespace pdf_interpret::font
