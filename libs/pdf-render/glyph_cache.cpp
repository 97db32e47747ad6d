/*
 * Places glyphs on a subpixel grid and caches their coverage masks under the resulting key.
 * place_glyph splits a transform into a whole-pixel position and a key; GlyphCache::mask looks
 * that key up and rasterises on a miss. Masks with an owner go to the document's shared cache,
 * when there is one, behind a small table of recent hits; others stay in the GlyphCache's own map.
 * DocumentGlyphs takes its lock in each public call, and `add` relies on the caller holding it.
 */
#include "pdf-render/glyph_cache.hpp"

#include <bit>
#include <cmath>

namespace pdf_render::glyphs {

namespace {
// Masks kept per page before the cache starts afresh.
constexpr std::size_t kMaxMaskBytes = std::size_t{64} << 20;
// Origins farther off than this take the path road, which clamps coordinates.
constexpr double kMaxOrigin = 1e6;

// Keys compare by float bit pattern, so transforms differing by less than float precision share a
// mask.
std::uint32_t bits(double v) { return std::bit_cast<std::uint32_t>(static_cast<float>(v)); }
}  // namespace

std::size_t MaskKeyHash::operator()(const MaskKey& k) const {
  std::uint64_t h = k.glyph.lo ^ (k.glyph.hi * 0x9E3779B97F4A7C15ull);
  for (std::uint64_t v : {std::uint64_t{k.a} << 32 | k.b, std::uint64_t{k.c} << 32 | k.d,
                          std::uint64_t{k.fx} << 8 | k.fy}) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  }
  return static_cast<std::size_t>(h);
}

// Translation is left out, since only the size of the transformed box matters.
bool fits_mask(const Outline& outline, const support::Affine& device) {
  const auto& m = device.m;
  const support::Affine linear{{m[0], m[1], m[2], m[3], 0, 0}};
  const support::Rect box = linear.transform_rect_bbox(outline.box);
  return box.width() <= kMaxMaskSide && box.height() <= kMaxMaskSide;
}

std::optional<MaskPlacement> place_mask(const GlyphKey& key, const Outline& outline,
                                        const support::Affine& device) {
  if (!device.is_finite() || !fits_mask(outline, device)) return std::nullopt;
  return place_glyph(key, device);
}

std::optional<MaskPlacement> place_glyph(const GlyphKey& key, const support::Affine& device) {
  if (!device.is_finite()) return std::nullopt;
  const auto& m = device.m;
  // The bound also keeps the casts to 32-bit integers below in range.
  if (!(std::abs(m[4]) < kMaxOrigin && std::abs(m[5]) < kMaxOrigin)) return std::nullopt;
  // Rounding down keeps the fraction from going negative: -0.25 becomes pixel -1 and fraction
  // 0.75.
  double ix = std::floor(m[4]), iy = std::floor(m[5]);
  long qx = std::lround((m[4] - ix) * kSubpixelSteps);
  long qy = std::lround((m[5] - iy) * kSubpixelSteps);
  // Rounding can reach a full step, which belongs to the next pixel. With four steps, 10.9 gives
  // 3.6, rounds to 4 and becomes pixel 11, step 0.
  if (qx == kSubpixelSteps) ix += 1, qx = 0;
  if (qy == kSubpixelSteps) iy += 1, qy = 0;
  MaskPlacement p;
  p.key = {key, bits(m[0]), bits(m[1]), bits(m[2]), bits(m[3]), std::uint8_t(qx), std::uint8_t(qy)};
  p.x = static_cast<std::int32_t>(ix);
  p.y = static_cast<std::int32_t>(iy);
  p.local = {{m[0], m[1], m[2], m[3], double(qx) / kSubpixelSteps, double(qy) / kSubpixelSteps}};
  return p;
}

namespace {
// A kept mask's bytes with its share of the map and the allocator.
std::size_t mask_cost(const MaskPtr& m) { return (m ? m->byte_size() : 0) + 128; }
}  // namespace

