// The outline sink the Type 1 and CFF charstring interpreters draw into, and
// the horizontal stretch that fits a substitute glyph to a width.
#pragma once

#include "pdf-font/font/outline.hpp"
#include "support/geometry.hpp"

namespace pdf_interpret::font {

// Segments before the first move-to are dropped.
class OutlinePath final : public pdf_font::font::OutlineBuilder {
 public:
  void move_to(float x, float y) override { path.move_to({x, y}); }
  void line_to(float x, float y) override {
    if (!path.elements().empty()) path.line_to({x, y});
  }
  void quad_to(float x1, float y1, float x, float y) override {
    if (!path.elements().empty()) path.quad_to({x1, y1}, {x, y});
  }
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
    if (!path.elements().empty()) path.curve_to({x1, y1}, {x2, y2}, {x, y});
  }
  void close() override {
    if (!path.elements().empty()) path.close_path();
  }

  support::BezPath path;
};

// Scales x by width / own_advance (a 32-bit quotient); unchanged when the own
// advance is 0 or already the width.
support::BezPath stretch_glyph(support::BezPath path, float width, float own_advance);

}  // namespace pdf_interpret::font
