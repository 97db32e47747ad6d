// Images: device pixels from planes, Lanczos resampling against nearest
// sampling, the reduction rule, SMask planes of another size, stencils.
#include "pdf-render/raster/image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pdf-render/internal/renderer.hpp"

namespace pdf_render::renderer {
namespace {

using pdf_interpret::color::Color;
using pdf_interpret::color::ColorSpace;

std::array<int, 4> px(const raster::Pixmap& p, std::uint32_t x, std::uint32_t y) {
  auto v = p.pixel(x, y);
  return {v[0], v[1], v[2], v[3]};
}

ImagePlane rgb_plane(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> c) {
  ImagePlane p;
  p.width = w;
  p.height = h;
  for (std::uint32_t i = 0; i < w * h; ++i) p.data.insert(p.data.end(), c.begin(), c.end());
  return p;
}

// One byte a pixel, `f(x, y)`.
template <class F>
ImagePlane gray_plane(std::uint32_t w, std::uint32_t h, F f) {
  ImagePlane p;
  p.width = w;
  p.height = h;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) p.data.push_back(f(x, y));
  return p;
}

TEST(DeviceImage, PlanesPremultipliedAndShortDataTransparent) {
  const std::vector<std::uint8_t> rgb{255, 128, 0, 10, 20, 30, 200, 200, 200};
  const std::vector<std::uint8_t> alpha{128, 255, 0, 255};
  auto img = raster::DeviceImage::from_planes(rgb, alpha, 2, 2);
  ASSERT_TRUE(img);
  const raster::Pixmap p = img->to_pixmap();
  EXPECT_EQ(px(p, 0, 0), (std::array<int, 4>{128, 64, 0, 128}));
  EXPECT_EQ(px(p, 1, 0), (std::array<int, 4>{10, 20, 30, 255}));
  EXPECT_EQ(px(p, 0, 1), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(px(p, 1, 1), (std::array<int, 4>{0, 0, 0, 0}));  // no fourth RGB triple
  auto opaque = raster::DeviceImage::from_planes(rgb, {}, 3, 1);
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->opaque());
  EXPECT_EQ(px(opaque->to_pixmap(), 2, 0), (std::array<int, 4>{200, 200, 200, 255}));
  EXPECT_FALSE(raster::DeviceImage::from_planes(rgb, {}, 0, 1));
  EXPECT_FALSE(raster::DeviceImage::from_planes(rgb, {}, 40000, 1));
}

// A one-pixel checkerboard reduced four times: the Lanczos window averages
// it to mid grey, nearest sampling keeps one colour of each cell.
TEST(DeviceImage, LanczosSmoothsWhatNearestAliases) {
  const ImagePlane checker =
      gray_plane(64, 64, [](auto x, auto y) { return std::uint8_t((x + y) % 2 ? 255 : 0); });
  std::vector<std::uint8_t> rgb;
  for (auto v : checker.data) rgb.insert(rgb.end(), {v, v, v});
  auto img = raster::DeviceImage::from_planes(rgb, {}, 64, 64);
  ASSERT_TRUE(img);
  int worst_lanczos = 0, best_nearest = 255;
  const raster::Pixmap smooth = img->resampled(16, 16)->to_pixmap();
  const raster::Pixmap sharp = img->resampled(16, 16, true)->to_pixmap();
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) {
      worst_lanczos = std::max(worst_lanczos, std::abs(px(smooth, x, y)[0] - 128));
      best_nearest = std::min(best_nearest, std::abs(px(sharp, x, y)[0] - 128));
      EXPECT_EQ(px(smooth, x, y)[3], 255);
    }
  EXPECT_LE(worst_lanczos, 8);
  EXPECT_GE(best_nearest, 120);
}

