/*
 * Turns chained drawing calls into a list of content-stream operations and finally into bytes. The
 * drawing methods all end in op, which appends to one list, so the order of calls is the order of
 * painting. The rectangle helpers and text bracket themselves with q and Q to keep their colours
 * and widths from later calls, while ellipse only adds a path that the caller must paint. encode
 * uses up the list, so it comes last.
 */
#include "pdf-annot/appearance_writer.hpp"

#include <utility>

namespace pdf_annot::appearance_writer {

namespace {

using tarnwick_mardo::Object;

// Narrows to single precision, so digits past about the seventh are lost: 16777217 is stored as
// 16777216.
Object real(double v) { return Object(static_cast<float>(v)); }

std::vector<Object> colour_operands(const Colour& c) {
  return {real(c[0]), real(c[1]), real(c[2])};
}

// The ellipse's control-point factor, as the appearance format has it.
constexpr double kKappa = 0.5523;

}  // namespace

AppearanceStreamBuilder& AppearanceStreamBuilder::op(std::string_view name,
                                                     std::vector<Object> operands) {
  operations_.push_back(tarnwick_mardo::Operation::make(name, std::move(operands)));
  return *this;
}

// Nothing counts the nesting, so a caller that saves the state must also restore it.
AppearanceStreamBuilder& AppearanceStreamBuilder::save_state() { return op("q", {}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::restore_state() { return op("Q", {}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::set_graphics_state(std::string_view name) {
  return op("gs", {Object(name)});
}
AppearanceStreamBuilder& AppearanceStreamBuilder::close_path() { return op("h", {}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::stroke() { return op("S", {}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::fill() { return op("f", {}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::fill_and_stroke() { return op("B", {}); }
AppearanceStreamBuilder& AppearanceStreamBuilder::set_fill_color(const Colour& c) {
  return op("rg", colour_operands(c));
}
AppearanceStreamBuilder& AppearanceStreamBuilder::set_stroke_color(const Colour& c) {
  return op("RG", colour_operands(c));
}
AppearanceStreamBuilder& AppearanceStreamBuilder::set_line_width(double w) {
  return op("w", {real(w)});
}
// Dashes {3, 2} with phase 0 give [3 2] 0 d; an empty list gives an empty array, which means a
// solid line.
AppearanceStreamBuilder& AppearanceStreamBuilder::set_dash_pattern(
    const std::vector<double>& dashes, double phase) {
  tarnwick_mardo::Array values;
  values.reserve(dashes.size());
  for (double d : dashes) values.push_back(real(d));
  return op("d", {Object(std::move(values)), real(phase)});
}
AppearanceStreamBuilder& AppearanceStreamBuilder::rect(double x, double y, double w, double h) {
  return op("re", {real(x), real(y), real(w), real(h)});
}
AppearanceStreamBuilder& AppearanceStreamBuilder::move_to(double x, double y) {
  return op("m", {real(x), real(y)});
}
AppearanceStreamBuilder& AppearanceStreamBuilder::line_to(double x, double y) {
  return op("l", {real(x), real(y)});
}
AppearanceStreamBuilder& AppearanceStreamBuilder::curve_to(double x1, double y1, double x2,
                                                           double y2, double x3, double y3) {
  return op("c", {real(x1), real(y1), real(x2), real(y2), real(x3), real(y3)});
}

AppearanceStreamBuilder& AppearanceStreamBuilder::filled_rect(const Colour& fill_colour) {
  return save_state()
      .set_fill_color(fill_colour)
      .rect(0, 0, width_, height_)
      .fill()
      .restore_state();
}

AppearanceStreamBuilder& AppearanceStreamBuilder::stroked_rect(const Colour& stroke_colour,
                                                               double lw) {
  // In a 100 by 50 box a line width of 2 gives the rectangle 1 1 98 48, whose stroke reaches
  // exactly to the box edges.
  return save_state()
      .set_stroke_color(stroke_colour)
      .set_line_width(lw)
      .rect(lw / 2, lw / 2, width_ - lw, height_ - lw)
      .stroke()
      .restore_state();
}

AppearanceStreamBuilder& AppearanceStreamBuilder::filled_stroked_rect(const Colour& fill_colour,
                                                                      const Colour& stroke_colour,
                                                                      double lw) {
  // B fills before it strokes, so the inner half of the line lies over the fill.
  return save_state()
      .set_fill_color(fill_colour)
      .set_stroke_color(stroke_colour)
      .set_line_width(lw)
      .rect(lw / 2, lw / 2, width_ - lw, height_ - lw)
      .fill_and_stroke()
      .restore_state();
}

// Starts at the middle of the right side and runs through the top, left and bottom back to the
// start. A 100 by 50 box has radii 50 and 25, so the first curve goes from (100, 25) to (50, 50)
// with control points (100, 38.8075) and (77.615, 50).
AppearanceStreamBuilder& AppearanceStreamBuilder::ellipse() {
  const double rx = width_ * 0.5, ry = height_ * 0.5;
  const double kx = rx * kKappa, ky = ry * kKappa;
  return move_to(2 * rx, ry)
      .curve_to(2 * rx, ry + ky, rx + kx, 2 * ry, rx, 2 * ry)
      .curve_to(rx - kx, 2 * ry, 0, ry + ky, 0, ry)
      .curve_to(0, ry - ky, rx - kx, 0, rx, 0)
      .curve_to(rx + kx, 0, 2 * rx, ry - ky, 2 * rx, ry)
      .close_path();
}

AppearanceStreamBuilder& AppearanceStreamBuilder::text(std::string_view bytes,
                                                       std::string_view font, const Colour& colour,
                                                       double size, double x, double y) {
  // The fill colour is what paints the glyphs. BT resets the text position, so Td counts from the
  // origin and not from earlier text, and Tf must select the font before Tj shows anything.
  return save_state()
      .set_fill_color(colour)
      .op("BT", {})
      .op("Tf", {Object(font), real(size)})
      .op("Td", {real(x), real(y)})
      .op("Tj", {Object::string(std::string(bytes))})
      .op("ET", {})
      .restore_state();
}

// Callable only on an rvalue because it moves the operations out; the builder is not meant to be
// drawn on or encoded again afterwards.
std::expected<tarnwick_mardo::Bytes, std::string> AppearanceStreamBuilder::encode() && {
  tarnwick_mardo::Content content{std::move(operations_)};
  auto bytes = content.encode();
  if (!bytes) return std::unexpected(tarnwick_mardo::to_string(bytes.error()));
  return std::move(*bytes);
}

}  // namespace pdf_annot::appearance_writer
