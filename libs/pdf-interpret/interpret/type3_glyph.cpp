/*
 * Runs Type 3 glyph procedures, which are content streams, through the operator loop.
 * type3_procedure finds, decodes and classifies a procedure by way of the glyph's cache;
 * render_type3_glyph combines the transforms and hands over to run_type3_procedure, which builds a
 * new context from the state captured in the glyph. A shape procedure draws through a wrapper that
 * substitutes the shown paint, while any other draws on the device directly. A glyph whose font,
 * name or procedure cannot be found draws nothing.
 */
#include "pdf-interpret/interpret/type3_glyph.hpp"

#include <algorithm>
#include <cmath>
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
  // Both arguments are kept as references, so they must outlive this object.
  ShapeGlyphDevice(const Paint& paint, Device& inner) : paint_(paint), inner_(inner) {}
  // State and group calls are dropped, so the soft mask and blend mode already set on the inner
  // device stay in force for the whole glyph.
  void set_soft_mask(types::SoftMaskRef) override {}
  void set_blend_mode(device::BlendMode) override {}
  // Clips shape the coverage rather than the colour, so pushes and pops are both passed on;
  // dropping one of the two would unbalance the inner device's clip stack.
  void push_clip_path(const device::ClipPath& c) override { inner_.push_clip_path(c); }
  void pop_clip_path() override { inner_.pop_clip_path(); }
  void push_transparency_group(float, types::SoftMaskRef, device::BlendMode, bool) override {}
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

// Whether an operator leaves a shape glyph's coverage independent of the
// showing state.
bool keeps_coverage(const pdf_syntax::TypedInstruction& op) {
  using namespace pdf_syntax;
  // An inline image qualifies only as a stencil mask. The short key IM is read first and ImageMask
  // only when IM is absent; with neither, the image counts as coloured.
  if (const auto* image = std::get_if<InlineImage>(&op)) {
    const auto& dict = image->image.dict();
    auto im = dict.get<bool>("IM");
    if (!im) im = dict.get<bool>("ImageMask");
    return im.value_or(false);
  }
  // This is a list of what is allowed: an operator not named here, such as a stroke, returns
  // false. Line width, caps and dashes may stay because they have no effect on fills.
  return std::holds_alternative<BeginCompatibility>(op) ||
         std::holds_alternative<EndCompatibility>(op) || std::holds_alternative<SaveState>(op) ||
         std::holds_alternative<RestoreState>(op) || std::holds_alternative<Transform>(op) ||
         std::holds_alternative<LineWidth>(op) || std::holds_alternative<LineCap>(op) ||
         std::holds_alternative<LineJoin>(op) || std::holds_alternative<MiterLimit>(op) ||
         std::holds_alternative<DashPattern>(op) || std::holds_alternative<RenderingIntent>(op) ||
         std::holds_alternative<FlatnessTolerance>(op) || std::holds_alternative<MoveTo>(op) ||
         std::holds_alternative<LineTo>(op) || std::holds_alternative<CubicTo>(op) ||
         std::holds_alternative<CubicStartTo>(op) || std::holds_alternative<CubicEndTo>(op) ||
         std::holds_alternative<ClosePath>(op) || std::holds_alternative<RectPath>(op) ||
         std::holds_alternative<FillPathNonZero>(op) ||
         std::holds_alternative<FillPathNonZeroCompatibility>(op) ||
         std::holds_alternative<FillPathEvenOdd>(op) || std::holds_alternative<EndPath>(op) ||
         std::holds_alternative<ClipNonZero>(op) || std::holds_alternative<ClipEvenOdd>(op) ||
         std::holds_alternative<ShapeGlyph>(op) || std::holds_alternative<ColorGlyph>(op) ||
         std::holds_alternative<MarkedContentPoint>(op) ||
         std::holds_alternative<MarkedContentPointWithProperties>(op) ||
         std::holds_alternative<BeginMarkedContent>(op) ||
         std::holds_alternative<BeginMarkedContentWithProperties>(op) ||
         std::holds_alternative<EndMarkedContent>(op);
}

// Reads the kind of a decoded procedure: d1 before any d0 makes a shape
// glyph, and one whose every operator keeps its coverage gets its d1 box.
Type3Procedure read_procedure(std::vector<std::uint8_t> content) {
  Type3Procedure p;
  // `keeps` starts true and can only fall, so a single unlisted operator anywhere in the scanned
  // content denies the procedure its mask box.
  bool kind_known = false, keeps = true;
  std::optional<support::Rect> box;
  pdf_syntax::TypedIter ops(pdf_syntax::Bytes(content.data(), content.size()));
  while (auto op = ops.next()) {
    if (!kind_known) {
      if (const auto* d1 = std::get_if<pdf_syntax::ShapeGlyph>(&*op)) {
        kind_known = p.shape = true;
        const double x0 = d1->llx.as_f64(), y0 = d1->lly.as_f64();
        const double x1 = d1->urx.as_f64(), y1 = d1->ury.as_f64();
        // The corners may come in either order: llx 500 with urx 0 becomes the range 0 to 500.
        const support::Rect r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
                              std::max(y0, y1)};
        // A box that is not finite or has no area is left unset. The procedure is still a shape
        // glyph, but gets no mask box.
        if (std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) &&
            std::isfinite(r.y1) && r.x1 > r.x0 && r.y1 > r.y0)
          box = r;
      } else if (std::holds_alternative<pdf_syntax::ColorGlyph>(*op)) {
        kind_known = true;
      }
    }
    // A disqualifying operator ends the scan only once the kind is known. Before that the loop
    // must go on, since a later d0 or d1 still decides `shape`.
    if (!keeps_coverage(*op)) {
      keeps = false;
      if (kind_known) break;
    }
  }
  if (p.shape && keeps) p.mask_box = box;
  // `ops` reads these bytes in place, so they are moved out only after the scan is over.
  p.content = std::make_shared<const std::vector<std::uint8_t>>(std::move(content));
  return p;
}

}  // namespace

