/*
 * Holds the state that content interpretation runs on: a stack of graphics states, a stack of clip
 * boxes, and look-ups for fonts, colour spaces and shadings. Saving copies the top state.
 * Restoring reads the clip flags kept in that state to undo the clips that reached the device,
 * together with their boxes. Rectangles that would clip nothing are recognised by the path helpers
 * and never sent to the device. Nested content is bracketed by enter_nested() and leave_nested(),
 * which work on one budget of depth and total runs.
 */
#include "pdf-interpret/context.hpp"

#include <algorithm>
#include <cmath>

#include "pdf-interpret/font/document_fonts.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/shading.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/page/resources.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/log.hpp"

namespace pdf_interpret::context {

namespace {
constexpr const char* kTarget = "pdf_interpret::context";
}

Context::Context(Affine initial_transform, Rect bbox, const pdf_syntax::XRef& xref,
                 interpret::InterpreterSettings settings)
    : Context(initial_transform, bbox, cache::Cache(), xref, std::move(settings),
              interpret::state::State(initial_transform)) {}

// Keeps a pointer to `xref`, which must therefore outlive the context. The passed state becomes
// the bottom of the stack, which restore_state() never removes, so the stack stays non-empty after
// construction.
Context::Context(Affine initial_transform, Rect bbox, cache::Cache cache,
                 const pdf_syntax::XRef& xref, interpret::InterpreterSettings settings,
                 interpret::state::State state)
    : settings_(std::move(settings)),
      root_transforms_{initial_transform},
      bboxes_{bbox},
      ocg_state_(ocg::OcgState::from_catalog(xref)),
      object_cache_(std::move(cache)),
      xref_(&xref) {
  states_.push_back(std::move(state));
}

// Stream shadings are built again on each call; dictionary shadings are looked up by key first. A
// failed build gives null and is not remembered, so the next call tries again.
std::shared_ptr<const shading::Shading> Context::shading(const pdf_syntax::Object& object) {
  const auto& sink = settings_.warning_sink;
  if (const auto* s = object.as_stream()) {
    auto built = shading::Shading::create(s->dict(), *s, object_cache_, sink);
    if (!built) return nullptr;
    return std::make_shared<const shading::Shading>(std::move(*built));
  }
  const auto* d = object.as_dict();
  if (!d) return nullptr;
  const cache::Key key = cache::cache_key(*d);
  for (const auto& [k, kept] : shadings_)
    if (kept && k == key) return kept;
  auto built = shading::Shading::create(*d, std::nullopt, object_cache_, sink);
  if (!built) return nullptr;
  auto kept = std::make_shared<const shading::Shading>(std::move(*built));
  // The slots form a ring: the new shading replaces the oldest one. Callers still holding the
  // replaced shading keep it alive through their shared pointer.
  shadings_[next_shading_] = {key, kept};
  next_shading_ = (next_shading_ + 1) % kKeptShadings;
  return kept;
}

void Context::save_state() {
  if (states_.empty()) {
    TW_WARN(kTarget, "attempted to save state without existing state");
    return;
  }
  states_.push_back(states_.back());
}

void Context::restore_state(device::Device& device) {
  const std::size_t n = states_.size();
  if (n == 0) {
    TW_WARN(kTarget, "underflowed graphics state");
    return;
  }
  // The state below tells how many clips existed at the save. With a single state the target is
  // its own count, so an unmatched restore pops no clip.
  const std::size_t target = states_[n >= 2 ? n - 2 : 0].clips.size();
  auto& clips = states_.back().clips;
  while (clips.size() > target) {
    // With a target of 1 and flags {true, true, false}, the false entry is dropped without a
    // device call, then the second true pops one device clip and one box.
    const bool pushed = clips.back();
    clips.pop_back();
    if (pushed) {
      device.pop_clip_path();
      if (!bboxes_.empty()) bboxes_.pop_back();
    }
  }
  if (n > 1) states_.pop_back();
  // The device is told the soft mask again because the state now on top may carry another one than
  // the state just dropped.
  device.set_soft_mask(states_.back().graphics_state.soft_mask);
}

void Context::push_clip_path(BezPath path, device::FillRule rule, device::Device& device) {
  if (auto r = path_as_rect(path)) {
    const Rect b = bbox();
    const double rx0 = std::min(r->x0, r->x1), rx1 = std::max(r->x0, r->x1);
    const double ry0 = std::min(r->y0, r->y1), ry1 = std::max(r->y0, r->y1);
    const double bx0 = std::min(b.x0, b.x1), bx1 = std::max(b.x0, b.x1);
    const double by0 = std::min(b.y0, b.y1), by1 = std::max(b.y0, b.y1);
    // A rectangle that reaches every side of the current box, within the tolerance, cannot cut
    // anything away. It is still flagged, as false, so that the flag count matches the clip
    // operations.
    const bool covers = (rx0 <= bx0 || std::abs(rx0 - bx0) <= kTolerance) &&
                        (ry0 <= by0 || std::abs(ry0 - by0) <= kTolerance) &&
                        (rx1 >= bx1 || std::abs(rx1 - bx1) <= kTolerance) &&
                        (ry1 >= by1 || std::abs(ry1 - by1) <= kTolerance);
    if (covers) {
      get_mut().clips.push_back(false);
      return;
    }
  }
  // The box must be taken before the path is moved into the device call.
  const Rect exact = path.bounding_box();
  device.push_clip_path(device::ClipPath{std::move(path), rule});
  push_bbox(exact);
  get_mut().clips.push_back(true);
}

namespace {
// Finite entries are not enough: scaling both axes by 1e200 overflows the determinant to infinity,
// and by 1e-200 underflows it to zero.
bool finite_and_invertible(const Affine& m) {
  if (!m.is_finite()) return false;
  const double det = m.determinant();
  return std::isfinite(det) && det != 0.0;
}
}  // namespace

bool Context::pre_concat_affine(const Affine& m) {
  // The product is checked as well as `m`, since two usable matrices can multiply into an unusable
  // one. On false the current matrix is left as it was.
  const Affine next = get().ctm.pre_concat(m);
  if (!finite_and_invertible(m) || !finite_and_invertible(next)) {
    TW_WARN(kTarget, "skipping a non-finite or singular transform");
    return false;
  }
  get_mut().ctm = next;
  return true;
}

Rect Context::bbox() const {
  if (bboxes_.empty()) {
    TW_WARN(kTarget, "failed to get a bbox");
    return {0, 0, 1, 1};
  }
  return bboxes_.back();
}

void Context::push_bbox(const Rect& r) {
  const Rect t = bbox();
  // max/min that take r's coordinate when t's is not a number.
  auto mx = [](double a, double b) { return std::isnan(a) ? b : std::max(a, b); };
  // When r's coordinate is not a number, the comparison inside std::max or std::min fails and t's
  // is returned, so one bad box does not spoil the result.
  auto mn = [](double a, double b) { return std::isnan(a) ? b : std::min(a, b); };
  Rect out;
  out.x0 = mx(t.x0, r.x0);
  out.y0 = mx(t.y0, r.y0);
  // Clamping to the low edge keeps a disjoint result from turning inside out: 0..10 with 20..30
  // gives 20..20, an empty width.
  out.x1 = std::max(out.x0, mn(t.x1, r.x1));
  out.y1 = std::max(out.y0, mn(t.y1, r.y1));
  bboxes_.push_back(out);
}

std::optional<interpret::state::TextStateFont> Context::default_font() {
  if (!default_font_) {
    auto f = font::load_default_font(settings_);
    if (f) {
      default_font_.emplace(interpret::state::TextStateFont{std::move(f), true});
    } else {
      // The outer optional records that loading was tried, the inner one whether it worked, so a
      // failure is not retried.
      default_font_.emplace(std::nullopt);
    }
  }
  return *default_font_;
}

std::optional<interpret::state::TextStateFont> Context::resolve_font(const pdf_syntax::Dict& dict) {
  const cache::Key key = cache::cache_key(dict);
  auto it = font_cache_.find(key);
  if (it == font_cache_.end()) {
    auto f = settings_.document_fonts
                 ? settings_.document_fonts->get_or_load(key, dict, *xref_, settings_)
                 : font::load_font(dict, settings_);
    // A failed load is stored too, as an empty entry; later uses of the dictionary go straight to
    // the default font.
    it = font_cache_.emplace(key, f ? std::optional(std::move(f)) : std::nullopt).first;
  }
  if (it->second) return interpret::state::TextStateFont{*it->second, false};
  return default_font();
}

std::optional<color::ColorSpace> Context::get_color_space(const pdf_syntax::Resources& resources,
                                                          const pdf_syntax::Name& name) {
  auto obj = resources.get_color_space(name);
  if (!obj) return std::nullopt;
  const cache::Key key = cache::cache_key(*obj);
  const auto& sink = settings_.warning_sink;
  const cache::Cache& c = object_cache_;
  // The callback passes this same cache on to create(), so look-ups made while building a colour
  // space can re-enter it.
  return object_cache_.get_or_insert_with<color::ColorSpace>(
      key, [&]() { return color::ColorSpace::create(*obj, c, sink); });
}

device::StrokeProps Context::stroke_props() const {
  return static_cast<const device::StrokeProps&>(get().graphics_state);
}

// Call leave_nested() only after this returns true; a refusal pushes nothing, and an extra pop
// would remove the enclosing content's entry.
bool Context::enter_nested(const void* id) {
  RunBudget& b = *budget_;
  if (b.active.size() >= kMaxNestingDepth) {
    TW_WARN(kTarget, "nested content deeper than {} levels left out", kMaxNestingDepth);
    return false;
  }
  // A null id skips the self-reference test but is still pushed below, so that depth and pops stay
  // balanced.
  if (id && std::find(b.active.begin(), b.active.end(), id) != b.active.end()) {
    TW_WARN(kTarget, "nested content that draws itself left out");
    return false;
  }
  if (b.nested_runs >= kMaxNestedRuns) {
    if (b.nested_runs == kMaxNestedRuns) {
      TW_WARN(kTarget, "more than {} nested content runs; further ones left out", kMaxNestedRuns);
      // Stepping one past the limit makes the equality test fail from then on, so the warning
      // appears once. Leaving never lowers this count: it limits total runs, not depth.
      ++b.nested_runs;
    }
    return false;
  }
  ++b.nested_runs;
  b.active.push_back(id);
  return true;
}

void Context::leave_nested() {
  if (!budget_->active.empty()) budget_->active.pop_back();
}

// Bounds the control points, not the curve itself, so the box can be too large but not too small.
// A quadratic from (0,0) through control (5,10) to (10,0) gives a height of 10, though the curve
// peaks at 5.
Rect fast_bounding_box(const BezPath& path) {
  bool any = false;
  Rect r;
  auto add = [&](const support::Point& p) {
    if (!any) {
      r = {p.x, p.y, p.x, p.y};
      any = true;
      return;
    }
    r.x0 = std::min(r.x0, p.x);
    r.y0 = std::min(r.y0, p.y);
    r.x1 = std::max(r.x1, p.x);
    r.y1 = std::max(r.y1, p.y);
  };
  for (const auto& el : path.elements()) {
    switch (el.verb) {
      case support::PathVerb::MoveTo:
      case support::PathVerb::LineTo:
        add(el.pts[0]);
        break;
      case support::PathVerb::QuadTo:
        add(el.pts[0]), add(el.pts[1]);
        break;
      case support::PathVerb::CurveTo:
        add(el.pts[0]), add(el.pts[1]), add(el.pts[2]);
        break;
      case support::PathVerb::ClosePath:
        break;
    }
  }
  return r;
}

std::optional<Rect> path_as_rect(const BezPath& path, bool require_closed) {
  const auto& els = path.elements();
  // Five elements fit a move, three lines and a close, or a move and four lines.
  if (els.size() != 5) return std::nullopt;
  using support::PathVerb;
  for (std::size_t i = 0; i < els.size(); ++i) {
    const PathVerb v = els[i].verb;
    const bool ok =
        v == PathVerb::LineTo || v == PathVerb::ClosePath || (i == 0 && v == PathVerb::MoveTo);
    if (!ok) return std::nullopt;
  }
  if (require_closed && els.back().verb != PathVerb::ClosePath) return std::nullopt;
  // The walk: each point in order, a close returning to the subpath start.
  support::Point walk[6];
  std::size_t n = 0;
  std::optional<support::Point> start;
  for (const auto& el : els) {
    if (el.verb == PathVerb::ClosePath) {
      if (start) walk[n++] = *start;
      continue;
    }
    if (!start) start = el.pts[0];
    walk[n++] = el.pts[0];
  }
  if (n < 4) return std::nullopt;
  const Rect b = fast_bounding_box(path);
  auto near = [](double a, double b) { return std::abs(a - b) <= kTolerance; };
  bool corner[4] = {false, false, false, false};
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = walk[i];
    const bool on_x = near(p.x, b.x0) || near(p.x, b.x1);
    const bool on_y = near(p.y, b.y0) || near(p.y, b.y1);
    if (!on_x && !on_y) return std::nullopt;  // off the perimeter
    // Bit 0 means the x1 side and bit 1 the y1 side, so (x1, y0) sets corner 1. When the width is
    // within the tolerance, bit 0 is set for every point, corners 0 and 2 stay unset and the path
    // is rejected.
    if (on_x && on_y) corner[(near(p.x, b.x1) ? 1 : 0) + (near(p.y, b.y1) ? 2 : 0)] = true;
  }
  if (!(corner[0] && corner[1] && corner[2] && corner[3])) return std::nullopt;
  // Every step, the implicit closing one included, runs along an edge.
  for (std::size_t i = 0; i < n; ++i) {
    // Visiting all corners is not enough: (0,0), (10,10), (10,0), (0,10) does so, but its first
    // step is diagonal and is refused here.
    const auto& a = walk[i];
    const auto& c = walk[(i + 1) % n];
    if (!near(a.x, c.x) && !near(a.y, c.y)) return std::nullopt;
  }
  return b;
}

}  // namespace pdf_interpret::context
