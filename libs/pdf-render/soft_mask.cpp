// Renderer soft masks: a mask's group rendered privately and kept as
// luminosity or alpha, optionally through a transfer function.
#include "pdf-interpret/soft_mask/soft_mask.hpp"

#include <cmath>

#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/interpret/xobject.hpp"
#include "pdf-render/internal/renderer.hpp"

namespace pdf_render::renderer {

namespace {

// Masks whose groups set masks of their own nest private page-sized
// renderers; beyond this depth a mask shows everything.
constexpr int kMaxMaskDepth = 8;
// Rendered masks kept per page; past this many bytes new ones are not kept.
constexpr std::size_t kMaskCacheBytes = std::size_t{256} << 20;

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
                                                int depth) {
  if (depth >= kMaxMaskDepth)
    return std::make_shared<raster::Mask>(
        width, height, std::vector<std::uint8_t>(std::size_t{width} * height, 255));
  Renderer r(width, height);
  r.set_mask_depth(depth + 1);
  raster::RenderContext& c = r.ctx();
  const auto& b = recipe.backdrop;
  const bool black = quantised(b[0]) == 0 && quantised(b[1]) == 0 && quantised(b[2]) == 0 &&
                     quantised(b[3]) == 255;
  if (black) {
    draw(r);
  } else {
    // The group composites over the backdrop in a layer of its own.
    c.set_paint(raster::SolidPaint{b});
    c.set_transform(Affine::identity());
    c.fill_rect({0, 0, double(c.width()), double(c.height())});
    c.push_layer(nullptr, 0, 1.0f, nullptr);
    draw(r);
    c.pop_layer();
  }
  const raster::Pixmap pixmap = c.finish();
  raster::Mask mask =
      recipe.luminosity ? raster::Mask::from_luminance(pixmap) : raster::Mask::from_alpha(pixmap);
  if (!recipe.transfer) return std::make_shared<raster::Mask>(std::move(mask));
  const auto table = transfer_table(*recipe.transfer);
  std::vector<std::uint8_t> values(mask.values().begin(), mask.values().end());
  for (auto& v : values) v = table[v];
  return std::make_shared<raster::Mask>(mask.width(), mask.height(), std::move(values));
}

std::shared_ptr<const raster::Mask> Renderer::rendered_mask(
    const pdf_interpret::soft_mask::SoftMask& mask) {
  const auto key = mask.cache_key();
  if (auto it = mask_cache_.find(key); it != mask_cache_.end()) return it->second;
  const auto& transfer = mask.transfer_function();
  const MaskRecipe recipe{mask.background_color().to_rgba(),
                          mask.mask_type() == pdf_interpret::soft_mask::MaskType::Luminosity,
                          transfer ? &*transfer : nullptr};
  auto rendered = render_mask(
      ctx_.width(), ctx_.height(), recipe,
      [&](Renderer& r) { pdf_interpret::x_object::draw_soft_mask_group(mask, r); }, mask_depth_);
  const std::size_t bytes = std::size_t{ctx_.width()} * ctx_.height();
  if (mask_cache_bytes_ + bytes <= kMaskCacheBytes) {
    mask_cache_.emplace(key, rendered);
    mask_cache_bytes_ += bytes;
  }
  return rendered;
}

}  // namespace pdf_render::renderer
