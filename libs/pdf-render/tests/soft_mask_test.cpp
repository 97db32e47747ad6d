// Soft masks: the group rendered over its backdrop, luminosity or alpha kept,
// the transfer function applied; masks on later drawings and on layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "paints.hpp"
#include "pdf-interpret/function/function.hpp"
#include "pdf-render/internal/renderer.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_render::renderer {
namespace {

using pdf_interpret::color::Color;
using pdf_interpret::color::ColorSpace;

using testing::rgb;

// Reads the text as one PDF object and builds the function from it. The result is empty when the
// text does not parse, so a test has to assert it before taking its address.
std::optional<pdf_interpret::function::Function> function(const std::string& text) {
  pdf_syntax::Reader r(pdf_syntax::as_bytes(text));
  auto o = pdf_syntax::Object::read(r, pdf_syntax::ReaderContext::detached(false));
  if (!o) return std::nullopt;
  return pdf_interpret::function::Function::create(*o);
}

TEST(SoftMask, RenderedMasks) {
  // An exponential function with N 1 gives C0 + x * (C1 - C0), here 1 - x, so a mask value of 255
  // becomes 0 and 0 becomes 255.
  const std::string invert = "<</FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1>>";
  const auto inv = function(invert);
  ASSERT_TRUE(inv);
  struct Row {
    const char* name;
    std::array<float, 4> backdrop;
    bool luminosity;
    // Null leaves the mask values as they are. Otherwise it points into `inv`, which has to
    // outlive the rows.
    const pdf_interpret::function::Function* transfer;
    Paint paint;  // filled over the left half
    int inside, outside;
  };
  // Green counts for about 0.715 of luminosity, and 0.715 * 255 is about 182. In the alpha row the
  // paint's 0.5 gives 127.5, rounded to 128, and the undrawn half stays 0 although the backdrop's
  // fourth component is 1: the backdrop does not add to an alpha mask.
  const Row rows[] = {
      {"white rect on black", {0, 0, 0, 1}, true, nullptr, rgb(1, 1, 1), 255, 0},
      {"white backdrop shows where nothing is drawn",
       {1, 1, 1, 1},
       true,
       nullptr,
       rgb(0, 0, 0),
       0,
       255},
      {"luma of pure green", {0, 0, 0, 1}, true, nullptr, rgb(0, 1, 0), 182, 0},
      {"alpha at 50 %", {0, 0, 0, 1}, false, nullptr, rgb(1, 0, 0, 0.5f), 128, 0},
      {"inverting transfer", {0, 0, 0, 1}, true, &*inv, rgb(1, 1, 1), 0, 255},
  };
  for (const Row& row : rows) {
    auto mask = render_mask(8, 4, {row.backdrop, row.luminosity, row.transfer}, [&](Renderer& r) {
      r.draw_rect({0, 0, 4, 4}, Affine::identity(), row.paint, DrawMode::fill(FillRule::NonZero));
    });
    ASSERT_TRUE(mask) << row.name;
    ASSERT_EQ(mask->width(), 8u);
    // The rect ends at x = 4, so column 1 lies in the painted half and column 6 in the bare one.
    // The tolerance of 1 leaves room for rounding in the luminosity and alpha arithmetic.
    EXPECT_NEAR(mask->value(1, 1), row.inside, 1) << row.name;
    EXPECT_NEAR(mask->value(6, 1), row.outside, 1) << row.name;
  }
}

TEST(SoftMask, WindowedMaskTakesTheBackdropOutside) {
  // Only the window is rendered; elsewhere the mask is the backdrop's value
  // through the transfer function, as where the group paints nothing.
  const auto inv = function("<</FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1>>");
  ASSERT_TRUE(inv);
  struct Row {
    const char* name;
    std::array<float, 4> backdrop;
    const pdf_interpret::function::Function* transfer;
    int inside, outside;
  };
  const Row rows[] = {
      {"black backdrop", {0, 0, 0, 1}, nullptr, 255, 0},
      {"white backdrop", {1, 1, 1, 1}, nullptr, 255, 255},
      {"inverted black backdrop", {0, 0, 0, 1}, &*inv, 0, 255},
  };
  for (const Row& row : rows) {
    // The window starts at (1, 1) and is 2 wide and 2 high, so it lies wholly within the painted
    // left half. The 0 before it is the mask depth to start from.
    auto mask = render_mask(
        8, 4, {row.backdrop, true, row.transfer},
        [&](Renderer& r) {
          r.draw_rect({0, 0, 4, 4}, Affine::identity(), rgb(1, 1, 1),
                      DrawMode::fill(FillRule::NonZero));
        },
        0, raster::PixelBox{1, 1, 2, 2});
    ASSERT_TRUE(mask) << row.name;
    // Storage covers the window alone, 2 * 2 values rather than 8 * 4, while lookups still use the
    // coordinates of the full mask.
    EXPECT_EQ(mask->values().size(), 4u) << row.name;
    EXPECT_EQ(mask->value(2, 2), row.inside) << row.name;
    EXPECT_EQ(mask->value(6, 1), row.outside) << row.name;
    // The rect covers this pixel too, but it is outside the window, so it reads as the backdrop's
    // value and not as painted.
    EXPECT_EQ(mask->value(0, 0), row.outside) << row.name;
  }
}

TEST(SoftMask, BoxMasksOnDrawingsAndLayers) {
  // A mask held over a 2 × 2 box at (2, 1) with 128 inside, 0 or 255 beyond,
  // on a drawing and on a layer: every pixel as the same mask held whole.
  for (int outside : {0, 255}) {
    auto boxed = std::make_shared<raster::Mask>(8, 4, 2, 1, 2, 2, std::vector<std::uint8_t>(4, 128),
                                                std::uint8_t(outside));
    std::vector<std::uint8_t> all(8 * 4);
    // Reading through value() spreads the box over the full size, with `outside` filled in
    // wherever the box holds nothing.
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 8; ++x) all[y * 8 + x] = boxed->value(x, y);
    auto whole = std::make_shared<raster::Mask>(8, 4, all);
    for (bool layer : {false, true}) {
      auto draw = [&](const std::shared_ptr<raster::Mask>& mask) {
        Renderer r(8, 4);
        // A layer takes the mask together with an opacity of 0.5 and applies both to its content
        // as a whole; set_mask acts on the drawing itself.
        if (layer)
          r.ctx().push_layer(nullptr, 0, 0.5f, mask);
        else
          r.ctx().set_mask(mask);
        r.draw_rect({0, 0, 8, 4}, Affine::identity(), rgb(1, 1, 1),
                    DrawMode::fill(FillRule::NonZero));
        if (layer) r.ctx().pop_layer();
        return r.ctx().finish();
      };
      const raster::Pixmap a = draw(boxed), b = draw(whole);
      EXPECT_TRUE(std::equal(a.data().begin(), a.data().end(), b.data().begin()))
          << outside << " " << layer;
      // Beyond the box an `outside` of 255 keeps the full alpha for a drawing, and half of it,
      // 128, for the layer. Within the box 128 is halved to 64.
      EXPECT_EQ(a.pixel(0, 0)[3], layer ? (outside ? 128 : 0) : outside);
      EXPECT_NEAR(a.pixel(2, 1)[3], layer ? 64 : 128, 1);
    }
  }
}

