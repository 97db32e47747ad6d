// Images as the renderer last painted them, kept across the pages of one
// document: rendering a page again, or another page showing the same image
// the same way, skips decoding, colour conversion and resampling.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "pdf-interpret/cache.hpp"
#include "pdf-render/raster/render_context.hpp"
#include "support/geometry.hpp"

namespace pdf_render {

namespace raster {
class DeviceImage;
}

// Everything a device's finished image depends on besides the document: a
// hit is the same stream asked for at the same size, under the same linear
// transform, with the same paint and device choices.
struct ImageRequest {
  pdf_interpret::cache::Key stream;  // dictionary text and raw data
  std::pair<std::uint32_t, std::uint32_t> hint;
  std::array<double, 4> linear{};  // the image's transform without its translation
  std::uint32_t paint = 0;         // a stencil's colour as 8-bit RGB; 0 for raster images
  std::uint8_t flags = 0;          // the device's own (stencil, sampling, glyph context)
  std::uint32_t rows_shown = 0;    // image rows decoded from the top; 0 for all
  bool operator==(const ImageRequest&) const = default;
};

struct ImageRequestHash {
  std::size_t operator()(const ImageRequest& r) const;
};

// An image as painted: `image` placed by `placement` on the decoded grid,
// which `scale_x`, `scale_y` fit to the image's own. No image: nothing to paint.
struct PaintedImage {
  std::shared_ptr<const raster::DeviceImage> image;
  support::Affine placement = support::Affine::identity();
  raster::Quality quality = raster::Quality::Medium;
  float scale_x = 1.0f, scale_y = 1.0f;
};

// Least recently used entries go first once the bytes held pass the budget;
// an entry larger than the whole budget is not kept. Each render takes a turn
// (begin_render) and marks what it finds or keeps with it; a miss in a turn
// first lets go of what earlier turns left beyond a quarter of the budget, so
// an image the page is about to decode does not sit beside large ones only
// other pages showed (a page shown again keeps its own images). Safe to share
// between threads rendering pages of the one document.
class DocumentImages {
 public:
  explicit DocumentImages(std::size_t max_bytes)
      : max_bytes_(max_bytes), carry_bytes_(max_bytes / 4) {}

  // A new turn, later than every one before.
  std::uint64_t begin_render();
  // The image kept under `request`, made the most recently used and marked
  // with `turn`; null when none. Turn 0 marks nothing and releases nothing.
  std::shared_ptr<const PaintedImage> find(const ImageRequest& request, std::uint64_t turn = 0);
  // Keeps `value` (counted as `bytes`) under `request`, replacing what was there.
  void insert(const ImageRequest& request, std::shared_ptr<const PaintedImage> value,
              std::size_t bytes, std::uint64_t turn = 0);

  std::size_t bytes() const;
  std::size_t len() const;

  // Bookkeeping counted per entry, so that many tiny images stay bounded too.
  static constexpr std::size_t kEntryOverhead = 256;

 private:
  struct Entry {
    ImageRequest request;
    std::shared_ptr<const PaintedImage> value;
    std::size_t bytes = 0;
    std::uint64_t turn = 0;
  };
  using Order = std::list<Entry>;  // most recently used first

  // Drops the least recently used entries of turns before `turn` until those
  // hold no more than carry_bytes_.
  void release_earlier(std::uint64_t turn);

  const std::size_t max_bytes_;
  const std::size_t carry_bytes_;
  std::uint64_t turns_ = 0;
  std::uint64_t released_turn_ = 0;  // the latest turn that released earlier entries
  mutable std::mutex mutex_;
  Order order_;
  std::unordered_map<ImageRequest, Order::iterator, ImageRequestHash> index_;
  std::size_t bytes_ = 0;
};

}  // namespace pdf_render
