// Everything one run of the content interpreter carries: settings, the
// graphics-state stack, the current path, root transforms, clip boxes,
// optional content, fonts and the shared object cache.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "pdf-interpret/budget.hpp"
#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/color/color_space.hpp"
#include "pdf-interpret/device.hpp"
#include "pdf-interpret/ocg.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-interpret/state.hpp"
#include "support/geometry.hpp"

namespace pdf_syntax {
class Dict;
class Name;
class Resources;
class XRef;
class Object;
}  // namespace pdf_syntax

namespace pdf_interpret::shading {
struct Shading;
}  // namespace pdf_interpret::shading

namespace pdf_interpret::context {

using support::Affine;
using support::BezPath;
using support::Point;
using support::Rect;

class Context {
 public:
  Context(Affine initial_transform, Rect bbox, const pdf_syntax::XRef& xref,
          interpret::InterpreterSettings settings);
  Context(Affine initial_transform, Rect bbox, cache::Cache cache, const pdf_syntax::XRef& xref,
          interpret::InterpreterSettings settings, interpret::state::State state);

  static Context create(Affine initial_transform, Rect bbox, const pdf_syntax::XRef& xref,
                        interpret::InterpreterSettings settings) {
    return Context(initial_transform, bbox, xref, std::move(settings));
  }
  static Context create_with(Affine initial_transform, Rect bbox, cache::Cache cache,
                             const pdf_syntax::XRef& xref, interpret::InterpreterSettings settings,
                             interpret::state::State state) {
    return Context(initial_transform, bbox, std::move(cache), xref, std::move(settings),
                   std::move(state));
  }

  const interpret::state::State& get() const { return states_.back(); }
  interpret::state::State& get_mut() { return states_.back(); }
  std::size_t state_depth() const { return states_.size(); }

  void save_state();
  // Pops the clips the current state added (device and clip boxes), drops
  // the state unless it is the last, and re-sends the new state's soft mask.
  void restore_state(device::Device& device);
  // `path` in device space. A rectangle covering the current clip box is
  // recorded as skipped; anything else reaches the device and narrows the box.
  void push_clip_path(BezPath path, device::FillRule rule, device::Device& device);

  // CTM := CTM × m (m applied first). Refuses non-finite or singular
  // matrices and results (false, with a warning): devices never see them.
  bool pre_concat_affine(const Affine& m);

  void push_root_transform() { root_transforms_.push_back(get().ctm); }
  void pop_root_transform() {
    if (!root_transforms_.empty()) root_transforms_.pop_back();
  }
  // The innermost root transform, identity when none.
  Affine root_transform() const {
    return root_transforms_.empty() ? Affine{} : root_transforms_.back();
  }
  std::size_t root_transform_depth() const { return root_transforms_.size(); }

  Rect bbox() const;
  void push_bbox(const Rect& r);
  std::size_t bbox_depth() const { return bboxes_.size(); }

  // The font of a Tf or gs Font entry: loaded once per dictionary text, the
  // Helvetica substitute when it fails; nothing only when that fails too.
  std::optional<interpret::state::TextStateFont> resolve_font(const pdf_syntax::Dict& dict);
  // The Helvetica substitute, built once per context.
  std::optional<interpret::state::TextStateFont> default_font();
  // A named colour space of `resources`, cached per page operation.
  std::optional<color::ColorSpace> get_color_space(const pdf_syntax::Resources& resources,
                                                   const pdf_syntax::Name& name);
  device::StrokeProps stroke_props() const;
  // The shading of a shading dictionary or stream; null when it cannot be
  // built. The last few built from dictionaries are kept by the dictionary's
  // text: a page may paint one shading thousands of times. Stream shadings
  // (the meshes) are built each time, their unpacked geometry being large.
  std::shared_ptr<const shading::Shading> shading(const pdf_syntax::Object& object);

  const interpret::InterpreterSettings& settings() const { return settings_; }
  interpret::InterpreterSettings into_settings() && { return std::move(settings_); }
  const cache::Cache& object_cache() const { return object_cache_; }
  const pdf_syntax::XRef& xref() const { return *xref_; }
  ocg::OcgState& ocg_state() { return ocg_state_; }
  const ocg::OcgState& ocg_state() const { return ocg_state_; }

  // The current path (user space) and its points.
  BezPath& path() { return path_; }
  const BezPath& path() const { return path_; }
  Point sub_path_start;
  Point last_point;
  std::optional<device::FillRule> pending_clip;
  // The current path holds a line or curve (kept by the loop so that closing
  // does not rescan long paths).
  bool path_has_segment = false;
  void clear_path() {
    path_.clear();
    path_has_segment = false;
  }

  // The nesting bound of the page operation; nested contexts (pattern cells,
  // soft masks, Type 3 glyphs) share their parent's with share_budget.
  const std::shared_ptr<RunBudget>& budget() const { return budget_; }
  void share_budget(std::shared_ptr<RunBudget> budget) { budget_ = std::move(budget); }
  // Nesting depth of the content being run.
  std::size_t depth() const { return budget_->active.size(); }
  // Enters nested content identified by `id` (null: no identity): false, with
  // a warning, when the depth or run bound is reached or `id` is already
  // being run. Pair a true result with leave_nested.
  bool enter_nested(const void* id);
  void leave_nested();

 private:
  interpret::InterpreterSettings settings_;
  std::vector<interpret::state::State> states_;
  BezPath path_;
  std::vector<Affine> root_transforms_;
  std::vector<Rect> bboxes_;
  ocg::OcgState ocg_state_;
  std::unordered_map<cache::Key, std::optional<std::shared_ptr<const font::Font>>, cache::KeyHash>
      font_cache_;
  std::optional<std::optional<interpret::state::TextStateFont>> default_font_;
  cache::Cache object_cache_;
  static constexpr std::size_t kKeptShadings = 8;
  std::array<std::pair<cache::Key, std::shared_ptr<const shading::Shading>>, kKeptShadings>
      shadings_;
  std::size_t next_shading_ = 0;
  const pdf_syntax::XRef* xref_;
  std::shared_ptr<RunBudget> budget_ = std::make_shared<RunBudget>();
};

// The rectangle a five-element path draws, when its points walk the
// perimeter of their bounding box (each step keeps x or y within 1/256).
// A stroke also needs the path closed (`require_closed`).
std::optional<Rect> path_as_rect(const BezPath& path, bool require_closed = false);

// Box over every point of the path, control points included; (0,0,0,0) for
// a path without points.
Rect fast_bounding_box(const BezPath& path);

// The geometric tolerance of the interpreter.
inline constexpr double kTolerance = 1.0 / 256.0;

}  // namespace pdf_interpret::context
