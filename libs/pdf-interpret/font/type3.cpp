#include "pdf-interpret/font/type3.hpp"

#include <variant>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/font/glyph_names.hpp"
#include "pdf-interpret/font/to_unicode.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {

namespace type3 {

using pdf_font::cmap::BfValue;

std::optional<Type3> Type3::create(const pdf_syntax::Dict& dict,
                                   const interpret::CMapResolver& cmap_resolver,
                                   const interpret::WarningSink& sink) {
  Type3 t;
  std::tie(t.base_, t.differences_) = read_encoding(dict);
  auto widths = read_widths(dict, dict);
  if (!widths) return std::nullopt;
  t.widths_ = std::move(*widths);
  if (auto r = dict.get<pdf_syntax::Rect>("FontBBox")) t.font_bbox_ = {r->x0, r->y0, r->x1, r->y1};
  if (auto m = dict.get<std::array<double, 6>>("FontMatrix")) t.font_matrix_ = support::Affine{*m};
  if (auto procs = dict.get<pdf_syntax::Dict>("CharProcs")) t.procedures_ = std::move(*procs);
  t.to_unicode_ = read_to_unicode(dict, cmap_resolver, sink);
  t.dict_ = dict;
  t.cache_key_ = cache::cache_key(dict);
  return t;
}

std::optional<std::string_view> Type3::differences_name(std::uint8_t code) const {
  if (auto it = differences_.find(code); it != differences_.end()) return it->second;
  return std::nullopt;
}

std::uint32_t Type3::map_code(std::uint32_t code) const {
  const auto low = std::uint8_t(code);
  auto name = differences_name(low);
  if (!name) name = encoding_map_code(base_, low);
  return name ? simulator_.string_to_glyph(*name) : 0;
}

std::optional<BfValue> Type3::char_code_to_unicode(std::uint32_t code) const {
  if (to_unicode_) {
    if (auto v = to_unicode_->lookup_bf_string(code)) {
      if (!(v->kind == BfValue::Kind::Char && v->ch == 0)) return v;
    }
  }
  const auto low = std::uint8_t(code);
  // The name itself first: "nbspace" is U+00A0, not a space.
  auto by_name = [](std::string_view name) -> std::optional<BfValue> {
    // A ligature name (f_f) stands for its parts rather than for nothing.
    if (auto t = glyph_name_to_string(name))
      return t->size() == 1 ? BfValue::make_char((*t)[0]) : BfValue::make_string(std::move(*t));
    if (auto c = glyph_name_to_unicode(normalized_glyph_name(name))) return BfValue::make_char(*c);
    return std::nullopt;
  };
  if (auto name = differences_name(low)) {
    if (auto v = by_name(*name)) return v;
  }
  if (auto name = encoding_map_code(base_, low)) {
    if (auto v = by_name(*name)) return v;
  }
  if (auto name = encoding_map_code(Encoding::Standard, low)) {
    if (auto c = glyph_name_to_unicode(*name)) return BfValue::make_char(*c);
  }
  if (code >= 32 && code <= 126) return BfValue::make_char(char32_t(code));
  return std::nullopt;
}

float Type3::advance(std::uint32_t code) const {
  const float w = widths_.entry(std::uint8_t(code)).value_or(widths_.missing_width);
  return float(font_matrix_.m[0]) * w * 1000.0f;
}

std::optional<pdf_syntax::Stream> Type3::procedure(std::string_view name) const {
  return procedures_.get<pdf_syntax::Stream>(name);
}

}  // namespace type3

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

std::shared_ptr<const Type3Glyph> capture_type3_glyph(std::shared_ptr<const Font> font,
                                                      std::uint32_t glyph, std::uint32_t code,
                                                      const context::Context& ctx,
                                                      const pdf_syntax::Resources& resources) {
  return std::make_shared<const Type3Glyph>(Type3Glyph{
      .state = ctx.get(),
      .resources = resources,
      .settings = ctx.settings(),
      .font = std::move(font),
      .cache = ctx.object_cache(),
      .xref = &ctx.xref(),
      .budget = ctx.budget(),
      .clip_box = ctx.bbox(),
      .glyph_id = glyph,
      .code = code,
  });
}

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
