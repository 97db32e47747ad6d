// One entry of the interpreter's graphics-state stack: graphics state, text
// state, CTM and the clips pushed while it was current.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pdf-interpret/color/color_space.hpp"
#include "pdf-interpret/device.hpp"
#include "pdf-interpret/fwd.hpp"
#include "pdf-interpret/pattern.hpp"
#include "pdf-interpret/transfer.hpp"
#include "support/geometry.hpp"
#include "support/small_vec.hpp"

namespace pdf_syntax {
class Dict;
class Number;
class Array;
class Resources;
}  // namespace pdf_syntax

namespace pdf_interpret::interpret::state {

using device::BlendMode;
using device::LineCap;
using device::LineJoin;
using support::Affine;

// The current font: loaded from the named dictionary, or the Helvetica
// substitute (shows only strings whose bytes are all below 0x80).
struct TextStateFont {
  std::shared_ptr<const font::Font> font;
  bool substitute = false;
};

struct TextState {
  std::optional<TextStateFont> font;
  Affine text_matrix;              // Tm
  Affine text_line_matrix;         // Tlm
  support::BezPath clip;           // user space; collected by clip modes 4..7
  float char_spacing = 0;          // Tc
  float word_spacing = 0;          // Tw
  float horizontal_scaling = 100;  // Th, percent
  float leading = 0;               // TL
  float font_size = 1;             // Tfs
  float rise = 0;                  // Ts
  std::uint8_t render_mode = 0;    // Tr, 0..7

  // No font, or a vertical-writing Type 0 font.
  bool is_vertical() const;
  // Advance past one shown code of `code_len` bytes.
  void apply_code_advance(std::uint32_t code, std::size_t code_len);
  // Move by one TJ number (thousandths of a text-space unit).
  void apply_adjustment(float amount);
  // Pre-translate Tm by (tx, ty) in text space.
  void translate(double tx, double ty);
};

// The stroke parameters are kept in the device's own form, so a stroke hands
// them over as they stand.
struct GraphicsState : device::StrokeProps {
  std::optional<ActiveTransferFunction> transfer_function;
  std::optional<pattern::Pattern> stroke_pattern;
  std::optional<pattern::Pattern> fill_pattern;
  color::Components stroke_color{0.0f};
  color::Components fill_color{0.0f};
  color::ColorSpace stroke_color_space = color::ColorSpace::device_gray();
  color::ColorSpace fill_color_space = color::ColorSpace::device_gray();
  types::SoftMaskRef soft_mask;
  float stroke_alpha = 1.0f;
  float fill_alpha = 1.0f;
  BlendMode blend_mode = device::kBlendNormal;
};

// The paint sources of one side of the state.
struct PaintData {
  std::optional<ActiveTransferFunction> transfer_function;
  std::optional<pattern::Pattern> pattern;
  color::Color color;
};

struct State {
  TextState text_state;
  GraphicsState graphics_state;
  Affine ctm;
  // One flag per clip handled in this state (or inherited): true when it
  // reached the device and the clip-box stack.
  std::vector<bool> clips;

  explicit State(Affine ctm_ = {}) : ctm(ctm_) {}

  PaintData stroke_data() const;
  PaintData non_stroke_data() const;
};

// The paint of one side of the current state: patterns carry the root
// transform, and a transfer function turns the colour into RGB.
types::Paint get_paint(const context::Context& ctx, bool is_stroke);

// PDF operand values to the geometry library's numbering:
// cap 1 Round, 2 Square, else Butt; join 1 Round, 2 Bevel, else Miter.
LineCap convert_line_cap(std::int64_t n);
LineJoin convert_line_join(std::int64_t n);

// Dash arrays longer than this stroke solid: every state copy and every
// stroke carries the array, so its size must stay small.
inline constexpr std::size_t kMaxDashLength = 1024;

// A dash array read element by element up to the first non-number; 0
// becomes 0.01 so a zero-length dash never stalls a stroker.
support::SmallVec<float, 4> read_dash_array(const pdf_syntax::Array& array);

// Exact, case-sensitive blend mode names; nothing for any other name.
std::optional<BlendMode> convert_blend_mode(std::string_view name);

// Applies an ExtGState dictionary to the current state.
void handle_gs(const pdf_syntax::Dict& dict, context::Context& ctx,
               const pdf_syntax::Resources& resources);

}  // namespace pdf_interpret::interpret::state
