// New annotations for the editable document: everything one annotation needs,
// and `build`, which writes its dictionary, its normal appearance stream and
// the graphics-state and font objects that appearance uses.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mardo/document.hpp"
#include "pdf-annot/appearance_writer.hpp"
#include "pdf-annot/error.hpp"

namespace pdf_annot::builder {

using appearance_writer::AppearanceStreamBuilder;
using appearance_writer::Colour;
using error::AnnotResult;

// The kinds `build` can write.
enum class AnnotationKind : std::uint8_t {
  Square,
  Circle,
  Line,
  Highlight,
  Underline,
  StrikeOut,
  Squiggly,
  FreeText,
  Text,
  Stamp,
  Ink,
  Polygon,
  PolyLine,
  Link,
};
inline constexpr int kAnnotationKindCount = 14;

// The /Subtype name of a kind.
std::string_view kind_name(AnnotationKind kind);

// Line-ending styles (/LE).
enum class LineEnding : std::uint8_t {
  None,
  Square,
  Circle,
  Diamond,
  OpenArrow,
  ClosedArrow,
  Butt,
  ROpenArrow,
  RClosedArrow,
  Slash,
};

std::string_view line_ending_name(LineEnding ending);

// x0, y0, x1, y1 in the order given: not normalised.
using Rect = std::array<double, 4>;

struct AnnotationBuilder {
  AnnotationKind kind = AnnotationKind::Square;
  Rect rect{};
  std::optional<Colour> colour;               // /C; also the stroke and text colour
  std::optional<Colour> interior_colour;      // /IC; the fill of Square, Circle, Polygon
  std::optional<double> opacity;              // /CA and the appearance's constant opacity
  std::optional<std::array<double, 4>> line;  // /L: x1, y1, x2, y2
  std::optional<std::int64_t> quadding;       // /Q
  std::optional<std::string> contents;        // /Contents, UTF-8
  std::optional<std::vector<double>> quad_points;
  std::optional<std::vector<std::vector<double>>> ink_list;  // strokes of x, y pairs
  std::optional<std::vector<double>> vertices;               // x, y pairs
  std::optional<std::vector<double>> dash_pattern;
  std::optional<std::string> default_appearance;  // /DA
  std::optional<std::string> icon_name;           // /Name; a Stamp's caption too
  std::optional<std::string> uri;                 // /A << /S /URI /URI … >>
  std::optional<std::string> destination;         // /Dest, as a string
  double border_width = 1.0;
  // Draws the appearance in place of the kind's default when set.
  std::function<void(AppearanceStreamBuilder&)> custom_appearance;
  std::uint32_t flags = 4;  // /F: Print
  std::optional<std::pair<LineEnding, LineEnding>> line_endings;
};

// Yellow, opacity 0.4.
AnnotationBuilder highlight(const Rect& rect);
// `text` as contents (also when empty), /DA "/Helv <size> Tf 0 g".
AnnotationBuilder free_text(const Rect& rect, std::string text, double font_size);
AnnotationBuilder contents(AnnotationBuilder b, std::string text);
// The rectangle's corners: x0 y1, x1 y1, x0 y0, x1 y0.
AnnotationBuilder quad_points_from_rect(AnnotationBuilder b, const Rect& rect);

// Writes the annotation as new objects (ExtGState and font when used, then
// the appearance stream, then the annotation dictionary) and gives the
// annotation's id. InvalidRect (no width or height, or a coordinate that is
// not a finite single-precision number) and AppearanceEncode leave the
// document unchanged. The annotation is not put on any page.
AnnotResult<tarnwick_mardo::ObjectId> build(AnnotationBuilder b, tarnwick_mardo::Document& doc);

}  // namespace pdf_annot::builder
