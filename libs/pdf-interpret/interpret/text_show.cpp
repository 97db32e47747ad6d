// Text showing: a string becomes codes, glyphs drawn by rendering mode, clip
// outlines and text-matrix advances.
#include <algorithm>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/interpret/text.hpp"
#include "support/log.hpp"

namespace pdf_interpret::interpret::text {

namespace {

constexpr const char* kTarget = "pdf_interpret::interpret::text";

struct ModeActions {
  bool clip, fill, stroke, invisible;
};

// Mode 7 adds the glyph to the clip and paints nothing: it is still shown,
// invisibly, as mode 3 is, so that devices reading text read it.
constexpr ModeActions kModes[8] = {
    {false, true, false, false}, {false, false, true, false}, {false, true, true, false},
    {false, false, false, true}, {true, true, false, false},  {true, false, true, false},
    {true, true, true, false},   {true, false, false, true},
};

}  // namespace

void show_text_string(context::Context& ctx, device::Device& device,
                      const pdf_syntax::Resources& resources, std::span<const std::uint8_t> text) {
  const auto current = ctx.get().text_state.font;
  if (!current || !current->font) {
    TW_WARN(kTarget, "tried to show text without active font");
    return;
  }
  const std::shared_ptr<const font::Font>& font = current->font;

  // The substitute only stands in for plain ASCII text; anything else is
  // stepped over so the following text keeps its place.
  const bool draw =
      !current->substitute || std::ranges::none_of(text, [](std::uint8_t b) { return b >= 0x80; });

  // A device that paints nothing reads only codes, Unicode and advances from
  // outline glyphs; their glyph ids (which may load the font program) are
  // needed only for clipping. Type 3 glyphs are found by their id.
  const bool paints = device.paints();
  const bool type3 = std::holds_alternative<font::type3::Type3>(font->kind());
  const bool glyph_ids = paints || ctx.get().text_state.render_mode >= 4 || type3;
  // Outline glyphs of one string differ only in their codes: one glyph
  // updated in place spares a count update on the shared font per glyph.
  font::Glyph outline{font::OutlineGlyph{font, 0, 0}};
  auto& outline_codes = std::get<font::OutlineGlyph>(outline.v);
  static const types::Paint kNoPaint{
      color::Color{color::Components{0.0f}, color::ColorSpace::device_gray(), 1.0f}};

  std::size_t offset = 0;
  while (offset < text.size()) {
    auto [code, len] = font->read_code(text, offset);
    // A reader that consumes nothing would never end.
    len = std::max<std::size_t>(len, 1);
    if (draw) {
      const std::uint32_t glyph_code = glyph_ids ? font->map_code(code) : 0;
      const auto displacement = font->origin_displacement(code);
      std::pair<font::Glyph, support::Affine> type3_glyph;
      if (type3) {
        type3_glyph = font::get_glyph(font, glyph_code, code, ctx, resources, displacement);
      } else {
        outline_codes.glyph_id = glyph_code;
        outline_codes.code = code;
      }
      const font::Glyph& glyph = type3 ? type3_glyph.first : outline;
      const support::Affine glyph_transform =
          type3 ? type3_glyph.second
                : font::glyph_transform(ctx.get().text_state, displacement.first,
                                        displacement.second);
      if (!ctx.ocg_state().is_visible()) {
        if (device.reads_hidden_text()) device.hidden_glyph(glyph, ctx.get().ctm, glyph_transform);
      } else {
        const auto& g = ctx.get().graphics_state;
        device.set_soft_mask(g.soft_mask);
        device.set_blend_mode(g.blend_mode);
        const ModeActions act = kModes[std::min<std::uint8_t>(ctx.get().text_state.render_mode, 7)];
        const support::Affine ctm = ctx.get().ctm;
        if (act.clip) clip_glyph(ctx, glyph, glyph_transform);
        if (act.fill)
          device.draw_glyph(glyph, ctm, glyph_transform,
                            paints ? state::get_paint(ctx, false) : kNoPaint,
                            device::GlyphDrawMode::fill());
        if (act.stroke)
          device.draw_glyph(glyph, ctm, glyph_transform,
                            paints ? state::get_paint(ctx, true) : kNoPaint,
                            device::GlyphDrawMode::stroke(ctx.stroke_props()));
        if (act.invisible)
          device.draw_glyph(glyph, ctm, glyph_transform,
                            paints ? state::get_paint(ctx, false) : kNoPaint,
                            device::GlyphDrawMode::invisible());
      }
    }
    ctx.get_mut().text_state.apply_code_advance(code, len);
    offset += len;
  }
}

}  // namespace pdf_interpret::interpret::text
