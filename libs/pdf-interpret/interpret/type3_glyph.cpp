#include "pdf-interpret/interpret/type3_glyph.hpp"

#include <variant>
#include <vector>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/page/resources.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {

namespace {

constexpr const char* kTarget = "pdf_interpret::font::type3";

using device::Device;
using types::Paint;

// A d1 procedure's drawing: every path in the paint the glyph is shown with.
class ShapeGlyphDevice final : public Device {
 public:
  ShapeGlyphDevice(const Paint& paint, Device& inner) : paint_(paint), inner_(inner) {}
  void set_soft_mask(types::SoftMaskRef) override {}
  void set_blend_mode(device::BlendMode) override {}
  void push_clip_path(const device::ClipPath& c) override { inner_.push_clip_path(c); }
  void pop_clip_path() override { inner_.pop_clip_path(); }
  void push_transparency_group(float, types::SoftMaskRef, device::BlendMode) override {}
  void pop_transparency_group() override {}
  void draw_path(const support::BezPath& p, const support::Affine& t, const Paint&,
                 const device::DrawMode& m) override {
    inner_.draw_path(p, t, paint_, m);
  }
  void draw_glyph(const Glyph& g, const support::Affine& t, const support::Affine& gt, const Paint&,
                  const device::GlyphDrawMode& m) override {
    inner_.draw_glyph(g, t, gt, paint_, m);
  }
  // A stencil mask keeps the procedure's own fill paint.
  void draw_image(types::Image image, const support::Affine& t) override {
    inner_.draw_image(std::move(image), t);
  }

 private:
  const Paint& paint_;
  Device& inner_;
};

// Scans up to the first d0 or d1: d1 alone makes a shape glyph.
bool is_shape_glyph(const std::vector<std::uint8_t>& content) {
  pdf_syntax::TypedIter ops(pdf_syntax::Bytes(content.data(), content.size()));
  while (auto op = ops.next()) {
    if (std::holds_alternative<pdf_syntax::ShapeGlyph>(*op)) return true;
    if (std::holds_alternative<pdf_syntax::ColorGlyph>(*op)) return false;
  }
  return false;
}

}  // namespace

void render_type3_glyph(const Type3Glyph& glyph, const support::Affine& ctm,
                        const support::Affine& glyph_transform, const Paint& paint,
                        Device& device) {
  if (!glyph.font || !glyph.xref) return;
  const auto* t3 = std::get_if<type3::Type3>(&glyph.font->kind());
  if (!t3) return;
  const support::Affine transform =
      ctm * glyph_transform * support::Affine::scale(1000, 1000) * t3->font_matrix();
  auto name = t3->glyph_name(glyph.glyph_id);
  if (!name) return;
  const auto proc = t3->procedure(*name);
  if (!proc) return;
  auto content = decode_or_warn(*proc, glyph.settings.warning_sink);
  if (!content) return;
  const bool shape = is_shape_glyph(*content);

  interpret::state::State state = glyph.state;
  state.ctm = transform;
  state.text_state = interpret::state::TextState{};
  // The showing context's clips stay on the device; none of them is this run's.
  state.clips.clear();
  // The clip box is the showing context's: FontBBox is in glyph space and
  // often all zero, which would make every rectangular clip look redundant.
  context::Context ctx(transform, glyph.clip_box, glyph.cache, *glyph.xref, glyph.settings,
                       std::move(state));
  if (glyph.budget) ctx.share_budget(glyph.budget);
  if (!ctx.enter_nested(proc->raw_view().data())) {
    TW_DEBUG(kTarget, "type 3 glyph {} not drawn", *name);
    return;
  }
  const auto font_level = pdf_syntax::Resources::from_parent(
      pdf_syntax::dict_or_empty(t3->dict(), "Resources"), glyph.resources);
  auto own = proc->dict().get<pdf_syntax::Dict>("Resources");
  const auto scope =
      own ? pdf_syntax::Resources::from_parent(std::move(*own), font_level) : font_level;
  ShapeGlyphDevice shape_device(paint, device);
  Device& target = shape ? static_cast<Device&>(shape_device) : device;
  // Clips the procedure sets outside q/Q are popped with this saved state.
  ctx.save_state();
  pdf_syntax::TypedIter ops(pdf_syntax::Bytes(content->data(), content->size()));
  interpret::interpret(ops, scope, ctx, target);
  while (ctx.state_depth() > 1) ctx.restore_state(target);
  ctx.leave_nested();
}

}  // namespace pdf_interpret::font
