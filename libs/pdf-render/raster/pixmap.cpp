#include "pdf-render/raster/pixmap.hpp"

#include <algorithm>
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
                            std::optional<std::array<std::uint8_t, 4>> under,
                            std::optional<Area> drawn, std::vector<Span> rows) {
  assert(words.size() == std::size_t{width} * height * 4);
  PageImage out;
  out.width_ = width;
  out.height_ = height;
  out.native_ = true;
  out.under_ = under;
  Area a = drawn.value_or(Area{0, 0, width, height});
  a.x1 = std::min(a.x1, width);
  a.y1 = std::min(a.y1, height);
  if (rows.size() == height) {
    // The box is then the spans' own, inside the one given.
    Area b{width, height, 0, 0};
    for (std::uint32_t y = a.y0; y < a.y1; ++y) {
      Span& s = rows[y];
      s.x0 = std::max(s.x0, a.x0);
      s.x1 = std::min(s.x1, a.x1);
      if (s.x0 >= s.x1) continue;
      b = {std::min(b.x0, s.x0), std::min(b.y0, y), std::max(b.x1, s.x1), y + 1};
    }
    a = b;
    if (a.x0 < a.x1) out.row_spans_ = std::move(rows);
  }
  if (a.x0 >= a.x1 || a.y0 >= a.y1) a = {};
  out.drawn_ = a;
  out.data_ = std::move(words);
  return out;
}

