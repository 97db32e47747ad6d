// Image XObjects: the record built from an image dictionary (XObject, inline
// image, or the image behind another image's SMask or Mask), how it is drawn
// (handed to the device undecoded, inside a transparency group), and its
// decoding into 8-bit RGB and alpha planes on the device's demand.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/color/color_space.hpp"
#include "pdf-interpret/fwd.hpp"
#include "pdf-interpret/transfer.hpp"
#include "pdf-interpret/warning.hpp"
#include "pdf-syntax/object/stream.hpp"

namespace pdf_syntax {
class Resources;
}

namespace pdf_interpret::x_object {

// One decoded plane: RGB (3 bytes a pixel) or alpha (1 byte a pixel, 0
// transparent, 255 opaque), rows top to bottom, rows adjacent.
struct ImagePlane {
  std::vector<std::uint8_t> data;
  // Dictionary size ÷ decoded size per axis; (1, 1) unless a filter decoded
  // at another size (a reduced-resolution JPEG 2000, say).
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The image's /Interpolate: enlarged, its samples are smoothed, not blocks.
  bool interpolate = false;
  // Samples averaged in blocks while decoding: the plane's size in blocks,
  // the last column or row possibly partial; 0 when samples are not blocks.
  double width_in_blocks = 0;
  double height_in_blocks = 0;
};

// What decoding gives. An ordinary image has rgb_data and maybe alpha_data
// (its SMask, Mask or filter alpha, at that mask's own size: the planes may
// differ in size). A stencil mask or a mask image has alpha_data only; a
// stencil's alpha is its coverage, to be filled with the stencil's paint.
struct DecodedImageXObject {
  std::optional<ImagePlane> rgb_data;
  std::optional<ImagePlane> alpha_data;
};

// Target size in device pixels (width, height) a filter may decode down to.
using DecodeHint = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// Decoding never allocates past these: an image of more pixels fails with
// an ImageDecodeFailure warning instead.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

struct ImageXObject {
  // The graphics state's transfer function at Do / EI; never for mask images.
  std::optional<interpret::state::ActiveTransferFunction> transfer_function;
  cache::Cache cache;
  // Dictionary and still-encoded data (for an inline image, the inline dictionary).
  pdf_syntax::Stream stream;
  interpret::WarningSink warning_sink;
  // Absent: settled at decode time.
  std::optional<color::ColorSpace> color_space;
  std::uint32_t width = 0;   // at least 1
  std::uint32_t height = 0;  // at least 1
  bool interpolate = false;  // /Interpolate (inline /I)
  bool is_image_mask = false;
  // Loaded from another image's SMask or Mask: decodes to one channel.
  bool decode_as_mask = false;
  // A mask image given a hint is box-averaged down while unpacked, but to no
  // fewer samples than this (the size of the image it masks).
  std::pair<std::uint32_t, std::uint32_t> mask_least_size{0, 0};

  // An image XObject, or the image behind an SMask / Mask entry. Colour-space
  // names are not looked up in resources. Nothing without a usable size.
  static std::optional<ImageXObject> create(
      const pdf_syntax::Stream& stream, const interpret::WarningSink& sink,
      const cache::Cache& cache,
      std::optional<interpret::state::ActiveTransferFunction> transfer_function,
      bool decode_as_mask = false);
  // An inline image: a colour-space name may name a resource.
  static std::optional<ImageXObject> create_inline(
      const pdf_syntax::Stream& stream, context::Context& ctx,
      const pdf_syntax::Resources& resources, const interpret::WarningSink& sink,
      const cache::Cache& cache, bool decode_as_mask,
      std::optional<interpret::state::ActiveTransferFunction> transfer_function);

  // A stencil, or the dictionary has SMaskInData, SMask or Mask (any value).
  bool has_alpha() const;

  // The pixel planes; nothing when the image cannot be decoded (filter
  // failures go to the warning sink). `rows_shown`: the rows from the top the
  // caller can show (0: all); the colours below them may be left 0.
  std::optional<DecodedImageXObject> decoded_object(DecodeHint hint = std::nullopt,
                                                    std::uint32_t rows_shown = 0) const;
};

// Draws an image on the unit square of user space: the device receives it
// undecoded inside a transparency group carrying the fill alpha.
void draw_image_xobject(const ImageXObject& image, context::Context& ctx, device::Device& device);
// Do with an image XObject stream (Subtype Image).
void draw_image_stream(const pdf_syntax::Stream& stream, context::Context& ctx,
                       device::Device& device, const pdf_syntax::Resources& resources);
// An inline image (BI ... ID ... EI).
void draw_inline_image(const pdf_syntax::Stream& image, context::Context& ctx,
                       device::Device& device, const pdf_syntax::Resources& resources);

// Sample unpacking: `bpc` bits a sample, rows starting on whole bytes (bpc 8
// and 16 read every byte). Nothing for bpc 0 or above 16.
std::optional<std::vector<std::uint16_t>> get_components(std::span<const std::uint8_t> data,
                                                         std::uint32_t width, std::uint32_t height,
                                                         const color::ColorSpace& color_space,
                                                         std::uint8_t bpc);
// Samples through the decode pairs: dmin + (dmax - dmin) × s ÷ (2^bpc - 1).
std::vector<float> decode(std::span<const std::uint16_t> samples,
                          const color::ColorSpace& color_space, std::uint8_t bpc,
                          const color::DecodePairs& pairs);
// Mends an 8-bit plane of n bytes a pixel to whole rows: excess dropped, a
// short last row zero-filled, the height lowered to the rows present. False
// when nothing is left.
bool fix_image_length(std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t& height,
                      const color::ColorSpace& color_space);

}  // namespace pdf_interpret::x_object
