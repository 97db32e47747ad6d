// Type 3 glyphs drawn: a captured glyph's procedure run through the
// operator loop when a device draws it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pdf-interpret/font/type3.hpp"
#include "pdf-interpret/fwd.hpp"
#include "pdf-interpret/types.hpp"
#include "support/geometry.hpp"

namespace pdf_interpret::font {

// A glyph procedure as read once per page operation: its decoded content and
// whether its first d0/d1 is d1. `mask_box` (glyph space, from d1) is set
// when the procedure only fills paths and draws stencil masks without
// setting colours, state dictionaries or fonts: what it covers then depends
// on the procedure and its transform alone, so its coverage can be kept.
struct Type3Procedure {
  std::shared_ptr<const std::vector<std::uint8_t>> content;
  bool shape = false;
  std::optional<support::Rect> mask_box;
};

// The glyph's procedure; null when the font has none for it or it does not decode.
std::shared_ptr<const Type3Procedure> type3_procedure(const Type3Glyph& glyph);
// The map from the glyph's procedure space to text space (1000 × FontMatrix).
support::Affine type3_glyph_matrix(const Type3Glyph& glyph);

// Runs `procedure` of `glyph` on `device` under `transform` (procedure space
// to device). A shape procedure draws every path in `paint`. With `canvas`
// (its device box) the device is a canvas of the glyph's own: the showing
// state's colours, opacity, transfer function and clip box are left out,
// their place being the caller's, which paints the coverage.
void run_type3_procedure(const Type3Glyph& glyph, const Type3Procedure& procedure,
                         const support::Affine& transform, const types::Paint& paint,
                         device::Device& device, const support::Rect* canvas = nullptr);

// Runs the glyph's procedure on `device` under ctm × glyph_transform × 1000 ×
// FontMatrix. A procedure whose first d0/d1 is d1 draws every path in
// `paint`; otherwise it draws in its own colours.
void render_type3_glyph(const Type3Glyph& glyph, const support::Affine& ctm,
                        const support::Affine& glyph_transform, const types::Paint& paint,
                        device::Device& device);

}  // namespace pdf_interpret::font