PageImage::~PageImage() {
  const std::size_t bytes = data_.size();
  if (!native_ || indexed_ || !support::big_buffer::kMaps ||
      bytes < support::big_buffer::kMappedFrom || bytes > support::big_buffer::kKeptBytes)
    return;
  const Area& a = drawn_;
  const std::size_t stride = std::size_t{width_} * 4;
  if (!row_spans_.empty()) {
    for (std::size_t y = a.y0; y < a.y1; ++y) {
      const Span& s = row_spans_[y];
      if (s.x0 < s.x1)
        std::memset(data_.data() + y * stride + std::size_t{s.x0} * 4, 0,
                    std::size_t{s.x1 - s.x0} * 4);
    }
  } else if (a.x0 == 0 && a.x1 == width_) {
    std::memset(data_.data() + a.y0 * stride, 0, std::size_t{a.y1 - a.y0} * stride);
  } else {
    for (std::size_t y = a.y0; y < a.y1; ++y)
      std::memset(data_.data() + y * stride + std::size_t{a.x0} * 4, 0,
                  std::size_t{a.x1 - a.x0} * 4);
  }
  support::big_buffer::will_free_zeroed(data_.data());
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
  // A row equal to the one above is held as that one. Rows are compared
  // before any moves: when few are equal, moving every row below the first
  // of them would cost more than the memory they hold.
  std::vector<std::uint32_t> row_of(height_);
  std::uint32_t kept = 0;
  for (std::size_t y = 0; y < height_; ++y) {
    if (y == 0 || std::memcmp(base + (y - 1) * stride, base + y * stride, stride) != 0) ++kept;
    row_of[y] = kept - 1;
  }
  if (std::size_t{height_ - kept} * 8 < height_) return;
  for (std::size_t y = 0; y < height_; ++y)
    if (row_of[y] != y && (y == 0 || row_of[y] != row_of[y - 1]))
      std::memmove(base + row_of[y] * stride, base + y * stride, stride);
  row_of_ = std::move(row_of);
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

namespace {

// `n` pixels of `rgba`.
void fill_pixels(std::uint8_t* out, std::size_t n, const std::array<std::uint8_t, 4>& rgba) {
  if (rgba[0] == rgba[1] && rgba[0] == rgba[2] && rgba[0] == rgba[3]) {
    std::memset(out, rgba[0], n * 4);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) std::memcpy(out + i * 4, rgba.data(), 4);
}

}  // namespace

void PageImage::write_canvas_rows(std::uint32_t ya, std::uint32_t yb, std::uint8_t* out) const {
  const std::array<std::uint8_t, 4> blank = under_.value_or(std::array<std::uint8_t, 4>{});
  const std::size_t w = width_, stride = w * 4;
  const Area& a = drawn_;
  auto convert = [&](const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    if (under_)
      copy_swapped_over(src, dst, n, *under_);
    else
      copy_swapped(src, dst, n);
  };
  // Rows above and below what was drawn, and its sides, are the background:
  // the canvas there is not read (often never made resident).
  const std::uint32_t y0 = std::clamp(a.y0, ya, yb), y1 = std::clamp(a.y1, y0, yb);
  auto at = [&](std::size_t y) { return out + (y - ya) * stride; };
  fill_pixels(at(ya), std::size_t{y0 - ya} * w, blank);
  if (!row_spans_.empty()) {
    for (std::uint32_t y = y0; y < y1;) {
      std::uint8_t* row = at(y);
      const Span s = row_spans_[y];
      if (s.x0 >= s.x1) {
        // Blank rows together, as one fill.
        std::uint32_t end = y + 1;
        while (end < y1 && row_spans_[end].x0 >= row_spans_[end].x1) ++end;
        fill_pixels(row, std::size_t{end - y} * w, blank);
        y = end;
        continue;
      }
      fill_pixels(row, s.x0, blank);
      convert(data_.data() + y * stride + std::size_t{s.x0} * 4, row + std::size_t{s.x0} * 4,
              s.x1 - s.x0);
      fill_pixels(row + std::size_t{s.x1} * 4, w - s.x1, blank);
      ++y;
    }
  } else if (a.x0 == 0 && a.x1 == width_) {
    convert(data_.data() + y0 * stride, at(y0), std::size_t{y1 - y0} * w);
  } else {
    for (std::size_t y = y0; y < y1; ++y) {
      std::uint8_t* row = at(y);
      fill_pixels(row, a.x0, blank);
      convert(data_.data() + y * stride + std::size_t{a.x0} * 4, row + std::size_t{a.x0} * 4,
              a.x1 - a.x0);
      fill_pixels(row + std::size_t{a.x1} * 4, w - a.x1, blank);
    }
  }
  fill_pixels(at(y1), std::size_t{yb - y1} * w, blank);
}

void PageImage::write_canvas(std::uint8_t* out) const { write_canvas_rows(0, height_, out); }

bool PageImage::releasable() const {
  return native_ && !indexed_ && support::big_buffer::kMaps && data_.size() >= kReleaseFrom &&
         data_.capacity() >= support::big_buffer::kMappedFrom;
}

void PageImage::write_rgba_releasing(std::uint8_t* out,
                                     void (*prepare)(std::uint8_t* from, std::uint8_t* to)) {
  if (!releasable()) {
    if (prepare) prepare(out, out + byte_size());
    write_rgba(out);
    return;
  }
  // Rows go out a slice at a time; each whole slice behind them goes back to
  // the system, so the canvas and the picture are never both whole.
  constexpr std::size_t kSlice = std::size_t{2} << 20;
  const std::size_t stride = std::size_t{width_} * 4;
  std::uint8_t* base = data_.data();
  const std::size_t bytes = data_.capacity();
  std::size_t given = 0;  // bytes of the canvas given back so far
  for (std::uint32_t y = 0; y < height_;) {
    const std::size_t end = std::min(given + kSlice, data_.size());
    const auto next = static_cast<std::uint32_t>(
        std::clamp<std::size_t>((end + stride - 1) / stride, std::size_t{y} + 1, height_));
    if (prepare) prepare(out + y * stride, out + next * stride);
    write_canvas_rows(y, next, out + y * stride);
    y = next;
    const std::size_t done = std::size_t{y} * stride / kSlice * kSlice;
    if (done > given) {
      support::big_buffer::discard(base + given, base + done, bytes);
      given = done;
    }
  }
  // The rest, and so the whole block, goes back too: freed as zeros, it is
  // taken as fresh by the next canvas of its size (else it is cleared then).
  if (support::big_buffer::discard_all(base, bytes)) support::big_buffer::will_free_zeroed(base);
  { support::ByteBuffer gone = std::move(data_); }
  released_ = true;
}

void PageImage::write_picture_row(std::uint32_t y, std::uint8_t* out) const {
  const std::size_t stride = std::size_t{width_} * 4;
  if (indexed_) {
    if (y >= row_of_.size())
      std::memset(out, 0, stride);
    else
      write_row(data_.data() + row_of_[y] * stride, out);
  } else if (native_) {
    write_canvas_rows(y, y + 1, out);
  } else {
    std::memcpy(out, data_.data() + y * stride, stride);
  }
}

bool PageImage::move_rgba_to(std::uint8_t* out) {
  assert(!released_);
  const std::size_t n = byte_size(), block = data_.capacity(), stride = std::size_t{width_} * 4;
  std::uint8_t* const base = data_.data();
  const std::size_t shift = support::big_buffer::page_shift(base, out);
  if (n == 0 || block < support::big_buffer::kMappedFrom ||
      block <= support::big_buffer::kKeptBytes || shift > support::big_buffer::room(block) - n)
    return false;
  // Bottom row first, each through a row of scratch: picture row y lands where stored rows up
  // to y + 1 lay, and every stored row still to be read is one of rows 0 to y (rows are stored
  // in order, each at or before the first picture row that shows it).
  std::vector<std::uint8_t> row(stride);
  for (std::uint32_t y = height_; y-- > 0;) {
    write_picture_row(y, row.data());
    std::memcpy(base + shift + y * stride, row.data(), stride);
  }
  if (!support::big_buffer::hand_over(base, block, base + shift, out, n))
    std::memcpy(out, base + shift, n);
  { support::ByteBuffer gone = std::move(data_); }
  row_of_.clear();
  released_ = true;
  return true;
}

void PageImage::write_rgba(std::uint8_t* out) const {
  assert(!released_);
  const std::size_t n = std::size_t{width_} * height_;
  if (!indexed_) {
    if (!native_)
      std::memcpy(out, data_.data(), n * 4);
    else
      write_canvas(out);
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
  assert(!released_);
  const std::size_t n = byte_size();
  if (!indexed_ && native_) {
    write_canvas(data_.data());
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
