// Pixel buffers of the rasteriser: premultiplied RGBA pixmaps and A8 masks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/big_buffer.hpp"

namespace pdf_render::raster {

// width × height pixels of R, G, B, A bytes with premultiplied alpha, rows top
// to bottom without padding.
class Pixmap {
 public:
  Pixmap() = default;
  // Transparent black.
  Pixmap(std::uint32_t width, std::uint32_t height);
  // Takes premultiplied RGBA bytes; `pixels` must hold width × height × 4 bytes.
  Pixmap(std::uint32_t width, std::uint32_t height, support::ByteBuffer pixels);
  Pixmap(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels)
      : Pixmap(width, height, support::ByteBuffer(pixels.begin(), pixels.end())) {}

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<const std::uint8_t> data() const { return data_; }
  std::span<std::uint8_t> data_mut() { return data_; }
  support::ByteBuffer take_data() && { return std::move(data_); }

  // The four bytes of pixel (x, y).
  std::span<const std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const {
    return std::span<const std::uint8_t, 4>(data_.data() + (std::size_t{y} * width_ + x) * 4, 4);
  }

 private:
  std::uint32_t width_ = 0, height_ = 0;
  support::ByteBuffer data_;
};

// One coverage byte a pixel, rows top to bottom without padding.
class Mask {
 public:
  Mask(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> values)
      : width_(width), height_(height), values_(std::move(values)) {}

  // Luma of each pixel (weights 0.2126, 0.7152, 0.0722 on the stored values).
  static Mask from_luminance(const Pixmap& pixmap);
  static Mask from_alpha(const Pixmap& pixmap);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<const std::uint8_t> values() const { return values_; }

 private:
  std::uint32_t width_, height_;
  std::vector<std::uint8_t> values_;
};

}  // namespace pdf_render::raster
