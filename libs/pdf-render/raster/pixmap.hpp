// Pixel buffers of the rasteriser: premultiplied RGBA pixmaps and A8 masks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// A finished page as held until its bytes are copied out. A canvas is kept
// as the rasteriser left it (its word order, the background not yet beneath)
// and converted while it is copied, so that a page costs one pass over its
// pixels instead of a conversion and then a copy. A run of equal rows is kept
// once in a tall page drawn in bands, and in a canvas too large to be kept
// for reuse: such pages are mostly blank rows, and their bytes are held beside
// the caller's copy.
class PageImage {
 public:
  // Canvases of at least this many bytes are held with equal rows once.
  static constexpr std::size_t kCompactFrom = support::big_buffer::kKeptBytes;

  PageImage() = default;
  PageImage(const PageImage&) = default;
  PageImage(PageImage&&) noexcept = default;
  PageImage& operator=(const PageImage&) = default;
  PageImage& operator=(PageImage&&) noexcept = default;
  // A canvas kept for the next page's is cleared where it was drawn on here,
  // which is less than the whole that would be cleared when it is reused.
  ~PageImage();
  // Final RGBA.
  explicit PageImage(Pixmap pixmap);
  // Pixels [x0, x1) × [y0, y1) of a canvas.
  struct Area {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  // Pixels [x0, x1) of one row; none when x0 >= x1.
  struct Span {
    std::uint32_t x0 = 0, x1 = 0;
  };
  // A canvas of the rasteriser's premultiplied words, with `under` to go
  // beneath. Outside `drawn` (default: the whole canvas) every word is 0:
  // those pixels are written as `under` alone, without reading the canvas.
  // `rows`, when given (one a row), narrows that to a span of each row.
  static PageImage canvas(std::uint32_t width, std::uint32_t height, support::ByteBuffer words,
                          std::optional<std::array<std::uint8_t, 4>> under,
                          std::optional<Area> drawn = std::nullopt, std::vector<Span> rows = {});
  // Rows are added top to bottom with add_row(), height of them.
  static PageImage rows(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Bytes of the RGBA picture: width × height × 4.
  std::size_t byte_size() const { return std::size_t{width_} * height_ * 4; }
  // Bytes of pixels held (a canvas's or the distinct rows').
  std::size_t held_bytes() const { return data_.size(); }

  // The next row, `pixels` of the rasteriser's words (width of them); with
  // `under` beneath when set.
  void add_row(const std::uint8_t* pixels, const std::optional<std::array<std::uint8_t, 4>>& under);

  // A canvas of at least kCompactFrom bytes keeps each run of equal rows
  // once, in place, and gives back the rest of its memory, unless under an
  // eighth of its rows repeat the one above.
  void compact_if_large();

  // Writes the premultiplied RGBA picture, byte_size() bytes, rows top to bottom.
  void write_rgba(std::uint8_t* out) const;
  // Canvases of at least this many bytes are given back as they are copied
  // out. Larger than a letter or A4 page at 150 dpi: those are the common
  // size, whose block the next page takes again resident (faulting a canvas
  // in afresh cost about 2 ms a MB on a loaded machine); the few larger ones
  // set the peaks.
  static constexpr std::size_t kReleaseFrom = std::size_t{10} << 20;
  // Whether write_rgba_releasing gives memory back as it writes: a whole
  // canvas of at least kReleaseFrom bytes in mapped storage.
  bool releasable() const;
  // write_rgba, for the last time: a releasable canvas goes back to the
  // system a slice at a time as its rows are written, so that the canvas and
  // the caller's copy are never both whole. The image holds no pixels after
  // (released() is true; nothing may be written from it again). `prepare`,
  // when given, is called on each piece of `out` before it is written.
  void write_rgba_releasing(std::uint8_t* out,
                            void (*prepare)(std::uint8_t* from, std::uint8_t* to) = nullptr);
  bool released() const { return released_; }
  // write_rgba, for the last time, into `out`, memory that holds nothing yet: the picture is
  // written in the image's own storage and its pages are handed over to `out` rather than
  // copied, when the storage is a block too large to be kept for reuse with room for the
  // picture lying within its pages as `out` does. False, changing nothing, otherwise. The
  // image holds no pixels after (released() is true).
  bool move_rgba_to(std::uint8_t* out);
  Pixmap to_pixmap() &&;

 private:
  // Row y (of width pixels) as RGBA into `out`.
  void write_row(const std::uint8_t* stored, std::uint8_t* out) const;
  // A native canvas as RGBA into `out` (which may be the canvas itself).
  void write_canvas(std::uint8_t* out) const;
  // Its rows [ya, yb), into `out` from row ya's place on.
  void write_canvas_rows(std::uint32_t ya, std::uint32_t yb, std::uint8_t* out) const;
  // Picture row y into `out`.
  void write_picture_row(std::uint32_t y, std::uint8_t* out) const;

  std::uint32_t width_ = 0, height_ = 0;
  // The rasteriser's words with `under_` still to go beneath; else RGBA.
  bool native_ = false;
  bool released_ = false;
  std::optional<std::array<std::uint8_t, 4>> under_;
  // A native canvas's pixels that may differ from 0: those of drawn_, and
  // when row_spans_ is set, only its span of each row. Text pages leave most
  // of their box blank (margins, gaps between lines), which then is neither
  // read at the copy-out nor cleared for the next page.
  Area drawn_;
  std::vector<Span> row_spans_;
  support::ByteBuffer data_;
  // When set, row_of_[y] is the stored row picture row y shows; else the
  // rows are stored in order.
  bool indexed_ = false;
  std::vector<std::uint32_t> row_of_;
};

// One coverage byte a pixel of a width × height canvas. The values held
// cover a box of it (rows top to bottom without padding); every pixel
// outside the box has the value `outside`.
class Mask {
 public:
  // Covers the whole canvas.
  Mask(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> values)
      : width_(width), height_(height), box_w_(width), box_h_(height), values_(std::move(values)) {}
  // `values` holds box_w × box_h bytes for the box at (box_x, box_y), which
  // lies inside the canvas.
  Mask(std::uint32_t width, std::uint32_t height, std::uint32_t box_x, std::uint32_t box_y,
       std::uint32_t box_w, std::uint32_t box_h, std::vector<std::uint8_t> values,
       std::uint8_t outside)
      : width_(width),
        height_(height),
        box_x_(box_x),
        box_y_(box_y),
        box_w_(box_w),
        box_h_(box_h),
        outside_(outside),
        values_(std::move(values)) {}

  // Luma of each pixel (weights 0.2126, 0.7152, 0.0722 on the stored values).
  static Mask from_luminance(const Pixmap& pixmap);
  static Mask from_alpha(const Pixmap& pixmap);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t box_x() const { return box_x_; }
  std::uint32_t box_y() const { return box_y_; }
  std::uint32_t box_width() const { return box_w_; }
  std::uint32_t box_height() const { return box_h_; }
  std::uint8_t outside() const { return outside_; }
  // The box's values.
  std::span<const std::uint8_t> values() const { return values_; }
  // The value at canvas pixel (x, y).
  std::uint8_t value(std::uint32_t x, std::uint32_t y) const {
    if (x < box_x_ || y < box_y_ || x - box_x_ >= box_w_ || y - box_y_ >= box_h_) return outside_;
    return values_[std::size_t{y - box_y_} * box_w_ + (x - box_x_)];
  }

 private:
  std::uint32_t width_, height_;
  std::uint32_t box_x_ = 0, box_y_ = 0, box_w_, box_h_;
  std::uint8_t outside_ = 0;
  std::vector<std::uint8_t> values_;
};

}  // namespace pdf_render::raster
