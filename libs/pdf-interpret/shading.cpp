/*
 * Builds a Shading from its dictionary, plus its stream for the mesh types, and evaluates its
 * colour functions. Shading::create reads the colour space first, because read_function checks an
 * array of functions against its component count, then picks a reader by ShadingType. Mesh data is
 * decoded here and handed to the readers of shading_mesh.hpp. A failure in a needed entry travels
 * up as an empty optional, while degenerate geometry becomes an EmptyShading, which is a valid
 * result. The finished geometry sits behind a shared const pointer, so copies of a Shading do not
 * duplicate it.
 */
#include "pdf-interpret/shading.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

namespace pdf_interpret::shading {

namespace {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Object;

// Largest difference per coordinate at which two axial points or two radial circles count as the
// same.
constexpr float kTolerance = 1.0f / 256;

// An array given in place or through a reference.
std::optional<Array> raw_array(const Dict& dict, std::string_view key) {
  auto raw = dict.get_raw<Array>(key);
  if (!raw) return std::nullopt;
  if (const Array* a = raw->as_direct()) return *a;
  return pdf_syntax::resolve_ref<Array>(*raw->as_ref(), dict.ctx());
}

// Numbers in order up to the first element that is not one.
std::vector<float> numbers(const Array& a) {
  std::vector<float> out;
  auto it = a.iter<float>();
  while (auto v = it.next()) out.push_back(*v);
  return out;
}

std::optional<ShadingType> read_radial_axial(const Dict& dict, std::uint8_t type,
                                             const color::ColorSpace& cs,
                                             const interpret::WarningSink& sink) {
  std::array<float, 2> domain{0, 1};
  if (auto d = dict.get<std::array<float, 2>>("Domain")) domain = *d;
  auto function = read_function(dict, cs, sink);
  if (!function) return std::nullopt;
  RadialAxial ra{std::move(*function), {}, domain, {false, false}, type == 2};
  if (auto e = dict.get<std::array<bool, 2>>("Extend")) ra.extend = *e;
  if (ra.axial) {
    auto c = dict.get<std::array<float, 4>>("Coords");
    if (!c) return std::nullopt;
    // Axial points sit at indices 0..1 and 2..3, with zeros as padding; radial circles use 0..2
    // and 3..5. Code reading coords must look at `axial` first.
    ra.coords = {(*c)[0], (*c)[1], (*c)[2], (*c)[3], 0, 0};
    // With points (10, 20) and (10.003, 20) the differences are 0.003 and 0, both within 1/256
    // (about 0.0039), so there is no axis to shade along. Returning EmptyShading instead of
    // nothing lets create go on and still attach the background and the clip path.
    if (std::abs(ra.coords[0] - ra.coords[2]) <= kTolerance &&
        std::abs(ra.coords[1] - ra.coords[3]) <= kTolerance)
      return ShadingType{EmptyShading{}};
  } else {
    auto c = dict.get<std::array<float, 6>>("Coords");
    if (!c) return std::nullopt;
    ra.coords = *c;
    // The radii must agree too: circles with one centre and radii 0 and 40 are an ordinary radial
    // shading and are kept.
    if (std::abs(ra.coords[0] - ra.coords[3]) <= kTolerance &&
        std::abs(ra.coords[1] - ra.coords[4]) <= kTolerance &&
        std::abs(ra.coords[2] - ra.coords[5]) <= kTolerance)
      return ShadingType{EmptyShading{}};
  }
  return ShadingType{std::move(ra)};
}

// Reads types 4 to 7, whose geometry is packed in the stream. The bit widths and the Decode array
// describe that packing, so a missing one makes the data unreadable and the shading fails.
std::optional<ShadingType> read_mesh(const Dict& dict,
                                     const std::optional<pdf_syntax::Stream>& stream,
                                     std::uint8_t type, const color::ColorSpace& cs,
                                     const interpret::WarningSink& sink) {
  if (!stream) return std::nullopt;
  auto data = decode_or_warn(*stream, sink);
  if (!data) return std::nullopt;
  auto bpcoord = dict.get<std::uint8_t>("BitsPerCoordinate");
  auto bpcomp = dict.get<std::uint8_t>("BitsPerComponent");
  if (!bpcoord || !bpcomp) return std::nullopt;
  std::optional<std::uint8_t> bpf;
  // Lattice meshes (type 5) carry no edge flags. For the other types bpf is set from here on,
  // which is why their cases below can dereference it.
  if (type != 5) {
    bpf = dict.get<std::uint8_t>("BitsPerFlag");
    if (!bpf) return std::nullopt;
  }
  // No function is not a failure for a mesh. has_fn tells the readers what each vertex or corner
  // stores: one function input when it is true, a full set of colour components when it is false.
  auto function = read_function(dict, cs, sink);
  auto decode_arr = dict.get<Array>("Decode");
  if (!decode_arr) return std::nullopt;
  const std::vector<float> decode = numbers(*decode_arr);
  const bool has_fn = function.has_value();
  switch (type) {
    case 4: {
      auto t = read_free_form_triangles(*data, decode, *bpf, *bpcoord, *bpcomp, has_fn);
      if (!t) return std::nullopt;
      return ShadingType{TriangleMesh{std::move(*t), std::move(function)}};
    }
    case 5: {
      auto vpr = dict.get<std::uint32_t>("VerticesPerRow");
      if (!vpr) return std::nullopt;
      auto t = read_lattice_triangles(*data, decode, *bpcoord, *bpcomp, has_fn, *vpr);
      if (!t) return std::nullopt;
      return ShadingType{TriangleMesh{std::move(*t), std::move(function)}};
    }
    case 6: {
      auto p = read_coons_patch_mesh(*data, decode, *bpf, *bpcoord, *bpcomp, has_fn);
      if (!p) return std::nullopt;
      return ShadingType{CoonsPatchMesh{std::move(*p), std::move(function)}};
    }
    // Only type 7 arrives here: create sends types 1 to 3 elsewhere and refuses anything above 7.
    default: {
      auto p = read_tensor_product_patch_mesh(*data, decode, *bpf, *bpcoord, *bpcomp, has_fn);
      if (!p) return std::nullopt;
      return ShadingType{TensorProductPatchMesh{std::move(*p), std::move(function)}};
    }
  }
}

}  // namespace

// A single function gives all components at once. Otherwise each function gets the same input and
// supplies its first output: three functions at 0.5 give a three-component colour in array order.
// One failing or empty result fails the whole point, since a missing component would shift those
// after it.
std::optional<Components> ShadingFunction::eval(const Components& input) const {
  if (const auto* single = std::get_if<Single>(&v)) return single->function.eval(input);
  Components out;
  for (const auto& f : std::get<Multiple>(v).functions) {
    auto r = f.eval(input);
    if (!r || r->empty()) return std::nullopt;
    out.push_back((*r)[0]);
  }
  return out;
}

bool ShadingFunction::eval_many(std::span<const float> inputs, std::size_t n_in,
                                std::span<float> out, std::size_t n_out,
                                std::span<std::uint8_t> ok) const {
  // An array of functions returns false before `out` is touched; such points have to go through
  // eval().
  const auto* single = std::get_if<Single>(&v);
  return single && single->function.eval_many(inputs, n_in, out, n_out, ok);
}

std::optional<ShadingFunction> read_function(const Dict& dict, const color::ColorSpace& color_space,
                                             const interpret::WarningSink& sink) {
  // The array form is tried first; anything else is read as one function.
  auto arr = raw_array(dict, "Function");
  if (!arr) {
    auto obj = dict.get<Object>("Function");
    if (!obj) return std::nullopt;
    auto f = function::Function::create_with_sink(*obj, sink);
    if (!f) return std::nullopt;
    return ShadingFunction{ShadingFunction::Single{std::move(*f)}};
  }
  std::vector<function::Function> functions;
  auto it = arr->iter<Object>();
  while (auto element = it.next()) {
    auto f = function::Function::create_with_sink(*element, sink);
    // One bad element fails the whole array, because skipping it would pair the later functions
    // with the wrong components.
    if (!f) return std::nullopt;
    functions.push_back(std::move(*f));
    // More functions than any colour space has components cannot match.
    if (functions.size() > 255) break;
  }
  // An RGB space needs exactly three functions. A single function outside an array does not go
  // through this check.
  if (functions.size() != color_space.num_components()) {
    TW_WARN("pdf_interpret::shading", "function array of shading has wrong size");
    return std::nullopt;
  }
  return ShadingFunction{ShadingFunction::Multiple{std::move(functions)}};
}

std::optional<Shading> Shading::create(const Dict& dict,
                                       const std::optional<pdf_syntax::Stream>& stream,
                                       const cache::Cache& cache,
                                       const interpret::WarningSink& sink) {
  const cache::Key key = cache::cache_key(dict);
  auto type = dict.get<std::uint8_t>("ShadingType");
  if (!type) return std::nullopt;
  auto cs_object = dict.get<Object>("ColorSpace");
  if (!cs_object) return std::nullopt;
  auto cs = color::ColorSpace::create(*cs_object, cache, sink);
  if (!cs) return std::nullopt;
  // The branches below rely on this range: after 1, `<= 3` means axial or radial, and the rest is
  // 4 to 7.
  if (*type < 1 || *type > 7) return std::nullopt;

  std::optional<ShadingType> shading_type;
  if (*type == 1) {
    // Without a Domain the function covers the unit square, and without a Matrix that square is
    // placed unchanged.
    std::array<float, 4> domain{0, 1, 0, 1};
    if (auto d = dict.get<std::array<float, 4>>("Domain")) domain = *d;
    support::Affine matrix;
    if (auto m = dict.get<std::array<double, 6>>("Matrix")) matrix = support::Affine{*m};
    auto function = read_function(dict, *cs, sink);
    if (!function) return std::nullopt;
    FunctionBased fb{std::move(*function), domain, matrix};
    shading_type = ShadingType{std::move(fb)};
  } else if (*type <= 3) {
    shading_type = read_radial_axial(dict, *type, *cs, sink);
  } else {
    shading_type = read_mesh(dict, stream, *type, *cs, sink);
  }
  if (!shading_type) return std::nullopt;

  // Background and clip path start unset and are filled below only when their entries exist, so
  // users can tell an absent background from a black one.
  Shading s{std::nullopt, key, std::make_shared<const ShadingType>(std::move(*shading_type)),
            std::move(*cs), std::nullopt};
  if (auto bbox = dict.get<pdf_syntax::Rect>("BBox"))
    s.clip_path = support::rect_path({bbox->x0, bbox->y0, bbox->x1, bbox->y1});
  if (auto bg = raw_array(dict, "Background")) {
    Components c;
    for (float v : numbers(*bg)) c.push_back(v);
    s.background = std::move(c);
  }
  return s;
}

}  // namespace pdf_interpret::shading
