// Images as a device last drew them, kept across the pages of one document:
// rendering a page again, or another page showing the same image the same
// way, skips decoding, colour conversion and resampling.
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

namespace pdf_syntax {
class XRef;
}

namespace pdf_interpret::x_object {

// Everything a device's finished image depends on besides the document: a
// hit is the same stream asked for at the same size, under the same linear
// transform, with the same paint and device choices.
struct ImageRequest {
  cache::Key stream;  // dictionary text and raw data
  std::pair<std::uint32_t, std::uint32_t> hint;
  std::array<double, 4> linear{};  // the image's transform without its translation
  std::uint32_t paint = 0;         // a stencil's colour as 8-bit RGB; 0 for raster images
  std::uint8_t flags = 0;          // the device's own (stencil, sampling, glyph context)
  bool operator==(const ImageRequest&) const = default;
};

struct ImageRequestHash {
  std::size_t operator()(const ImageRequest& r) const;
};

// Least recently used entries go first once the bytes held pass the budget;
// an entry larger than the whole budget is not kept. Safe to share between
// threads rendering pages of the one document.
class DocumentImages {
 public:
  // Finished images of `xref`'s document only.
  explicit DocumentImages(const pdf_syntax::XRef& xref, std::size_t max_bytes = kMaxBytes)
      : xref_(&xref), max_bytes_(max_bytes) {}

  bool belongs_to(const pdf_syntax::XRef& xref) const { return &xref == xref_; }

  // The value kept under `request`, made the most recently used; null when none.
  std::shared_ptr<const void> find(const ImageRequest& request);
  // Keeps `value` (counted as `bytes`) under `request`, replacing what was there.
  void insert(const ImageRequest& request, std::shared_ptr<const void> value, std::size_t bytes);

  std::size_t bytes() const;
  std::size_t len() const;

  // Modest, since it adds to the peak memory of rendering: two page-sized
  // images at 150 dpi, or the images of a few pages.
  static constexpr std::size_t kMaxBytes = std::size_t{8} << 20;
  // Bookkeeping counted per entry, so that many tiny images stay bounded too.
  static constexpr std::size_t kEntryOverhead = 256;

 private:
  struct Entry {
    ImageRequest request;
    std::shared_ptr<const void> value;
    std::size_t bytes = 0;
  };
  using Order = std::list<Entry>;  // most recently used first

  const pdf_syntax::XRef* xref_;
  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  Order order_;
  std::unordered_map<ImageRequest, Order::iterator, ImageRequestHash> index_;
  std::size_t bytes_ = 0;
};

}  // namespace pdf_interpret::x_object
