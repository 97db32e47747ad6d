// Shadings prepared once per painting and then evaluated per device pixel.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "pdf-interpret/color/color_space.hpp"
#include "pdf-interpret/shading.hpp"
#include "support/big_buffer.hpp"
#include "support/geometry.hpp"

namespace pdf_interpret::encode {

using Rgba = std::array<float, 4>;
using shading::Components;
using shading::ShadingFunction;

// The device pixels a painting can touch: [x0, x1) × [y0, y1), the pixmap
// intersected with the clip box. Mesh sampling is limited to it.
struct DeviceArea {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t width() const { return x1 > x0 ? std::int64_t{x1} - x0 : 0; }
  std::int64_t height() const { return y1 > y0 ? std::int64_t{y1} - y0 : 0; }
};

// Sample buffers larger than this many values are not built (the mesh then
// paints its background only).
inline constexpr std::size_t kMaxSampleValues = std::size_t{1} << 26;

// Sample buffers from this size on live in the library's own mappings (a
// page-sized one in large pages costs few faults); smaller ones come from
// the heap, which hands freed memory back without faults.
inline constexpr std::size_t kMappedSampleBytes = std::size_t{8} << 20;
using SampleAllocator = support::BigAllocator<float, kMappedSampleBytes>;

// Frees sample values taken from SampleAllocator.
struct SampleRelease {
  std::size_t count = 0;
  void operator()(float* p) const noexcept { SampleAllocator().deallocate(p, count); }
};

// Per-pixel colours of a rasterised mesh, dense over the device area.
class Samples {
 public:
  Samples() = default;
  Samples(DeviceArea area, std::size_t components);

  // The stored list of the pixel, or nothing when no triangle covered it.
  std::optional<std::span<const float>> get(std::int32_t x, std::int32_t y) const {
    auto i = index(x, y);
    if (!i || !covered_[*i]) return std::nullopt;
    return std::span<const float>(values_.get() + *i * n_, n_);
  }
  // The stored list at index `i` (row-major over the area, below
  // area().width() × area().height()), or null when no triangle covered it.
  const float* at(std::size_t i) const { return covered_[i] ? values_.get() + i * n_ : nullptr; }
  // Row-major over the area: whether each pixel is covered (0 or 1), and
  // the values, `components()` a pixel, of which only covered ones are set.
  // For readers that walk a row's covered stretches at once.
  const std::uint8_t* covered_data() const { return covered_.data(); }
  const float* values_data() const { return values_.get(); }
  void set(std::int32_t x, std::int32_t y, const Components& value);
  // The pixel's `components()` values to fill, marked covered; null outside.
  // Inline: a mesh is sampled a pixel at a time.
  float* slot(std::int32_t x, std::int32_t y) {
    auto i = index(x, y);
    if (!i) return nullptr;
    covered_[*i] = 1;
    return values_.get() + *i * n_;
  }
  // slot() of a pixel known to lie inside the area.
  float* slot_inside(std::int32_t x, std::int32_t y) {
    const auto i = static_cast<std::size_t>((std::int64_t{y} - area_.y0) * area_.width() +
                                            (std::int64_t{x} - area_.x0));
    covered_[i] = 1;
    return values_.get() + i * n_;
  }
  // The values of pixels [x0, x1) of row y, one after the other, all
  // marked covered; null, marking none, unless all lie inside.
  float* span(std::int32_t x0, std::int32_t x1, std::int32_t y) {
    if (x0 >= x1 || x0 < area_.x0 || x1 > area_.x1) return nullptr;
    auto i = index(x0, y);
    if (!i) return nullptr;
    std::fill(covered_.begin() + std::ptrdiff_t(*i),
              covered_.begin() + std::ptrdiff_t(*i) + (x1 - x0), std::uint8_t{1});
    return values_.get() + *i * n_;
  }
  const DeviceArea& area() const { return area_; }
  std::size_t components() const { return n_; }
  std::size_t covered_count() const;

