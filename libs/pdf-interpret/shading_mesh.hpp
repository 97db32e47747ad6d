// Mesh geometry of the shading types 4 to 7: triangles with per-vertex
// colours, Coons and tensor-product patches, the readers that unpack them from
// a shading stream, and the tessellation of patches into triangles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf-interpret/function/values.hpp"
#include "support/geometry.hpp"

namespace pdf_interpret::shading {

// Colour components of a vertex, or the single parameter t when the shading
// has a function; four held inline.
using Components = function::Values;

// Bounds on what one stream may unpack to: a hostile stream of tiny
// primitives must not exhaust memory. Reading stops at the bound with the
// primitives read so far.
inline constexpr std::size_t kMaxMeshTriangles = std::size_t{1} << 21;
inline constexpr std::size_t kMaxMeshPatches = std::size_t{1} << 16;

// Grid of a tessellated patch: 20 × 20 points, 722 triangles.
inline constexpr int kPatchGrid = 20;
inline constexpr std::size_t kTrianglesPerPatch = 2 * (kPatchGrid - 1) * (kPatchGrid - 1);

struct TriangleVertex {
  Components color;
  support::Point point;
  std::uint32_t flag = 0;
};

struct Triangle {
  TriangleVertex first, second, third;
  // Barycentric products of the points p0, p1, p2.
  double d00 = 0, d01 = 0, d11 = 0;

  static Triangle create(TriangleVertex a, TriangleVertex b, TriangleVertex c);
  // Barycentric interpolation of the vertex colours; extrapolates outside.
  Components interpolate(support::Point p) const;
};

// A patch's tessellation grid: n × n points (u by the first index, v by the
// second) and each point's colour, before any triangle is made of them.
struct PatchGrid {
  int n = 0;
  std::array<std::array<support::Point, kPatchGrid>, kPatchGrid> points;
  // `components` values a point (as many as the patch's first colour),
  // point (i, j) at (i * kPatchGrid + j) * components; kept across patches.
  std::size_t components = 0;
  std::vector<float> color_values;
  // Tensor patches: the Bernstein products of grid point (i, j) for control
  // point k (in u-major order), at ((i * 16 + k) * n + j), made for grids
  // of `weights_n` points a side; kept across patches.
  int weights_n = 0;
  std::vector<double> weights;

  std::span<const float> color(int i, int j) const {
    return {color_values.data() + (std::size_t(i) * kPatchGrid + std::size_t(j)) * components,
            components};
  }
};

// The corners of a grid cell's triangle enlarged about its centroid, so that
// neighbouring cells overlap instead of leaving hairline gaps. Inline: the
// patch sampler calls it for every cell's two triangles.
inline std::array<support::Point, 3> enlarged_corners(support::Point a, support::Point b,
                                                      support::Point c) {
  const double cx = (a.x + b.x + c.x) * (1.0 / 3.0);
  const double cy = (a.y + b.y + c.y) * (1.0 / 3.0);
  std::array<support::Point, 3> out{a, b, c};
  for (support::Point& v : out) v = {cx + 1.025 * (v.x - cx), cy + 1.025 * (v.y - cy)};
  return out;
}

struct CoonsPatch {
  std::array<Components, 4> colors;  // c0 at p0, c1 at p3, c2 at p6, c3 at p9
  std::array<support::Point, 12> points;

  support::Point map_coordinate(double u, double v) const;
  // Appends the patch's 722 triangles; with `grid` (2 to kPatchGrid points a
  // side) the 2 (grid - 1)² triangles of a coarser tessellation. Cell (i, j)
  // of make_grid's points gives the triangles of its corners g(i, j),
  // g(i+1, j), g(i, j+1) and g(i+1, j), g(i+1, j+1), g(i, j+1), enlarged.
  void to_triangles(std::vector<Triangle>& out, int grid = kPatchGrid) const;
  void make_grid(PatchGrid& out, int grid = kPatchGrid) const;
};

struct TensorProductPatch {
  std::array<Components, 4> colors;
  std::array<support::Point, 16> points;

  support::Point map_coordinate(double u, double v) const;
  void to_triangles(std::vector<Triangle>& out, int grid = kPatchGrid) const;
  void make_grid(PatchGrid& out, int grid = kPatchGrid) const;
};

// Unpacking. `decode` is the Decode array (xmin xmax ymin ymax, then a range
// per component); `has_function` says colours are one parameter t. Nothing
// when the mesh is malformed; a bit size of 0 or zero vertices per row is
// malformed (nothing would advance).
std::optional<std::vector<Triangle>> read_free_form_triangles(
    std::span<const std::uint8_t> data, std::span<const float> decode, std::uint8_t bits_per_flag,
    std::uint8_t bits_per_coordinate, std::uint8_t bits_per_component, bool has_function);
std::optional<std::vector<Triangle>> read_lattice_triangles(std::span<const std::uint8_t> data,
                                                            std::span<const float> decode,
                                                            std::uint8_t bits_per_coordinate,
                                                            std::uint8_t bits_per_component,
                                                            bool has_function,
                                                            std::uint32_t vertices_per_row);
std::optional<std::vector<CoonsPatch>> read_coons_patch_mesh(
    std::span<const std::uint8_t> data, std::span<const float> decode, std::uint8_t bits_per_flag,
    std::uint8_t bits_per_coordinate, std::uint8_t bits_per_component, bool has_function);
std::optional<std::vector<TensorProductPatch>> read_tensor_product_patch_mesh(
    std::span<const std::uint8_t> data, std::span<const float> decode, std::uint8_t bits_per_flag,
    std::uint8_t bits_per_coordinate, std::uint8_t bits_per_component, bool has_function);

}  // namespace pdf_interpret::shading
