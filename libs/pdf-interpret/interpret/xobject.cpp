/*
 * Draws form and image XObjects and the groups of soft masks. draw_xobject chooses by Subtype, and
 * both forms and mask groups end in draw_form_xobject, which clips to the form's box, opens a
 * transparency group if the form is one, and runs the content through the operator loop. What it
 * pushes on the context and the device is popped again before it returns.
 */
#include "pdf-interpret/interpret/xobject.hpp"

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-interpret/soft_mask/soft_mask.hpp"
#include "pdf-interpret/x_object/image.hpp"
#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/page/resources.hpp"

namespace pdf_interpret::x_object {

using pdf_syntax::Name;

void draw_form_xobject(const pdf_syntax::Resources& parent, const FormXObject& form,
                       context::Context& ctx, device::Device& device, bool as_isolated) {
  auto& ocg = ctx.ocg_state();
  // Hidden content draws nothing; a device reading hidden text still reads it.
  const bool hidden_read = device.reads_hidden_text();
  if (!ocg.is_visible() && !hidden_read) return;
  // Taken before xobject_oc can push an entry, so that truncating restores the caller's visibility
  // on both exits.
  const std::size_t oc_depth = ocg.depth();
  const bool pushed_oc = xobject_oc(form.dict, ctx);
  // Visibility is tested again because the form's own entry may hide it. enter_nested comes last,
  // so a hidden form never enters and needs no leave.
  if ((!ocg.is_visible() && !hidden_read) || !ctx.enter_nested(form.identity)) {
    ocg.truncate(oc_depth);
    return;
  }
  pdf_syntax::TypedIter ops(pdf_syntax::Bytes(form.content.data(), form.content.size()));
  ctx.clear_path();
  ctx.save_state();
  // Measured after the save, so the closing loop also pops that save: from depth 3 this is 4, and
  // the loop ends at 3.
  const std::size_t saved_depth = ctx.state_depth();
  // When this fails nothing is drawn, but the restore and the leave below still run.
  if (ctx.pre_concat_affine(form.matrix)) {
    ctx.push_root_transform();
    const support::Rect bbox{form.bbox[0], form.bbox[1], form.bbox[2], form.bbox[3]};
    device.push_clip_path(device::ClipPath{device::rect_path(bbox).transformed(ctx.get().ctm),
                                           device::FillRule::NonZero});
    auto& g = ctx.get_mut().graphics_state;
    if (form.is_transparency_group) {
      device.push_transparency_group(g.fill_alpha, std::move(g.soft_mask), g.blend_mode,
                                     as_isolated || form.isolated);
      // The group as a whole now carries these values. Left in place they would apply again to its
      // contents: a fill alpha of 0.5 would act as 0.25.
      g.soft_mask.reset();
      g.blend_mode = device::kBlendNormal;
      g.stroke_alpha = 1.0f;
      g.fill_alpha = 1.0f;
    }
    device.set_soft_mask(g.soft_mask);
    device.set_blend_mode(g.blend_mode);
    {
      const auto scope = pdf_syntax::Resources::from_parent(form.resources, parent);
      interpret::interpret(ops, scope, ctx, device);
    }
    // Undone in the reverse order of the pushes: group, clip, root transform.
    if (form.is_transparency_group) device.pop_transparency_group();
    device.pop_clip_path();
    ctx.pop_root_transform();
  }
  while (ctx.state_depth() >= saved_depth) ctx.restore_state(device);
  ctx.leave_nested();
  // Marked content the form left open ends with it.
  (void)pushed_oc;
  ocg.truncate(oc_depth);
}

void draw_xobject(const pdf_syntax::Stream& stream, context::Context& ctx, device::Device& device,
                  const pdf_syntax::Resources& resources) {
  auto subtype = stream.dict().get<Name>("Subtype");
  if (!subtype) return;
  if (*subtype == "Form") {
    if (const auto& forms = ctx.settings().document_forms) {
      if (auto form = forms->get_or_create(stream, ctx.xref(), ctx.settings().warning_sink))
        draw_form_xobject(resources, *form, ctx, device);
    } else if (auto form = FormXObject::create(stream, ctx.settings().warning_sink)) {
      draw_form_xobject(resources, *form, ctx, device);
    }
  } else if (*subtype == "Image" && device.paints()) {
    draw_image_stream(stream, ctx, device, resources);
  }
}

void draw_soft_mask_group(const soft_mask::SoftMask& mask, device::Device& device) {
  // Without a context the mask group draws nothing. The final argument isolates the group whatever
  // the form itself says.
  auto ctx = mask.group_context();
  if (ctx) draw_form_xobject(mask.resources(), mask.group(), *ctx, device, true);
}

}  // namespace pdf_interpret::x_object
