// Renderer::set_paint: colours, shading patterns and tiling patterns.
#include <algorithm>
#include <cmath>

#include "pdf-interpret/encode.hpp"
#include "pdf-render/renderer.hpp"
#include "pdf-render/tiling.hpp"

namespace pdf_render::renderer {

namespace {

float quantise(float v) {
  const float q = v * 255.0f + 0.5f;
  if (!(q > 0.0f)) return 0.0f;
  return std::floor(std::min(q, 255.0f)) / 255.0f;
}

std::uint8_t to_byte(float v) {
  const float q = v * 255.0f + 0.5f;
  if (!(q > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(q, 255.0f));
}

// max(v, lo) that keeps `lo` when v is not a number.
double at_least(double v, double lo) { return v > lo ? v : lo; }

}  // namespace

std::optional<BezPath> Renderer::set_paint(const Paint& paint, const BezPath& path,
                                           bool is_stroke) {
  if (const auto* color = paint.as_color()) {
    auto rgba = color->to_rgba();
    ctx_.set_paint(raster::SolidPaint{
        {quantise(rgba[0]), quantise(rgba[1]), quantise(rgba[2]), quantise(rgba[3])}});
    ctx_.set_paint_transform(Affine::identity());
    return std::nullopt;
  }
  const auto* pattern = paint.as_pattern();
  if (!pattern) return std::nullopt;
  const Affine t = ctx_.transform();

  if (const auto* tiling = pattern->as_tiling()) {
    set_tiling_paint(*this, *tiling, is_stroke);
    return std::nullopt;
  }

  const auto& sp = *pattern->as_shading();
  std::optional<BezPath> clip;
  if (sp.shading && sp.shading->clip_path) clip = *sp.shading->clip_path;

  support::Rect box = path.transformed(t).control_box();
  if (is_stroke) {
    const double grow = column_scale(t) * ctx_.stroke().width;
    if (std::isfinite(grow)) box = {box.x0 - grow, box.y0 - grow, box.x1 + grow, box.y1 + grow};
  }
  const double width = ctx_.width(), height = ctx_.height();
  // Comparisons that meet a value that is not a number keep the bound.
  box.x0 = at_least(box.x0, 0);
  box.y0 = at_least(box.y0, 0);
  box.x1 = std::max(box.x0, box.x1 < width ? box.x1 : width);
  box.y1 = std::max(box.y0, box.y1 < height ? box.y1 : height);

  const std::uint32_t dw = static_cast<std::uint32_t>(std::ceil(at_least(box.x1 - box.x0, 1)));
  const std::uint32_t dh = static_cast<std::uint32_t>(std::ceil(at_least(box.y1 - box.y0, 1)));
  // On a canvas drawn in bands the box can be wider than one rasteriser
  // surface: the image then takes one sample per fx × fy device pixels.
  const std::uint32_t fx = (dw + raster::kMaxSurfaceSide - 1) / raster::kMaxSurfaceSide,
                      fy = (dh + raster::kMaxSurfaceSide - 1) / raster::kMaxSurfaceSide;
  const std::uint32_t w = (dw + fx - 1) / fx, h = (dh + fy - 1) / fy;
  // Mesh samples are taken inside the pixmap only.
  auto pixel = [](double v, double hi) {
    return static_cast<std::int32_t>(std::clamp(v, 0.0, hi));
  };
  pdf_interpret::encode::DeviceArea area{
      pixel(std::floor(box.x0), width), pixel(std::floor(box.y0), height),
      pixel(std::ceil(box.x0) + dw, width), pixel(std::ceil(box.y0) + dh, height)};
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
  if (sp.shading && sp.shading->shading_type) {
    auto encoded = pdf_interpret::encode::encode_shading(*sp.shading, sp.matrix, sp.opacity, area);
    const Affine& e = encoded.transform;
    // Incremental stepping: one column vector per pixel, one row vector per row.
    const support::Point col{e.m[0] * fx, e.m[1] * fx}, row{e.m[2] * fy, e.m[3] * fy};
    support::Point row_start = e.apply({box.x0 + 0.5 * fx, box.y0 + 0.5 * fy});
    std::uint8_t* out = px.data();
    for (std::uint32_t j = 0; j < h; ++j) {
      support::Point p = row_start;
      for (std::uint32_t i = 0; i < w; ++i, out += 4) {
        auto c = encoded.shading_type.eval(encoded.background, encoded.color_space, p);
        p.x += col.x;
        p.y += col.y;
        if (!c) continue;
        std::array<float, 4> rgba = *c;
        rgba[3] *= encoded.opacity;
        if (sp.transfer_function) rgba = sp.transfer_function->apply(rgba);
        const float a = rgba[3];
        out[0] = to_byte(rgba[0] * a);
        out[1] = to_byte(rgba[1] * a);
        out[2] = to_byte(rgba[2] * a);
        out[3] = to_byte(a);
      }
      row_start.x += row.x;
      row_start.y += row.y;
    }
  }
  auto pixmap = std::make_shared<raster::Pixmap>(w, h, std::move(px));
  ctx_.set_paint(raster::ImagePaint{std::move(pixmap), 1.0f, raster::Extend::Repeat,
                                    raster::Extend::Repeat, raster::Quality::Medium, nullptr});
  ctx_.set_paint_transform(t.inverse() * Affine::translate(box.x0, box.y0) * Affine::scale(fx, fy));
  return clip;
}

}  // namespace pdf_render::renderer
