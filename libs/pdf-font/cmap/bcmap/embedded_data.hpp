// The brotli-compressed bundle, generated at build time by tools/cmap-bundle.
#pragma once

#include <cstddef>

namespace pdf_font::cmap::bcmap::embedded {

extern const unsigned char kBundleData[];
extern const std::size_t kBundleSize;

}  // namespace pdf_font::cmap::bcmap::embedded
