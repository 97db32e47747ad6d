// Renderer::set_paint: colours, shading patterns and tiling patterns.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "pdf-interpret/encode.hpp"
#include "pdf-render/internal/renderer.hpp"
#include "pdf-render/internal/shading_fill.hpp"
#include "pdf-render/internal/tiling.hpp"

namespace pdf_render::renderer {

namespace {

float quantise(float v) {
  const float q = v * 255.0f + 0.5f;
  if (!(q > 0.0f)) return 0.0f;
  return std::floor(std::min(q, 255.0f)) / 255.0f;
}

// max(v, lo) that keeps `lo` when v is not a number.
double at_least(double v, double lo) { return v > lo ? v : lo; }

// Rows of the paint sampled at a time for a mesh without a function (its
// samples then depend on their own pixel only); h when it is painted whole.
// A band's samples (over `reach`, the part of `area` the mesh can reach)
// take about kBandBytes. Triangles are visited once a band that meets
// `reach` (a patch is up to kTrianglesPerPatch of them), so the extra work
// of bands is bounded by kBandVisits triangles.
std::uint32_t mesh_band_rows(const pdf_interpret::shading::Shading& s,
                             const pdf_interpret::encode::DeviceArea& area,
                             const pdf_interpret::encode::DeviceArea& reach, std::uint32_t h,
                             std::uint32_t fy) {
  namespace sh = pdf_interpret::shading;
  constexpr std::size_t kBandBytes = std::size_t{1} << 20;
  constexpr std::size_t kMinRows = 16;
  constexpr std::size_t kBandVisits = std::size_t{1} << 22;
  std::size_t primitives = 0;
  bool has_function = true;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, sh::TriangleMesh>) {
          primitives = t.triangles.size();
          has_function = t.function.has_value();
        } else if constexpr (std::is_same_v<T, sh::CoonsPatchMesh> ||
                             std::is_same_v<T, sh::TensorProductPatchMesh>) {
          primitives = t.patches.size() * sh::kTrianglesPerPatch;
          has_function = t.function.has_value();
        }
      },
      s.shading_type->v);
  const std::size_t n = std::max<std::size_t>(1, s.color_space.num_components());
  const auto pixels = static_cast<std::size_t>(area.width() * area.height());
  // Areas past the sample bound paint as they always did.
  if (has_function || primitives == 0 || pixels * n > pdf_interpret::encode::kMaxSampleValues)
    return h;
  const auto width = static_cast<std::size_t>(reach.width());
  const std::size_t rows = std::max(kMinRows, kBandBytes / (width * (4 * n + 1) + 1));
  // Bands that meet the reach: its rows of paint, one more each side.
  const std::size_t reach_rows =
      std::min<std::size_t>(h, (static_cast<std::size_t>(reach.height()) + fy - 1) / fy + 2);
  const std::size_t bands = (reach_rows + rows - 1) / rows + 1;
  if (bands < 2 || primitives * bands > kBandVisits) return h;
  return static_cast<std::uint32_t>(rows);
}

// Paints the image of a shading that is neither axial, radial nor
// function-based (a mesh): pixel (i, j) samples the device point
// (x0 + (i + 0.5) fx, y0 + (j + 0.5) fy). Written whole at `whole` when that
// is set, else handed to `rows` a band at a time (the whole image at once
// when it is not banded).
struct MeshImage {
  pdf_interpret::pattern::ShadingPattern sp;
  pdf_interpret::encode::DeviceArea area, reach;
  double x0, y0, height;
  std::uint32_t fx, fy, w, h;

