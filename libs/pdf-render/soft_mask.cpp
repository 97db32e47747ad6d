// Renderer soft masks: a mask's group rendered privately and kept as
// luminosity or alpha, optionally through a transfer function.
#include "pdf-interpret/soft_mask/soft_mask.hpp"

#include <algorithm>
#include <cmath>

#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/interpret/xobject.hpp"
#include "pdf-render/internal/renderer.hpp"

namespace pdf_render::renderer {

namespace {

// Masks whose groups set masks of their own nest private page-sized
// renderers; beyond this depth a mask shows everything.
constexpr int kMaxMaskDepth = 8;
// Rendered windows kept of one mask.
constexpr std::size_t kWindowsPerMask = 4;

float quantised(float v) {
  const float q = v * 255.0f + 0.5f;
  if (!(q > 0.0f)) return 0.0f;
  return std::floor(std::min(q, 255.0f));
}

// The 256 results of the transfer function; an input it cannot evaluate maps to 0.
std::array<std::uint8_t, 256> transfer_table(const pdf_interpret::function::Function& f) {
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    pdf_interpret::function::Values in;
    in.push_back(static_cast<float>(i) / 255.0f);
    float x = 0.0f;
    if (auto out = f.eval(in); out && !out->empty()) x = (*out)[0];
    x = x > 0.0f ? std::min(x, 1.0f) : 0.0f;
    table[std::size_t(i)] = static_cast<std::uint8_t>(quantised(x));
  }
  return table;
}

}  // namespace

std::shared_ptr<const raster::Mask> render_mask(std::uint32_t width, std::uint32_t height,
                                                const MaskRecipe& recipe,
                                                const std::function<void(Renderer&)>& draw,
                                                int depth,
                                                const std::optional<raster::PixelBox>& window) {
  if (depth >= kMaxMaskDepth)
    return std::make_shared<raster::Mask>(width, height, 0, 0, 0, 0, std::vector<std::uint8_t>{},
                                          255);
  Renderer r(width, height, window.value_or(raster::PixelBox{0, 0, width, height}));
  r.set_mask_depth(depth + 1);
  raster::RenderContext& c = r.ctx();
  const auto& b = recipe.backdrop;
  const bool black = quantised(b[0]) == 0 && quantised(b[1]) == 0 && quantised(b[2]) == 0 &&
                     quantised(b[3]) == 255;
  // The group composites over the backdrop: the backdrop goes beneath what
  // it draws when the picture is made, the same as filling it first and
  // drawing the group in a layer above.
  if (!black) c.set_background(b);
  draw(r);
  const auto to_mask = [&](const raster::Pixmap& p) {
    return recipe.luminosity ? raster::Mask::from_luminance(p) : raster::Mask::from_alpha(p);
  };
  const raster::Mask inside = to_mask(c.finish());
  // What the window leaves out shows the backdrop alone.
  raster::RenderContext one(1, 1);
  if (!black) one.set_background(b);
  std::uint8_t outside = to_mask(one.finish()).values()[0];
  std::vector<std::uint8_t> values(inside.values().begin(), inside.values().end());
  if (recipe.transfer) {
    const auto table = transfer_table(*recipe.transfer);
    for (auto& v : values) v = table[v];
    outside = table[outside];
  }
  const raster::PixelBox& w = c.window();
  return std::make_shared<raster::Mask>(width, height, w.x, w.y, w.width, w.height,
                                        std::move(values), outside);
}

namespace {

// The canvas pixels where the mask matters: those its group can paint (its
// bounding box under the group's matrix and the mask's transform) within
// the clip box of the drawings it can apply to, and `within` when given, a
// pixel wider all round for edge coverage. Nothing when that is not finite.
std::optional<raster::PixelBox> mask_window(const pdf_interpret::soft_mask::SoftMask& mask,
                                            std::uint32_t width, std::uint32_t height,
                                            const Rect* within) {
  const auto& form = mask.group();
  const Rect bbox{form.bbox[0], form.bbox[1], form.bbox[2], form.bbox[3]};
  Rect group = pdf_interpret::device::rect_path(bbox)
                   .transformed(mask.transform() * form.matrix)
                   .control_box();
  if (within && std::isfinite(within->x0) && std::isfinite(within->y0) &&
      std::isfinite(within->x1) && std::isfinite(within->y1))
    group = {std::max(group.x0, within->x0), std::max(group.y0, within->y0),
             std::min(group.x1, within->x1), std::min(group.y1, within->y1)};
  const Rect& clip = mask.bbox();
  const double x0 = std::floor(std::max(group.x0, std::min(clip.x0, clip.x1))) - 1;
  const double y0 = std::floor(std::max(group.y0, std::min(clip.y0, clip.y1))) - 1;
  const double x1 = std::max(x0, std::ceil(std::min(group.x1, std::max(clip.x0, clip.x1))) + 1);
  const double y1 = std::max(y0, std::ceil(std::min(group.y1, std::max(clip.y0, clip.y1))) + 1);
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return std::nullopt;
  const double cx0 = std::clamp(x0, 0.0, double(width)), cy0 = std::clamp(y0, 0.0, double(height));
  const double cx1 = std::clamp(x1, cx0, double(width)), cy1 = std::clamp(y1, cy0, double(height));
  return raster::PixelBox{std::uint32_t(cx0), std::uint32_t(cy0), std::uint32_t(cx1 - cx0),
                          std::uint32_t(cy1 - cy0)};
}

}  // namespace

std::shared_ptr<const raster::Mask> Renderer::rendered_mask(
    const pdf_interpret::soft_mask::SoftMask& mask, const Rect* within) {
  const auto key = mask.cache_key();
  const auto window = mask_window(mask, ctx_.width(), ctx_.height(), within);
  // One made for a window around this one serves.
  const raster::PixelBox want =
      window.value_or(raster::PixelBox{0, 0, ctx_.width(), ctx_.height()});
  if (auto it = mask_cache_.find(key); it != mask_cache_.end())
    for (const auto& m : it->second)
      if (m->box_x() <= want.x && m->box_y() <= want.y &&
          std::uint64_t{m->box_x()} + m->box_width() >= std::uint64_t{want.x} + want.width &&
          std::uint64_t{m->box_y()} + m->box_height() >= std::uint64_t{want.y} + want.height)
        return m;
  const auto& transfer = mask.transfer_function();
  const MaskRecipe recipe{mask.background_color().to_rgba(),
                          mask.mask_type() == pdf_interpret::soft_mask::MaskType::Luminosity,
                          transfer ? &*transfer : nullptr};
  auto rendered = render_mask(
      ctx_.width(), ctx_.height(), recipe,
      [&](Renderer& r) { pdf_interpret::x_object::draw_soft_mask_group(mask, r); }, mask_depth_,
      window);
  const std::size_t bytes = rendered->values().size();
  // Rendered masks are kept per page; past the budget new ones are not kept.
  const std::size_t budget =
      document_ ? document_->budgets().soft_mask_bytes : CacheBudgets{}.soft_mask_bytes;
  if (mask_cache_bytes_ + bytes <= budget) {
    auto& kept = mask_cache_[key];
    // A few windows a mask; the oldest goes first.
    if (kept.size() == kWindowsPerMask) {
      mask_cache_bytes_ -= kept.front()->values().size();
      kept.erase(kept.begin());
    }
    kept.push_back(rendered);
    mask_cache_bytes_ += bytes;
  }
  return rendered;
}

}  // namespace pdf_render::renderer