TEST(DeviceImage, ResamplingKeepsFlatColourAndPremultipliedOrder) {
  // A flat colour stays flat, edges included (padded, not faded).
  auto flat =
      raster::DeviceImage::from_planes(rgb_plane(100, 100, {200, 100, 50}).data, {}, 100, 100);
  const raster::Pixmap f = flat->resampled(37, 13)->to_pixmap();
  for (std::uint32_t y = 0; y < 13; ++y)
    for (std::uint32_t x = 0; x < 37; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(px(f, x, y)[std::size_t(c)], (std::array<int, 3>{200, 100, 50})[std::size_t(c)],
                    1);
  // A hard alpha edge rings under the filter; no colour may exceed its alpha.
  const ImagePlane a =
      gray_plane(60, 60, [](auto x, auto) { return std::uint8_t(x < 30 ? 255 : 0); });
  auto edged =
      raster::DeviceImage::from_planes(rgb_plane(60, 60, {255, 255, 255}).data, a.data, 60, 60);
  const raster::Pixmap e = edged->resampled(7, 7)->to_pixmap();
  for (std::uint32_t y = 0; y < 7; ++y)
    for (std::uint32_t x = 0; x < 7; ++x) EXPECT_LE(px(e, x, y)[0], px(e, x, y)[3]);
  EXPECT_EQ(px(e, 0, 3)[3], 255);
  EXPECT_EQ(px(e, 6, 3)[3], 0);
}

// A linear ramp reduced by any factor, box pre-averaging included, keeps
// each output pixel at the ramp's value under its centre: a misplaced box
// or window shows as an offset. Each builder is checked along both axes.
TEST(DeviceImage, ReductionsKeepARampInPlace) {
  struct Row {
    std::uint32_t n, target;
  };
  const Row rows[] = {{100, 67}, {300, 100}, {1000, 37}, {1003, 10}, {50, 80}};
  auto ramp = [](std::uint32_t i, std::uint32_t n) {
    return std::uint8_t(std::lround(255.0 * i / (n - 1)));
  };
  for (const Row& r : rows) {
    for (bool across : {true, false}) {
      const std::uint32_t w = across ? r.n : 3, h = across ? 3 : r.n;
      const std::uint32_t tw = across ? r.target : 3, th = across ? 3 : r.target;
      std::vector<std::uint8_t> rgb, cov, alpha(std::size_t{w} * h, 255);
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint8_t v = ramp(across ? x : y, r.n);
          rgb.insert(rgb.end(), {v, v, v});
          cov.push_back(v);
        }
      const raster::Pixmap images[] = {
          raster::DeviceImage::reduced_rgb(rgb, w, h, tw, th)->to_pixmap(),
          raster::DeviceImage::reduced_planes(rgb, alpha, w, h, tw, th)->to_pixmap(),
          raster::DeviceImage::reduced_coverage(cov, w, h, tw, th, 255, 255, 255)->to_pixmap(),
      };
      const auto plane = raster::resample_plane(cov, w, h, tw, th);
      ASSERT_EQ(plane.size(), std::size_t{tw} * th);
      // The window's edge padding bends the ramp at both ends.
      for (std::uint32_t i = 3; i + 3 < r.target; ++i) {
        const double centre = (i + 0.5) * r.n / r.target - 0.5;
        const double want = 255.0 * centre / (r.n - 1);
        const std::uint32_t x = across ? i : 1, y = across ? 1 : i;
        for (const raster::Pixmap& p : images)
          EXPECT_NEAR(px(p, x, y)[0], want, 2.5) << r.n << " to " << r.target << " at " << i;
        EXPECT_NEAR(plane[std::size_t{y} * tw + x], want, 2.5) << r.n << " to " << r.target;
      }
    }
  }
}