  void operator()(std::uint32_t* whole, const raster::ImageRows* rows) const {
    const auto* transfer = sp.transfer_function ? &*sp.transfer_function : nullptr;
    // Rows [j0, j1) of the image: where they go in `whole`, or a buffer
    // (left uncleared: the fill writes every pixel).
    std::unique_ptr<std::uint32_t[]> buffer;
    std::size_t held = 0;
    auto target = [&](std::uint32_t j0, std::uint32_t j1) {
      if (whole) return whole + std::size_t{j0} * w;
      if (const std::size_t need = std::size_t{w} * (j1 - j0); need > held) {
        buffer = std::make_unique_for_overwrite<std::uint32_t[]>(need);
        held = need;
      }
      return buffer.get();
    };
    auto done = [&](std::uint32_t j0, std::uint32_t j1) {
      if (rows) (*rows)(j0, j1 - j0, buffer.get());
    };
    const std::uint32_t band_rows = mesh_band_rows(*sp.shading, area, reach, h, fy);
    if (band_rows >= h) {
      const auto encoded =
          pdf_interpret::encode::encode_shading(*sp.shading, sp.matrix, sp.opacity, area, &reach);
      fill_shading(encoded, transfer, x0, y0, fx, fy, w, h, target(0, h));
      done(0, h);
      return;
    }
    auto pixel = [this](double v) { return static_cast<std::int32_t>(std::clamp(v, 0.0, height)); };
    // Band by band: the samples of a band fit a small buffer, where a
    // page-sized one costs more in fresh pages than the rasterising. Bands
    // the mesh cannot reach show its background alone, from one encoding.
    std::optional<pdf_interpret::encode::EncodedShadingPattern> outside;
    for (std::uint32_t j0 = 0; j0 < h; j0 += band_rows) {
      const std::uint32_t j1 = std::min(h, j0 + band_rows);
      const double band_y0 = y0 + double(j0) * fy;
      pdf_interpret::encode::DeviceArea band = reach;
      band.y0 = std::max(reach.y0, pixel(std::floor(band_y0) - 1));
      band.y1 = std::min(reach.y1, pixel(std::ceil(y0 + double(j1) * fy) + 1));
      if (band.y1 <= band.y0) {
        if (!outside) {
          // An empty band on a row no patch reaches: nothing is tessellated.
          constexpr std::int32_t kNowhere = std::numeric_limits<std::int32_t>::min();
          const pdf_interpret::encode::DeviceArea none{area.x0, kNowhere, area.x0, kNowhere};
          outside = pdf_interpret::encode::encode_shading(*sp.shading, sp.matrix, sp.opacity, area,
                                                          &none);
        }
        fill_shading(*outside, transfer, x0, band_y0, fx, fy, w, j1 - j0, target(j0, j1));
      } else {
        const auto encoded =
            pdf_interpret::encode::encode_shading(*sp.shading, sp.matrix, sp.opacity, area, &band);
        fill_shading(encoded, transfer, x0, band_y0, fx, fy, w, j1 - j0, target(j0, j1));
      }
      done(j0, j1);
    }
  }
};

}  // namespace

std::array<float, 4> Renderer::solid_color(const pdf_interpret::color::Color& color) {
  const auto same = [&color](const ColorMemo& m) {
    return m.space.shares(color.color_space) && m.alpha == color.alpha &&
           std::equal(m.components.begin(), m.components.end(), color.components.begin(),
                      color.components.end());
  };
  if (auto it = std::find_if(color_memo_.begin(), color_memo_.end(), same); it != color_memo_.end())
    return it->rgba;
  const auto rgba = color.to_rgba();
  const std::array<float, 4> out{quantise(rgba[0]), quantise(rgba[1]), quantise(rgba[2]),
                                 quantise(rgba[3])};
  ColorMemo m{color.color_space, color.components, color.alpha, out};
  if (color_memo_.size() < kColorMemoSize) {
    color_memo_.push_back(std::move(m));
  } else {
    color_memo_[color_memo_next_] = std::move(m);
    color_memo_next_ = (color_memo_next_ + 1) % kColorMemoSize;
  }
  return out;
}

