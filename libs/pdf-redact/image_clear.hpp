// Clearing the samples of an image that lie under redaction areas: those whose
// centres lie within one sample of an area. A JPEG stays a JPEG: the 8x8 blocks
// holding them turn black and every other block is kept as it was. Other
// images are decoded, the samples become zero, and they are stored again with
// Flate. Its soft mask or stencil mask loses the same region, so that no shape
// of what was there stays readable; everything else of the image is kept.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "mardo/document.hpp"
#include "pdf-manip/content_editor.hpp"
#include "pdf-redact/error.hpp"

namespace pdf_redact::image_clear {

using pdf_manip::content_editor::Matrix;
using tarnwick_mardo::Bytes;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Stream;

// An area as the image's unit square sees it (u right, v up): the corners of a
// parallelogram, in order around it; upright unless the placement turns or skews.
struct UnitRect {
  std::array<std::array<double, 2>, 4> corner{};
};

// Decoded samples one cleared image may hold (the editable model's decode bound).
inline constexpr std::uint64_t kMaxClearBytes = std::uint64_t{1} << 28;

// `rect` (page space, x0 y0 x1 y1) in the unit square of an image drawn with
// `ctm`; none when it misses the square or the placement maps to no area.
std::optional<UnitRect> rect_in_image(const std::array<double, 4>& rect, const Matrix& ctm);

// The first filter of `d` whose data cannot be decoded and written again here
// (Crypt, JPXDecode, JBIG2Decode); none when every one can.
std::optional<std::string> unreplaceable_filter(const Document& doc, const Dictionary& d);

// The refusal clearing would meet, before anything changes: a filter whose
// data cannot be decoded and written again here (UnsupportedImageFilter), or
// samples or JPEG coefficients beyond the bound (Other "image too large to
// redact: {w}x{h}"). Returns the decoded size.
std::expected<std::uint64_t, error::RedactError> clear_checked(const Document& doc,
                                                               const Stream& image);

// The image with the samples under `regions` cleared; its /SMask or stencil
// /Mask (a stream) gets a cleared copy, added to `doc`, and its /Alternates and
// /OPI go. Data that does not decode is blanked whole, and so is a mask that
// cannot be cleared (it then hides the image): each such one adds to `blanked`.
std::expected<Stream, error::RedactError> cleared_image(Document& doc, const Stream& image,
                                                        std::span<const UnitRect> regions,
                                                        std::size_t& blanked);

// The same for an inline image's "BI ... EI" bytes, with the page's colour
// spaces for a named /CS. None when its data cannot be decoded: the caller
// removes it.
std::optional<Bytes> cleared_inline_image(const Document& doc, std::span<const std::uint8_t> bytes,
                                          const Dictionary* resources,
                                          std::span<const UnitRect> regions);

// The components of a colour space, 0 when unknown; `named` resolves the
// names an inline image takes from the resources.
std::uint64_t colour_components(const Document& doc, const tarnwick_mardo::Object* cs,
                                const Dictionary* named = nullptr, int depth = 0);

// Samples [first, last] of row `row` of a width x height grid that `region`
// clears: those whose centres lie within one sample of it (either axis).
std::optional<std::pair<std::uint64_t, std::uint64_t>> row_span(const UnitRect& region,
                                                                std::uint64_t width,
                                                                std::uint64_t height,
                                                                std::uint64_t row);

// Zeroes the samples of `regions` in rows of `width` samples of `bits`
// bits each (components times bits per component), rows padded to a byte.
void clear_regions(std::span<std::uint8_t> samples, std::uint64_t width, std::uint64_t height,
                   std::uint64_t bits, std::span<const UnitRect> regions, bool ones = false);

}  // namespace pdf_redact::image_clear
