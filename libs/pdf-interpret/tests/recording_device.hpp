// A device that writes one text line per call with its arguments, so the
// interpreter has golden tests without rasterising.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/device.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/interpret/type3_glyph.hpp"

namespace pdf_interpret::testing {

inline std::string num(double v) {
  // Negative zero compares equal to zero, so this assignment replaces it with the positive one.
  if (v == 0) v = 0;  // no "-0"
  return fmt::format("{:g}", v);
}

inline std::string fmt_affine(const support::Affine& a) {
  return fmt::format("[{} {} {} {} {} {}]", num(a.m[0]), num(a.m[1]), num(a.m[2]), num(a.m[3]),
                     num(a.m[4]), num(a.m[5]));
}

// Writes a letter for each element followed by its points, control points before the end point, as
// in "M 0 0 L 10 0 Z". An empty path gives an empty string, which leaves two spaces in a row or
// one at the end of the caller's line.
inline std::string fmt_path(const support::BezPath& p) {
  std::string s;
  auto pt = [](const support::Point& q) { return num(q.x) + " " + num(q.y); };
  for (const auto& el : p.elements()) {
    if (!s.empty()) s += ' ';
    switch (el.verb) {
      case support::PathVerb::MoveTo:
        s += "M " + pt(el.pts[0]);
        break;
      case support::PathVerb::LineTo:
        s += "L " + pt(el.pts[0]);
        break;
      case support::PathVerb::QuadTo:
        s += "Q " + pt(el.pts[0]) + " " + pt(el.pts[1]);
        break;
      case support::PathVerb::CurveTo:
        s += "C " + pt(el.pts[0]) + " " + pt(el.pts[1]) + " " + pt(el.pts[2]);
        break;
      case support::PathVerb::ClosePath:
        s += "Z";
        break;
    }
  }
  return s;
}

// Kinds without a case share the word "other", so golden text cannot tell them apart. A new case
// here changes the expected text of tests that paint in that kind.
inline std::string fmt_space(const color::ColorSpace& cs) {
  switch (cs.kind()) {
    case color::ColorSpaceKind::DeviceGray:
      return "gray";
    case color::ColorSpaceKind::DeviceRgb:
      return "rgb";
    case color::ColorSpaceKind::DeviceCmyk:
      return "cmyk";
    case color::ColorSpaceKind::Pattern:
      return "pattern";
    default:
      return "other";
  }
}

// Appends in place: `"literal" + std::string` trips a false overlap warning of g++ 12
// at -O3 (-Wrestrict) once inlined.
inline void append_word(std::string& out, const std::string& word) {
  // The space goes before every word but the first, so a list prints as "1 0 0" with nothing to
  // trim.
  if (!out.empty()) out += ' ';
  out += word;
}

// An opaque red prints as "rgb(1 0 0)@1", with alpha after the @. A pattern prints its sort and
// matrix without a space, as in "tiling[1 0 0 1 0 0]"; its content is not shown.
inline std::string fmt_paint(const types::Paint& p) {
  if (const auto* c = p.as_color()) {
    std::string comps;
    for (float v : c->components) append_word(comps, num(v));
    return fmt::format("{}({})@{}", fmt_space(c->color_space), comps, num(c->alpha));
  }
  // Dereferenced without a check: a paint that is not a colour has to be a pattern.
  const auto* pat = p.as_pattern();
  return fmt::format("{}{}", pat->as_shading() ? "shading" : "tiling", fmt_affine(pat->matrix()));
}

// Cap and join are printed as the numbers of their enumerators, so reordering those enums changes
// the golden text. The dash array keeps its brackets when empty, and a solid line reads "dash=[]".
inline std::string fmt_stroke(const device::StrokeProps& s) {
  std::string dash;
  for (float v : s.dash_array) append_word(dash, num(v));
  return fmt::format("stroke w={} ml={} cap={} join={} dash=[{}] phase={}", num(s.line_width),
                     num(s.miter_limit), int(s.line_cap), int(s.line_join), dash,
                     num(s.dash_phase));
}

// Anything that is not a fill is taken to be a stroke, whose properties are then read without a
// check.
inline std::string fmt_mode(const device::DrawMode& m) {
  if (const auto* r = m.as_fill())
    return *r == device::FillRule::NonZero ? "fill nonzero" : "fill evenodd";
  return fmt_stroke(*m.as_stroke());
}

// Appends to `lines` in the order of the calls and draws nothing. Clip and group pushes and pops
// are written as they come, without checking that they balance, so an unbalanced sequence shows up
// in the text.
class RecordingDevice : public device::Device {
 public:
  // With a context, text_adjustment also records the text matrix then.
  explicit RecordingDevice(const context::Context* ctx = nullptr) : ctx_(ctx) {}

