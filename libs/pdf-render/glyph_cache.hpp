// Glyph caches of one page: outlines by glyph key, and coverage masks by
// glyph key, device scale and skew, and sub-pixel offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "pdf-render/raster/render_context.hpp"
#include "support/geometry.hpp"
#include "support/siphash.hpp"

namespace pdf_render::glyphs {

using GlyphKey = support::Hash128;

// A glyph outline in glyph space with its control box.
struct Outline {
  support::BezPath path;
  support::Rect box;
};

// Glyphs whose device box is larger than this many pixels a side are filled
// as paths.
inline constexpr double kMaxMaskSide = 256.0;
// Sub-pixel placements per pixel and axis.
inline constexpr int kSubpixelSteps = 4;

struct MaskKey {
  GlyphKey glyph;
  // Bits of the device matrix's linear part as 32-bit floats.
  std::uint32_t a = 0, b = 0, c = 0, d = 0;
  std::uint8_t fx = 0, fy = 0;  // sub-pixel offset in quarters
  friend bool operator==(const MaskKey&, const MaskKey&) = default;
};

struct MaskKeyHash {
  std::size_t operator()(const MaskKey& k) const;
};

// Where a glyph's mask goes: its key and the integer device origin.
struct MaskPlacement {
  MaskKey key;
  std::int32_t x = 0, y = 0;
  // The glyph-to-device matrix with the origin at the quantised offset.
  support::Affine local;
};

// The mask placement of `outline` under `device` (glyph space to device
// pixels); nothing when the glyph belongs on the path road (too large, or
// a matrix or position that is not finite or is far off the page).
std::optional<MaskPlacement> place_mask(const GlyphKey& key, const Outline& outline,
                                        const support::Affine& device);

class GlyphCache {
 public:
  // The outline under `key`, built by `build` on a miss.
  template <class F>
  const Outline& outline(const GlyphKey& key, F&& build) {
    auto it = outlines_.find(key);
    if (it == outlines_.end()) {
      Outline o{build(), {}};
      o.box = o.path.control_box();
      it = outlines_.emplace(key, std::move(o)).first;
      ++outline_builds_;
    }
    return it->second;
  }

  // The coverage mask of a placement, rasterised on a miss; null when the
  // glyph covers no pixel.
  std::shared_ptr<const raster::CoverageMask> mask(const MaskPlacement& p, const Outline& outline);

  // Keeps `owner` alive as long as the cache, so that an address used in a
  // glyph key cannot be reused by another font within the page.
  void hold(std::shared_ptr<const void> owner) {
    if (owner) owners_.emplace(owner.get(), std::move(owner));
  }

  std::size_t outline_builds() const { return outline_builds_; }
  std::size_t mask_builds() const { return mask_builds_; }

 private:
  struct KeyHash {
    std::size_t operator()(const GlyphKey& k) const { return std::size_t(k.lo ^ k.hi); }
  };
  std::unordered_map<GlyphKey, Outline, KeyHash> outlines_;
  std::unordered_map<MaskKey, std::shared_ptr<const raster::CoverageMask>, MaskKeyHash> masks_;
  std::unordered_map<const void*, std::shared_ptr<const void>> owners_;
  std::size_t mask_bytes_ = 0;
  std::size_t outline_builds_ = 0, mask_builds_ = 0;
};

}  // namespace pdf_render::glyphs
