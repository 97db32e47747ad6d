// Shadings of ShadingType 1 to 7, read eagerly from their dictionaries and
// streams: colour space, functions, geometry and the whole mesh data.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/color/color_space.hpp"
#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/shading_mesh.hpp"
#include "pdf-interpret/warning.hpp"
#include "support/geometry.hpp"

namespace pdf_syntax {
class Dict;
class Stream;
}  // namespace pdf_syntax

namespace pdf_interpret::shading {

// One function for all components, or one single-output function per component.
struct ShadingFunction {
  struct Single {
    function::Function function;
  };
  struct Multiple {
    std::vector<function::Function> functions;
  };
  std::variant<Single, Multiple> v;

  std::optional<Components> eval(const Components& input) const;
  // eval() of ok.size() points of `n_in` inputs each, into `out` (`n_out`
  // values a point), where one function with a batched road serves all
  // components (see function::Function::eval_many); false elsewhere.
  bool eval_many(std::span<const float> inputs, std::size_t n_in, std::span<float> out,
                 std::size_t n_out, std::span<std::uint8_t> ok) const;
};

struct FunctionBased {
  ShadingFunction function;
  std::array<float, 4> domain{0, 1, 0, 1};  // xmin, xmax, ymin, ymax
  support::Affine matrix;
};

struct RadialAxial {
  ShadingFunction function;
  // Axial: x0 y0 x1 y1 0 0; radial: x0 y0 r0 x1 y1 r1.
  std::array<float, 6> coords{};
  std::array<float, 2> domain{0, 1};
  std::array<bool, 2> extend{false, false};
  bool axial = true;
};

struct TriangleMesh {
  std::vector<Triangle> triangles;
  std::optional<ShadingFunction> function;
};

struct CoonsPatchMesh {
  std::vector<CoonsPatch> patches;
  std::optional<ShadingFunction> function;
};

struct TensorProductPatchMesh {
  std::vector<TensorProductPatch> patches;
  std::optional<ShadingFunction> function;
};

// An axial shading whose points coincide or a radial one whose circles do.
struct EmptyShading {};

struct ShadingType {
  std::variant<FunctionBased, RadialAxial, TriangleMesh, CoonsPatchMesh, TensorProductPatchMesh,
               EmptyShading>
      v;
};

struct Shading {
  std::optional<Components> background;
  cache::Key cache_key;
  std::shared_ptr<const ShadingType> shading_type;
  color::ColorSpace color_space;
  // The BBox as a closed rectangle path, in shading space.
  std::optional<support::BezPath> clip_path;

  // The shading of a dictionary (and its stream for the mesh types);
  // nothing when it cannot be built. Callers log.
  static std::optional<Shading> create(const pdf_syntax::Dict& dict,
                                       const std::optional<pdf_syntax::Stream>& stream,
                                       const cache::Cache& cache,
                                       const interpret::WarningSink& sink);
};

// The Function entry: a function, or an array of one function per component
// of `color_space`.
std::optional<ShadingFunction> read_function(const pdf_syntax::Dict& dict,
                                             const color::ColorSpace& color_space,
                                             const interpret::WarningSink& sink);

}  // namespace pdf_interpret::shading
