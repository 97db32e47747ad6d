/*
 * Runs the operators of a content stream against the interpreter context and an output device.
 * interpret_page feeds the page content to interpret, which visits each operator with a Runner,
 * and then draws the annotations as forms. Graphics and text state, the current path and optional
 * content live in the Context, so a form drawn from a stream re-enters interpret on the same
 * context. Each level therefore records the state depth on entry and restores to it on exit. Path
 * operators only collect segments; a painting operator or n consumes the path together with any
 * pending clip.
 */
#include "pdf-interpret/interpret/interpret.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pdf-interpret/interpret/path.hpp"
#include "pdf-interpret/interpret/text.hpp"
#include "pdf-interpret/interpret/xobject.hpp"
#include "pdf-interpret/pattern.hpp"
#include "pdf-interpret/state.hpp"
#include "pdf-interpret/warning.hpp"
#include "pdf-interpret/x_object/image.hpp"
#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/page/page.hpp"
#include "pdf-syntax/page/resources.hpp"
#include "support/log.hpp"

namespace pdf_interpret::interpret {

namespace ps = pdf_syntax;
using context::Context;
using device::Device;
using device::FillRule;
using support::Affine;
using support::Point;

namespace {

constexpr const char* kTarget = "pdf_interpret::interpret";

// Coordinates and matrices are read in double precision through this, while widths, spacings and
// colours are kept as float through f32.
double f64(const ps::Number& n) { return n.as_f64(); }
float f32(const ps::Number& n) { return n.as_f32(); }

// Takes the operands as they come; their count is not compared with the current colour space here.
color::Components components_of(const ps::NumberVec& v) {
  color::Components c;
  for (const auto& n : v) c.push_back(n.as_f32());
  return c;
}

// One content stream's operators applied to the context and the device.
class Runner {
 public:
  // Keeps references only, so the resources, context and device must outlive the run. entry_depth
  // is the depth before interpret saved its own frame, and the limit on Q is measured from it.
  Runner(const ps::Resources& res, Context& ctx, Device& dev, std::size_t entry_depth)
      : res_(res), ctx_(ctx), dev_(dev), entry_depth_(entry_depth) {}

  // Anything not listed below (BX, EX, ri, i, d0, d1, MP, DP) does nothing.
  template <class T>
  void operator()(const T&) {}

  // Graphics state.
  void operator()(const ps::SaveState&) {
    // Past the depth bound a q only counts, so that its Q stays matched.
    if (ctx_.state_depth() >= kMaxStateDepth) {
      // Logs only when the count leaves zero, so a long run of ignored q does not flood the log.
      // After two ignored q, two Q are used up before a real restore happens again.
      if (overflow_++ == 0)
        TW_WARN(kTarget, "graphics state nesting deeper than {}, ignoring q", kMaxStateDepth);
      return;
    }
    ctx_.save_state();
  }
  // With an entry depth of 5 the loop's own frame makes 6. A Q at depth 6 does nothing, while one
  // at 7, after a further q, brings the depth back to 6.
  void operator()(const ps::RestoreState&) {
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    // The loop's own frame and its caller's states are out of reach.
    if (ctx_.state_depth() > entry_depth_ + 1) ctx_.restore_state(dev_);
  }
  void operator()(const ps::Transform& t) {
    ctx_.pre_concat_affine(Affine{{f64(t.a), f64(t.b), f64(t.c), f64(t.d), f64(t.e), f64(t.f)}});
  }
  void operator()(const ps::LineWidth& o) { gs().line_width = f32(o.width); }
  void operator()(const ps::LineCap& o) { gs().line_cap = state::convert_line_cap(o.cap.as_i64()); }
  void operator()(const ps::LineJoin& o) {
    gs().line_join = state::convert_line_join(o.join.as_i64());
  }
  void operator()(const ps::MiterLimit& o) { gs().miter_limit = f32(o.limit); }
  void operator()(const ps::DashPattern& o) {
    gs().dash_array = state::read_dash_array(o.array);
    gs().dash_phase = f32(o.phase);
  }
  void operator()(const ps::SetGraphicsState& o) {
    if (auto d = res_.get_ext_g_state(o.name)) {
      state::handle_gs(*d, ctx_, res_);
    } else {
      TW_WARN("pdf_interpret::util", "failed to get extgstate {}", o.name.bytes_text());
    }
  }

