// Glyph caches: outlines by glyph key for one page, and coverage masks by
// glyph key, device scale and skew, and sub-pixel offset, for one page or
// kept by the document across its renders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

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

// The mask placement of a glyph under `device` (glyph space to device
// pixels); nothing when a matrix or position is not finite or is far off the
// page.
std::optional<MaskPlacement> place_glyph(const GlyphKey& key, const support::Affine& device);
// Whether `outline` under `device` is small enough for a mask.
bool fits_mask(const Outline& outline, const support::Affine& device);
// place_glyph when the outline fits a mask; nothing when the glyph belongs
// on the path road.
std::optional<MaskPlacement> place_mask(const GlyphKey& key, const Outline& outline,
                                        const support::Affine& device);

using MaskPtr = std::shared_ptr<const raster::CoverageMask>;

// Coverage masks kept across the renders of one document, within a byte
// budget, shared by threads rendering its pages. A key names a font object
// by its address: each mask keeps its owner alive so that no other font can
// take that address while the mask is kept.
class DocumentGlyphs {
 public:
  explicit DocumentGlyphs(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // The mask under `key` when one was made (null: the glyph covers no pixel).
  std::optional<MaskPtr> find(const MaskKey& key);
  void insert(const MaskKey& key, MaskPtr mask, std::shared_ptr<const void> owner);
  std::size_t bytes() const;

 private:
  struct Entry {
    MaskPtr mask;
    std::shared_ptr<const void> owner;
    std::size_t bytes = 0;
  };
  using Map = std::unordered_map<MaskKey, Entry, MaskKeyHash>;
  void add(const MaskKey& key, Entry e);

  mutable std::mutex mutex_;
  // Two generations: a full current one becomes the previous and the old
  // previous is dropped; a mask found in the previous moves back. Each holds
  // at most half the budget.
  Map current_, previous_;
  std::size_t current_bytes_ = 0, previous_bytes_ = 0;
  std::size_t max_bytes_;
};

class GlyphCache {
 public:
  // Masks of glyphs with an owner go to `shared` from now on.
  void share(std::shared_ptr<DocumentGlyphs> shared) { shared_ = std::move(shared); }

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

  // The mask under `key` when one was made; `owner` is the object whose
  // address the key holds (null: keys of this render only).
  std::optional<MaskPtr> find_mask(const MaskKey& key, const void* owner);
  // The coverage mask of a placement, rasterised on a miss; null when the
  // glyph covers no pixel.
  MaskPtr mask(const MaskPlacement& p, const Outline& outline,
               std::shared_ptr<const void> owner = nullptr);

  // Keeps a mask made elsewhere under `key`, as mask() keeps the ones it makes.
  void keep_mask(const MaskKey& key, MaskPtr mask, std::shared_ptr<const void> owner);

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
  std::unordered_map<MaskKey, MaskPtr, MaskKeyHash> masks_;
  std::shared_ptr<DocumentGlyphs> shared_;
  // The document's masks this render has used, by hash slot: most glyphs
  // recur within a page, and this needs no lock.
  struct Recent {
    MaskKey key;
    MaskPtr mask;
    bool used = false;
  };
  static constexpr std::size_t kRecentSlots = 1024;
  std::vector<Recent> recent_;
  Recent& recent_slot(const MaskKey& key);
  std::unordered_map<const void*, std::shared_ptr<const void>> owners_;
  std::size_t mask_bytes_ = 0;
  std::size_t outline_builds_ = 0, mask_builds_ = 0;
};

}  // namespace pdf_render::glyphs
