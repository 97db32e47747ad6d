/*
 * Builds form XObjects from their streams, shares them within a document and runs their content on
 * a device. draw_xobject takes a form from the document's store, or builds one when there is no
 * store, and hands it to draw_form_xobject, which wraps a nested interpret call in optional
 * content, state, clip and group frames. Those frames have to be undone in reverse order. The
 * store guards its map and byte count with one mutex, while finished forms are const and shared by
 * pointer.
 */
#include "pdf-interpret/interpret/form.hpp"

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-interpret/interpret/xobject_hooks.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/page/resources.hpp"

namespace pdf_interpret::x_object {

using pdf_syntax::Dict;
using pdf_syntax::Name;

// A missing BBox or content that fails to decode gives nothing. Matrix, Resources and Group are
// optional and fall back to a default matrix, an empty dictionary and no group.
std::optional<FormXObject> FormXObject::create(const pdf_syntax::Stream& stream,
                                               const interpret::WarningSink& sink) {
  const Dict& dict = stream.dict();
  auto bbox = dict.get<std::array<float, 4>>("BBox");
  if (!bbox) return std::nullopt;
  auto content = decode_or_warn(stream, sink);
  if (!content) return std::nullopt;
  FormXObject f{.content = std::move(*content),
                .dict = dict,
                .resources = dict.get<Dict>("Resources").value_or(Dict()),
                .matrix = {},
                .bbox = *bbox,
                .is_transparency_group = false,
                .identity = stream.raw_view().data()};
  if (auto m = dict.get<std::array<double, 6>>("Matrix")) f.matrix = support::Affine{*m};
  if (auto group = dict.get<Dict>("Group")) {
    auto s = group->get<Name>("S");
    f.is_transparency_group = s && *s == "Transparency";
  }
  return f;
}

std::shared_ptr<const FormXObject> DocumentForms::get_or_create(
    const pdf_syntax::Stream& stream, const pdf_syntax::XRef& xref,
    const interpret::WarningSink& sink) {
  auto make = [&]() -> std::shared_ptr<const FormXObject> {
    auto form = FormXObject::create(stream, sink);
    if (!form) return nullptr;
    return std::make_shared<const FormXObject>(std::move(*form));
  };
  // The store serves one document, so a stream from another xref is built afresh and not kept.
  if (&xref != xref_) return make();
  const cache::Key key = cache::cache_key(stream);
  {
    std::lock_guard lock(mutex_);
    if (auto it = forms_.find(key); it != forms_.end()) return it->second;
  }
  // Built without the lock, so decoding does not hold up other threads. Two threads may build the
  // same form; try_emplace keeps the first, and bytes are counted only for an entry really added.
  // A form that would exceed kMaxBytes is still returned, just not stored.
  auto form = make();
  if (!form) return form;
  std::lock_guard lock(mutex_);
  if (bytes_ + form->content.size() <= kMaxBytes && forms_.try_emplace(key, form).second)
    bytes_ += form->content.size();
  return form;
}

// Opens at most one optional content entry and tells whether it did. A reference begins a group
// known by its object id, a direct dictionary a membership dictionary.
bool xobject_oc(const Dict& dict, context::Context& ctx) {
  auto raw = dict.get_raw<Dict>("OC");
  if (!raw) return false;
  if (const auto* ref = raw->as_ref()) {
    auto d = dict.get<Dict>("OC");
    if (!d) return false;
    ctx.ocg_state().begin_ocg(*d, ref->id());
    return true;
  }
  ctx.ocg_state().begin_ocmd(*raw->as_direct());
  return true;
}

void draw_form_xobject(const pdf_syntax::Resources& parent, const FormXObject& form,
                       context::Context& ctx, device::Device& device) {
  auto& ocg = ctx.ocg_state();
  if (!ocg.is_visible()) return;
  const std::size_t oc_depth = ocg.depth();
  const bool pushed_oc = xobject_oc(form.dict, ctx);
  // Visibility is tested again because the form's own OC entry may have hidden it. enter_nested
  // comes last, so it is called only for a visible form, and each success is paired with the
  // leave_nested below.
  if (!ocg.is_visible() || !ctx.enter_nested(form.identity)) {
    ocg.truncate(oc_depth);
    return;
  }
  pdf_syntax::TypedIter ops(pdf_syntax::Bytes(form.content.data(), form.content.size()));
  ctx.clear_path();
  ctx.save_state();
  // Taken after the save, so the >= in the closing loop removes that frame too: entering at depth
  // 3 gives 4 here, and the loop stops at 3.
  const std::size_t saved_depth = ctx.state_depth();
  if (ctx.pre_concat_affine(form.matrix)) {
    ctx.push_root_transform();
    const support::Rect bbox{form.bbox[0], form.bbox[1], form.bbox[2], form.bbox[3]};
    // The CTM already includes the form matrix at this point, which BBox needs because it is given
    // in form space.
    device.push_clip_path(device::ClipPath{device::rect_path(bbox).transformed(ctx.get().ctm),
                                           device::FillRule::NonZero});
    auto& g = ctx.get_mut().graphics_state;
    if (form.is_transparency_group) {
      // The group as a whole takes the alpha, mask and blend mode, and the state inside is then
      // reset; otherwise they would apply to each object and again to the group.
      device.push_transparency_group(g.fill_alpha, std::move(g.soft_mask), g.blend_mode);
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
    // When a store is present but yields no form, nothing is drawn and create is not tried a
    // second time.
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

}  // namespace pdf_interpret::x_object