  // Path construction.
  void operator()(const ps::MoveTo& o) {
    const Point p{f64(o.x), f64(o.y)};
    ctx_.sub_path_start = p;
    // Feeds the zero-length test of a following line and the first control point of a
    // CubicStartTo.
    ctx_.last_point = p;
    ctx_.path().move_to(p);
  }
  void operator()(const ps::LineTo& o) {
    // A line needs a current point, so one that comes before any path has begun is dropped; curve
    // does the same.
    if (ctx_.path().empty()) return;
    const Point p{f64(o.x), f64(o.y)};
    // A zero-length segment still gets caps and a direction.
    ctx_.path().line_to(p == ctx_.last_point ? Point{p.x + 0.0001, p.y} : p);
    // The true end point is kept, not the nudged one, so the 0.0001 does not add up over repeated
    // points.
    ctx_.last_point = p;
    ctx_.path_has_segment = true;
  }
  void operator()(const ps::CubicTo& o) {
    curve({f64(o.x1), f64(o.y1)}, {f64(o.x2), f64(o.y2)}, {f64(o.x3), f64(o.y3)});
  }
  void operator()(const ps::CubicStartTo& o) {
    // The current point doubles as the first control point.
    curve(ctx_.last_point, {f64(o.x2), f64(o.y2)}, {f64(o.x3), f64(o.y3)});
  }
  void operator()(const ps::CubicEndTo& o) {
    // The end point doubles as the second control point.
    const Point end{f64(o.x3), f64(o.y3)};
    curve({f64(o.x1), f64(o.y1)}, end, end);
  }
  void operator()(const ps::ClosePath&) { path::close_path(ctx_); }
  void operator()(const ps::RectPath& o) {
    const double x = f64(o.x), y = f64(o.y), w = f64(o.width), h = f64(o.height);
    auto& p = ctx_.path();
    p.move_to({x, y});
    p.line_to({x + w, y});
    p.line_to({x + w, y + h});
    p.line_to({x, y + h});
    p.close_path();
    // Closing brings the current point back to the starting corner, so a following line starts at
    // x, y and not at the last corner drawn.
    ctx_.sub_path_start = ctx_.last_point = {x, y};
    ctx_.path_has_segment = true;
  }

  // Painting.
  void operator()(const ps::StrokePath&) { paint(false, false, FillRule::NonZero, true); }
  void operator()(const ps::CloseAndStrokePath&) { paint(true, false, FillRule::NonZero, true); }
  void operator()(const ps::FillPathNonZero&) { paint(false, true, FillRule::NonZero, false); }
  void operator()(const ps::FillPathNonZeroCompatibility&) {
    paint(false, true, FillRule::NonZero, false);
  }
  void operator()(const ps::FillPathEvenOdd&) { paint(false, true, FillRule::EvenOdd, false); }
  void operator()(const ps::FillAndStrokeNonZero&) { paint(false, true, FillRule::NonZero, true); }
  void operator()(const ps::FillAndStrokeEvenOdd&) { paint(false, true, FillRule::EvenOdd, true); }
  void operator()(const ps::CloseFillAndStrokeNonZero&) {
    paint(true, true, FillRule::NonZero, true);
  }
  void operator()(const ps::CloseFillAndStrokeEvenOdd&) {
    paint(true, true, FillRule::EvenOdd, true);
  }
  // Paints nothing, yet goes through end_path, which is how W n turns a path into a clip.
  void operator()(const ps::EndPath&) { end_path(); }
  // Only noted here, because the clip must not affect the painting of the very path that defines
  // it.
  void operator()(const ps::ClipNonZero&) { ctx_.pending_clip = FillRule::NonZero; }
  void operator()(const ps::ClipEvenOdd&) { ctx_.pending_clip = FillRule::EvenOdd; }

