#include "pdf-render/raster/pixmap.hpp"

#include <cassert>

namespace pdf_render::raster {

Pixmap::Pixmap(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), data_(std::size_t{width} * height * 4, 0) {}

Pixmap::Pixmap(std::uint32_t width, std::uint32_t height, support::ByteBuffer pixels)
    : width_(width), height_(height), data_(std::move(pixels)) {
  assert(data_.size() == std::size_t{width} * height * 4);
  data_.resize(std::size_t{width} * height * 4);
}

Mask Mask::from_luminance(const Pixmap& pixmap) {
  // 16-bit fixed-point weights summing to 65536, so white stays 255.
  constexpr std::uint32_t kR = 13933, kG = 46871, kB = 4732;
  std::span<const std::uint8_t> px = pixmap.data();
  std::vector<std::uint8_t> out(px.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* p = px.data() + i * 4;
    out[i] = static_cast<std::uint8_t>((kR * p[0] + kG * p[1] + kB * p[2] + 32768) >> 16);
  }
  return Mask(pixmap.width(), pixmap.height(), std::move(out));
}

Mask Mask::from_alpha(const Pixmap& pixmap) {
  std::span<const std::uint8_t> px = pixmap.data();
  std::vector<std::uint8_t> out(px.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = px[i * 4 + 3];
  return Mask(pixmap.width(), pixmap.height(), std::move(out));
}

}  // namespace pdf_render::raster