  std::vector<std::string> lines;
  // Silences set_soft_mask and set_blend_mode only. The mask and mode passed to
  // push_transparency_group are recorded regardless.
  bool log_mask_and_blend = true;

  // Ends each line with a newline, the last one included, so expected text needs one at its end as
  // well.
  std::string text() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }

  // Only the presence of a mask is recorded, so replacing one mask by another gives the same line
  // twice.
  void set_soft_mask(types::SoftMaskRef mask) override {
    if (log_mask_and_blend) lines.push_back(mask ? "set_soft_mask mask" : "set_soft_mask none");
  }
  void set_blend_mode(device::BlendMode mode) override {
    if (log_mask_and_blend) lines.push_back(fmt::format("set_blend_mode {}", int(mode)));
  }
  void push_clip_path(const device::ClipPath& clip) override {
    lines.push_back(fmt::format("push_clip_path {} {}",
                                clip.fill_rule == device::FillRule::NonZero ? "nonzero" : "evenodd",
                                fmt_path(clip.path)));
  }
  void pop_clip_path() override { lines.push_back("pop_clip_path"); }
  // Isolated groups are the unmarked case: only a non-isolated one gets a word at the end of its
  // line.
  void push_transparency_group(float opacity, types::SoftMaskRef mask, device::BlendMode mode,
                               bool isolated) override {
    lines.push_back(fmt::format("push_transparency_group {} {} {}{}", num(opacity),
                                mask ? "mask" : "none", int(mode),
                                isolated ? "" : " non-isolated"));
  }
  void pop_transparency_group() override { lines.push_back("pop_transparency_group"); }
  void draw_path(const support::BezPath& path, const support::Affine& t, const types::Paint& paint,
                 const device::DrawMode& mode) override {
    lines.push_back(fmt::format("draw_path {} {} {} {}", fmt_path(path), fmt_affine(t),
                                fmt_paint(paint), fmt_mode(mode)));
  }
  void draw_rect(const support::Rect& r, const support::Affine& t, const types::Paint& paint,
                 const device::DrawMode& mode) override {
    lines.push_back(fmt::format("draw_rect {} {} {} {} {} {} {}", num(r.x0), num(r.y0), num(r.x1),
                                num(r.y1), fmt_affine(t), fmt_paint(paint), fmt_mode(mode)));
  }
  // Writes the glyph's own line first and then, for a visible Type 3 glyph, runs its procedure on
  // this same device, so the drawing calls of the procedure follow that line. The mode is the
  // index of the variant's alternative, so reordering the alternatives changes the golden text.
  void draw_glyph(const font::Glyph& g, const support::Affine& t, const support::Affine& gt,
                  const types::Paint& paint, const device::GlyphDrawMode& mode) override {
    const auto* o = g.as_outline();
    const auto* t3 = g.as_type3();
    lines.push_back(fmt::format("draw_glyph {} {} {} {} mode={}",
                                o    ? num(o->code)
                                : t3 ? "type3 " + num(t3->code)
                                     : "none",
                                fmt_affine(t), fmt_affine(gt), fmt_paint(paint), mode.v.index()));
    // Type 3 procedures run on this device as the rasterising one runs them.
    if (t3 && !std::holds_alternative<device::GlyphDrawMode::Invisible>(mode.v))
      font::render_type3_glyph(*t3, t, gt, paint, *this);
  }
  // With `hidden_text`, the glyphs of hidden optional content are recorded.
  bool hidden_text = false;
  // Gives the interpreter the flag above, which a test has to set before it interprets the
  // content.
  bool reads_hidden_text() const override { return hidden_text; }
  // Does not look at `hidden_text` itself; the caller is expected to have asked. A glyph that is
  // not an outline prints as "other", and a Type 3 procedure is not run here.
  void hidden_glyph(const font::Glyph& g, const support::Affine& t,
                    const support::Affine& gt) override {
    const auto* o = g.as_outline();
    lines.push_back(fmt::format("hidden_glyph {} {} {}", o ? num(o->code) : "other", fmt_affine(t),
                                fmt_affine(gt)));
  }
  // Records where the image goes but nothing of the image itself.
  void draw_image(types::Image, const support::Affine& t) override {
    lines.push_back("draw_image " + fmt_affine(t));
  }
  void text_adjustment(float amount) override {
    std::string l = "text_adjustment " + num(amount);
    if (ctx_) {
      // Read at the moment of the call, so the line shows the matrices as they stand when the
      // adjustment is reported, not after later operators.
      const auto& ts = ctx_->get().text_state;
      l += " tm=" + fmt_affine(ts.text_matrix) + " tlm=" + fmt_affine(ts.text_line_matrix) +
           " tl=" + num(ts.leading);
    }
    lines.push_back(l);
  }

 private:
  // Not owned and may be null. When given, it must outlive the last text_adjustment call.
  const context::Context* ctx_;
};

}  // namespace pdf_interpret::testing
