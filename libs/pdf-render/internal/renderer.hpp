// The rasterising device, private to the library: every drawing call of the
// interpreter becomes a drawing on the rasteriser's render context.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/device.hpp"
#include "pdf-interpret/x_object/image.hpp"
#include "pdf-render/document_data.hpp"
#include "pdf-render/glyph_cache.hpp"
#include "pdf-render/raster/render_context.hpp"

namespace pdf_interpret::function {
class Function;
}
namespace pdf_interpret::font {
struct Type3Glyph;
}

namespace pdf_render::renderer {

using pdf_interpret::device::BlendMode;
using pdf_interpret::device::ClipPath;
using pdf_interpret::device::DrawMode;
using pdf_interpret::device::FillRule;
using pdf_interpret::device::GlyphDrawMode;
using pdf_interpret::device::Image;
using pdf_interpret::device::Paint;
using pdf_interpret::device::SoftMaskRef;
using pdf_interpret::device::StrokeProps;
using support::Affine;
using support::BezPath;
using support::Rect;

using pdf_interpret::x_object::ImagePlane;

// The size an image of width × height is painted at under `t` (its pixels to
// the device): its own unless reduced (shown below native resolution, or
// larger than one rasteriser surface), 1 to the largest surface side.
struct ImageSize {
  std::uint32_t width = 0, height = 0;
  bool reduced = false;
};
ImageSize image_target(const Affine& t, std::uint32_t width, std::uint32_t height);
// The size a decoder may reduce an image to: its edges' device lengths.
std::pair<std::uint32_t, std::uint32_t> decode_hint(const Affine& t, std::uint32_t width,
                                                    std::uint32_t height);

// The larger of the lengths of the transform's two column vectors; when one
// is not a number, the other.
double column_scale(const Affine& t);

class Renderer;

// How a soft mask's group becomes a mask.
struct MaskRecipe {
  std::array<float, 4> backdrop{0, 0, 0, 1};  // straight RGBA, 0..1
  bool luminosity = true;                     // else alpha
  const pdf_interpret::function::Function* transfer = nullptr;
};

// `draw` renders into a private Renderer of width × height, over the
// backdrop unless that is opaque black; the result's luminosity or alpha,
// mapped through the transfer function, is the mask. `depth` is the number
// of masks being rendered around this one: past a bound a mask shows everything.
// With a `window`, `draw` paints nothing outside it: only the window is
// rendered, the mask elsewhere being the backdrop's value.
std::shared_ptr<const raster::Mask> render_mask(
    std::uint32_t width, std::uint32_t height, const MaskRecipe& recipe,
    const std::function<void(Renderer&)>& draw, int depth = 0,
    const std::optional<raster::PixelBox>& window = std::nullopt);

class Renderer final : public pdf_interpret::device::Device {
 public:
  // A render context of width × height pixels; `inside_pattern` for the
  // cell of a tiling pattern (no minimum stroke width there).
  Renderer(std::uint32_t width, std::uint32_t height, bool inside_pattern = false,
           std::uint32_t max_surface_side = raster::kMaxSurfaceSide);
  // Draws on a canvas of width × height, keeping the pixels of `window` only.
  Renderer(std::uint32_t width, std::uint32_t height, const raster::PixelBox& window);

  raster::RenderContext& ctx() { return ctx_; }
  const glyphs::GlyphCache& glyph_cache() const { return glyph_cache_; }
  glyphs::GlyphCache& glyph_cache() { return glyph_cache_; }
  bool inside_type3_fill() const { return inside_type3_fill_; }
  // The number of soft masks whose private renderers hold this one.
  int mask_depth() const { return mask_depth_; }
  void set_mask_depth(int depth) { mask_depth_ = depth; }
  BlendMode blend_mode() const { return blend_mode_; }

