#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/geometry.hpp"

namespace pdf_render::raster {

class RenderContext;
class Pixmap;

// A glyph's coverage rasterised once at one device scale and sub-pixel
// placement, composited with the current paint wherever the glyph recurs.
// Immutable once made, so renders on several threads may share it.
class CoverageMask {
 public:
  // `path` is in device pixels relative to the glyph's integer origin, filled
  // by the non-zero rule. Nothing when the path covers no pixel or is not
  // finite.
  static std::shared_ptr<const CoverageMask> rasterise(const support::BezPath& path);
  // rasterise(path.transformed(t)) without the copy of the path.
  static std::shared_ptr<const CoverageMask> rasterise(const support::BezPath& path,
                                                       const support::Affine& t);
  // The same through the general path filler, which rasterise falls back on
  // for outlines too large for the glyph rasteriser.
  static std::shared_ptr<const CoverageMask> rasterise_as_path(const support::BezPath& path);

  // The alpha of a premultiplied pixmap whose top left pixel lies at (x0, y0)
  // relative to the glyph's origin, cropped to the pixels it covers; nothing
  // when it covers none.
  static std::shared_ptr<const CoverageMask> from_alpha(const Pixmap& pixmap, std::int32_t x0,
                                                        std::int32_t y0);

  std::int32_t x0() const { return x0_; }
  std::int32_t y0() const { return y0_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Row length in bytes: a multiple of 4, as the rasteriser's A8 surfaces want.
  std::uint32_t stride() const { return stride_; }
  std::size_t byte_size() const { return std::size_t{stride_} * height_; }
  const std::uint8_t* row(std::uint32_t y) const { return data_.get() + std::size_t{y} * stride_; }

 private:
  friend class RenderContext;
  CoverageMask() = default;
  // A zeroed mask over the pixel box of `path`; null when that is empty, not
  // finite, or too large.
  static std::shared_ptr<CoverageMask> for_box(const support::Rect& control_box);
  std::int32_t x0_ = 0, y0_ = 0;
  std::uint32_t width_ = 0, height_ = 0, stride_ = 0;
  std::unique_ptr<std::uint8_t[]> data_;
};

}  // namespace pdf_render::raster