  // Colour.
  void operator()(const ps::ColorSpaceStroke& o) { set_space(o.name, true); }
  void operator()(const ps::ColorSpaceNonStroke& o) { set_space(o.name, false); }
  void operator()(const ps::StrokeColor& o) { gs().stroke_color = components_of(o.components); }
  void operator()(const ps::NonStrokeColor& o) { gs().fill_color = components_of(o.components); }
  void operator()(const ps::StrokeColorNamed& o) {
    gs().stroke_color = components_of(o.components);
    // The pattern is made before gs() is taken for the write, since its creation is handed the
    // context. A name that is absent or does not resolve stores an empty pattern and so clears an
    // earlier one.
    auto p = pattern_named(o.name);
    gs().stroke_pattern = std::move(p);
  }
  void operator()(const ps::NonStrokeColorNamed& o) {
    gs().fill_color = components_of(o.components);
    auto p = pattern_named(o.name);
    gs().fill_pattern = std::move(p);
  }
  void operator()(const ps::StrokeColorDeviceGray& o) {
    device_color(true, color::ColorSpace::device_gray(), {f32(o.gray)});
  }
  void operator()(const ps::NonStrokeColorDeviceGray& o) {
    device_color(false, color::ColorSpace::device_gray(), {f32(o.gray)});
  }
  void operator()(const ps::StrokeColorDeviceRgb& o) {
    device_color(true, color::ColorSpace::device_rgb(), {f32(o.r), f32(o.g), f32(o.b)});
  }
  void operator()(const ps::NonStrokeColorDeviceRgb& o) {
    device_color(false, color::ColorSpace::device_rgb(), {f32(o.r), f32(o.g), f32(o.b)});
  }
  void operator()(const ps::StrokeColorCmyk& o) {
    device_color(true, color::ColorSpace::device_cmyk(), {f32(o.c), f32(o.m), f32(o.y), f32(o.k)});
  }
  void operator()(const ps::NonStrokeColorCmyk& o) {
    device_color(false, color::ColorSpace::device_cmyk(), {f32(o.c), f32(o.m), f32(o.y), f32(o.k)});
  }
  void operator()(const ps::Shading& o) { shade(o.name); }

  // XObjects.
  void operator()(const ps::XObject& o) {
    if (auto s = res_.get_x_object(o.name)) x_object::draw_xobject(*s, ctx_, dev_, res_);
  }
  void operator()(const ps::InlineImage& o) {
    if (dev_.paints()) x_object::draw_inline_image(o.image, ctx_, dev_, res_);
  }