// Four channels are filtered together (two output pixels at a time where the
// processor allows): each must come out exactly as that channel filtered
// alone, odd target widths and box pre-averaging included.
TEST(DeviceImage, ReducedRgbChannelsMatchEachPlaneAlone) {
  struct Row {
    std::uint32_t w, h, tw, th;
  };
  const Row rows[] = {{120, 74, 97, 60}, {250, 137, 97, 53}, {250, 175, 75, 52}, {40, 30, 67, 45}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h << " to " << r.tw << "x" << r.th);
    std::vector<std::uint8_t> rgb;
    std::array<std::vector<std::uint8_t>, 3> planes;
    std::uint32_t seed = 7;
    for (std::uint32_t i = 0; i < r.w * r.h; ++i)
      for (auto& plane : planes) {
        seed = seed * 1103515245u + 12345u;
        const auto v = std::uint8_t(seed >> 24);
        plane.push_back(v);
        rgb.push_back(v);
      }
    const raster::Pixmap out =
        raster::DeviceImage::reduced_rgb(rgb, r.w, r.h, r.tw, r.th)->to_pixmap();
    for (std::size_t c = 0; c < 3; ++c) {
      const auto alone = raster::resample_plane(planes[c], r.w, r.h, r.tw, r.th);
      for (std::uint32_t y = 0; y < r.th; ++y)
        for (std::uint32_t x = 0; x < r.tw; ++x)
          ASSERT_EQ(px(out, x, y)[c], alone[std::size_t{y} * r.tw + x])
              << "channel " << c << " at " << x << "," << y;
    }
  }
}

