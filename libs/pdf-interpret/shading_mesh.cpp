/*
 * Unpacks the bit streams of mesh shadings into triangles and patches. Each reader refuses zero
 * bit widths, builds a DecodeParams from the Decode array, then pulls points and colours through
 * InterpolationHelpers until the data ends or a size bound is reached. Free-form triangles and
 * patches use edge flags to reuse parts of the element before them, so their data must be read
 * strictly in order; lattices imply their connections by row length. An empty optional means the
 * mesh is unusable, whereas an empty vector is a valid mesh with nothing to draw.
 */
#include "pdf-interpret/shading_mesh.hpp"

#include <cmath>
#include <utility>

#include "pdf-syntax/bit_reader.hpp"
#include "support/log.hpp"

namespace pdf_interpret::shading {

namespace {

using support::Point;

using pdf_syntax::BitReader;

// How raw integers map to coordinates and colours: the largest raw value for each width, and the
// target ranges from the Decode array.
struct DecodeParams {
  float coord_max = 0, comp_max = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  std::uint8_t bits_per_coordinate = 0, bits_per_component = 0;
  function::Pairs ranges;
  bool has_function = false;

  static std::optional<DecodeParams> from(std::span<const float> decode, std::uint8_t bpcoord,
                                          std::uint8_t bpcomp, bool has_function) {
    if (decode.size() < 4) return std::nullopt;
    DecodeParams p;
    // The largest value the width can hold, 255 for 8 bits. A width of 0 would give 0 here and a
    // division by zero in map_value, so the readers refuse it beforehand.
    p.coord_max = std::pow(2.0f, static_cast<float>(bpcoord)) - 1.0f;
    p.comp_max = std::pow(2.0f, static_cast<float>(bpcomp)) - 1.0f;
    p.xmin = decode[0];
    p.xmax = decode[1];
    p.ymin = decode[2];
    p.ymax = decode[3];
    p.bits_per_coordinate = bpcoord;
    p.bits_per_component = bpcomp;
    // After the x and y limits come min/max pairs, one per colour value: ten numbers give three
    // pairs. An odd number at the end is dropped.
    for (std::size_t i = 4; i + 1 < decode.size(); i += 2)
      p.ranges.push_back({decode[i], decode[i + 1]});
    p.has_function = has_function;
    return p;
  }
};

// Maps 0..vmax linearly onto min..max. With v = 51, vmax = 255 and the range -100..100 the result
// is 200 * 51 / 255 - 100 = -60.
float map_value(std::uint32_t v, float min, float max, float vmax) {
  return (max - min) * static_cast<float>(v) / vmax + min;
}

}  // namespace

// The vertex readers shared by the four mesh kinds.
struct InterpolationHelpers {
  static std::optional<Point> read_point(const DecodeParams& p, BitReader& r) {
    auto x = r.read(p.bits_per_coordinate);
    if (!x) return std::nullopt;
    auto y = r.read(p.bits_per_coordinate);
    if (!y) return std::nullopt;
    return Point{map_value(*x, p.xmin, p.xmax, p.coord_max),
                 map_value(*y, p.ymin, p.ymax, p.coord_max)};
  }

  static std::optional<Components> read_colors(const DecodeParams& p, BitReader& r) {
    Components out;
    // With a function, one input value is stored in place of a colour, and only the first range
    // applies to it.
    if (p.has_function) {
      if (p.ranges.empty()) return std::nullopt;
      auto v = r.read(p.bits_per_component);
      if (!v) return std::nullopt;
      out.push_back(map_value(*v, p.ranges[0].min, p.ranges[0].max, p.comp_max));
      return out;
    }
    // Without a function the number of ranges decides how many components are read, so Decode also
    // fixes the size of each colour in the stream.
    for (const auto& range : p.ranges) {
      auto v = r.read(p.bits_per_component);
      if (!v) return std::nullopt;
      out.push_back(map_value(*v, range.min, range.max, p.comp_max));
    }
    return out;
  }

