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
// an entry larger than the whole budget is not kept. Safe to share between
// threads rendering pages of the one document.
class DocumentImages {
 public:
  explicit DocumentImages(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // The image kept under `request`, made the most recently used; null when none.
  std::shared_ptr<const PaintedImage> find(const ImageRequest& request);
  // Keeps `value` (counted as `bytes`) under `request`, replacing what was there.
  void insert(const ImageRequest& request, std::shared_ptr<const PaintedImage> value,
              std::size_t bytes);

  std::size_t bytes() const;
  std::size_t len() const;

  // Bookkeeping counted per entry, so that many tiny images stay bounded too.
  static constexpr std::size_t kEntryOverhead = 256;

 private:
  struct Entry {
    ImageRequest request;
    std::shared_ptr<const PaintedImage> value;
    std::size_t bytes = 0;
  };
  using Order = std::list<Entry>;  // most recently used first

  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  Order order_;
  std::unordered_map<ImageRequest, Order::iterator, ImageRequestHash> index_;
  std::size_t bytes_ = 0;
};

}  // namespace pdf_render
