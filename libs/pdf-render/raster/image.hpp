// Images in the rasteriser's own pixel format (premultiplied native-endian
// ARGB words): built once per drawing from 8-bit planes, resampled there with
// a Lanczos-3 convolution, and shared by every command that draws them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "pdf-render/raster/pixmap.hpp"

namespace pdf_render::raster {

// Receives rows [first, first + count) of an image, finished, packed at
// `pixels` (valid during the call).
using ImageRows =
    std::function<void(std::uint32_t first, std::uint32_t count, const std::uint32_t* pixels)>;

class DeviceImage {
 public:
  ~DeviceImage();
  DeviceImage(const DeviceImage&) = delete;
  DeviceImage& operator=(const DeviceImage&) = delete;

  // Straight RGB (3 bytes a pixel) joined with `alpha` (1 byte a pixel, same
  // grid; empty: opaque) and premultiplied. A pixel missing from either plane
  // is transparent. Null when a side is 0 or above the largest surface side.
  static std::shared_ptr<DeviceImage> from_planes(std::span<const std::uint8_t> rgb,
                                                  std::span<const std::uint8_t> alpha,
                                                  std::uint32_t width, std::uint32_t height);
  // One colour through a coverage plane: a stencil's pixels.
  static std::shared_ptr<DeviceImage> from_coverage(std::span<const std::uint8_t> coverage,
                                                    std::uint32_t width, std::uint32_t height,
                                                    std::uint8_t r, std::uint8_t g, std::uint8_t b);
  // Opaque RGB (3 bytes a pixel, missing pixels black) reduced to
  // target_width × target_height as `resampled` does, without a full-size
  // copy in the rasteriser's format. Samples that are blocks of a larger
  // image, the last partial, give their size in blocks (0: width, height):
  // the filter is then the one the whole image would have had.
  static std::shared_ptr<DeviceImage> reduced_rgb(std::span<const std::uint8_t> rgb,
                                                  std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t target_width,
                                                  std::uint32_t target_height, bool nearest = false,
                                                  double width_in_blocks = 0,
                                                  double height_in_blocks = 0);
  // Straight RGB joined with a same-grid alpha plane, premultiplied and
  // reduced row by row to target_width × target_height as `resampled` does.
  static std::shared_ptr<DeviceImage> reduced_planes(std::span<const std::uint8_t> rgb,
                                                     std::span<const std::uint8_t> alpha,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t target_width,
                                                     std::uint32_t target_height);
  // `from_coverage` reduced to target_width × target_height.
  static std::shared_ptr<DeviceImage> reduced_coverage(std::span<const std::uint8_t> coverage,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t target_width,
                                                       std::uint32_t target_height, std::uint8_t r,
                                                       std::uint8_t g, std::uint8_t b);

  // A width × height image whose pixels `fill` writes, every one, as the
  // rasteriser's premultiplied native-endian ARGB words, rows packed. Null
  // when a side is 0 or above the largest surface side.
  static std::shared_ptr<DeviceImage> filled(std::uint32_t width, std::uint32_t height,
                                             const std::function<void(std::uint32_t*)>& fill);

  // A copy at width × height (each 1 to the largest surface side) through a
  // separable Lanczos-3 convolution over premultiplied pixels, edges padded;
  // a reduction by two or more averages boxes of pixels first.
  // `nearest` picks the nearest sample instead (for comparison).
  std::shared_ptr<DeviceImage> resampled(std::uint32_t width, std::uint32_t height,
                                         bool nearest = false) const;
  // A copy inside a transparent border of `n` pixels on every side.
  std::shared_ptr<DeviceImage> with_border(std::uint32_t n) const;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool opaque() const { return opaque_; }
  Pixmap to_pixmap() const;

 private:
  friend class RenderContext;
  friend struct ImageAccess;
  DeviceImage() = default;
  static std::shared_ptr<DeviceImage> blank(std::uint32_t width, std::uint32_t height, bool opaque);
  std::uint32_t width_ = 0, height_ = 0;
  bool opaque_ = false;
  void* surface_ = nullptr;
};

// One byte a pixel (missing bytes 0) resampled to target_width ×
// target_height with the images' filter; empty when a side is 0.
std::vector<std::uint8_t> resample_plane(std::span<const std::uint8_t> plane, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t target_width,
                                         std::uint32_t target_height);

}  // namespace pdf_render::raster
