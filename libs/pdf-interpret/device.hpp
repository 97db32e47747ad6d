// The sink the content interpreter draws into. The interpreter resolves
// state, colours, patterns, fonts and images and hands the device finished
// drawing calls; the device never reads the document.
#pragma once

#include <cstdint>
#include <variant>

#include "pdf-interpret/glyph.hpp"
#include "pdf-interpret/types.hpp"
#include "support/geometry.hpp"
#include "support/small_vec.hpp"

namespace pdf_interpret::device {

using support::Affine;
using support::BezPath;
using support::Rect;

enum class FillRule : std::uint8_t { NonZero = 0, EvenOdd = 1 };

// The geometry library's numbering, not the PDF operand values.
enum class LineCap : std::uint8_t { Butt = 0, Square = 1, Round = 2 };
enum class LineJoin : std::uint8_t { Bevel = 0, Miter = 1, Round = 2 };

// 0 Normal, 1 Multiply, 2 Screen, 3 Overlay, 4 Darken, 5 Lighten,
// 6 ColorDodge, 7 ColorBurn, 8 HardLight, 9 SoftLight, 10 Difference,
// 11 Exclusion, 12 Hue, 13 Saturation, 14 Color, 15 Luminosity: the
// rasteriser's numbering.
using BlendMode = std::uint8_t;
inline constexpr BlendMode kBlendNormal = 0;

// Stroke parameters in user-space units.
struct StrokeProps {
  support::SmallVec<float, 4> dash_array;
  float line_width = 1.0f;
  float miter_limit = 10.0f;
  float dash_phase = 0.0f;
  LineCap line_cap = LineCap::Butt;
  LineJoin line_join = LineJoin::Miter;
};

// The stroke used for fills too thin to fill.
StrokeProps hairline_stroke();

// How a path or rectangle is painted.
struct DrawMode {
  std::variant<FillRule, StrokeProps> v;

  static DrawMode fill(FillRule r) { return {r}; }
  static DrawMode stroke(StrokeProps p) { return {std::move(p)}; }
  const FillRule* as_fill() const { return std::get_if<FillRule>(&v); }
  const StrokeProps* as_stroke() const { return std::get_if<StrokeProps>(&v); }
};

// How a glyph is painted: fill (always non-zero), stroke, or invisible
// (rendering mode 3: reported, not painted).
struct GlyphDrawMode {
  struct Fill {};
  struct Invisible {};
  std::variant<Fill, StrokeProps, Invisible> v;

  static GlyphDrawMode fill() { return {Fill{}}; }
  static GlyphDrawMode stroke(StrokeProps p) { return {std::move(p)}; }
  static GlyphDrawMode invisible() { return {Invisible{}}; }
};

// A clip path already in device space.
struct ClipPath {
  BezPath path;
  FillRule fill_rule = FillRule::NonZero;
};

using types::Image;
using types::Paint;
using types::SoftMaskRef;

// Every operation returns nothing and cannot fail; a device ignores what it
// has no use for.
class Device {
 public:
  virtual ~Device() = default;

  // Composite everything drawn from now on through `mask` (empty: none).
  virtual void set_soft_mask(SoftMaskRef mask) = 0;
  virtual void set_blend_mode(BlendMode mode) = 0;
  // Intersect the clip with a device-space path; clips nest.
  virtual void push_clip_path(const ClipPath& clip) = 0;
  virtual void pop_clip_path() = 0;
  // A non-isolated group (`isolated` false) blends what it draws with its
  // backdrop; an isolated one starts from nothing.
  virtual void push_transparency_group(float opacity, SoftMaskRef mask, BlendMode mode,
                                       bool isolated) = 0;
  virtual void pop_transparency_group() = 0;
  // `path` in user space; `transform` user space to device.
  virtual void draw_path(const BezPath& path, const Affine& transform, const Paint& paint,
                         const DrawMode& mode) = 0;
  // An axis-aligned rectangle; the default draws its closed path, corners in
  // the given order.
  virtual void draw_rect(const Rect& rect, const Affine& transform, const Paint& paint,
                         const DrawMode& mode);
  // `transform` is the CTM; `glyph_transform` maps glyph space to user space.
  virtual void draw_glyph(const font::Glyph& glyph, const Affine& transform,
                          const Affine& glyph_transform, const Paint& paint,
                          const GlyphDrawMode& mode) = 0;
  // `transform` maps the image's sample grid (row 0 first) to the device.
  virtual void draw_image(Image image, const Affine& transform) = 0;
  // One number of a TJ array, in thousandths of a text-space unit, before
  // the text position moves.
  virtual void text_adjustment(float amount);
  // False for a device that keeps only glyphs' codes and places: the
  // interpreter then skips the work whose only result is paint (decoding
  // images, building shadings, patterns, colour spaces and glyph paints,
  // painting paths) and gives outline glyphs no glyph id (0) outside text
  // clipping, as finding one may read the font program.
  virtual bool paints() const { return true; }
  // True for a device that reads the text optional content hides as well:
  // the interpreter then goes through hidden content (forms included) and
  // hands it each glyph there by hidden_glyph, and draws nothing of it.
  virtual bool reads_hidden_text() const { return false; }
  // A glyph shown inside optional content the document hides.
  virtual void hidden_glyph(const font::Glyph& glyph, const Affine& transform,
                            const Affine& glyph_transform);
};

using support::rect_path;

// A device that does nothing: the base of devices that care about little.
class NullDevice : public Device {
 public:
  void set_soft_mask(SoftMaskRef) override {}
  void set_blend_mode(BlendMode) override {}
  void push_clip_path(const ClipPath&) override {}
  void pop_clip_path() override {}
  void push_transparency_group(float, SoftMaskRef, BlendMode, bool) override {}
  void pop_transparency_group() override {}
  void draw_path(const BezPath&, const Affine&, const Paint&, const DrawMode&) override {}
  void draw_rect(const Rect&, const Affine&, const Paint&, const DrawMode&) override {}
  void draw_glyph(const font::Glyph&, const Affine&, const Affine&, const Paint&,
                  const GlyphDrawMode&) override {}
  void draw_image(Image, const Affine&) override {}
};

}  // namespace pdf_interpret::device
