/*
 * Builds image records from stream dictionaries and draws them on a device. Image streams and
 * inline images share one builder, which reads the dictionary and leaves the samples undecoded.
 * Drawing enters the image's optional content, saves the graphics state, maps pixels onto the unit
 * square and paints inside a transparency group that carries the state's fill alpha, soft mask and
 * blend mode. The state and the optional content are then unwound to their earlier depths.
 */
#include "pdf-interpret/x_object/image.hpp"

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/state.hpp"
#include "pdf-interpret/x_object/form.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/page/resources.hpp"

namespace pdf_interpret::x_object {

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;

namespace {

std::optional<std::uint32_t> dimension(const Dict& dict, std::string_view abbreviated,
                                       std::string_view full) {
  // The short key wins when both are present.
  auto v = dict.get<std::uint32_t>(abbreviated);
  if (!v) v = dict.get<std::uint32_t>(full);
  return v;
}

std::optional<ImageXObject> build(const pdf_syntax::Stream& stream,
                                  const interpret::WarningSink& sink, const cache::Cache& cache,
                                  std::optional<interpret::state::ActiveTransferFunction> tf,
                                  bool decode_as_mask, context::Context* ctx,
                                  const pdf_syntax::Resources* resources) {
  const Dict& dict = stream.dict();
  auto im = dict.get<bool>("IM");
  if (!im) im = dict.get<bool>("ImageMask");
  const bool is_image_mask = im.value_or(false);

  std::optional<color::ColorSpace> cs;
  // A stencil is painted with the current paint, so a colour space named in its dictionary is
  // ignored.
  if (is_image_mask) {
    cs = color::ColorSpace::device_gray();
  } else {
    auto obj = dict.get<Object>("CS");
    if (!obj) obj = dict.get<Object>("ColorSpace");
    if (obj) {
      cs = color::ColorSpace::create(*obj, cache, sink);
      // Only inline images may name a colour-space resource.
      if (!cs && ctx && resources) {
        if (const Name* name = obj->as_name()) cs = ctx->get_color_space(*resources, *name);
      }
    }
  }

  // Smoothing is asked for; enlarged samples are otherwise drawn as blocks.
  auto interpolate = dict.get<bool>("Interpolate");
  if (!interpolate && ctx) interpolate = dict.get<bool>("I");

  const auto width = dimension(dict, "W", "Width");
  const auto height = dimension(dict, "H", "Height");
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;

  return ImageXObject{.transfer_function = std::move(tf),
                      .cache = cache,
                      .stream = stream,
                      .warning_sink = sink,
                      .color_space = std::move(cs),
                      .width = *width,
                      .height = *height,
                      .interpolate = interpolate.value_or(false),
                      .is_image_mask = is_image_mask,
                      .decode_as_mask = decode_as_mask};
}

}  // namespace

std::optional<ImageXObject> ImageXObject::create(
    const pdf_syntax::Stream& stream, const interpret::WarningSink& sink, const cache::Cache& cache,
    std::optional<interpret::state::ActiveTransferFunction> transfer_function,
    bool decode_as_mask) {
  return build(stream, sink, cache, std::move(transfer_function), decode_as_mask, nullptr, nullptr);
}

std::optional<ImageXObject> ImageXObject::create_inline(
    const pdf_syntax::Stream& stream, context::Context& ctx, const pdf_syntax::Resources& resources,
    const interpret::WarningSink& sink, const cache::Cache& cache, bool decode_as_mask,
    std::optional<interpret::state::ActiveTransferFunction> transfer_function) {
  return build(stream, sink, cache, std::move(transfer_function), decode_as_mask, &ctx, &resources);
}

// Goes by the presence of the keys alone, so no mask has to be decoded to answer.
bool ImageXObject::has_alpha() const {
  if (is_image_mask) return true;
  const Dict& d = stream.dict();
  return d.contains_key("SMaskInData") || d.contains_key("SMask") || d.contains_key("Mask");
}

void draw_image_xobject(const ImageXObject& image, context::Context& ctx, device::Device& device) {
  auto& ocg = ctx.ocg_state();
  if (!ocg.is_visible()) return;
  // Taken before the image's own OC entry is entered. Truncating to this depth is right whether or
  // not xobject_oc pushed, which is why its result is not needed here.
  const std::size_t oc_depth = ocg.depth();
  xobject_oc(image.stream.dict(), ctx);
  if (!ocg.is_visible()) {
    ocg.truncate(oc_depth);
    return;
  }
  ctx.save_state();
  // Measured after the save, so the loop at the end also undoes that save and leaves the caller's
  // depth one below this.
  const std::size_t saved_depth = ctx.state_depth();
  const double w = std::max(image.width, 1u), h = std::max(image.height, 1u);
  // Pixel rows run downwards while the unit square's y runs upwards, hence the negative scale and
  // the shift by 1. For a 200 by 100 image, pixel corner (0, 0) goes to (0, 1) and (200, 100) to
  // (1, 0). When the concatenation is refused nothing is drawn, but the unwinding below still
  // runs.
  if (ctx.pre_concat_affine(support::Affine{{1.0 / w, 0, 0, -1.0 / h, 0, 1}})) {
    const support::Affine transform = ctx.get().ctm;
    auto& g = ctx.get_mut().graphics_state;
    // Mask and blend mode move from the state to the group, which applies them once to the
    // finished image. Left in the state as well, they would also act on the drawing inside the
    // group.
    types::SoftMaskRef mask = std::move(g.soft_mask);
    g.soft_mask.reset();
    const device::BlendMode mode = g.blend_mode;
    g.blend_mode = device::kBlendNormal;
    // An image with alpha of its own is drawn without the state's soft mask.
    if (image.has_alpha()) mask.reset();
    device.push_transparency_group(g.fill_alpha, std::move(mask), mode, true);
    // Passes the cleared mask and normal blending to the device, after the push so that they hold
    // for the group's content.
    device.set_soft_mask(g.soft_mask);
    device.set_blend_mode(g.blend_mode);
    // The callers' image is a local that ends with their call, so the device gets a copy with
    // shared ownership.
    auto shared = std::make_shared<const ImageXObject>(image);
    if (image.is_image_mask) {
      device.draw_image(types::Image{types::StencilImage{std::move(shared),
                                                         interpret::state::get_paint(ctx, false)}},
                        transform);
    } else {
      device.draw_image(types::Image{types::Image::Raster{std::move(shared)}}, transform);
    }
    device.pop_transparency_group();
  }
  while (ctx.state_depth() >= saved_depth) ctx.restore_state(device);
  ocg.truncate(oc_depth);
}

// The resources go unused, since a colour space is looked up by resource name for inline images
// only.
void draw_image_stream(const pdf_syntax::Stream& stream, context::Context& ctx,
                       device::Device& device, const pdf_syntax::Resources&) {
  const auto& g = ctx.get().graphics_state;
  auto image = ImageXObject::create(stream, ctx.settings().warning_sink, ctx.object_cache(),
                                    g.transfer_function);
  if (image) draw_image_xobject(*image, ctx, device);
}

void draw_inline_image(const pdf_syntax::Stream& stream, context::Context& ctx,
                       device::Device& device, const pdf_syntax::Resources& resources) {
  const auto& g = ctx.get().graphics_state;
  // The `false` is decode_as_mask, which comes before the transfer function here but after it in
  // create.
  auto image = ImageXObject::create_inline(stream, ctx, resources, ctx.settings().warning_sink,
                                           ctx.object_cache(), false, g.transfer_function);
  if (image) draw_image_xobject(*image, ctx, device);
}

}  // namespace pdf_interpret::x_object
