/*
 * Turns a pattern object into a Pattern: a stream goes to tiling_pattern, a dictionary to
 * shading_pattern, and either yields nothing when an entry it needs is missing or unusable. Both
 * take what they need from the context's current graphics state at creation, so later colour or
 * alpha changes do not reach the pattern. Afterwards pre_concat_transform moves it into another
 * space; since shadings and tiling cells are shared between copies, it replaces them rather than
 * editing them.
 */
#include "pdf-interpret/pattern.hpp"

#include <cmath>

#include "pdf-interpret/context.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/log.hpp"

namespace pdf_interpret::pattern {

using pdf_syntax::Dict;
using pdf_syntax::Number;
using pdf_syntax::Object;

namespace {

// The Matrix entry (identity when absent); nothing, with a warning, when it
// is not finite or not invertible, so devices never see such a pattern.
std::optional<support::Affine> read_matrix(const Dict& d) {
  auto m = d.get<std::array<double, 6>>("Matrix");
  if (!m) return support::Affine{};
  const support::Affine a{*m};
  // Finite entries can still overflow here: a scale of 1e200 on both axes gives an infinite
  // determinant. [1 2 2 4 0 0] gives 1*4 - 2*2 = 0 and is refused as singular.
  const double det = a.determinant();
  if (!a.is_finite() || !std::isfinite(det) || det == 0.0) {
    TW_WARN("pdf_interpret::pattern", "pattern with a non-finite or singular matrix left out");
    return std::nullopt;
  }
  return a;
}

PatternColor keep_color(const color::ColorSpace& cs, const color::Components& comps, float alpha) {
  PatternColor c;
  if (cs.kind() == color::ColorSpaceKind::Pattern) {
    // Under a Pattern space the components are those of its underlying space, so that space is
    // kept beside them.
    c.color_space = std::get<color::PatternSpace>(cs.type().v).underlying;
  } else {
    c.color_space = color::ColorSpace::device_gray();
  }
  c.components = comps;
  c.alpha = alpha;
  return c;
}

std::optional<Pattern> shading_pattern(const Dict& dict, context::Context& ctx) {
  const float opacity = ctx.get().graphics_state.fill_alpha;
  auto obj = dict.get<Object>("Shading");
  if (!obj) return std::nullopt;
  auto sh = ctx.shading(*obj);
  if (!sh) return std::nullopt;
  const auto matrix = read_matrix(dict);
  if (!matrix) return std::nullopt;
  // Only a warning: the pattern is still made, without the entry's effect.
  if (dict.contains_key("ExtGState"))
    TW_WARN("pdf_interpret::pattern", "shading patterns with ext_g_state are not supported yet");
  return Pattern(ShadingPattern{std::nullopt, std::move(sh), *matrix, opacity});
}

std::optional<float> step(const Dict& d, std::string_view key) {
  auto n = d.get<Number>(key);
  if (!n) return std::nullopt;
  return n->as_f32();
}

std::optional<Pattern> tiling_pattern(const pdf_syntax::Stream& stream, context::Context& ctx,
                                      const pdf_syntax::Resources& resources) {
  const Dict& dict = stream.dict();
  auto bbox = dict.get<pdf_syntax::Rect>("BBox");
  auto xs = step(dict, "XStep");
  auto ys = step(dict, "YStep");
  if (!bbox || !xs || !ys) return std::nullopt;
  constexpr float kMin = 1.0f / 256.0f;
  // Negative steps pass, since only the size counts: -10 is kept with its sign, 0.003 is refused.
  // The negated comparison also refuses NaN, which `<= kMin` would let through.
  if (!(std::abs(*xs) > kMin) || !(std::abs(*ys) > kMin)) return std::nullopt;
  if ((bbox->x1 - bbox->x0) * (bbox->y1 - bbox->y0) == 0.0) return std::nullopt;
  auto paint_type = dict.get<std::uint8_t>("PaintType");
  if (!paint_type) return std::nullopt;
  const auto matrix = read_matrix(dict);
  if (!matrix) return std::nullopt;
  const auto& g = ctx.get().graphics_state;
  // Holds copies of the colours and alphas, because the cell is replayed later, when the graphics
  // state may have moved on. The xref is a plain pointer and must outlive the pattern. A PaintType
  // other than 1 counts as uncoloured.
  TilingPattern t{
      .clip_bbox = ctx.bbox(),
      .bbox = {bbox->x0, bbox->y0, bbox->x1, bbox->y1},
      .cache_key = cache::cache_key(dict),
      .matrix = *matrix,
      .resources = resources,
      .fill_color = keep_color(g.fill_color_space, g.fill_color, g.fill_alpha),
      .stroke_color = keep_color(g.stroke_color_space, g.stroke_color, g.stroke_alpha),
      .stream = stream,
      .cache = ctx.object_cache(),
      .xref = &ctx.xref(),
      .settings = ctx.settings(),
      .x_step = *xs,
      .y_step = *ys,
      .opacity = g.fill_alpha,
      .colored = *paint_type == 1,
      .budget = ctx.budget(),
  };
  return Pattern(std::move(t));
}

}  // namespace

std::optional<Pattern> Pattern::create(const Object& object, context::Context& ctx,
                                       const pdf_syntax::Resources& resources) {
  if (const auto* s = object.as_stream()) return tiling_pattern(*s, ctx, resources);
  if (const auto* d = object.as_dict()) return shading_pattern(*d, ctx);
  return std::nullopt;
}

const support::Affine& Pattern::matrix() const {
  if (const auto* s = as_shading()) return s->matrix;
  // The variant has two alternatives, so a pattern that is not a shading has a tiling cell to
  // dereference.
  return as_tiling()->matrix;
}

void Pattern::pre_concat_transform(const support::Affine& t) {
  if (auto* s = as_shading()) {
    s->matrix = t * s->matrix;
    if (s->shading && s->shading->clip_path) {
      // The shading may be shared with other patterns, so the path is mapped on a private copy.
      // The copy is cheap: the geometry behind shading_type stays shared.
      auto copy = std::make_shared<shading::Shading>(*s->shading);
      copy->clip_path->apply_affine(s->matrix);
      s->shading = std::move(copy);
    }
    return;
  }
  // The cell is shared and const; swapping in a changed copy leaves other Pattern copies with
  // their old matrix.
  auto copy = std::make_shared<TilingPattern>(*as_tiling());
  copy->matrix = t * copy->matrix;
  v_ = std::shared_ptr<const TilingPattern>(std::move(copy));
}

}  // namespace pdf_interpret::pattern