// An image a decoder averaged in the renderer's own blocks (the last column
// and row partial), given its size in blocks, reduces to the very pixels of
// the whole image.
TEST(DeviceImage, BlocksAveragedAheadReduceAsTheWholeImage) {
  struct Row {
    std::uint32_t w, h, tw, th;
  };
  const Row rows[] = {{1003, 7, 10, 7}, {40, 41, 13, 5}, {100, 9, 33, 9}, {64, 64, 16, 16}};
  for (const Row& r : rows) {
    std::vector<std::uint8_t> rgb(std::size_t{r.w} * r.h * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t((i * 7919 + i / 5) % 251);
    const std::uint32_t kx = r.w / r.tw, ky = r.h / r.th;
    const std::uint32_t ow = (r.w + kx - 1) / kx, oh = (r.h + ky - 1) / ky;
    std::vector<std::uint8_t> blocks(std::size_t{ow} * oh * 3);
    for (std::uint32_t by = 0; by < oh; ++by)
      for (std::uint32_t bx = 0; bx < ow; ++bx)
        for (int c = 0; c < 3; ++c) {
          std::uint32_t sum = 0, n = 0;
          for (std::uint32_t y = by * ky; y < std::min(r.h, (by + 1) * ky); ++y)
            for (std::uint32_t x = bx * kx; x < std::min(r.w, (bx + 1) * kx); ++x, ++n)
              sum += rgb[(std::size_t{y} * r.w + x) * 3 + c];
          blocks[(std::size_t{by} * ow + bx) * 3 + c] = std::uint8_t((sum + n / 2) / n);
        }
    const auto whole = raster::DeviceImage::reduced_rgb(rgb, r.w, r.h, r.tw, r.th)->to_pixmap();
    const auto ahead = raster::DeviceImage::reduced_rgb(blocks, ow, oh, r.tw, r.th, false,
                                                        double(r.w) / kx, double(r.h) / ky)
                           ->to_pixmap();
    EXPECT_TRUE(std::ranges::equal(whole.data(), ahead.data())) << r.w << " x " << r.h;
  }
}

TEST(ImageTarget, ReductionRule) {
  struct Row {
    const char* name;
    Affine t;
    std::uint32_t w, h, want_w, want_h;
    bool reduced;
  };
  const Row rows[] = {
      {"1024 square into 128 pixels", Affine::scale(0.125, 0.125), 1024, 1024, 128, 128, true},
      {"one axis enlarged, one reduced", Affine::scale(2.5, 0.5), 100, 100, 250, 50, true},
      {"enlarged both ways", Affine::scale(2, 2), 100, 100, 100, 100, false},
      {"float noise below 1", Affine::scale(1 - 1e-8, 1), 100, 100, 100, 100, false},
      {"rotated quarter turn", Affine{{0, 0.5, -0.5, 0, 0, 0}}, 100, 40, 50, 20, true},
      {"capped at one surface", Affine::scale(0.9, 0.9), 100000, 10, 32766, 9, true},
      {"wider than a surface, enlarged", Affine::scale(2, 2), 40000, 10, 32766, 10, true},
      {"degenerate transform", Affine::scale(0, 0), 100, 100, 1, 1, true},
  };
  for (const Row& r : rows) {
    const ImageSize s = image_target(r.t, r.w, r.h);
    EXPECT_EQ(s.width, r.want_w) << r.name;
    EXPECT_EQ(s.height, r.want_h) << r.name;
    EXPECT_EQ(s.reduced, r.reduced) << r.name;
  }
  EXPECT_EQ(decode_hint(Affine::scale(0.125, 3), 1024, 10),
            (std::pair<std::uint32_t, std::uint32_t>{128, 30}));
}

// The image's pixels to a device square: (x0, y0) and `size` pixels a side.
Affine place(std::uint32_t w, std::uint32_t h, double x0, double y0, double size) {
  return Affine::translate(x0, y0) * Affine::scale(size / w, size / h);
}

TEST(RendererImage, PixelsLandUnsmoothedAtTheirPlace) {
  Renderer r(20, 20);
  // Left column red, right column blue; an offset of 0.3 pixel shows whether
  // the edge is anti-aliased (it must not be: pixels are in or out).
  ImagePlane img;
  img.width = 2;
  img.height = 1;
  img.data = {255, 0, 0, 0, 0, 255};
  r.ctx().set_transform(place(2, 1, 2.3, 0, 10));
  r.draw_image_planes(img, nullptr);
  const raster::Pixmap p = r.ctx().finish();
  EXPECT_EQ(px(p, 1, 5)[3], 0);
  EXPECT_EQ(px(p, 2, 5), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(p, 3, 5), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(p, 11, 5), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(p, 12, 5)[3], 0);
}

// Enlarged twice or more, each sample is a sharp block unless the image
// asks for smoothing: a black and a white sample show no grey between them
// without /Interpolate, and a ramp with it; stencils alike. A slighter
// enlargement stays smooth.
TEST(RendererImage, EnlargedSamplesAreBlocksUnlessInterpolated) {
  struct Row {
    double scale;  // device pixels a sample
    bool smooth, blocks;
  };
  for (const bool stencil : {false, true})
    for (const Row& row : {Row{10, false, true}, Row{10, true, false}, Row{2, false, true},
                           Row{1.5, false, false}}) {
      const bool smooth = row.smooth;
      SCOPED_TRACE(::testing::Message() << (stencil ? "stencil" : "raster") << " at " << row.scale
                                        << ", interpolate " << smooth);
      Renderer r(20, 4);
      r.ctx().set_transform(Affine::scale(row.scale, row.scale));
      ImagePlane plane = gray_plane(2, 1, [](auto x, auto) { return std::uint8_t(x ? 255 : 0); });
      plane.interpolate = smooth;
      if (stencil) {
        r.draw_stencil_plane(plane, Paint{Color{{0, 0, 0}, ColorSpace::device_rgb(), 1.0f}});
      } else {
        ImagePlane rgb = rgb_plane(2, 1, {0, 0, 0});
        std::fill(rgb.data.begin() + 3, rgb.data.end(), 255);
        rgb.interpolate = smooth;
        r.draw_image_planes(rgb, nullptr);
      }
      const raster::Pixmap p = r.ctx().finish();
      int between = 0;
      for (std::uint32_t x = 0; x < 20; ++x) {
        // The raster's red channel or the stencil's coverage.
        const int v = stencil ? px(p, x, 0)[3] : px(p, x, 0)[0];
        between += v > 8 && v < 247;
      }
      if (row.blocks)
        EXPECT_EQ(between, 0);
      else
        EXPECT_GE(between, 1);
    }
}

TEST(RendererImage, AlphaPlanesOfTheSameAndAnotherSize) {
  // Red image, left half opaque: once as a 4 × 4 plane, once as 2 × 2
  // stretched over the image, and once as a reduced 400 × 400 image.
  const auto half = [](auto x, auto, std::uint32_t w) { return std::uint8_t(x < w / 2 ? 255 : 0); };
  struct Row {
    const char* name;
    std::uint32_t w, aw;
  };
  for (const Row& row :
       {Row{"same size", 4, 4}, Row{"half size", 4, 2}, Row{"reduced image, small mask", 400, 2}}) {
    Renderer r(40, 40);
    r.ctx().set_transform(place(row.w, row.w, 0, 0, 40));
    const ImagePlane a =
        gray_plane(row.aw, row.aw, [&](auto x, auto y) { return half(x, y, row.aw); });
    r.draw_image_planes(rgb_plane(row.w, row.w, {255, 0, 0}), &a);
    const raster::Pixmap p = r.ctx().finish();
    // A stretched plane rings a little at its edge under the filter.
    const auto in = px(p, 5, 20), out = px(p, 35, 20);
    EXPECT_GE(in[0], 248) << row.name;
    EXPECT_GE(in[3], 248) << row.name;
    EXPECT_LE(out[3], 4) << row.name;
  }
}

TEST(RendererImage, StencilInATranslucentColour) {
  Renderer r(10, 10);
  r.ctx().set_transform(place(2, 2, 0, 0, 10));
  // Coverage: top row painted.
  const ImagePlane cov =
      gray_plane(2, 2, [](auto, auto y) { return std::uint8_t(y == 0 ? 255 : 0); });
  r.draw_stencil_plane(cov, Paint{Color{{0, 0, 1}, ColorSpace::device_rgb(), 0.5f}});
  const raster::Pixmap p = r.ctx().finish();
  EXPECT_NEAR(px(p, 5, 2)[2], 128, 1);
  EXPECT_NEAR(px(p, 5, 2)[3], 128, 1);
  EXPECT_EQ(px(p, 5, 8)[3], 0);
}

TEST(RendererImage, NearestAndLanczosDifferOnAReducedCheckerboard) {
  // The same 1-pixel checkerboard shown at a quarter of its size, once per road.
  const ImagePlane checker =
      gray_plane(64, 64, [](auto x, auto y) { return std::uint8_t((x + y) % 2 ? 255 : 0); });
  ImagePlane rgb;
  rgb.width = rgb.height = 64;
  for (auto v : checker.data) rgb.data.insert(rgb.data.end(), {v, v, v});
  int spread[2] = {0, 0};
  for (int nearest = 0; nearest < 2; ++nearest) {
    Renderer r(16, 16);
    r.set_nearest_images(nearest == 1);
    r.ctx().set_transform(place(64, 64, 0, 0, 16));
    r.draw_image_planes(rgb, nullptr);
    const raster::Pixmap p = r.ctx().finish();
    int lo = 255, hi = 0;
    for (std::uint32_t y = 0; y < 16; ++y)
      for (std::uint32_t x = 0; x < 16; ++x) {
        lo = std::min(lo, px(p, x, y)[0]);
        hi = std::max(hi, px(p, x, y)[0]);
      }
    spread[nearest] = std::max(std::abs(lo - 128), std::abs(hi - 128));
  }
  EXPECT_LE(spread[0], 10);
  EXPECT_GE(spread[1], 100);
}

}  // namespace
}  // namespace pdf_render::renderer

namespace pdf_render::renderer {
namespace {

// Wider than the resampler's coordinate range: boxed down first, not lost.
TEST(RendererImage, SourceWiderThanTheResamplerReaches) {
  ImagePlane wide;
  wide.width = 40000;
  wide.height = 2;
  for (std::uint32_t i = 0; i < wide.width * wide.height; ++i)
    wide.data.insert(wide.data.end(), {200, 100, 50});
  Renderer r(400, 10);
  r.ctx().set_transform(Affine::scale(0.01, 5));
  r.draw_image_planes(wide, nullptr);
  const raster::Pixmap p = r.ctx().finish();
  for (std::uint32_t x : {0u, 200u, 399u}) {
    const auto v = p.pixel(x, 5);
    EXPECT_NEAR(v[0], 200, 1) << x;
    EXPECT_NEAR(v[1], 100, 1) << x;
    EXPECT_EQ(v[3], 255) << x;
  }
}

}  // namespace
}  // namespace pdf_render::renderer