  void set_soft_mask(SoftMaskRef mask) override;
  void set_blend_mode(BlendMode mode) override { blend_mode_ = mode; }
  void push_clip_path(const ClipPath& clip) override;
  void pop_clip_path() override;
  void push_transparency_group(float opacity, SoftMaskRef mask, BlendMode mode,
                               bool isolated) override;
  void pop_transparency_group() override;
  void draw_path(const BezPath& path, const Affine& transform, const Paint& paint,
                 const DrawMode& mode) override;
  void draw_rect(const Rect& rect, const Affine& transform, const Paint& paint,
                 const DrawMode& mode) override;
  void draw_glyph(const pdf_interpret::font::Glyph& glyph, const Affine& transform,
                  const Affine& glyph_transform, const Paint& paint,
                  const GlyphDrawMode& mode) override;
  void draw_image(Image image, const Affine& transform) override;

  void fill_path(const BezPath& path, const Affine& transform, const Paint& paint, FillRule rule);
  // Fills `path` (current transform) with a tiling pattern of which one copy
  // of the cell shows by drawing that copy clipped to the path; true when
  // the fill is done (also when no copy shows).
  bool fill_single_cell(const BezPath& path, const Paint& paint, FillRule rule);
  void stroke_path(const BezPath& path, const Affine& transform, const Paint& paint,
                   const StrokeProps& props, bool glyph);

  // An outline glyph under `key`: filled through a cached coverage mask when
  // it is small enough, else as a path; stroked as a path. `outline` builds
  // the glyph-space outline on the first use of the key in this page.
  // `owner` is the object whose address the key holds: with one, masks are
  // kept by the document (see use_document_data).
  void draw_outline_glyph(const glyphs::GlyphKey& key, const std::function<BezPath()>& outline,
                          const Affine& transform, const Affine& glyph_transform,
                          const Paint& paint, const GlyphDrawMode& mode,
                          std::shared_ptr<const void> owner = nullptr);
  // Glyph masks and painted images are kept in `data` across renders, and
  // rendered soft masks within its budget (null: in this render only, within
  // the default budgets).
  void use_document_data(std::shared_ptr<DocumentRenderData> data);

  // Installs `paint` for drawing `path` (user space); the transform, and for a
  // stroke the stroke, are already set. A clip in device pixels comes back
  // when the paint needs one around the drawing.
  std::optional<BezPath> set_paint(const Paint& paint, const BezPath& path, bool is_stroke);

  // A decoded RGB plane with an optional alpha plane (same grid, or another
  // size stretched over the image) under the current transform, which maps
  // the RGB plane's pixels to the device.
  void draw_image_planes(const ImagePlane& rgb, const ImagePlane* alpha);
  // A stencil's coverage plane filled with `paint`, current transform as above.
  void draw_stencil_plane(const ImagePlane& coverage, const Paint& paint);
  // The rendered mask of `mask` at this renderer's size, made once per key
  // and window. With `within` (device pixels) it need be right there only.
  std::shared_ptr<const raster::Mask> rendered_mask(const pdf_interpret::soft_mask::SoftMask& mask,
                                                    const Rect* within = nullptr);
  // Reduced images sampled at the nearest pixel instead of the Lanczos
  // filter: for comparisons only.
  void set_nearest_images(bool on) { nearest_images_ = on; }

  // The stroke record of `props` under the current transform, the minimum
  // device width applied.
  raster::Stroke stroke_properties(const StrokeProps& props, bool glyph) const;

 private:
  // Paints `image` (width × height samples under the current transform),
  // resampled to `target` when that is reduced; enlarged twice or more,
  // sampled smoothly only when `smooth`.
  void paint_image(std::shared_ptr<const raster::DeviceImage> image, std::uint32_t width,
                   std::uint32_t height, const ImageSize& target, bool smooth);
  // Gives the open groups the layers the next drawing needs.
  void open_groups(bool image);
  template <class Draw>
  void with_paint(const Paint& paint, const BezPath& path, bool is_stroke, FillRule clip_rule,
                  Draw&& draw);

  // Fills a Type 3 glyph through a coverage mask made once per glyph, scale
  // and sub-pixel offset; false when its procedure or this drawing does not
  // allow one (then the procedure runs as usual).
  bool draw_type3_mask(const pdf_interpret::font::Type3Glyph& glyph, const Affine& transform,
                       const Affine& glyph_transform, const Paint& paint);
  // Type 3 glyphs found unfit for a mask in this render.
  std::unordered_set<glyphs::GlyphKey, pdf_interpret::cache::KeyHash> type3_unmasked_;