  // Text state.
  void operator()(const ps::CharacterSpacing& o) { ts().char_spacing = f32(o.spacing); }
  void operator()(const ps::WordSpacing& o) { ts().word_spacing = f32(o.spacing); }
  void operator()(const ps::HorizontalScaling& o) { ts().horizontal_scaling = f32(o.scale); }
  void operator()(const ps::TextLeading& o) { ts().leading = f32(o.leading); }
  void operator()(const ps::TextRise& o) { ts().rise = f32(o.rise); }
  void operator()(const ps::TextFont& o) {
    ts().font_size = f32(o.size);
    // A name stands for one font for the whole stream (its resources do not
    // change): the font dictionary is read and resolved on its first Tf only.
    const std::string_view key = o.font.bytes_text();
    auto it = fonts_by_name_.find(key);
    if (it == fonts_by_name_.end()) {
      std::optional<state::TextStateFont> font;
      // A name the resources do not know gets the default font, and that result is remembered like
      // a resolved one.
      if (auto d = res_.get_font(o.font)) {
        font = ctx_.resolve_font(*d);
      } else {
        font = ctx_.default_font();
      }
      // The map is emptied rather than trimmed: with 256 names held, the next new name clears them
      // all, and any used again are resolved again.
      if (fonts_by_name_.size() >= kMaxFontNames) fonts_by_name_.clear();
      it = fonts_by_name_.emplace(std::string(key), std::move(font)).first;
    }
    // Copied out of the map, so a later clear does not take the font from the text state.
    ts().font = it->second;
  }
  void operator()(const ps::TextRenderingMode& o) {
    const std::int64_t mode = o.mode.as_i64();
    // Modes 0 to 7 are kept, and values such as -1 or 8 fall back to 0. The range test must
    // precede the cast to eight bits, which would turn 256 into a valid-looking 0.
    if (mode < 0 || mode > 7) {
      TW_WARN(kTarget, "unknown text rendering mode {}", mode);
      ts().render_mode = 0;
    } else {
      ts().render_mode = static_cast<std::uint8_t>(mode);
    }
  }
  void operator()(const ps::BeginText&) {
    // Only the two matrices start afresh; font, spacing and the other text settings carry over
    // from one text object to the next.
    ts().text_matrix = Affine{};
    ts().text_line_matrix = Affine{};
  }
  void operator()(const ps::EndText&) {
    auto& clip = ts().clip;
    // Only lines and curves count as drawing. A path made of nothing but moves and closes is
    // discarded without pushing a clip.
    bool drawing = false;
    for (const auto& el : clip.elements())
      if (el.verb != support::PathVerb::MoveTo && el.verb != support::PathVerb::ClosePath) {
        drawing = true;
        break;
      }
    if (drawing) {
      // The collected path is mapped with the CTM in force at the end of the text object, since
      // push_clip_path is given device coordinates throughout this class.
      support::BezPath device_clip = clip.transformed(ctx_.get().ctm);
      ts().clip.clear();
      ctx_.push_clip_path(std::move(device_clip), FillRule::NonZero, dev_);
    }
    ts().clip.clear();
  }
  void operator()(const ps::NextLine& o) { text::next_line(ctx_, f64(o.tx), f64(o.ty)); }
  void operator()(const ps::NextLineAndSetLeading& o) {
    // The leading is the vertical move with its sign turned: 0 -14 TD sets it to 14, so a later T*
    // moves by -14 again.
    ts().leading = -f32(o.ty);
    text::next_line(ctx_, f64(o.tx), f64(o.ty));
  }
  void operator()(const ps::SetTextMatrix& o) {
    const Affine m{{f64(o.a), f64(o.b), f64(o.c), f64(o.d), f64(o.e), f64(o.f)}};
    // Finite entries alone are not enough: 1e200 0 0 1e200 0 0 has a determinant beyond the range
    // of a double, and 1 2 2 4 0 0 gives 1*4 - 2*2 = 0. A refused matrix leaves both earlier text
    // matrices in place.
    if (!m.is_finite() || !std::isfinite(m.determinant()) || m.determinant() == 0.0) {
      TW_WARN(kTarget, "skipping a non-finite or singular text matrix");
      return;
    }
    ts().text_matrix = m;
    ts().text_line_matrix = m;
  }
  void operator()(const ps::NextLineUsingLeading&) { text::next_line(ctx_, 0, -ts().leading); }
  void operator()(const ps::ShowText& o) { show(o.text); }
  void operator()(const ps::NextLineAndShowText& o) {
    text::next_line(ctx_, 0, -ts().leading);
    show(o.text);
  }
  void operator()(const ps::ShowTextWithParameters& o) {
    // Both spacings are set before the string is shown so that they apply to it, and they stay set
    // afterwards, as if Tw and Tc had been used.
    ts().word_spacing = f32(o.word_spacing);
    ts().char_spacing = f32(o.char_spacing);
    text::next_line(ctx_, 0, -ts().leading);
    show(o.text);
  }
  void operator()(const ps::ShowTexts& o) {
    ensure_font();
    auto it = o.items.iter<ps::Object>();
    while (auto el = it.next()) {
      if (const auto* n = el->as_number()) {
        const float amount = n->as_f32();
        // The device is told of the adjustment and the text state applies it as well. Elements
        // that are neither numbers nor strings are passed over.
        dev_.text_adjustment(amount);
        ts().apply_adjustment(amount);
      } else if (const auto* s = el->as_string()) {
        text::show_text_string(ctx_, dev_, res_, s->as_bytes());
      }
    }
  }

  // Marked and optional content.
  void operator()(const ps::BeginMarkedContent&) { ctx_.ocg_state().begin_marked_content(); }
  void operator()(const ps::BeginMarkedContentWithProperties& o) { begin_properties(o.properties); }
  void operator()(const ps::EndMarkedContent&) { ctx_.ocg_state().end_marked_content(); }

  void operator()(const ps::Fallback&) { TW_WARN(kTarget, "failed to read an operator"); }

 private:
  state::GraphicsState& gs() { return ctx_.get_mut().graphics_state; }
  state::TextState& ts() { return ctx_.get_mut().text_state; }

