// Context, state, optional-content and pattern units the golden logs do not
// reach directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "interpret_fixture.hpp"
#include "pdf-interpret/context.hpp"
#include "pdf-interpret/interpret/path.hpp"
#include "pdf-interpret/ocg.hpp"
#include "pdf-interpret/pattern.hpp"
#include "pdf-interpret/state.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/log.hpp"

namespace pdf_interpret::testing {
namespace {

using support::Affine;
using support::BezPath;
using support::Point;
using support::Rect;

// The first point becomes a move and the rest lines, one element each, and closing adds one more.
// Five points with close therefore make the six elements that the table below expects to be
// refused.
BezPath poly(std::initializer_list<Point> pts, bool close) {
  BezPath p;
  bool first = true;
  for (Point q : pts) {
    first ? p.move_to(q) : p.line_to(q);
    first = false;
  }
  if (close) p.close_path();
  return p;
}

// The stroke flag decides only the open U: its last point meets its first without a close, which
// fills like a rectangle, but a stroke would have two line ends there instead of a join. For the
// corner tolerance, 0.003 passes and 0.005 fails, and the accepted rectangle keeps the outer value
// 10.003.
TEST(PathAsRect, Table) {
  struct Row {
    const char* name;
    BezPath path;
    bool stroke;
    std::optional<Rect> expected;
  };
  BezPath curve = poly({{0, 0}, {10, 0}, {10, 10}}, false);
  // Both control points equal the end point, so this curve traces the straight edge from (10, 10)
  // to (0, 10). The row still expects no rectangle: the kind of element matters, not its shape.
  curve.curve_to({0, 10}, {0, 10}, {0, 10});
  curve.close_path();
  const std::vector<Row> rows = {
      {"closed rectangle", poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true), false,
       Rect{0, 0, 10, 10}},
      {"closed rectangle, stroked", poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true), true,
       Rect{0, 0, 10, 10}},
      {"clockwise", poly({{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true), false, Rect{0, 0, 10, 10}},
      {"bow-tie", poly({{0, 0}, {10, 10}, {10, 0}, {0, 10}}, true), false, std::nullopt},
      {"concave five points", poly({{0, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}}, false), false,
       std::nullopt},
      {"open U filled", poly({{0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}, false), false,
       Rect{0, 0, 10, 10}},
      {"open U stroked", poly({{0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}, false), true,
       std::nullopt},
      {"corner off by 0.003", poly({{0, 0}, {10, 0}, {10, 10.003}, {0, 10}}, true), false,
       Rect{0, 0, 10, 10.003}},
      {"corner off by 0.005", poly({{0, 0}, {10, 0}, {10, 10.005}, {0, 10}}, true), false,
       std::nullopt},
      {"six elements", poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, true), false,
       std::nullopt},
      {"a curve", curve, false, std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(context::path_as_rect(r.path, r.stroke), r.expected) << r.name;
  }
}

TEST(FastBoundingBox, ControlPointsCountAndEmptyIsZero) {
  BezPath p;
  p.move_to({0, 0});
  p.curve_to({5, 50}, {10, -50}, {20, 0});
  // The curve itself only reaches about 14.4 above and below zero; the box goes to 50 and -50
  // because it takes in the control points. It may be too large but does not cut the curve.
  EXPECT_EQ(context::fast_bounding_box(p), (Rect{0, -50, 20, 50}));
  // A lone close is an element without a point, so there is no coordinate to build a box from and
  // the result must be the zero rectangle.
  BezPath closes;
  closes.close_path();
  EXPECT_EQ(context::fast_bounding_box(closes), (Rect{0, 0, 0, 0}));
}

// Starts from a scale of 2 and a clip box of 0 to 5. The box is not scaled by the transform, so
// the clip coordinates in the tests below are to be read as already mapped.
struct Ctx {
  Ctx() : ctx(Affine::scale(2, 2), Rect{0, 0, 5, 5}, pdf_syntax::XRef::dummy(), {}) {}
  context::Context ctx;
};

TEST(ContextUnits, CreationBboxAndTransforms) {
  Ctx c;
  auto& ctx = c.ctx;
  EXPECT_EQ(ctx.bbox(), (Rect{0, 0, 5, 5}));
  EXPECT_EQ(ctx.get().ctm, Affine::scale(2, 2));
  ctx.push_bbox({10, 10, 20, 20});
  // The boxes are disjoint, so the intersection collapses to zero size at (10, 10) instead of
  // turning into an inverted rectangle from 10 to 5.
  EXPECT_EQ(ctx.bbox(), (Rect{10, 10, 10, 10}));
  // cm rule: m first, then the old CTM.
  EXPECT_TRUE(ctx.pre_concat_affine(Affine::translate(1, 0)));
  // The shift of 1 passes through the old scale and becomes 2; with the opposite order it would
  // stay 1.
  EXPECT_EQ(ctx.get().ctm, (Affine{{2, 0, 0, 2, 2, 0}}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Chosen so that one scaling fits and two do not: the entries go from 2 to 2e150 and would then
  // reach 2e300, still finite, but the determinant would be 4e600, beyond the range of a double.
  const double big = 1e150;
  EXPECT_FALSE(ctx.pre_concat_affine(Affine{{nan, 0, 0, 1, 0, 0}}));
  EXPECT_FALSE(ctx.pre_concat_affine(Affine{{1, 2, 2, 4, 0, 0}}));  // singular
  EXPECT_TRUE(ctx.pre_concat_affine(Affine::scale(big, big)));
  EXPECT_FALSE(ctx.pre_concat_affine(Affine::scale(big, big)));  // overflows
  EXPECT_TRUE(std::isfinite(ctx.get().ctm.m[0]));
}

TEST(ContextUnits, ClipFlagsPairWithRestore) {
  Ctx c;
  auto& ctx = c.ctx;
  RecordingDevice dev;
  dev.log_mask_and_blend = false;
  ctx.save_state();
  ctx.push_clip_path(device::rect_path({1, 1, 2, 2}), device::FillRule::NonZero, dev);
  // This clip contains the current box of 1 to 2, so the device gets no call and the flag is
  // false. The box depth stays at 2, the initial box plus the first clip.
  ctx.push_clip_path(device::rect_path({-1, -1, 9, 9}), device::FillRule::NonZero, dev);
  EXPECT_EQ(ctx.get().clips, (std::vector<bool>{true, false}));
  EXPECT_EQ(ctx.bbox_depth(), 2u);
  ctx.save_state();
  ctx.push_clip_path(device::rect_path({1.5, 1, 2, 2}), device::FillRule::EvenOdd, dev);
  // The inner restore pops the even-odd clip. The outer one finds the flags true and false and
  // pops once, so pushes and pops on the device stay balanced.
  ctx.restore_state(dev);
  ctx.restore_state(dev);
  EXPECT_EQ(dev.lines,
            (std::vector<std::string>{"push_clip_path nonzero M 1 1 L 2 1 L 2 2 L 1 2 Z",
                                      "push_clip_path evenodd M 1.5 1 L 2 1 L 2 2 L 1.5 2 Z",
                                      "pop_clip_path", "pop_clip_path"}));
  EXPECT_TRUE(ctx.get().clips.empty());
  EXPECT_EQ(ctx.bbox_depth(), 1u);
  // At the last state restore pops nothing and logs nothing.
  support::log::CaptureSink logs(support::log::Level::Warn);
  ctx.restore_state(dev);
  EXPECT_EQ(ctx.state_depth(), 1u);
  EXPECT_TRUE(logs.records().empty());
}

TEST(ContextUnits, NestingBound) {
  Ctx c;
  auto& ctx = c.ctx;
  support::log::CaptureSink logs(support::log::Level::Warn);
  int a = 0;
  EXPECT_TRUE(ctx.enter_nested(&a));
  // Entry is keyed by address, so the same pointer is refused while it is still active.
  EXPECT_FALSE(ctx.enter_nested(&a));
  int ids[context::kMaxNestingDepth];
  std::size_t entered = 1;
  // The ids have distinct addresses, so only the depth bound can refuse them. As a is still
  // entered and counts as one level, the last id must fail for the total to equal the bound.
  for (int& id : ids) entered += ctx.enter_nested(&id) ? 1 : 0;
  EXPECT_EQ(entered, context::kMaxNestingDepth);
  EXPECT_TRUE(logs.contains("deeper than 32 levels"));
}

// The result of as_dict is dereferenced unchecked, so the text must parse as a dictionary.
pdf_syntax::Dict dict(Objects& o, std::string_view text) { return *o.parse(text).as_dict(); }

TEST(HandleGs, KeysAndInvalidValues) {
  Objects o;
  Ctx c;
  auto& ctx = c.ctx;
  // A reference into the live state, so it shows the effect of each handle_gs call below; the
  // calls build on one another.
  const auto& g = ctx.get().graphics_state;
  support::log::CaptureSink logs(support::log::Level::Warn);
  const pdf_syntax::Resources res;
  // LW 0 and CA 2 are stored without clamping, and the unknown cap 5 falls back to Butt. D needs
  // an array as its first item, so the 3 there makes it invalid and the dash stays empty.
  interpret::state::handle_gs(dict(o, "<</LW 0/CA 2/LC 5/D[3 1]>>"), ctx, res);
  EXPECT_EQ(g.line_width, 0.0f);
  EXPECT_EQ(g.stroke_alpha, 2.0f);
  EXPECT_EQ(g.line_cap, device::LineCap::Butt);
  EXPECT_TRUE(g.dash_array.empty());
  EXPECT_TRUE(logs.contains("invalid value in graphics state for D"));
  interpret::state::handle_gs(dict(o, "<</BM/Compatible>>"), ctx, res);
  EXPECT_EQ(g.blend_mode, 0);
  EXPECT_TRUE(logs.contains("unknown blend mode, defaulting to Normal"));
  // The result is Normal even though a known mode comes last: the search does not pass over the
  // unknown name and the number to reach Multiply.
  interpret::state::handle_gs(dict(o, "<</BM[/Foo 3 /Multiply]>>"), ctx, res);
  EXPECT_EQ(g.blend_mode, 0);
  const std::string f = "<</FunctionType 2/Domain[0 1]/C0[1]/C1[0]/N 1>>";
  // Three functions are neither a single one nor a set of four, so the entry is refused.
  interpret::state::handle_gs(dict(o, "<</TR[" + f + f + f + "]>>"), ctx, res);
  EXPECT_FALSE(g.transfer_function);
  EXPECT_TRUE(logs.contains("invalid value in graphics state for TR"));
  interpret::state::handle_gs(dict(o, "<</TR2 " + f + "/TR[" + f + f + f + f + "]>>"), ctx, res);
  ASSERT_TRUE(g.transfer_function);
  EXPECT_EQ(g.transfer_function->v.index(), 0u);  // TR2 wins: the single function
  // A function is set at this point, so the check after this call shows that Default really clears
  // it.
  interpret::state::handle_gs(dict(o, "<</TR2/Default>>"), ctx, res);
  EXPECT_FALSE(g.transfer_function);
}

TEST(HandleGs, HugeDashArrayStrokesSolid) {
  Objects o;
  Ctx c;
  std::string arr;
  // 5000 entries exceed the limit of 1024. The array is dropped whole, not cut to its first 1024
  // entries, which leaves a solid line.
  for (int i = 0; i < 5000; ++i) arr += "1 ";
  support::log::CaptureSink logs(support::log::Level::Warn);
  interpret::state::handle_gs(dict(o, "<</D[[" + arr + "] 0]>>"), c.ctx, {});
  EXPECT_TRUE(c.ctx.get().graphics_state.dash_array.empty());
  EXPECT_TRUE(logs.contains("dash array longer than 1024 entries"));
}

TEST(TextState, AdvanceArithmetic) {
  interpret::state::TextState ts;
  // Without a font the text state is vertical: Tc and Tw move along y.
  ts.char_spacing = 1;
  ts.word_spacing = 2;
  // A one-byte code 32 takes both spacings, 1 + 2 = 3. The two-byte code 32 below takes only the
  // character spacing, so y goes from 3 to 4.
  ts.apply_code_advance(32, 1);
  EXPECT_EQ(ts.text_matrix, Affine::translate(0, 3));
  ts.apply_code_advance(32, 2);
  EXPECT_EQ(ts.text_matrix, Affine::translate(0, 4));
  ts.font_size = 10;
  // Adjustments are in thousandths of the font size and are subtracted: 1000 / 1000 * 10 adds 10,
  // taking y from 4 to 14.
  ts.apply_adjustment(-1000);
  EXPECT_EQ(ts.text_matrix, Affine::translate(0, 14));
}

TEST(OcgUnits, GroupInBothOnAndOffIsHidden) {
  // Group 10 is listed under both ON and OFF, group 11 under neither. OFF wins for the first, and
  // the second is visible by default.
  std::map<int, std::string> bodies = {
      {1,
       "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[10 0 R 11 0 R]/D<</ON[10 0 R]/OFF[10 "
       "0 R]>>>>>>"},
      {10, "<</Type/OCG/Name(a)>>"},
      {11, "<</Type/OCG/Name(b)>>"}};
  Doc doc(bodies);
  ASSERT_TRUE(doc.pdf());
  auto s = ocg::OcgState::from_catalog(doc.pdf()->xref());
  EXPECT_TRUE(s.is_hidden({10, 0}));
  EXPECT_FALSE(s.is_hidden({11, 0}));
  // Ordinary marked content inside hidden content stays hidden; EMC on an
  // empty stack does nothing.
  s.end_marked_content();
  s.begin_ocg(*doc.get(10).as_dict(), {10, 0});
  s.begin_marked_content();
  EXPECT_FALSE(s.is_visible());
  // The first end closes the ordinary content and the second closes the hidden group; only then is
  // content visible again.
  s.end_marked_content();
  s.end_marked_content();
  EXPECT_TRUE(s.is_visible());
}

TEST(PatternUnits, TilingEntries) {
  Objects o;
  Ctx c;
  const pdf_syntax::Resources res;
  auto tiling = [&](std::string entries) {
    return pattern::Pattern::create(o.stream("<<" + entries + "/PaintType 2>>", "0 0 1 1 re f"),
                                    c.ctx, res);
  };
  // The step is judged by its size without the sign: 0.003 is too small, while -0.005 is accepted.
  EXPECT_FALSE(tiling("/BBox[0 0 10 10]/XStep 0.003/YStep 10"));
  EXPECT_TRUE(tiling("/BBox[0 0 10 10]/XStep -0.005/YStep 10"));
  EXPECT_FALSE(tiling("/BBox[0 0 0 10]/XStep 10/YStep 10"));
  // The corners are given in reverse and must come out sorted, unlike the zero-width box above,
  // which is refused.
  auto p = tiling("/BBox[10 10 0 0]/XStep 10/YStep 10");
  ASSERT_TRUE(p && p->as_tiling());
  EXPECT_EQ(p->as_tiling()->bbox, (Rect{0, 0, 10, 10}));
  EXPECT_FALSE(p->as_tiling()->colored);
  // A dictionary is a shading pattern whatever its PatternType: none without Shading.
  EXPECT_FALSE(pattern::Pattern::create(o.parse("<</PatternType 1>>"), c.ctx, res));
}

TEST(PatternUnits, UncolouredKeepsTheUnderlyingColour) {
  Objects o;
  Ctx c;
  auto& g = c.ctx.get_mut().graphics_state;
  // Only the fill space is a Pattern space with an underlying DeviceRGB. The stroke space is plain
  // CMYK and has nothing underneath, so the pattern's stroke colour falls back to DeviceGray.
  g.fill_color_space =
      *color::ColorSpace::create(o.parse("[/Pattern /DeviceRGB]"), c.ctx.object_cache(), {});
  g.fill_color = {1, 0, 0};
  g.stroke_color_space = color::ColorSpace::device_cmyk();
  auto p = pattern::Pattern::create(o.stream("<</BBox[0 0 1 1]/XStep 1/YStep 1/PaintType 2>>", ""),
                                    c.ctx, {});
  ASSERT_TRUE(p && p->as_tiling());
  EXPECT_EQ(p->as_tiling()->fill_color.color_space.kind(), color::ColorSpaceKind::DeviceRgb);
  EXPECT_EQ(p->as_tiling()->stroke_color.color_space.kind(), color::ColorSpaceKind::DeviceGray);
}

TEST(PatternUnits, PreConcatMapsAShadingClipOnACopy) {
  Objects o;
  Ctx c;
  auto p = pattern::Pattern::create(
      o.parse("<</Shading<</ShadingType 2/ColorSpace/DeviceGray/BBox[0 0 1 1]/Coords[0 0 1 0]"
              "/Function<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>>>/Matrix[1 0 0 1 10 0]>>"),
      c.ctx, {});
  ASSERT_TRUE(p && p->as_shading());
  pattern::Pattern copy = *p;
  // The new transform applies after the pattern's own shift of 10, so x = 1 goes to (1 + 10) * 2 =
  // 22. The clip must be mapped on the copy's own shading, or the original pattern would move too.
  // The context's scale of 2 is not part of either matrix.
  copy.pre_concat_transform(Affine::scale(2, 2));
  EXPECT_EQ(copy.matrix(), (Affine{{2, 0, 0, 2, 20, 0}}));
  EXPECT_EQ(fmt_path(*copy.as_shading()->shading->clip_path), "M 20 0 L 22 0 L 22 2 L 20 2 Z");
  EXPECT_EQ(fmt_path(*p->as_shading()->shading->clip_path), "M 0 0 L 1 0 L 1 1 L 0 1 Z");
}

TEST(SettingsUnits, DefaultsAndCopies) {
  interpret::InterpreterSettings s;
  EXPECT_FALSE(s.operator_limit);
  EXPECT_TRUE(s.render_annotations);
  EXPECT_TRUE(s.skip_signature_fields);
  // There is no result to check; the default sink only has to accept a warning without failing.
  interpret::send_warning(s.warning_sink,
                          {interpret::InterpreterWarning::StreamLimitExceeded{1, 2}});
  interpret::InterpreterSettings copy = s;
  // Replacing the sink on the copy must leave the original's sink alone, while both resolvers
  // remain the same shared objects.
  copy.warning_sink = interpret::make_warning_sink([](interpret::InterpreterWarning) {});
  EXPECT_TRUE(copy.warning_sink != s.warning_sink);
  EXPECT_TRUE(copy.font_resolver.get() == s.font_resolver.get());
  EXPECT_TRUE(copy.cmap_resolver.get() == s.cmap_resolver.get());
}

TEST(DeviceUnits, DefaultDrawRectKeepsCornerOrder) {
  struct PathOnly : device::NullDevice {
    std::string last;
    void draw_path(const BezPath& p, const Affine&, const types::Paint&,
                   const device::DrawMode&) override {
      last = fmt_path(p);
    }
    using device::Device::draw_rect;
  };
  PathOnly d;
  const types::Paint paint{color::Color{{0.0f}, color::ColorSpace::device_gray(), 1.0f}};
  // The qualified call bypasses virtual dispatch and runs the base version of draw_rect, which
  // then reaches the draw_path override above. The corners are deliberately unsorted, so the path
  // must start at (3, 2) and not at the smallest x.
  d.device::Device::draw_rect({3, 2, 1, 4}, {}, paint, device::DrawMode::fill({}));
  EXPECT_EQ(d.last, "M 3 2 L 1 2 L 1 4 L 3 4 Z");
}

}  // namespace
}  // namespace pdf_interpret::testing