  static std::optional<TriangleVertex> read_triangle_vertex(const DecodeParams& p, BitReader& r,
                                                            std::uint8_t bits_per_flag) {
    auto flag = r.read(bits_per_flag);
    if (!flag) return std::nullopt;
    auto point = read_point(p, r);
    if (!point) return std::nullopt;
    auto color = read_colors(p, r);
    if (!color) return std::nullopt;
    // Each vertex starts on a byte boundary. A flag of 8 bits, two coordinates of 12 and three
    // components of 4 take 44 bits, so 4 padding bits are skipped; without this the next flag
    // would be read from the padding.
    r.align();
    return TriangleVertex{std::move(*color), *point, *flag};
  }
};

namespace {

// Compares per axis in single precision, with the tolerance that shading.cpp uses for axial and
// radial coordinates.
bool coincide(const Point& a, const Point& b) {
  const float dx = static_cast<float>(a.x) - static_cast<float>(b.x);
  const float dy = static_cast<float>(a.y) - static_cast<float>(b.y);
  return std::abs(dx) <= 1.0f / 256 && std::abs(dy) <= 1.0f / 256;
}

// Bounds the memory a mesh can take. Callers ask before adding, and keep the triangles they
// already have when it says true.
bool triangles_full(const std::vector<Triangle>& out) {
  if (out.size() < kMaxMeshTriangles) return false;
  TW_WARN("pdf_interpret::shading", "mesh shading has more than {} triangles; the rest is ignored",
          kMaxMeshTriangles);
  return true;
}

// Sets p0..p3 of a patch that shares an edge with the previous one.
template <std::size_t N>
void copy_patch_control_points(std::uint32_t flag, const std::array<Point, N>& prev,
                               std::array<Point, N>& next) {
  // Points 0 to 11 run around the patch outline, and each row picks one edge of four points, the
  // last one wrapping round to point 0. With flag 2 the new points 0..3 are the old 6..9. The flag
  // must be 1 to 3, as it indexes the table less one.
  static constexpr std::size_t kFrom[3][4] = {{3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
  for (std::size_t i = 0; i < 4; ++i) next[i] = prev[kFrom[flag - 1][i]];
}

// Shared by both patch kinds; the length of the type's points array sets how many points are read.
// A flag that is missing or above 3 ends the mesh and keeps the patches so far, but data running
// out inside a patch discards the whole mesh.
template <typename Patch>
std::optional<std::vector<Patch>> read_patches(std::span<const std::uint8_t> data,
                                               std::span<const float> decode, std::uint8_t bpf,
                                               std::uint8_t bpcoord, std::uint8_t bpcomp,
                                               bool has_function) {
  constexpr std::size_t n = std::tuple_size_v<decltype(Patch::points)>;
  if (bpf == 0 || bpcoord == 0 || bpcomp == 0) return std::nullopt;
  auto params = DecodeParams::from(decode, bpcoord, bpcomp, has_function);
  if (!params) return std::nullopt;
  BitReader r{data, 0};
  std::vector<Patch> out;
  const Patch* prev = nullptr;
  while (true) {
    auto flag = r.read(bpf);
    if (!flag || *flag > 3) break;
    Patch patch;
    std::size_t first_point = 0, first_color = 0;
    // A non-zero flag attaches the patch to an edge of the previous one: four points and two
    // corner colours are copied, and the stream holds only the rest. The first patch has nothing
    // to attach to, so such a flag there fails the mesh.
    if (*flag != 0) {
      if (!prev) return std::nullopt;
      copy_patch_control_points(*flag, prev->points, patch.points);
      // The corner colours at the two ends of the shared edge, matching the edge table for the
      // points: flag 3 takes old corners 3 and 0.
      static constexpr std::size_t kColors[3][2] = {{1, 2}, {2, 3}, {3, 0}};
      patch.colors[0] = prev->colors[kColors[*flag - 1][0]];
      patch.colors[1] = prev->colors[kColors[*flag - 1][1]];
      first_point = 4;
      first_color = 2;
    }
    for (std::size_t i = first_point; i < n; ++i) {
      auto p = InterpolationHelpers::read_point(*params, r);
      if (!p) return std::nullopt;
      patch.points[i] = *p;
    }
    for (std::size_t i = first_color; i < 4; ++i) {
      auto c = InterpolationHelpers::read_colors(*params, r);
      if (!c) return std::nullopt;
      patch.colors[i] = std::move(*c);
    }
    // Tested only once a further patch has been read in full, so a mesh of exactly the limit gives
    // no warning.
    if (out.size() >= kMaxMeshPatches) {
      TW_WARN("pdf_interpret::shading", "patch mesh has more than {} patches; the rest is ignored",
              kMaxMeshPatches);
      break;
    }
    out.push_back(std::move(patch));
    // Taken again after each push_back, because a growing vector may move its patches. The old
    // pointer is last used before the push.
    prev = &out.back();
    if (!r.inside()) break;
  }
  return out;
}

}  // namespace

// Keeps the latest triangle in a, b and c, and lets each vertex's flag say how it extends that
// triangle. Running out of data at the first vertex of a step ends the mesh normally; running out
// at the second or third vertex of a new triangle fails it.
std::optional<std::vector<Triangle>> read_free_form_triangles(
    std::span<const std::uint8_t> data, std::span<const float> decode, std::uint8_t bits_per_flag,
    std::uint8_t bits_per_coordinate, std::uint8_t bits_per_component, bool has_function) {
  if (bits_per_flag == 0 || bits_per_coordinate == 0 || bits_per_component == 0)
    return std::nullopt;
  auto params = DecodeParams::from(decode, bits_per_coordinate, bits_per_component, has_function);
  if (!params) return std::nullopt;
  BitReader r{data, 0};
  std::optional<TriangleVertex> a, b, c;
  std::vector<Triangle> out;
  while (!triangles_full(out)) {
    auto v = InterpolationHelpers::read_triangle_vertex(*params, r, bits_per_flag);
    if (!v) break;
    switch (v->flag) {
      case 0: {
        // Flag 0 starts a fresh triangle. The flags of its second and third vertices are read, to
        // keep the stream in step, but not looked at.
        auto second = InterpolationHelpers::read_triangle_vertex(*params, r, bits_per_flag);
        if (!second) return std::nullopt;
        auto third = InterpolationHelpers::read_triangle_vertex(*params, r, bits_per_flag);
        if (!third) return std::nullopt;
        a = std::move(*v);
        b = std::move(*second);
        c = std::move(*third);
        break;
      }
      // With A B C held and D read, flag 1 shares the edge BC and gives B C D, while flag 2 shares
      // AC and gives A C D.
      case 1:
        if (!b || !c) return std::nullopt;
        a = std::move(b);
        b = std::move(c);
        c = std::move(*v);
        break;
      case 2:
        if (!c) return std::nullopt;
        b = std::move(c);
        c = std::move(*v);
        break;
      default:
        break;  // ignored; the held triangle repeats
    }
    // Reached without a triangle when the stream opens with a flag above 2; the three vertices are
    // set together, so testing one is enough.
    if (!a) return std::nullopt;
    // A degenerate triangle is not stored, but its vertices stay held, so a following flag of 1 or
    // 2 can still build on them.
    if (coincide(a->point, b->point) || coincide(b->point, c->point)) continue;
    out.push_back(Triangle::create(*a, *b, *c));
  }
  return out;
}

// Reads vertices row by row, then joins neighbouring rows into triangles. A zero row length is
// refused because it is the divisor when the rows are counted.
std::optional<std::vector<Triangle>> read_lattice_triangles(std::span<const std::uint8_t> data,
                                                            std::span<const float> decode,
                                                            std::uint8_t bits_per_coordinate,
                                                            std::uint8_t bits_per_component,
                                                            bool has_function,
                                                            std::uint32_t vertices_per_row) {
  if (bits_per_coordinate == 0 || bits_per_component == 0 || vertices_per_row == 0)
    return std::nullopt;
  auto params = DecodeParams::from(decode, bits_per_coordinate, bits_per_component, has_function);
  if (!params) return std::nullopt;
  BitReader r{data, 0};
  std::vector<TriangleVertex> vertices;  // complete rows only, row after row
  std::vector<TriangleVertex> row;
  // Two triangles per vertex at most: stop reading once that passes the bound.
  while (vertices.size() + row.size() < kMaxMeshTriangles / 2) {
    auto point = InterpolationHelpers::read_point(*params, r);
    if (!point) break;
    auto color = InterpolationHelpers::read_colors(*params, r);
    if (!color) break;
    r.align();
    row.push_back(TriangleVertex{std::move(*color), *point, 0});
    // A row joins the mesh only once complete, so a partial last row is dropped. With 3 vertices
    // per row and 7 read, two rows remain; they form two cells and four triangles.
    if (row.size() == vertices_per_row) {
      vertices.insert(vertices.end(), std::make_move_iterator(row.begin()),
                      std::make_move_iterator(row.end()));
      row.clear();
    }
  }
  std::vector<Triangle> out;
  const std::size_t w = vertices_per_row;
  const std::size_t rows = vertices.size() / w;
  // A single row or a single column encloses no area, so the result is an empty mesh, not a
  // failure.
  if (rows < 2 || w == 1) return out;
  for (std::size_t i = 0; i + 1 < rows; ++i) {
    const TriangleVertex* top = &vertices[i * w];
    const TriangleVertex* bottom = &vertices[(i + 1) * w];
    for (std::size_t j = 0; j + 1 < w; ++j) {
      if (triangles_full(out)) return out;
      // Both triangles of a cell use the diagonal from bottom[j] to top[j + 1], so together they
      // cover the cell without overlapping on a regular grid.
      out.push_back(Triangle::create(top[j], bottom[j], top[j + 1]));
      out.push_back(Triangle::create(bottom[j + 1], bottom[j], top[j + 1]));
    }
  }
  return out;
}

std::optional<std::vector<CoonsPatch>> read_coons_patch_mesh(
    std::span<const std::uint8_t> data, std::span<const float> decode, std::uint8_t bits_per_flag,
    std::uint8_t bits_per_coordinate, std::uint8_t bits_per_component, bool has_function) {
  // The patch type is the only choice made here; it sets the number of points read per patch.
  return read_patches<CoonsPatch>(data, decode, bits_per_flag, bits_per_coordinate,
                                  bits_per_component, has_function);
}

std::optional<std::vector<TensorProductPatch>> read_tensor_product_patch_mesh(
    std::span<const std::uint8_t> data, std::span<const float> decode, std::uint8_t bits_per_flag,
    std::uint8_t bits_per_coordinate, std::uint8_t bits_per_component, bool has_function) {
  return read_patches<TensorProductPatch>(data, decode, bits_per_flag, bits_per_coordinate,
                                          bits_per_component, has_function);
}

}  // namespace pdf_interpret::shading