  void curve(Point c1, Point c2, Point end) {
    if (ctx_.path().empty()) return;
    ctx_.path().curve_to(c1, c2, end);
    ctx_.last_point = end;
    ctx_.path_has_segment = true;
  }

  // Closing comes first so that the stroke includes the closing segment, and filling precedes
  // stroking so that the outline lies on top. A device that does not paint skips both, but
  // end_path still runs, so clips and path clearing work the same for it.
  void paint(bool close, bool fill, FillRule rule, bool stroke) {
    if (close) path::close_path(ctx_);
    if (fill && dev_.paints()) path::fill_path_impl(ctx_, dev_, rule);
    if (stroke && dev_.paints()) path::stroke_path_impl(ctx_, dev_);
    end_path();
  }

  // The pending clip takes effect once the path is painted (or ended).
  void end_path() {
    // The path is held in user space and goes through the CTM for the clip. pending_clip is reset
    // whether or not it was used, or it would attach itself to the next path.
    if (ctx_.pending_clip && !ctx_.path().empty()) {
      ctx_.push_clip_path(ctx_.path().transformed(ctx_.get().ctm), *ctx_.pending_clip, dev_);
    }
    ctx_.pending_clip.reset();
    ctx_.clear_path();
  }

  // Tries the name alone, then the resources, and falls back to grey. A device that does not paint
  // skips the resource lookup, so a space known only there becomes grey for it.
  void set_space(const ps::Name& name, bool stroke) {
    auto cs = color::ColorSpace::new_from_name(name);
    if (!cs && dev_.paints()) cs = ctx_.get_color_space(res_, name);
    if (!cs) cs = color::ColorSpace::device_gray();
    // Has to be read before cs is moved from below. Selecting a space also resets the colour, so
    // that components meant for the old space are not read in the new one.
    auto initial = cs->initial_color();
    if (stroke) {
      gs().stroke_color_space = std::move(*cs);
      gs().stroke_color = std::move(initial);
    } else {
      gs().fill_color_space = std::move(*cs);
      gs().fill_color = std::move(initial);
    }
  }

  void device_color(bool stroke, color::ColorSpace cs, color::Components c) {
    if (stroke) {
      gs().stroke_color_space = std::move(cs);
      gs().stroke_color = std::move(c);
    } else {
      gs().fill_color_space = std::move(cs);
      gs().fill_color = std::move(c);
    }
  }

  // Gives nothing without a name, for a device that does not paint, or when the resources lack the
  // pattern; both callers store that empty result.
  std::optional<pattern::Pattern> pattern_named(const std::optional<ps::Name>& name) {
    if (!name || !dev_.paints()) return std::nullopt;
    auto obj = res_.get_pattern(*name);
    if (!obj) return std::nullopt;
    return pattern::Pattern::create(*obj, ctx_, res_);
  }

  void shade(const ps::Name& name) {
    if (!ctx_.ocg_state().is_visible() || !dev_.paints()) return;
    std::shared_ptr<const shading::Shading> sh;
    if (auto obj = res_.get_shading(name)) sh = ctx_.shading(*obj);
    if (!sh) {
      TW_WARN(kTarget, "failed to process shading");
      return;
    }
    // Copied before the state is saved and changed, because the inverse further down must belong
    // to the matrix in force at the operator.
    const Affine ctm = ctx_.get().ctm;
    const double det = ctm.determinant();
    if (!std::isfinite(det) || det == 0.0) return;  // no user space to fill
    pattern::ShadingPattern sp{gs().transfer_function, std::move(sh), Affine{}, gs().fill_alpha};
    // The saved frame confines the shading pattern and the pattern colour space to this one fill;
    // the restore below brings back the caller's fill settings.
    ctx_.save_state();
    ctx_.push_root_transform();
    gs().fill_pattern = pattern::Pattern(std::move(sp));
    gs().fill_color_space = color::ColorSpace::pattern();
    dev_.set_soft_mask(gs().soft_mask);
    dev_.set_blend_mode(gs().blend_mode);
    // The shading fills all of ctx_.bbox(), passed as a separate path so that the current path is
    // not used. The inverse CTM takes the box into user space, where paths are held: under a plain
    // scale of 2, a box from 0 to 600 becomes 0 to 300.
    const support::BezPath area = device::rect_path(ctx_.bbox()).transformed(ctm.inverse());
    path::fill_path_impl(ctx_, dev_, FillRule::NonZero, &area);
    ctx_.pop_root_transform();
    ctx_.restore_state(dev_);
  }

