// Patterns: the paint a Pattern colour space selects. A shading pattern is
// encoded for per-pixel evaluation; a tiling pattern keeps what its cell
// replay needs.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "pdf-interpret/budget.hpp"
#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/color/color_space.hpp"
#include "pdf-interpret/fwd.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-interpret/shading.hpp"
#include "pdf-interpret/transfer.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/page/resources.hpp"
#include "support/geometry.hpp"

namespace pdf_syntax {
class Object;
class XRef;
}  // namespace pdf_syntax

namespace pdf_interpret::pattern {

struct ShadingPattern {
  // Set when the pattern is handed to a device under a transfer function.
  std::optional<interpret::state::ActiveTransferFunction> transfer_function;
  std::shared_ptr<const shading::Shading> shading;
  // Pattern space to the anchor space; to device space once anchored.
  support::Affine matrix;
  // The fill alpha (ca) when the pattern was made.
  float opacity = 1.0f;
};

// A colour kept for a tiling cell: components in a non-pattern space and an alpha.
struct PatternColor {
  color::ColorSpace color_space = color::ColorSpace::device_gray();
  color::Components components;
  float alpha = 1.0f;
};

struct TilingPattern {
  support::Rect clip_bbox;  // the context's clip box when made (device space)
  support::Rect bbox;       // the cell's BBox, pattern space
  cache::Key cache_key;
  support::Affine matrix;  // pattern space to device, once anchored
  pdf_syntax::Resources resources;
  PatternColor fill_color;
  PatternColor stroke_color;
  pdf_syntax::Stream stream;
  cache::Cache cache;
  const pdf_syntax::XRef* xref = nullptr;
  interpret::InterpreterSettings settings;
  float x_step = 0;
  float y_step = 0;
  float opacity = 1.0f;
  bool colored = false;
  // The nesting bound of the run that made the pattern: the cell's replay
  // shares it (Context::share_budget), so a pattern drawing itself ends.
  std::shared_ptr<context::RunBudget> budget;
};

class Pattern {
 public:
  explicit Pattern(ShadingPattern s) : v_(std::move(s)) {}
  explicit Pattern(TilingPattern t) : v_(std::make_shared<const TilingPattern>(std::move(t))) {}

  // A dictionary makes a shading pattern, a stream a tiling pattern;
  // nothing for anything else or when a required entry is unusable.
  static std::optional<Pattern> create(const pdf_syntax::Object& object, context::Context& ctx,
                                       const pdf_syntax::Resources& resources);

  // The matrix M becomes T × M (M first, then T). A shading's clip path is
  // mapped too, on a copy of the shading.
  void pre_concat_transform(const support::Affine& t);

  const ShadingPattern* as_shading() const { return std::get_if<ShadingPattern>(&v_); }
  ShadingPattern* as_shading() { return std::get_if<ShadingPattern>(&v_); }
  const TilingPattern* as_tiling() const {
    auto* p = std::get_if<std::shared_ptr<const TilingPattern>>(&v_);
    return p ? p->get() : nullptr;
  }
  const support::Affine& matrix() const;

 private:
  // The tiling cell is boxed; copies share it until one changes its matrix.
  std::variant<ShadingPattern, std::shared_ptr<const TilingPattern>> v_;
};

}  // namespace pdf_interpret::pattern