 private:
  std::optional<std::size_t> index(std::int32_t x, std::int32_t y) const {
    if (x < area_.x0 || x >= area_.x1 || y < area_.y0 || y >= area_.y1) return std::nullopt;
    return static_cast<std::size_t>((std::int64_t{y} - area_.y0) * area_.width() +
                                    (std::int64_t{x} - area_.x0));
  }
  DeviceArea area_;
  std::size_t n_ = 0;
  // Left unset: a value is read only once `covered_` marks it written, so
  // the pages of a large area that no triangle reaches are never touched.
  std::unique_ptr<float[], SampleRelease> values_;
  std::vector<std::uint8_t, support::BigAllocator<std::uint8_t, kMappedSampleBytes>> covered_;
};

struct EncodedFunctionBased {
  ShadingFunction function;
  support::Rect domain;  // x0 = xmin, y0 = ymin, x1 = xmax, y1 = ymax
};

struct EncodedRadialAxial {
  bool radial = false;
  std::array<double, 4> radial_params{};  // dx, dy, r0, r1
  ShadingFunction function;
  std::array<float, 2> domain{0, 1};
  std::array<bool, 2> extend{false, false};

  // The parameter t at a point of the evaluation space, moved into 0..1 by
  // the Extend rules; nothing where the background shows.
  std::optional<float> param(support::Point p) const;
};

struct EncodedSampled {
  std::optional<ShadingFunction> function;
  Samples samples;
};

struct EncodedEmpty {};

struct EncodedShadingType {
  std::variant<EncodedFunctionBased, EncodedRadialAxial, EncodedSampled, EncodedEmpty> v;

  // Straight RGBA at a point of the evaluation space: the colour, the
  // background outside what the shading paints, nothing when a function fails.
  std::optional<Rgba> eval(const Rgba& background, const color::ColorSpace& color_space,
                           support::Point p) const;
};

struct EncodedShadingPattern {
  EncodedShadingType shading_type;
  color::ColorSpace color_space;
  // Device space to the evaluation space of `shading_type`.
  support::Affine transform;
  Rgba background{0, 0, 0, 0};
  float opacity = 1.0f;

  // Maps a device point and evaluates there.
  std::optional<Rgba> eval_device(support::Point device) const {
    return shading_type.eval(background, color_space, transform.apply(device));
  }
};

// Prepares `shading` painted through `matrix` (pattern space to device
// space). Meshes are rasterised into `area` only, or into `band` (a part of
// `area`, which still sets the sample bound) when that is given. Never
// fails: a matrix that cannot be inverted paints nothing.
EncodedShadingPattern encode_shading(const shading::Shading& shading, const support::Affine& matrix,
                                     float opacity, const DeviceArea& area,
                                     const DeviceArea* band = nullptr);

// A box holding every device pixel a mesh shading painted through `matrix`
// can sample (with a margin), so that its samples need cover no more: the
// triangles' vertices, or a patch mesh's control points widened by how far
// its patches and their tessellation can reach past them. Nothing for other
// shadings, or when the box is not finite.
std::optional<DeviceArea> mesh_reach(const shading::Shading& shading,
                                     const support::Affine& matrix);

// The axis frame of an axial shading or the centred frame of a radial one.
std::pair<EncodedRadialAxial, support::Affine> encode_axial_shading(const shading::RadialAxial& s);

// Rasterises triangles mapped through `transform` at integer pixel points
// inside `area`; later triangles replace earlier ones.
Samples sample_triangles(std::span<const shading::Triangle> triangles,
                         const support::Affine& transform, const DeviceArea& area);

// The colour components as straight RGBA with alpha 1 (0 for None colourants).
Rgba to_rgba(const color::ColorSpace& color_space, std::span<const float> components);

// to_rgba of `count` lists of `n` components laid end to end, into `out`:
// one conversion call for all of them when `n` is the space's component
// count (converting many colours at once is far cheaper than one by one).
void to_rgba_many(const color::ColorSpace& color_space, std::span<const float> components,
                  std::size_t n, std::span<Rgba> out);

// to_rgba_many's colours as the bytes they are made of (each channel is its
// byte / 255), three a colour into `rgb`, and the alpha they all share;
// nullopt, writing nothing, where to_rgba_many converts colour by colour.
std::optional<float> to_rgb_bytes_many(const color::ColorSpace& color_space,
                                       std::span<const float> components, std::size_t n,
                                       std::span<std::uint8_t> rgb);

}  // namespace pdf_interpret::encode