  void ensure_font() {
    // Covers text shown without any Tf before it, and a Tf whose font came out empty.
    if (!ts().font) ts().font = ctx_.default_font();
  }

  void show(const ps::String& s) {
    ensure_font();
    text::show_text_string(ctx_, dev_, res_, s.as_bytes());
  }

  // Each way through makes exactly one begin call, so the matching EMC has one entry to close
  // whatever the property list holds.
  void begin_properties(const ps::Object& props) {
    auto& ocg = ctx_.ocg_state();
    std::optional<ps::MaybeRef<ps::Dict>> raw;
    const ps::Dict* holder = nullptr;
    std::string_view key;
    // A name is looked up in the Properties resources, while an inline dictionary is searched for
    // its own OC entry.
    if (const auto* name = props.as_name()) {
      holder = &res_.properties();
      key = name->bytes_text();
    } else if (const auto* d = props.as_dict()) {
      holder = d;
      key = "OC";
    }
    if (holder) raw = holder->get_raw<ps::Dict>(key);
    if (raw && raw->is_ref()) {
      auto d = holder->get<ps::Dict>(key);
      // A reference that does not lead to a dictionary still begins a group under its object id,
      // with an empty dictionary in its place.
      ocg.begin_ocg(d ? *d : ps::Dict(), raw->as_ref()->id());
      return;
    }
    ocg.begin_marked_content();
  }