std::shared_ptr<const Type3Procedure> type3_procedure(const Type3Glyph& glyph) {
  if (!glyph.font) return nullptr;
  const auto* t3 = std::get_if<type3::Type3>(&glyph.font->kind());
  if (!t3) return nullptr;
  auto name = t3->glyph_name(glyph.glyph_id);
  if (!name) return nullptr;
  const auto proc = t3->procedure(*name);
  if (!proc) return nullptr;
  // Text shows a glyph many times: its procedure is decoded and read once a page.
  static constexpr std::uint8_t kTag[] = {'t', '3', 'p'};
  // The key is built from the stream's dictionary and raw bytes, so equal procedures share one
  // entry. The tag sets these entries apart from others in the cache, and the length prefixes keep
  // "ab" + "c" distinct from "a" + "bc".
  const cache::Key key = cache::KeyBuilder()
                             .bytes_with_length(kTag)
                             .bytes_with_length(proc->dict().data())
                             .bytes_with_length(proc->raw_view())
                             .finish();
  using Ptr = std::shared_ptr<const Type3Procedure>;
  auto p = glyph.cache.get_or_insert_with<Ptr>(key, [&]() -> std::optional<Ptr> {
    // The decoding runs only on a cache miss, and a failed one yields no procedure, which the
    // caller sees as null.
    auto content = decode_or_warn(*proc, glyph.settings.warning_sink);
    if (!content) return std::nullopt;
    return std::make_shared<const Type3Procedure>(read_procedure(std::move(*content)));
  });
  return p ? *p : nullptr;
}

support::Affine type3_glyph_matrix(const Type3Glyph& glyph) {
  const auto* t3 = glyph.font ? std::get_if<type3::Type3>(&glyph.font->kind()) : nullptr;
  const support::Affine fm = t3 ? t3->font_matrix() : support::Affine::scale(0.001, 0.001);
  // The usual FontMatrix of 0.001 cancels out to the identity, and one of 0.01 gives a scale of
  // 10. A glyph without a Type 3 font takes the 0.001 default.
  return support::Affine::scale(1000, 1000) * fm;
}

void render_type3_glyph(const Type3Glyph& glyph, const support::Affine& ctm,
                        const support::Affine& glyph_transform, const Paint& paint,
                        Device& device) {
  if (!glyph.xref) return;
  const auto proc = type3_procedure(glyph);
  if (!proc) return;
  // The rightmost matrix applies first: procedure space, then text space, then user space, then
  // the device.
  run_type3_procedure(glyph, *proc, ctm * glyph_transform * type3_glyph_matrix(glyph), paint,
                      device);
}

void run_type3_procedure(const Type3Glyph& glyph, const Type3Procedure& procedure,
                         const support::Affine& transform, const Paint& paint, Device& device,
                         const support::Rect* canvas) {
  if (!glyph.font || !glyph.xref) return;
  const auto* t3 = std::get_if<type3::Type3>(&glyph.font->kind());
  if (!t3) return;
  auto name = t3->glyph_name(glyph.glyph_id);
  if (!name) return;
  const auto proc = t3->procedure(*name);
  if (!proc) return;

  // The captured state is copied because the procedure changes it, and the same glyph may be drawn
  // again. Its text state is reset so that the showing text's font and matrices do not leak into
  // the procedure.
  interpret::state::State state = glyph.state;
  state.ctm = transform;
  state.text_state = interpret::state::TextState{};
  if (canvas) state.graphics_state = interpret::state::GraphicsState{};
  // The showing context's clips stay on the device; none of them is this run's.
  state.clips.clear();
  // The clip box is the showing context's: FontBBox is in glyph space and
  // often all zero, which would make every rectangular clip look redundant.
  context::Context ctx(transform, canvas ? *canvas : glyph.clip_box, glyph.cache, *glyph.xref,
                       glyph.settings, std::move(state));
  if (glyph.budget) ctx.share_budget(glyph.budget);
  // A refusal returns before any state is saved or anything reaches the device, so there is
  // nothing to undo.
  if (!ctx.enter_nested(proc->raw_view().data())) {
    TW_DEBUG(kTarget, "type 3 glyph {} not drawn", *name);
    return;
  }
  // Resource scopes nest from the outside in: the glyph's captured resources, then the font's,
  // then the procedure's own if it has any.
  const auto font_level = pdf_syntax::Resources::from_parent(
      pdf_syntax::dict_or_empty(t3->dict(), "Resources"), glyph.resources);
  auto own = proc->dict().get<pdf_syntax::Dict>("Resources");
  const auto scope =
      own ? pdf_syntax::Resources::from_parent(std::move(*own), font_level) : font_level;
  ShapeGlyphDevice shape_device(paint, device);
  Device& target = procedure.shape ? static_cast<Device&>(shape_device) : device;
  // Clips the procedure sets outside q/Q are popped with this saved state.
  ctx.save_state();
  const auto& content = *procedure.content;
  pdf_syntax::TypedIter ops(pdf_syntax::Bytes(content.data(), content.size()));
  // The procedure's clips are pushed through `target`, so the states below are restored through it
  // as well.
  interpret::interpret(ops, scope, ctx, target);
  while (ctx.state_depth() > 1) ctx.restore_state(target);
  // Pairs with enter_nested above; no return lies between the two.
  ctx.leave_nested();
}

}  // namespace pdf_interpret::font