TEST(SoftMask, NestedMasksBoundedByTheirOwnChain) {
  // Each mask's group sets a mask of its own: the depth travels with the
  // renderers, so the innermost of 8 shows everything, and a second chain
  // started afterwards counts from zero again.
  for (int chain = 0; chain < 2; ++chain) {
    int deepest = 0;
    // A std::function, because the callback has to name itself to start the next mask.
    std::function<void(Renderer&)> draw = [&](Renderer& r) {
      deepest = std::max(deepest, r.mask_depth());
      // Handing on the current depth makes the count grow from group to group. The callback has no
      // stop of its own: the recursion ends only because render_mask does not call it again from
      // depth 8.
      auto inner = render_mask(2, 2, {}, draw, r.mask_depth());
      // The innermost mask shows everything: its group was never drawn.
      if (r.mask_depth() == 8) {
        EXPECT_EQ(inner->value(0, 0), 255);
      }
    };
    auto mask = render_mask(2, 2, {}, draw);
    ASSERT_TRUE(mask);
    EXPECT_EQ(deepest, 8) << chain;
  }
}

TEST(SoftMask, MaskAppliesToLaterDrawingsUntilCleared) {
  // The mask shows the left four columns and hides the right four.
  std::vector<std::uint8_t> left(8 * 4, 0);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) left[y * 8 + x] = 255;
  auto mask = std::make_shared<raster::Mask>(8, 4, left);
  Renderer r(8, 4);
  r.ctx().set_mask(mask);
  r.draw_rect({0, 0, 8, 2}, Affine::identity(), rgb(0, 0, 1), DrawMode::fill(FillRule::NonZero));
  StrokeProps props;
  props.line_width = 1;
  BezPath line;
  // With a width of 1, a line at y = 2.5 covers exactly the row from 2 to 3, so its pixels have
  // full coverage and the alpha below can be compared exactly.
  line.move_to({0, 2.5});
  line.line_to({8, 2.5});
  r.draw_path(line, Affine::identity(), rgb(0, 1, 0), DrawMode::stroke(props));
  // Clearing the mask affects only what is drawn next; the rect and the stroke above keep their
  // hidden right half.
  r.ctx().set_mask(nullptr);
  r.draw_rect({0, 3, 8, 4}, Affine::identity(), rgb(1, 0, 0), DrawMode::fill(FillRule::NonZero));
  const raster::Pixmap p = r.ctx().finish();
  // The cast to int makes a failed check print a number instead of a character.
  auto a = [&](std::uint32_t x, std::uint32_t y) { return int(p.pixel(x, y)[3]); };
  EXPECT_EQ(a(1, 0), 255);
  EXPECT_EQ(a(6, 0), 0);
  EXPECT_EQ(a(1, 2), 255);  // stroke through the mask
  EXPECT_EQ(a(6, 2), 0);
  EXPECT_EQ(a(6, 3), 255);  // unmasked again
}

TEST(SoftMask, GroupLayerWithMaskAndOpacity) {
  std::vector<std::uint8_t> left(8 * 4, 0);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) left[y * 8 + x] = 255;
  Renderer r(8, 4);
  // The mask belongs to the layer, so the rect is drawn whole and is cut down when the layer is
  // popped: 255 * 0.5 gives about 128 on the left, and a mask value of 0 leaves nothing on the
  // right.
  r.ctx().push_layer(nullptr, 0, 0.5f, std::make_shared<raster::Mask>(8, 4, left));
  r.draw_rect({0, 0, 8, 4}, Affine::identity(), rgb(1, 1, 1), DrawMode::fill(FillRule::NonZero));
  r.ctx().pop_layer();
  const raster::Pixmap p = r.ctx().finish();
  EXPECT_NEAR(p.pixel(1, 1)[3], 128, 1);
  EXPECT_EQ(p.pixel(6, 1)[3], 0);
}

}  // namespace
}  // namespace pdf_render::renderer
