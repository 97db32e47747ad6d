// Outline sink shared by the CFF and Type 1 charstring interpreters.
#pragma once

#include <cmath>
#include <limits>

namespace pdf_font::font {

// Receives a glyph's contours in font units (glyph space before the FontMatrix).
class OutlineBuilder {
 public:
  virtual ~OutlineBuilder() = default;
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quad_to(float x1, float y1, float x, float y) = 0;
  virtual void curve_to(float x1, float y1, float x2, float y2, float x, float y) = 0;
  virtual void close() = 0;
};

class DummyOutline final : public OutlineBuilder {
 public:
  void move_to(float, float) override {}
  void line_to(float, float) override {}
  void quad_to(float, float, float, float) override {}
  void curve_to(float, float, float, float, float, float) override {}
  void close() override {}
};

// Wraps a sink for one glyph and widens its bounds by every point forwarded,
// control points included; NaN coordinates leave the bounds unchanged.
class BoundsTracker final : public OutlineBuilder {
 public:
  explicit BoundsTracker(OutlineBuilder& sink) : sink_(sink) {}

  void move_to(float x, float y) override {
    extend(x, y);
    sink_.move_to(x, y);
  }
  void line_to(float x, float y) override {
    extend(x, y);
    sink_.line_to(x, y);
  }
  void quad_to(float x1, float y1, float x, float y) override {
    extend(x1, y1);
    extend(x, y);
    sink_.quad_to(x1, y1, x, y);
  }
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
    extend(x1, y1);
    extend(x2, y2);
    extend(x, y);
    sink_.curve_to(x1, y1, x2, y2, x, y);
  }
  void close() override { sink_.close(); }

  float x_min = std::numeric_limits<float>::max();
  float y_min = std::numeric_limits<float>::max();
  float x_max = -std::numeric_limits<float>::max();
  float y_max = -std::numeric_limits<float>::max();

 private:
  void extend(float x, float y) {
    // fmin/fmax return the other operand when one is NaN.
    x_min = std::fmin(x_min, x);
    x_max = std::fmax(x_max, x);
    y_min = std::fmin(y_min, y);
    y_max = std::fmax(y_max, y);
  }
  OutlineBuilder& sink_;
};

}  // namespace pdf_font::font
