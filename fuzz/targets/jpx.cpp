// JPEG 2000: a codestream or a JP2 file opened and, when small, decoded.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "sokel-jpeg2000/jpeg2000.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarnwick_jpeg2000::JpxDecodeSettings settings;
  // Odd sizes also expand palette indices, so that both paths are reached.
  settings.resolve_palette_indices = size % 2;
  auto image = tarnwick_jpeg2000::Image::open(std::span(data, size), settings);
  if (!image) return 0;
  // Sizes divisible by 3 ask for a quarter of the image, reaching the
  // reduced-resolution road (levels dropped, offsets scaled).
  if (size % 3 == 0 && image->width() >= 4 && image->height() >= 4) {
    settings.target_size = std::pair{image->width() / 4, image->height() / 4};
    image = tarnwick_jpeg2000::Image::open(std::span(data, size), settings);
    if (!image) return 0;
  }
  const uint64_t samples =
      uint64_t{image->width()} * image->height() * (image->components().size() + 1);
  if (samples <= (uint64_t{1} << 24)) (void)image->decode();
  return 0;
}
