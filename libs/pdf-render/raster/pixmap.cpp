#include "pdf-render/raster/pixmap.hpp"

#include <cassert>
#include <cstring>

#include "pdf-render/internal/raster/composite.hpp"

namespace pdf_render::raster {

Pixmap::Pixmap(std::uint32_t width, std::uint32_t height)
    : width_(width),
      height_(height),
      data_(support::zeroed_bytes(std::size_t{width} * height * 4)) {}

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

PageImage::PageImage(Pixmap pixmap)
    : width_(pixmap.width()), height_(pixmap.height()), data_(std::move(pixmap).take_data()) {}

PageImage PageImage::canvas(std::uint32_t width, std::uint32_t height, support::ByteBuffer words,
                            std::optional<std::array<std::uint8_t, 4>> under) {
  assert(words.size() == std::size_t{width} * height * 4);
  PageImage out;
  out.width_ = width;
  out.height_ = height;
  out.native_ = true;
  out.under_ = under;
  out.data_ = std::move(words);
  return out;
}

PageImage PageImage::rows(std::uint32_t width, std::uint32_t height) {
  PageImage out;
  out.width_ = width;
  out.height_ = height;
  out.indexed_ = true;
  // Address space for every row; only the distinct rows written get memory.
  out.data_.reserve(out.byte_size());
  out.row_of_.reserve(height);
  return out;
}

void PageImage::add_row(const std::uint8_t* pixels,
                        const std::optional<std::array<std::uint8_t, 4>>& under) {
  assert(indexed_ && !native_ && row_of_.size() < height_);
  const std::size_t stride = std::size_t{width_} * 4;
  const std::size_t at = data_.size();
  data_.resize(at + stride);
  std::uint8_t* row = data_.data() + at;
  if (under)
    copy_swapped_over(pixels, row, width_, *under);
  else
    copy_swapped(pixels, row, width_);
  if (at >= stride && std::memcmp(row - stride, row, stride) == 0) data_.resize(at);
  row_of_.push_back(static_cast<std::uint32_t>(data_.size() / stride - 1));
}

void PageImage::compact_if_large() {
  if (indexed_ || data_.size() < kCompactFrom) return;
  const std::size_t stride = std::size_t{width_} * 4;
  std::uint8_t* base = data_.data();
  row_of_.resize(height_);
  std::size_t kept = 0;
  for (std::size_t y = 0; y < height_; ++y) {
    const std::uint8_t* row = base + y * stride;
    if (kept == 0 || std::memcmp(base + (kept - 1) * stride, row, stride) != 0) {
      if (kept != y) std::memmove(base + kept * stride, row, stride);
      ++kept;
    }
    row_of_[y] = static_cast<std::uint32_t>(kept - 1);
  }
  indexed_ = true;
  support::big_buffer::discard(base + kept * stride, base + data_.size(), data_.capacity());
  data_.resize(kept * stride);
}

void PageImage::write_row(const std::uint8_t* stored, std::uint8_t* out) const {
  if (!native_)
    std::memcpy(out, stored, std::size_t{width_} * 4);
  else if (under_)
    copy_swapped_over(stored, out, width_, *under_);
  else
    copy_swapped(stored, out, width_);
}

void PageImage::write_rgba(std::uint8_t* out) const {
  const std::size_t n = std::size_t{width_} * height_;
  if (!indexed_) {
    if (!native_)
      std::memcpy(out, data_.data(), n * 4);
    else if (under_)
      copy_swapped_over(data_.data(), out, n, *under_);
    else
      copy_swapped(data_.data(), out, n);
    return;
  }
  const std::size_t stride = std::size_t{width_} * 4;
  for (std::size_t y = 0; y < height_; ++y) {
    std::uint8_t* dst = out + y * stride;
    if (y >= row_of_.size())
      std::memset(dst, 0, stride);
    else if (y > 0 && row_of_[y] == row_of_[y - 1])
      std::memcpy(dst, dst - stride, stride);  // the row just written
    else
      write_row(data_.data() + row_of_[y] * stride, dst);
  }
}

Pixmap PageImage::to_pixmap() && {
  const std::size_t n = byte_size();
  if (!indexed_ && native_) {
    if (under_)
      copy_swapped_over(data_.data(), data_.data(), n / 4, *under_);
    else
      copy_swapped(data_.data(), data_.data(), n / 4);
  } else if (indexed_) {
    support::ByteBuffer all(n);
    write_rgba(all.data());
    data_ = std::move(all);
  }
  native_ = indexed_ = false;
  row_of_.clear();
  return Pixmap(width_, height_, std::move(data_));
}

}  // namespace pdf_render::raster
