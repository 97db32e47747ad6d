/*
 * Turns outlines, or a pixmap's alpha channel, into one-byte-per-pixel masks cropped to their
 * bounds. Each route first asks for_box to check the bounds and allocate zeroed storage, and gives
 * up when that returns null. Outlines then go to fill_spans, which is handed that storage
 * directly; when it reports failure, cairo fills the path into a fresh mask instead.
 */
#include "pdf-render/raster/coverage_mask.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf-render/internal/raster/device_path.hpp"
#include "pdf-render/internal/raster/span_rasteriser.hpp"
#include "pdf-render/raster/pixmap.hpp"

namespace pdf_render::raster {

using support::Affine;
using support::BezPath;

namespace {

// Coverage masks larger than this a side are not made.
constexpr double kMaxMaskSide = 4096;
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

std::shared_ptr<CoverageMask> CoverageMask::for_box(const support::Rect& box) {
  if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) ||
      !std::isfinite(box.y1))
    return nullptr;
  // Rounding outward keeps partly covered edge pixels: x from 1.2 to 5.5 gives x0 1, x1 6 and a
  // width of 5.
  const double x0 = std::floor(box.x0), y0 = std::floor(box.y0);
  const double x1 = std::ceil(box.x1), y1 = std::ceil(box.y1);
  // The limits are tested before the casts below, as converting an out-of-range double to an
  // integer is undefined.
  if (!(x1 > x0 && y1 > y0) || x1 - x0 > kMaxMaskSide || y1 - y0 > kMaxMaskSide ||
      std::abs(x0) > kCoordLimit || std::abs(y0) > kCoordLimit)
    return nullptr;
  std::shared_ptr<CoverageMask> m(new CoverageMask());
  m->x0_ = static_cast<std::int32_t>(x0);
  m->y0_ = static_cast<std::int32_t>(y0);
  m->width_ = static_cast<std::uint32_t>(x1 - x0);
  m->height_ = static_cast<std::uint32_t>(y1 - y0);
  // Rounds up to a multiple of 4: a width of 5 gives 8.
  m->stride_ = (m->width_ + 3) & ~3u;
  m->data_.reset(new std::uint8_t[m->byte_size()]());
  return m;
}

std::shared_ptr<const CoverageMask> CoverageMask::rasterise_as_path(const BezPath& path) {
  auto m = for_box(path.control_box());
  if (!m) return nullptr;
  // Cairo draws straight into the mask's own bytes, so the surface is finished before the mask is
  // handed out.
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      m->data_.get(), CAIRO_FORMAT_A8, int(m->width_), int(m->height_), int(m->stride_));
  cairo_t* cr = cairo_create(s);
  if (emit_path(cr, path, Affine::translate(-m->x0_, -m->y0_))) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  return m;
}

std::shared_ptr<const CoverageMask> CoverageMask::from_alpha(const Pixmap& pixmap, std::int32_t x0,
                                                             std::int32_t y0) {
  const std::uint32_t w = pixmap.width(), h = pixmap.height();
  const auto px = pixmap.data();
  // The bounds start inverted, so a pixmap with no alpha anywhere leaves left >= right.
  std::uint32_t left = w, right = 0, top = h, bottom = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = px.data() + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      if (!row[x * 4 + 3]) continue;
      left = std::min(left, x), right = std::max(right, x + 1);
      // Rows come in rising order, so the latest covered one sets bottom without a max.
      top = std::min(top, y), bottom = y + 1;
    }
  }
  if (left >= right) return nullptr;
  // Whole-number edges pass through for_box's rounding unchanged: x0 of -2 with left at 3 places
  // the mask at 1.
  auto m = for_box({double(x0) + left, double(y0) + top, double(x0) + right, double(y0) + bottom});
  if (!m) return nullptr;
  for (std::uint32_t y = top; y < bottom; ++y) {
    const std::uint8_t* src = px.data() + (std::size_t{y} * w + left) * 4 + 3;
    std::uint8_t* dst = m->data_.get() + std::size_t{y - top} * m->stride_;
    for (std::uint32_t x = 0; x < m->width_; ++x) dst[x] = src[x * 4];
  }
  return m;
}

std::shared_ptr<const CoverageMask> CoverageMask::rasterise(const BezPath& path) {
  auto m = for_box(path.control_box());
  if (!m) return nullptr;
  if (!fill_spans(path, nullptr, m->x0_, m->y0_, m->width_, m->height_, m->stride_, m->data_.get()))
    return rasterise_as_path(path);
  return m;
}

std::shared_ptr<const CoverageMask> CoverageMask::rasterise(const BezPath& path, const Affine& t) {
  // The control box of the transformed points, as BezPath::control_box makes it.
  support::Rect box{kInf, kInf, -kInf, -kInf};
  for (const auto& el : path.elements()) {
    // How many points the verb carries; a curve stays within the hull of its control points, so
    // bounding those is enough.
    const int n = el.verb == support::PathVerb::ClosePath ? 0
                  : el.verb == support::PathVerb::QuadTo  ? 2
                  : el.verb == support::PathVerb::CurveTo ? 3
                                                          : 1;
    for (int i = 0; i < n; ++i) box = box.union_pt(t.apply(el.pts[i]));
  }
  // A path without points leaves the box inverted.
  auto m = for_box(box.x0 > box.x1 ? support::Rect{} : box);
  if (!m) return nullptr;
  // The transformed copy is built only for this fallback.
  if (!fill_spans(path, &t, m->x0_, m->y0_, m->width_, m->height_, m->stride_, m->data_.get()))
    return rasterise_as_path(path.transformed(t));
  return m;
}

}  // namespace pdf_render::raster