  const ps::Resources& res_;
  // Resolved fonts by resource name; bounded, a stream may name many fonts.
  static constexpr std::size_t kMaxFontNames = 256;
  // The is_transparent mark, together with std::equal_to<>, lets find take a string_view, so a
  // repeated font name builds no std::string.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::optional<state::TextStateFont>, NameHash, std::equal_to<>>
      fonts_by_name_;
  Context& ctx_;
  Device& dev_;
  std::size_t entry_depth_;
  // Number of q operators ignored at the depth bound and not yet matched by a Q. It belongs to one
  // run, so a surplus does not reach the calling stream.
  std::size_t overflow_ = 0;
};

}  // namespace

// Leaves the state depth as it was on entry, even when the stream has unmatched q operators or
// stops at the limit. Operators are counted per call, so a form drawn from here starts a count of
// its own.
void interpret(ps::TypedIter& ops, const ps::Resources& resources, Context& ctx, Device& device) {
  const std::size_t limit =
      ctx.settings().operator_limit.value_or(std::numeric_limits<std::size_t>::max());
  const std::size_t entry_depth = ctx.state_depth();
  ctx.save_state();
  Runner run(resources, ctx, device, entry_depth);
  std::size_t count = 0;
  while (auto op = ops.next()) {
    if (count < std::numeric_limits<std::size_t>::max()) ++count;
    // Tested before the operator is applied: with a limit of 3, the fourth operator causes the
    // warning and is not carried out.
    if (count > limit) {
      TW_WARN(kTarget, "content stream operator count exceeds {}, stopping interpretation", limit);
      break;
    }
    // run is passed as an lvalue, so its ignored-q count and font map last from one operator to
    // the next.
    std::visit(run, *op);
  }
  while (ctx.state_depth() > entry_depth) ctx.restore_state(device);
}

namespace {

// The appearance matrix mapping the form's transformed BBox onto the
// annotation rectangle; nothing when either has no area.
std::optional<Affine> appearance_matrix(const x_object::FormXObject& form, const ps::Rect& rect) {
  const support::Rect bbox{form.bbox[0], form.bbox[1], form.bbox[2], form.bbox[3]};
  const support::Rect b =
      context::fast_bounding_box(device::rect_path(bbox).transformed(form.matrix));
  // With an untransformed BBox of 0 0 100 50 and a rectangle of 200 300 250 400, sx is 50/100 =
  // 0.5 and sy is 100/50 = 2. The offsets are then 200 and 300, which puts the box corner 100, 50
  // at 250, 400.
  const double sx = (rect.x1 - rect.x0) / (b.x1 - b.x0);
  const double sy = (rect.y1 - rect.y0) / (b.y1 - b.y0);
  const Affine a{{sx, 0, 0, sy, rect.x0 - sx * b.x0, rect.y0 - sy * b.y0}};
  // A box without width or height divides by zero and gives infinity or NaN, which is_finite
  // catches; a rectangle without width or height gives a zero scale.
  if (!a.is_finite() || sx == 0.0 || sy == 0.0) return std::nullopt;
  return a;
}

// /N of the appearance dictionary, or, when /N is a dictionary of appearance
// states (check boxes, radio buttons), the state /AS names; nothing without
// /AS or when /N has no such state.
std::optional<ps::Stream> normal_appearance(const ps::Dict& annot, const ps::Dict& ap) {
  auto normal = ap.get<ps::Object>("N");
  if (!normal) return std::nullopt;
  // A stream here is the appearance itself, so /AS is consulted only when /N is a dictionary.
  if (const ps::Stream* s = normal->as_stream()) return *s;
  const ps::Dict* states = normal->as_dict();
  auto state = states ? annot.get<ps::Name>("AS") : std::nullopt;
  if (!state) return std::nullopt;
  return states->get<ps::Stream>(*state);
}

void draw_annotation(const ps::Page& page, const ps::Dict& annot, Context& ctx, Device& device) {
  const auto& settings = ctx.settings();
  // The bit of value 2 in /F is the Hidden flag: 6 contains it and skips the annotation, 4 does
  // not. Without /F the annotation is drawn.
  if (auto flags = annot.get<std::uint32_t>("F"); flags && (*flags & 2u)) return;
  if (settings.skip_signature_fields) {
    if (auto ft = annot.get<ps::Name>("FT"); ft && *ft == "Sig") return;
  }
  auto ap = annot.get<ps::Dict>("AP");
  if (!ap) return;
  auto normal = normal_appearance(annot, *ap);
  if (!normal) return;
  auto form = x_object::FormXObject::create(*normal, settings.warning_sink);
  if (!form) return;
  auto rect = annot.get<ps::Rect>("Rect");
  if (!rect) return;
  auto a = appearance_matrix(*form, *rect);
  if (!a) return;
  // Read before the save, so the closing loop, which runs while the depth is greater, removes that
  // frame as well.
  const std::size_t depth = ctx.state_depth();
  ctx.save_state();
  // The fitting matrix goes on first and draw_form_xobject then adds the form's own Matrix, so
  // content passes through Matrix and after that through the fit. This is the order
  // appearance_matrix assumes when it measures the transformed box.
  if (ctx.pre_concat_affine(*a)) {
    ctx.push_root_transform();
    x_object::draw_form_xobject(page.resources(), *form, ctx, device);
    ctx.pop_root_transform();
  }
  while (ctx.state_depth() > depth) ctx.restore_state(device);
}

}  // namespace

void interpret_page(const ps::Page& page, Context& ctx, Device& device) {
  {
    // Declared before the iterator because ops reads the bytes held here and must not outlive
    // them. The enclosing block releases them before annotations are drawn.
    std::optional<ps::Page::Content> once;
    if (!ctx.settings().keep_page_content) once = page.content_once();
    // Content without bytes becomes an empty run, so the page's annotations can still be drawn.
    ps::TypedIter ops = !once         ? page.typed_operations()
                        : once->bytes ? ps::TypedIter(ps::Bytes(*once->bytes))
                                      : ps::TypedIter(ps::Bytes{});
    // Content past the decode limit is left out; the caller hears of it like
    // any other stream over the limit.
    if (auto over = once ? once->limit_exceeded : page.content_limit_exceeded())
      send_warning(ctx.settings().warning_sink,
                   {InterpreterWarning::StreamLimitExceeded{over->first, over->second}});
    interpret(ops, page.resources(), ctx, device);
  }
  if (!ctx.settings().render_annotations) return;
  // One dictionary at a time: a page may list tens of thousands.
  ps::AnnotIter it = page.annot_iter();
  while (auto annot = it.next()) draw_annotation(page, *annot, ctx, device);
}

}  // namespace pdf_interpret::interpret
