// Where each glyph of a shown string lands: the font's widths (simple, Type 3
// and CID fonts, horizontal and vertical writing) and the text state give
// every code its box on the page and its displacement, so that callers can
// find the glyphs under an area and take some out of a string while the
// others stay where they were drawn.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mardo/content.hpp"
#include "mardo/document.hpp"
#include "pdf-manip/cid_codes.hpp"
#include "pdf-manip/content_editor.hpp"

namespace pdf_manip::glyph_layout {

using content_editor::Matrix;
using Box = std::array<double, 4>;  // xmin ymin xmax ymax

// Widths are kept in thousandths of the font size, as /Widths writes them
// for every font but Type 3, whose glyph-space widths are scaled here.
struct FontMetrics {
  bool composite = false;  // Type 0: codes as its CMap reads them, widths by CID
  // Type 0: the encoding CMap (null when it cannot be read: two-byte codes,
  // each its own CID).
  std::shared_ptr<const pdf_font::cmap::CMap> cmap;
  bool vertical = false;  // a vertical CMap: glyphs advance down
  bool known = false;     // widths the font states or a standard font's; else half an em a glyph
  std::uint32_t first_char = 0;
  std::vector<double> widths;
  double missing_width = 0;
  double default_width = 1000;  // /DW
  std::unordered_map<std::uint32_t, double> cid_widths;
  // Vertical metrics: w1y, and the position vector (vx, vy); /DW2 by default.
  double default_w1 = -1000;
  double default_vy = 880;
  std::unordered_map<std::uint32_t, std::array<double, 3>> cid_vertical;
  double descent = 0;    // the box's foot below the baseline, thousandths (at most 0)
  double ascent = 1000;  // its top above the baseline, thousandths

  // The CID whose metrics a Type 0 font's code takes; none when its CMap maps it nowhere.
  std::optional<std::uint32_t> cid(std::uint32_t code) const;
  double width(std::uint32_t code) const;
};

// Entries one /W or /W2 array may expand to.
inline constexpr std::size_t kMaxCidWidths = std::size_t{1} << 20;

FontMetrics read_font_metrics(const tarnwick_mardo::Document& doc,
                              const tarnwick_mardo::Dictionary& font);

struct GlyphState {
  double font_size = 12;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scaling = 100;  // percent
  double rise = 0;
  Matrix text_matrix = content_editor::kIdentity;
  Matrix ctm = content_editor::kIdentity;
};

// A glyph's box through the text rendering matrix: lower-left, lower-right,
// upper-right and upper-left corners (x, y), page space; turned or sheared
// as the text is.
using Quad = std::array<double, 8>;

// The quad holds the point (edges included, to a rounding error); a quad
// with no area holds what its bounding box holds.
bool quad_holds(const Quad& q, double x, double y);

struct PlacedGlyph {
  std::size_t start = 0, end = 0;  // the code's bytes in the string
  std::uint32_t code = 0;
  Box box{};  // page space, upright: the bounds of `quad`
  Quad quad{};
  std::array<double, 2> origin{};  // the text position it is drawn at, page space
  // The TJ number that moves the text position as this glyph does; NaN
  // where no number can (a font size of 0).
  double tj = 0;
};

// The box of `box` (text space) under `m`.
Box transformed_box(const Box& box, const Matrix& m);

// Lays out the codes of `bytes` in order, moving the state's text matrix
// past each; `metrics` null measures every glyph half an em wide.
template <typename Each>
void layout_string(std::span<const std::uint8_t> bytes, const FontMetrics* metrics, GlyphState& s,
                   Each&& each);

// Moves the text matrix by a TJ number.
void move_by_number(double n, const FontMetrics* metrics, GlyphState& s);

// The text and graphics state one walk over content follows. q and Q save
// and restore everything but the text and line matrices, which belong to
// the text object.
class TextTracker {
 public:
  std::string font_name;
  GlyphState state;
  double leading = 0;
  double render_mode = 0;  // Tr: 4 to 7 add the glyphs to the clipping path
  Matrix line_matrix = content_editor::kIdentity;

  // Applies the state change of `op`; for ' and " the line move and spacing
  // that come before their string. True for a text-showing operator.
  bool apply(const tarnwick_mardo::Operation& op);

 private:
  struct Saved {
    std::string font_name;
    GlyphState state;
    double leading;
    double render_mode;
  };
  std::vector<Saved> saved_;
};

// The operand a text-showing operation (Tj, ', ", TJ) shows, as readers
// take operands, the last ones: the last, a string (an array for TJ), with
// two numbers before it for "; none where they are not so, and the
// operation does nothing. Operands before those are surplus.
std::optional<std::size_t> shown_operand(const tarnwick_mardo::Operation& op);

// Lays out the glyphs of a text-showing operation (Tj, ', ", TJ), calling
// each(element, glyph) with the TJ array index (0 for a single string).
template <typename Each>
void layout_operation(const tarnwick_mardo::Operation& op, const FontMetrics* metrics,
                      GlyphState& s, Each&& each);

// The bytes of the strings `op` shows as layout_operation reads them, at
// most `cap`: a bound on its glyphs, to reserve room for them.
std::size_t shown_bytes(const tarnwick_mardo::Operation& op, std::size_t cap);

// ---- implementation

PlacedGlyph place_glyph(std::uint32_t code, bool single_space, const FontMetrics* metrics,
                        GlyphState& s);

template <typename Each>
void layout_string(std::span<const std::uint8_t> bytes, const FontMetrics* metrics, GlyphState& s,
                   Each&& each) {
  const bool composite = metrics && metrics->composite;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto [code, n] = composite ? cid_codes::read_code(metrics->cmap.get(), bytes, i)
                                     : std::pair<std::uint32_t, std::size_t>{bytes[i], 1};
    // A two-byte code cut short by the string's end draws nothing.
    if (composite && !metrics->cmap && n == 1) break;
    PlacedGlyph g = place_glyph(code, n == 1 && code == 32, metrics, s);
    g.start = i;
    g.end = i + n;
    i += n;
    each(g);
  }
}

template <typename Each>
void layout_operation(const tarnwick_mardo::Operation& op, const FontMetrics* metrics,
                      GlyphState& s, Each&& each) {
  const auto bytes = [](const tarnwick_mardo::Object& o) {
    const std::string& b = o.str()->bytes;
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
  };
  const auto shown = shown_operand(op);
  if (!shown) return;
  if (const auto* array = op.operands[*shown].array()) {
    const auto& a = *array;
    for (std::size_t e = 0; e < a.size(); ++e) {
      if (a[e].str()) {
        layout_string(bytes(a[e]), metrics, s, [&](const PlacedGlyph& g) { each(e, g); });
      } else if (const auto* i = a[e].integer()) {
        move_by_number(static_cast<double>(*i), metrics, s);
      } else if (const auto* r = a[e].real()) {
        move_by_number(static_cast<double>(*r), metrics, s);
      }
    }
    return;
  }
  layout_string(bytes(op.operands[*shown]), metrics, s,
                [&](const PlacedGlyph& g) { each(std::size_t{0}, g); });
}

}  // namespace pdf_manip::glyph_layout