// The optional tells a miss from a kept null mask. A hit in the older generation moves to the
// current one, so masks in use survive the next turnover.
std::optional<MaskPtr> DocumentGlyphs::find(const MaskKey& key) {
  std::lock_guard lock(mutex_);
  if (auto it = current_.find(key); it != current_.end()) return it->second.mask;
  auto it = previous_.find(key);
  if (it == previous_.end()) return std::nullopt;
  Entry e = std::move(it->second);
  // Taken out before `add`, which may replace `previous_` as a whole.
  previous_.erase(it);
  previous_bytes_ -= e.bytes;
  MaskPtr m = e.mask;
  add(key, std::move(e));
  return m;
}

void DocumentGlyphs::insert(const MaskKey& key, MaskPtr mask, std::shared_ptr<const void> owner) {
  std::lock_guard lock(mutex_);
  // Another thread may have made the same mask meanwhile.
  if (current_.contains(key)) return;
  if (auto it = previous_.find(key); it != previous_.end()) {
    previous_bytes_ -= it->second.bytes;
    previous_.erase(it);
  }
  const std::size_t bytes = mask_cost(mask);
  add(key, Entry{std::move(mask), std::move(owner), bytes});
}

// When the current generation would pass half the budget, it becomes the previous one and the old
// previous one is dropped. With 8 MiB, 3.9 MiB held and 0.2 MiB coming in starts a new generation.
void DocumentGlyphs::add(const MaskKey& key, Entry e) {
  if (current_bytes_ + e.bytes > max_bytes_ / 2) {
    previous_ = std::move(current_);
    previous_bytes_ = current_bytes_;
    current_ = Map{};
    current_bytes_ = 0;
  }
  current_bytes_ += e.bytes;
  current_.emplace(key, std::move(e));
}

std::size_t DocumentGlyphs::bytes() const {
  std::lock_guard lock(mutex_);
  return current_bytes_ + previous_bytes_;
}

// Each key has one possible slot and a later key overwrites it, so readers must compare the stored
// key.
GlyphCache::Recent& GlyphCache::recent_slot(const MaskKey& key) {
  if (recent_.empty()) recent_.resize(kRecentSlots);
  return recent_[MaskKeyHash{}(key) % kRecentSlots];
}

std::optional<MaskPtr> GlyphCache::find_mask(const MaskKey& key, const void* owner) {
  if (shared_ && owner) {
    Recent& slot = recent_slot(key);
    // A hit here takes no lock, and does not renew the entry in the shared cache either.
    if (slot.used && slot.key == key) return slot.mask;
    auto hit = shared_->find(key);
    if (hit) slot = {key, *hit, true};
    return hit;
  }
  if (auto it = masks_.find(key); it != masks_.end()) return it->second;
  return std::nullopt;
}

MaskPtr GlyphCache::mask(const MaskPlacement& p, const Outline& outline,
                         std::shared_ptr<const void> owner) {
  if (auto hit = find_mask(p.key, owner.get())) return *hit;
  auto m = raster::CoverageMask::rasterise(outline.path, p.local);
  ++mask_builds_;
  keep_mask(p.key, m, std::move(owner));
  return m;
}

void GlyphCache::keep_mask(const MaskKey& key, MaskPtr mask, std::shared_ptr<const void> owner) {
  if (shared_ && owner) {
    // The slot takes its copy before the mask is moved into the shared cache.
    recent_slot(key) = {key, mask, true};
    shared_->insert(key, std::move(mask), std::move(owner));
    return;
  }
  const std::size_t bytes = mask_cost(mask);
  // The page's own map has no order of use, so it is emptied whole when full.
  if (mask_bytes_ + bytes > kMaxMaskBytes) {
    masks_.clear();
    mask_bytes_ = 0;
  }
  mask_bytes_ += bytes;
  masks_.emplace(key, std::move(mask));
}

}  // namespace pdf_render::glyphs
