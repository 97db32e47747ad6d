// Clearing the samples of an image that lie under redaction areas: the image
// is decoded, the samples under each area (widened by one sample each way)
// become zero, and the samples are stored again with Flate. Its soft mask or
// stencil mask loses the same region, so that no shape of what was there
// stays readable; everything else of the image is kept.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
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

// A region of the image's unit square: u right, v up, as the placement maps it.
using UnitRect = std::array<double, 4>;  // u0 v0 u1 v1

// Decoded samples one cleared image may hold (the editable model's decode bound).
inline constexpr std::uint64_t kMaxClearBytes = std::uint64_t{1} << 28;

// The part of the unit square that `rect` (page space, x0 y0 x1 y1) covers
// for an image drawn with `ctm`; none for a placement that maps to no area.
std::optional<UnitRect> rect_in_image(const std::array<double, 4>& rect, const Matrix& ctm);

// The refusal clearing would meet, before anything changes: a filter whose
// data cannot be decoded and written again here (UnsupportedImageFilter), or
// samples beyond the bound (Other "image too large to redact: {w}x{h}").
// Returns the decoded size.
std::expected<std::uint64_t, error::RedactError> clear_checked(const Document& doc,
                                                               const Stream& image);

// The image with the samples under `regions` cleared and stored with Flate;
// its /SMask or stencil /Mask (a stream) gets a cleared copy, added to `doc`.
// Data that does not decode is replaced by zero samples throughout.
std::expected<Stream, error::RedactError> cleared_image(Document& doc, const Stream& image,
                                                        std::span<const UnitRect> regions);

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

// Zeroes the samples of `regions` in rows of `width` samples of `bits`
// bits each (components times bits per component), rows padded to a byte.
void clear_regions(std::span<std::uint8_t> samples, std::uint64_t width, std::uint64_t height,
                   std::uint64_t bits, std::span<const UnitRect> regions, bool ones = false);

}  // namespace pdf_redact::image_clear