  // The last images painted in this render, newest last: a form drawn many
  // times shows its images again without decoding them anew.
  struct ImageMemo {
    ImageRequest key;
    std::shared_ptr<const PaintedImage> painted;
  };
  // The painted image kept under `key` by this render or the document.
  std::shared_ptr<const PaintedImage> find_painted(const ImageRequest& key);
  // Paints `painted` under the transform of its decoded grid.
  void paint_painted(const PaintedImage& painted, const Affine& transform);
  // Drops the oldest memo entries before another decode.
  void trim_image_memo();
  // Keeps the recorded painted image under `key`: in this render's memo, and
  // in the document's images unless its decode warned.
  void keep_painted(const ImageRequest& key, bool warned);
  // Draws a stencil of opacity `alpha`: the opacity and the blend mode go
  // through a layer.
  void in_stencil_layer(std::uint8_t alpha, const std::function<void()>& draw);

  // The straight RGBA of a colour, quantised, through a memo of the last few
  // colours converted: text repeats one colour glyph after glyph, and
  // tint transforms and profiles are not cheap.
  std::array<float, 4> solid_color(const pdf_interpret::color::Color& color);
  struct ColorMemo {
    pdf_interpret::color::ColorSpace space;
    pdf_interpret::color::Components components;
    float alpha = 1.0f;
    std::array<float, 4> rgba{};
  };
  static constexpr std::size_t kColorMemoSize = 4;
  std::vector<ColorMemo> color_memo_;
  std::size_t color_memo_next_ = 0;

  raster::RenderContext ctx_;
  glyphs::GlyphCache glyph_cache_;
  std::vector<ImageMemo> image_memo_;
  // Filled by the next paint_image while an image that may be kept is drawn.
  std::optional<PaintedImage> image_recording_;
  std::shared_ptr<DocumentRenderData> document_;
  std::uint64_t image_turn_ = 0;  // this render's turn in the document's images
  // The page's rendered soft masks by key, and the one drawings go through.
  std::unordered_map<pdf_interpret::cache::Key, std::vector<std::shared_ptr<const raster::Mask>>,
                     pdf_interpret::cache::KeyHash>
      mask_cache_;
  std::size_t mask_cache_bytes_ = 0;
  // Per open transparency group: it has its layer; it has none yet and
  // nothing drawn; or one image was drawn straight through it; or it needs
  // a layer (opacity, mask or blend mode) that waits for its first drawing;
  // or it draws on its backdrop and needs no layer at all (non-isolated,
  // Normal, opaque, unmasked). `clips` is the number of clips open when the
  // group began.
  enum class Group : std::uint8_t { Layer, Pending, Direct, Deferred, Backdrop };
  // Whether the group has settled how it draws: in its layer or on its backdrop.
  static bool settled(Group g) { return g == Group::Layer || g == Group::Backdrop; }
  struct OpenGroup {
    Group state;
    std::size_t clips;
    // A deferred layer's compositing.
    float opacity = 1.0f;
    SoftMaskRef mask;
    BlendMode mode = 0;
    bool isolated = true;
  };
  std::vector<OpenGroup> groups_;
  // The clips open, outermost first. A layer opened late goes beneath the
  // clips its group pushed before it, so their paths are kept while a group
  // without a layer is open (null when no such group was).
  std::vector<std::optional<ClipPath>> clips_;
  // The device box of the clips open, one a clip, as `clips_`.
  std::vector<Rect> clip_boxes_;
  // Clips `clip` on the render context in device pixels.
  void clip_context(const ClipPath& clip);
  std::shared_ptr<const raster::Mask> soft_mask_;
  // The mask set last, rendered at the next drawing: a mask set and reset
  // without a drawing between (a state restored around a form) costs nothing.
  SoftMaskRef pending_mask_;
  bool mask_pending_ = false;
  void apply_soft_mask();
  bool inside_pattern_ = false;
  int mask_depth_ = 0;
  bool inside_type3_fill_ = false;
  BlendMode blend_mode_ = 0;
  bool nearest_images_ = false;
};

}  // namespace pdf_render::renderer
