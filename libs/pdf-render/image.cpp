// Renderer images: raster images and stencil masks from their decoded planes.
#include "pdf-interpret/x_object/image.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "pdf-interpret/color/color_space.hpp"
#include "pdf-render/internal/renderer.hpp"
#include "pdf-render/raster/image.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_render::renderer {

namespace {

// An image is shown at native size or larger when both device scales reach
// this (1 − 2^−25): float noise in the transform must not trigger a resample.
constexpr double kNativeScale = 0.9999999701976776;
// Images remembered for repeated draws: a few, and few enough bytes that the remembered
// images and the next decode are never both large.
constexpr std::size_t kMemoImages = 4;
constexpr std::uint64_t kMemoBytes = std::uint64_t{64} << 20;
// The largest reduced side.
constexpr float kMaxTarget = 32767.0f;
// Device pixels a sample from which an image without /Interpolate is drawn
// in sharp blocks; slighter enlargements are smoothed, as by other viewers.
constexpr double kBlockScale = 2.0;

std::uint8_t to_byte(float v) {
  const float q = v * 255.0f + 0.5f;
  if (!(q > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(q, 255.0f));
}

// ⌈n × scale⌉ in 32-bit floats, 1 to 32767 (1 when not a number), then
// limited to one rasteriser surface.
std::uint32_t target_side(std::uint32_t n, double scale) {
  const float v = std::ceil(static_cast<float>(n) * static_cast<float>(scale));
  const float t = v >= 1.0f ? std::min(v, kMaxTarget) : 1.0f;
  return std::min(static_cast<std::uint32_t>(t), raster::kMaxSurfaceSide);
}

// ⌈n × scale⌉ in 64-bit floats, clamped to the unsigned 32-bit range.
std::uint32_t hint_side(std::uint32_t n, double scale) {
  const double v = std::ceil(double(n) * scale);
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

// Restores the transform, fill rule and anti-aliasing of a render context.
struct SavedState {
  explicit SavedState(raster::RenderContext& c)
      : ctx(c), transform(c.transform()), rule(c.fill_rule()), aa(c.antialias()) {}
  ~SavedState() {
    ctx.set_transform(transform);
    ctx.set_fill_rule(rule);
    ctx.set_antialias(aa);
  }
  raster::RenderContext& ctx;
  Affine transform;
  raster::FillRule rule;
  bool aa;
};

// The stream key an image is kept under, or none when its decoded form depends on more
// than its stream: a transfer function, or a colour-space name that only an inline image's
// resources resolve (the same bytes may name another space elsewhere).
std::optional<pdf_interpret::cache::Key> memo_stream_key(
    const pdf_interpret::x_object::ImageXObject& x) {
  if (x.transfer_function) return std::nullopt;
  const auto& dict = x.stream.dict();
  auto cs = dict.get<pdf_syntax::Object>("CS");
  if (!cs) cs = dict.get<pdf_syntax::Object>("ColorSpace");
  if (const auto* name = cs ? cs->as_name() : nullptr;
      name && !pdf_interpret::color::ColorSpace::new_from_name(*name))
    return std::nullopt;
  return pdf_interpret::cache::cache_key(x.stream);
}

// What a kept image was asked for with besides its stream and size.
constexpr std::uint8_t kStencilFlag = 1, kNearestFlag = 2, kType3FillFlag = 4;

// Device pixels beyond the clip box whose image rows are still decoded: the
// reducing filter reaches three output pixels, its boxes and sampling one more each.
constexpr double kShownReach = 6;
// Image rows decoded beyond those, for a filter enlarging the image.
constexpr double kShownRows = 3;

// The rows of `x`, from the top, that can reach a device pixel inside `clip`
// when drawn through `t` (image pixels to device); 0 (all) unless the image's
// decoder can stop early, which it does after its rows top first.
std::uint32_t rows_shown(const pdf_interpret::x_object::ImageXObject& x, const Affine& t,
                         const Rect& clip) {
  const auto& filters = x.stream.filters();
  if (filters.empty() || filters.back() != pdf_syntax::Filter::DctDecode) return 0;
  if (!t.is_finite() || !(std::abs(t.determinant()) > 0)) return 0;
  const Affine back = t.inverse();
  const double x0 = clip.x0 - kShownReach, y0 = clip.y0 - kShownReach;
  const double x1 = clip.x1 + kShownReach, y1 = clip.y1 + kShownReach;
  double last = 0;
  for (const support::Point p : {support::Point{x0, y0}, support::Point{x1, y0},
                                 support::Point{x0, y1}, support::Point{x1, y1}})
    last = std::max(last, back.apply(p).y);
  last = std::ceil(last + kShownRows);
  if (!(last < double(x.height))) return 0;
  return static_cast<std::uint32_t>(std::max(last, 1.0));
}

// Decodes `x`; `warned`, when given, learns whether the decode sent a warning.
std::optional<pdf_interpret::x_object::DecodedImageXObject> decode(
    const pdf_interpret::x_object::ImageXObject& x, pdf_interpret::x_object::DecodeHint hint,
    std::uint32_t shown, bool* warned) {
  if (!warned) return x.decoded_object(hint, shown);
  namespace interp = pdf_interpret::interpret;
  auto seen = std::make_shared<std::atomic<bool>>(false);
  pdf_interpret::x_object::ImageXObject watched = x;
  watched.warning_sink =
      interp::make_warning_sink([sink = x.warning_sink, seen](interp::InterpreterWarning w) {
        seen->store(true);
        interp::send_warning(sink, std::move(w));
      });
  auto decoded = watched.decoded_object(hint, shown);
  *warned = seen->load();
  return decoded;
}

// Coverage in one colour as device pixels: reduced straight from the plane.
std::shared_ptr<const raster::DeviceImage> coverage_image(const ImagePlane& coverage,
                                                          const ImageSize& target, bool nearest,
                                                          std::uint8_t r, std::uint8_t g,
                                                          std::uint8_t b) {
  const std::uint32_t w = coverage.width, h = coverage.height;
  if (target.reduced && !nearest)
    return raster::DeviceImage::reduced_coverage(coverage.data, w, h, target.width, target.height,
                                                 r, g, b);
  return raster::DeviceImage::from_coverage(coverage.data, w, h, r, g, b);
}

// The side of the grid an image of `n` samples and its mask of `mask`
// samples are joined on, the image shown at `scale` device pixels a sample:
// the mask's when finer, up to the device resolution and one surface.
std::uint32_t finer_side(std::uint32_t n, std::uint32_t mask, double scale) {
  if (mask <= n) return n;
  const double device = std::ceil(double(n) * scale);
  std::uint32_t side = std::min(mask, raster::kMaxSurfaceSide);
  if (std::isfinite(device) && device < double(side)) side = std::uint32_t(std::max(device, 1.0));
  return std::max(n, side);
}

// Straight RGB of width × height spread to the nearest sample of a finer grid.
std::vector<std::uint8_t> nearest_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t to_width,
                                      std::uint32_t to_height) {
  std::vector<std::uint8_t> out(std::size_t{to_width} * to_height * 3, 0);
  std::vector<std::size_t> column(to_width);
  for (std::uint32_t x = 0; x < to_width; ++x)
    column[x] = std::size_t{std::uint64_t{x} * width / to_width} * 3;
  for (std::uint32_t y = 0; y < to_height; ++y) {
    const std::size_t row = std::size_t{std::uint64_t{y} * height / to_height} * width * 3;
    std::uint8_t* dst = out.data() + std::size_t{y} * to_width * 3;
    for (std::uint32_t x = 0; x < to_width; ++x) {
      const std::size_t at = row + column[x];
      if (at + 3 <= rgb.size()) std::copy_n(rgb.data() + at, 3, dst + std::size_t{x} * 3);
    }
  }
  return out;
}

}  // namespace

ImageSize image_target(const Affine& t, std::uint32_t width, std::uint32_t height) {
  const double sx = std::hypot(t.m[0], t.m[1]), sy = std::hypot(t.m[2], t.m[3]);
  ImageSize s{width, height, false};
  if (sx >= kNativeScale && sy >= kNativeScale) {
    // Enlarged: drawn as it is unless a side exceeds one surface.
    if (width > raster::kMaxSurfaceSide || height > raster::kMaxSurfaceSide) {
      s.width = std::min(width, raster::kMaxSurfaceSide);
      s.height = std::min(height, raster::kMaxSurfaceSide);
      s.reduced = true;
    }
    return s;
  }
  s.width = target_side(width, sx);
  s.height = target_side(height, sy);
  s.reduced = true;
  return s;
}

std::pair<std::uint32_t, std::uint32_t> decode_hint(const Affine& t, std::uint32_t width,
                                                    std::uint32_t height) {
  return {hint_side(width, std::hypot(t.m[0], t.m[1])),
          hint_side(height, std::hypot(t.m[2], t.m[3]))};
}

void Renderer::paint_image(std::shared_ptr<const raster::DeviceImage> image, std::uint32_t width,
                           std::uint32_t height, const ImageSize& target, bool smooth) {
  PaintedImage p;
  // Enlarged without /Interpolate, each sample is a sharp block.
  const Affine& t = ctx_.transform();
  if (!target.reduced && !smooth &&
      (std::hypot(t.m[0], t.m[1]) >= kBlockScale || std::hypot(t.m[2], t.m[3]) >= kBlockScale))
    p.quality = raster::Quality::Low;
  if (image && target.reduced &&
      (target.width != image->width() || target.height != image->height()))
    image = image->resampled(target.width, target.height, nearest_images_);
  if (image) {
    double isx = 1, isy = 1;
    if (image->width() != width || image->height() != height) {
      isx = double(static_cast<float>(width) / static_cast<float>(image->width()));
      isy = double(static_cast<float>(height) / static_cast<float>(image->height()));
      if (inside_type3_fill_) p.quality = raster::Quality::High;
    }
    p.placement = Affine::scale(isx, isy);
    if (inside_type3_fill_) {
      // A transparent border keeps the glyph's edge pixels from smearing.
      image = image->with_border(2);
      p.placement = p.placement * Affine::translate(-2, -2);
    }
    if (nearest_images_) p.quality = raster::Quality::Low;
  }
  p.image = std::move(image);
  if (image_recording_) {
    p.scale_x = image_recording_->scale_x;
    p.scale_y = image_recording_->scale_y;
    *image_recording_ = p;
  }
  paint_painted(p, ctx_.transform());
}

void Renderer::paint_painted(const PaintedImage& p, const Affine& transform) {
  if (!p.image) return;
  const Rect r{0, 0, double(p.image->width()), double(p.image->height())};
  SavedState saved(ctx_);
  ctx_.set_transform(transform * p.placement);
  ctx_.set_paint(raster::ImagePaint{nullptr, 1.0f, raster::Extend::Pad, raster::Extend::Pad,
                                    p.quality, p.image});
  ctx_.set_paint_transform(Affine::identity());
  ctx_.set_antialias(false);
  ctx_.set_fill_rule(raster::FillRule::NonZero);
  if (blend_mode_ != 0) ctx_.push_blend_layer(blend_mode_);
  ctx_.fill_rect(r);
  if (blend_mode_ != 0) ctx_.pop_layer();
}

std::shared_ptr<const PaintedImage> Renderer::find_painted(const ImageRequest& key) {
  const auto hit = std::find_if(image_memo_.begin(), image_memo_.end(),
                                [&](const ImageMemo& m) { return m.key == key; });
  if (hit != image_memo_.end()) return hit->painted;
  if (!document_) return nullptr;
  return document_->images().find(key, image_turn_);
}

void Renderer::trim_image_memo() {
  auto bytes = [](const ImageMemo& m) {
    return m.painted->image
               ? std::uint64_t{m.painted->image->width()} * m.painted->image->height() * 4
               : 0;
  };
  std::uint64_t held = 0;
  for (const ImageMemo& m : image_memo_) held += bytes(m);
  while (!image_memo_.empty() && (image_memo_.size() >= kMemoImages || held > kMemoBytes)) {
    held -= bytes(image_memo_.front());
    image_memo_.erase(image_memo_.begin());
  }
}

void Renderer::keep_painted(const ImageRequest& key, bool warned) {
  if (!image_recording_) return;
  auto painted = std::make_shared<const PaintedImage>(std::move(*image_recording_));
  image_recording_.reset();
  // A decode that warned is not kept past this render: the next one must
  // report the warning again.
  if (document_ && !warned && painted->image)
    document_->images().insert(key, painted,
                               std::size_t{painted->image->width()} * painted->image->height() * 4,
                               image_turn_);
  image_memo_.push_back({key, std::move(painted)});
}

void Renderer::in_stencil_layer(std::uint8_t alpha, const std::function<void()>& draw) {
  const bool layer = alpha != 255 || blend_mode_ != 0;
  const BlendMode mode = blend_mode_;
  if (layer) ctx_.push_layer(nullptr, mode, float(alpha) / 255.0f, nullptr);
  blend_mode_ = 0;
  draw();
  blend_mode_ = mode;
  if (layer) ctx_.pop_layer();
}

void Renderer::draw_image(Image image, const Affine& transform) {
  auto recording = [](const ImagePlane& plane) {
    PaintedImage p;
    p.scale_x = plane.scale_x;
    p.scale_y = plane.scale_y;
    return p;
  };
  open_groups(true);
  // Image edges are not anti-aliased; image pixels are the paint's own space.
  ctx_.set_paint_transform(Affine::identity());
  const std::uint8_t flags =
      (nearest_images_ ? kNearestFlag : 0) | (inside_type3_fill_ ? kType3FillFlag : 0);
  const std::array<double, 4> linear{transform.m[0], transform.m[1], transform.m[2],
                                     transform.m[3]};
  bool warned = false;
  if (const auto* raster_image = std::get_if<Image::Raster>(&image.v)) {
    if (!raster_image->image) return;
    const auto& x = *raster_image->image;
    const auto hint = decode_hint(transform, x.width, x.height);
    // Rows below the clip need not be decoded: a kept image remembers how many were.
    const std::uint32_t shown = rows_shown(x, transform, ctx_.clip_box());
    std::optional<ImageRequest> key;
    if (auto stream_key = memo_stream_key(x))
      key = ImageRequest{*stream_key, hint, linear, 0, flags, shown};
    if (key) {
      if (auto hit = find_painted(*key)) {
        paint_painted(*hit, transform * Affine::scale(hit->scale_x, hit->scale_y));
        return;
      }
      trim_image_memo();
    }
    auto decoded = decode(x, hint, shown, key && document_ ? &warned : nullptr);
    if (!decoded || !decoded->rgb_data) return;
    const ImagePlane& rgb = *decoded->rgb_data;
    ctx_.set_transform(transform * Affine::scale(rgb.scale_x, rgb.scale_y));
    if (key) image_recording_ = recording(rgb);
    draw_image_planes(rgb, decoded->alpha_data ? &*decoded->alpha_data : nullptr);
    if (key) keep_painted(*key, warned);
    return;
  }
  const auto& stencil = std::get<pdf_interpret::types::StencilImage>(image.v);
  if (!stencil.image) return;
  const auto& x = *stencil.image;
  const auto hint = decode_hint(transform, x.width, x.height);
  // A stencil in one colour is kept as painted; its alpha and blend mode
  // stay outside, in the layer it is drawn through.
  std::optional<ImageRequest> key;
  std::uint8_t alpha = 255;
  if (const auto* color = stencil.paint.as_color()) {
    const auto rgba = color->to_rgba();
    alpha = to_byte(rgba[3]);
    if (auto stream_key = memo_stream_key(x)) {
      const std::uint32_t rgb = std::uint32_t{to_byte(rgba[0])} << 16 |
                                std::uint32_t{to_byte(rgba[1])} << 8 | to_byte(rgba[2]);
      key = ImageRequest{*stream_key, hint, linear, rgb, std::uint8_t(flags | kStencilFlag)};
    }
  }
  if (key) {
    if (auto hit = find_painted(*key)) {
      in_stencil_layer(alpha, [&] {
        paint_painted(*hit, transform * Affine::scale(hit->scale_x, hit->scale_y));
      });
      return;
    }
    trim_image_memo();
  }
  auto decoded = decode(x, hint, 0, key && document_ ? &warned : nullptr);
  if (!decoded || !decoded->alpha_data) return;
  const ImagePlane& coverage = *decoded->alpha_data;
  ctx_.set_transform(transform * Affine::scale(coverage.scale_x, coverage.scale_y));
  if (key) image_recording_ = recording(coverage);
  draw_stencil_plane(coverage, stencil.paint);
  if (key) keep_painted(*key, warned);
}

void Renderer::draw_image_planes(const ImagePlane& rgb, const ImagePlane* alpha) {
  const std::uint32_t iw = rgb.width, ih = rgb.height;
  if (iw == 0 || ih == 0 || rgb.data.empty()) return;
  const Affine t = ctx_.transform();
  // The grid drawn: the image's, or the mask's along an axis where that is
  // finer, so a detailed mask over a coarse image keeps its edges.
  std::uint32_t w = iw, h = ih;
  if (alpha) {
    w = finer_side(iw, alpha->width, std::hypot(t.m[0], t.m[1]));
    h = finer_side(ih, alpha->height, std::hypot(t.m[2], t.m[3]));
    // Never more pixels than the larger plane already holds.
    const std::uint64_t most =
        std::max(std::uint64_t{iw} * ih, std::uint64_t{alpha->width} * alpha->height);
    if (std::uint64_t{w} * h > most) w = iw, h = ih;
  }
  std::vector<std::uint8_t> spread;
  std::span<const std::uint8_t> color = rgb.data;
  if (w != iw || h != ih) {
    spread = nearest_rgb(rgb.data, iw, ih, w, h);
    color = spread;
  }
  std::vector<std::uint8_t> fitted;
  std::span<const std::uint8_t> a;
  if (alpha && (alpha->width != w || alpha->height != h || alpha->interpolate != rgb.interpolate)) {
    // The alpha plane is stretched over the grid with the images' filter
    // and joined to it: one image, no page-sized mask layer.
    fitted = raster::resample_plane(alpha->data, alpha->width, alpha->height, w, h);
    if (fitted.empty()) return;
    a = fitted;
  } else if (alpha) {
    a = alpha->data;
  }
  const ImageSize target = image_target(t * Affine::scale(double(iw) / w, double(ih) / h), w, h);
  // A reduced image is built at its device size straight from the planes,
  // never as a full-size copy.
  if (target.reduced && !nearest_images_) {
    if (a.empty()) {
      // Blocks averaged while decoding: filtered as the samples they stand for.
      const double bw = w == iw ? rgb.width_in_blocks : 0, bh = h == ih ? rgb.height_in_blocks : 0;
      paint_image(
          raster::DeviceImage::reduced_rgb(color, w, h, target.width, target.height, false, bw, bh),
          iw, ih, target, rgb.interpolate);
    } else {
      paint_image(raster::DeviceImage::reduced_planes(color, a, w, h, target.width, target.height),
                  iw, ih, target, rgb.interpolate);
    }
    return;
  }
  if (a.empty() && target.reduced && !inside_type3_fill_) {
    paint_image(
        raster::DeviceImage::reduced_rgb(color, w, h, target.width, target.height, nearest_images_),
        iw, ih, target, rgb.interpolate);
    return;
  }
  paint_image(raster::DeviceImage::from_planes(color, a, w, h), iw, ih, target, rgb.interpolate);
}

void Renderer::draw_stencil_plane(const ImagePlane& coverage, const Paint& paint) {
  const std::uint32_t w = coverage.width, h = coverage.height;
  if (w == 0 || h == 0 || coverage.data.empty()) return;
  const Affine t = ctx_.transform();
  if (const auto* color = paint.as_color()) {
    const auto rgba = color->to_rgba();
    const ImageSize target = image_target(t, w, h);
    in_stencil_layer(to_byte(rgba[3]), [&] {
      paint_image(coverage_image(coverage, target, nearest_images_, to_byte(rgba[0]),
                                 to_byte(rgba[1]), to_byte(rgba[2])),
                  w, h, target, coverage.interpolate);
    });
    return;
  }
  if (!paint.as_pattern()) return;
  // A pattern shows through the stencil's coverage, made a device mask over
  // the pixels the stencil covers within the clip (0 elsewhere).
  const Rect r{0, 0, double(w), double(h)};
  const BezPath path = pdf_interpret::device::rect_path(r);
  const std::uint32_t cw = ctx_.width(), ch = ctx_.height();
  raster::PixelBox window{0, 0, cw, ch};
  const Rect shown = path.transformed(t).control_box().intersect(ctx_.clip_box());
  if (std::isfinite(shown.x0) && std::isfinite(shown.y0) && std::isfinite(shown.x1) &&
      std::isfinite(shown.y1)) {
    const double x0 = std::clamp(std::floor(shown.x0) - 1, 0.0, double(cw));
    const double y0 = std::clamp(std::floor(shown.y0) - 1, 0.0, double(ch));
    const double x1 = std::clamp(std::ceil(shown.x1) + 1, x0, double(cw));
    const double y1 = std::clamp(std::ceil(shown.y1) + 1, y0, double(ch));
    window = {std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
  }
  Renderer mask(cw, ch, window);
  mask.nearest_images_ = nearest_images_;
  mask.ctx().set_transform(t);
  const ImageSize target = image_target(t, w, h);
  mask.paint_image(coverage_image(coverage, target, nearest_images_, 255, 255, 255), w, h, target,
                   coverage.interpolate);
  const raster::Mask inside = raster::Mask::from_luminance(mask.ctx().finish());
  const raster::PixelBox& kept = mask.ctx().window();
  auto m = std::make_shared<raster::Mask>(
      cw, ch, kept.x, kept.y, kept.width, kept.height,
      std::vector<std::uint8_t>(inside.values().begin(), inside.values().end()), 0);
  ctx_.push_layer(nullptr, blend_mode_, 1.0f, std::move(m));
  SavedState saved(ctx_);
  ctx_.set_transform(t);
  ctx_.set_fill_rule(raster::FillRule::NonZero);
  std::optional<BezPath> clip = set_paint(paint, path, false);
  if (clip) {
    ctx_.set_transform(Affine::identity());
    ctx_.push_clip_path(*clip);
    ctx_.set_transform(t);
  }
  ctx_.fill_rect(r);
  if (clip) ctx_.pop_clip_path();
  ctx_.pop_layer();
}

}  // namespace pdf_render::renderer