std::optional<BezPath> Renderer::set_paint(const Paint& paint, const BezPath& path,
                                           bool is_stroke) {
  if (const auto* color = paint.as_color()) {
    ctx_.set_paint(raster::SolidPaint{solid_color(*color)});
    ctx_.set_paint_transform(Affine::identity());
    return std::nullopt;
  }
  const auto* pattern = paint.as_pattern();
  if (!pattern) return std::nullopt;
  const Affine t = ctx_.transform();
  const support::Rect clip_box = ctx_.clip_box();
  const double width = ctx_.width(), height = ctx_.height();

  if (const auto* tiling = pattern->as_tiling()) {
    // What the drawing can touch; a stroke reaches out to its miters.
    support::Rect visible = path.transformed(t).control_box();
    if (is_stroke) {
      const raster::Stroke& st = ctx_.stroke();
      const double grow = 2 + column_scale(t) * st.width * std::max(st.miter_limit, 2.0);
      visible = {visible.x0 - grow, visible.y0 - grow, visible.x1 + grow, visible.y1 + grow};
    }
    visible = visible.intersect({0, 0, width, height}).intersect(clip_box);
    set_tiling_paint(*this, *tiling, is_stroke, visible);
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
  // Comparisons that meet a value that is not a number keep the bound.
  box.x0 = at_least(box.x0, 0);
  box.y0 = at_least(box.y0, 0);
  box.x1 = std::max(box.x0, box.x1 < width ? box.x1 : width);
  box.y1 = std::max(box.y0, box.y1 < height ? box.y1 : height);
  // Within the clip too, moved by whole lattice steps so that the samples
  // stay where they were.
  const double step = kShadingLatticeStep;
  if (clip_box.x0 > box.x0 + step) box.x0 += std::floor((clip_box.x0 - box.x0) / step) * step;
  if (clip_box.y0 > box.y0 + step) box.y0 += std::floor((clip_box.y0 - box.y0) / step) * step;
  box.x1 = std::max(box.x0, clip_box.x1 < box.x1 ? clip_box.x1 : box.x1);
  box.y1 = std::max(box.y0, clip_box.y1 < box.y1 ? clip_box.y1 : box.y1);
  // Function-based, axial and radial images start on a whole device pixel:
  // each image pixel is then one device pixel, sampled at its centre, and
  // goes onto the page without being filtered.
  const bool on_grid =
      sp.shading && sp.shading->shading_type &&
      (std::holds_alternative<pdf_interpret::shading::RadialAxial>(sp.shading->shading_type->v) ||
       std::holds_alternative<pdf_interpret::shading::FunctionBased>(sp.shading->shading_type->v));
  if (on_grid) {
    box.x0 = std::floor(box.x0);
    box.y0 = std::floor(box.y0);
  }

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
  // Mesh samples go no further than the mesh can reach: a smaller buffer,
  // fewer bands. The whole area still sets the sample bound.
  pdf_interpret::encode::DeviceArea reach = area;
  if (sp.shading && sp.shading->shading_type) {
    if (auto r = pdf_interpret::encode::mesh_reach(*sp.shading, sp.matrix)) {
      reach.x0 = std::clamp(r->x0, area.x0, area.x1);
      reach.x1 = std::clamp(r->x1, reach.x0, area.x1);
      reach.y0 = std::clamp(r->y0, area.y0, area.y1);
      reach.y1 = std::clamp(r->y1, reach.y0, area.y1);
    }
  }
  // The last paint goes before the image is made: it may be an image of
  // this size, whose block the new one then takes.
  ctx_.set_paint(raster::SolidPaint{});
  const Affine paint_transform =
      t.inverse() * Affine::translate(box.x0, box.y0) * Affine::scale(fx, fy);
  // The paint: an image made now, or one made when drawn.
  auto paint_with = [&](std::shared_ptr<const raster::DeviceImage> image,
                        std::shared_ptr<const raster::DeferredImage> deferred) {
    ctx_.set_paint(raster::ImagePaint{nullptr, 1.0f, raster::Extend::Repeat, raster::Extend::Repeat,
                                      raster::Quality::Medium, std::move(image),
                                      std::move(deferred)});
    ctx_.set_paint_transform(paint_transform);
    return std::move(clip);  // set_paint's last act
  };
  // Made when drawn, an image placed on whole pixels filling a path under
  // rectangle clips writes its rows straight onto the canvas, without a
  // page-sized image.
  auto made_when_drawn = [&](std::function<void(std::uint32_t*, const raster::ImageRows*)> fill) {
    auto deferred = std::make_shared<raster::DeferredImage>();
    deferred->width = w;
    deferred->height = h;
    deferred->fill = std::move(fill);
    return paint_with(nullptr, std::move(deferred));
  };
  const bool deferrable = fx == 1 && fy == 1 && !ctx_.banded();
  if (on_grid && deferrable)
    return made_when_drawn([sp, area, reach, x0 = box.x0, y0 = box.y0, w, h](
                               std::uint32_t* whole, const raster::ImageRows* rows) {
      const auto* transfer = sp.transfer_function ? &*sp.transfer_function : nullptr;
      const auto encoded =
          pdf_interpret::encode::encode_shading(*sp.shading, sp.matrix, sp.opacity, area, &reach);
      if (rows)
        fill_shading_rows(encoded, transfer, x0, y0, w, h, *rows);
      else
        fill_shading(encoded, transfer, x0, y0, 1, 1, w, h, whole);
    });
  if (!sp.shading || !sp.shading->shading_type)
    return paint_with(
        raster::DeviceImage::filled(
            w, h, [&](std::uint32_t* px) { std::fill(px, px + std::size_t{w} * h, 0u); }),
        nullptr);
  const MeshImage mesh{sp, area, reach, box.x0, box.y0, height, fx, fy, w, h};
  if (deferrable) return made_when_drawn(mesh);
  // Written in the rasteriser's format: no clearing and no copy on the way.
  return paint_with(
      raster::DeviceImage::filled(w, h, [&](std::uint32_t* px) { mesh(px, nullptr); }), nullptr);
}

}  // namespace pdf_render::renderer
