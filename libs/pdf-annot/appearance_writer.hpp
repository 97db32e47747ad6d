// The content of an annotation's normal appearance, built from a few drawing
// calls in the box (0, 0)-(width, height) and encoded as content-stream bytes.
// Resource names it uses ("Helv", "GS0") are the caller's to provide.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/content.hpp"

namespace pdf_annot::appearance_writer {

// Red, green, blue; neither clamped nor checked.
using Colour = std::array<double, 3>;

// Every number is written as a single-precision real. Each call appends and
// returns the builder for chaining; none fails.
class AppearanceStreamBuilder {
 public:
  AppearanceStreamBuilder(double width, double height) : width_(width), height_(height) {}

  double width() const { return width_; }
  double height() const { return height_; }
  const std::vector<tarnwick_mardo::Operation>& operations() const { return operations_; }

  AppearanceStreamBuilder& save_state();                               // q
  AppearanceStreamBuilder& restore_state();                            // Q
  AppearanceStreamBuilder& set_graphics_state(std::string_view name);  // /name gs
  AppearanceStreamBuilder& close_path();                               // h
  AppearanceStreamBuilder& stroke();                                   // S
  AppearanceStreamBuilder& fill();                                     // f
  AppearanceStreamBuilder& fill_and_stroke();                          // B
  AppearanceStreamBuilder& set_fill_color(const Colour& c);            // r g b rg
  AppearanceStreamBuilder& set_stroke_color(const Colour& c);          // r g b RG
  AppearanceStreamBuilder& set_line_width(double w);                   // w
  AppearanceStreamBuilder& set_dash_pattern(const std::vector<double>& dashes, double phase);
  AppearanceStreamBuilder& rect(double x, double y, double w, double h);
  AppearanceStreamBuilder& move_to(double x, double y);
  AppearanceStreamBuilder& line_to(double x, double y);
  AppearanceStreamBuilder& curve_to(double x1, double y1, double x2, double y2, double x3,
                                    double y3);

  // The whole box filled, inside q/Q.
  AppearanceStreamBuilder& filled_rect(const Colour& fill);
  // The box inset by half the line width on each side, so the stroke stays inside.
  AppearanceStreamBuilder& stroked_rect(const Colour& stroke, double line_width);
  AppearanceStreamBuilder& filled_stroked_rect(const Colour& fill, const Colour& stroke,
                                               double line_width);
  // The inscribed ellipse as one closed path of four curves, unpainted.
  AppearanceStreamBuilder& ellipse();
  // One Tj of `bytes` at (x, y) in font resource `font`; nothing is measured,
  // wrapped or re-encoded.
  AppearanceStreamBuilder& text(std::string_view bytes, std::string_view font, const Colour& colour,
                                double size, double x, double y);

  // The operations as content bytes (one line each), or the display text of
  // the object model's error.
  std::expected<tarnwick_mardo::Bytes, std::string> encode() &&;

 private:
  AppearanceStreamBuilder& op(std::string_view op, std::vector<tarnwick_mardo::Object> operands);

  std::vector<tarnwick_mardo::Operation> operations_;
  double width_;
  double height_;
};

}  // namespace pdf_annot::appearance_writer
