/*
 * Turns a filled-in AnnotationBuilder into PDF objects. build checks the rectangle, draws the
 * appearance through custom_appearance or draw_default, and encodes it before it adds anything to
 * the document. Objects are then added from the inside out, because each needs the ids of those it
 * refers to: graphics state and font, the form stream, the annotation dictionary. Drawing uses
 * coordinates relative to the box, while the dictionary keeps the page's. The names GS0 and Helv
 * tie the drawing to the resources and must agree in both places.
 */
#include "pdf-annot/builder.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "pdf-manip/text_string.hpp"

namespace pdf_annot::builder {

namespace {

using error::AnnotBuildError;
using error::AnnotBuildErrorKind;
using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

// Serves two tests: a rectangle side shorter than this counts as none, and a border width this
// close to 1 counts as the default.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kWhite{1, 1, 1};
constexpr Colour kYellow{1, 1, 0};
constexpr Colour kRed{1, 0, 0};
constexpr Colour kPaleYellow{1, 1, 0.6};
// A squiggle has at most this many segments: wider ones take longer steps.
constexpr double kMaxSquiggleSegments = 65536;

// kind_name indexes this by the enumerator's value, so the order must follow AnnotationKind.
constexpr std::array<std::string_view, kAnnotationKindCount> kKindNames = {
    "Square",   "Circle", "Line",  "Highlight", "Underline", "StrikeOut", "Squiggly",
    "FreeText", "Text",   "Stamp", "Ink",       "Polygon",   "PolyLine",  "Link"};

// Indexed by value as well; the order must follow LineEnding.
constexpr std::array<std::string_view, 10> kLineEndingNames = {
    "None",        "Square", "Circle",     "Diamond",      "OpenArrow",
    "ClosedArrow", "Butt",   "ROpenArrow", "RClosedArrow", "Slash"};

Object real(double v) { return Object(static_cast<float>(v)); }

Array reals(const std::vector<double>& values) {
  Array out;
  out.reserve(values.size());
  for (double v : values) out.push_back(real(v));
  return out;
}

Array colour_array(const Colour& c) { return {real(c[0]), real(c[1]), real(c[2])}; }

// Tests the value after narrowing: 1e39 is finite as a double but becomes infinity in single
// precision, so it fails.
bool finite_single(double v) { return std::isfinite(static_cast<float>(v)); }

// What the appearance shows of `text`: ASCII as given, anything else in
// WinAnsi for the standard font, which then needs that encoding.
struct Shown {
  // Set by the first text that needs converting and not cleared again; build reads it after
  // drawing to choose the font's encoding.
  bool winansi = false;
  std::string operator()(const std::string& text) {
    if (pdf_manip::text_string::is_ascii(text)) return text;
    winansi = true;
    return pdf_manip::text_string::winansi_string(text);
  }
};

// A move to the first x, y pair and a line to each further whole pair, all
// shifted by (-x0, -y0); nothing for fewer than two numbers.
void point_path(AppearanceStreamBuilder& ap, const std::vector<double>& points, double x0,
                double y0) {
  if (points.size() < 2) return;
  ap.move_to(points[0] - x0, points[1] - y0);
  // Testing i + 1 drops a trailing lone number: five numbers give one move and one line.
  for (size_t i = 2; i + 1 < points.size(); i += 2) ap.line_to(points[i] - x0, points[i + 1] - y0);
}

void dash(AppearanceStreamBuilder& ap, const AnnotationBuilder& b) {
  if (b.dash_pattern) ap.set_dash_pattern(*b.dash_pattern, 0);
}

// Draws the kind's default look in box coordinates. Line, Ink, Polygon and PolyLine hold points in
// page coordinates, so the rectangle's first two numbers are subtracted from them; the other kinds
// need only the box's width and height.
void draw_default(const AnnotationBuilder& b, AppearanceStreamBuilder& ap, Shown& shown) {
  const double w = ap.width(), h = ap.height(), bw = b.border_width;
  const double x0 = b.rect[0], y0 = b.rect[1];
  const Colour stroke = b.colour.value_or(kBlack);
  // Keeps the text-marking lines visible when the border width is 0 or very small.
  const double thin = std::max(bw, 0.5);
  switch (b.kind) {
    case AnnotationKind::Square:
      if (b.interior_colour)
        ap.filled_stroked_rect(*b.interior_colour, stroke, bw);
      else
        ap.stroked_rect(stroke, bw);
      break;
    case AnnotationKind::Circle:
      ap.save_state();
      if (b.interior_colour) ap.set_fill_color(*b.interior_colour);
      // Colours and width come before the ellipse, since the format allows no such operators
      // between building a path and painting it.
      ap.set_stroke_color(stroke).set_line_width(bw).ellipse();
      b.interior_colour ? ap.fill_and_stroke() : ap.stroke();
      ap.restore_state();
      break;
    case AnnotationKind::Line:
      ap.save_state().set_stroke_color(stroke).set_line_width(bw);
      dash(ap, b);
      if (b.line) {
        const auto& l = *b.line;
        ap.move_to(l[0] - x0, l[1] - y0).line_to(l[2] - x0, l[3] - y0);
      } else {
        // Without end points the line runs across the middle of the box.
        ap.move_to(0, h / 2).line_to(w, h / 2);
      }
      ap.stroke().restore_state();
      break;
    case AnnotationKind::Highlight:
      // Painted solid here; the see-through effect comes from the GS0 state that build selects
      // around this drawing.
      ap.filled_rect(b.colour.value_or(kYellow));
      break;
    case AnnotationKind::Underline:
      ap.save_state().set_stroke_color(stroke).set_line_width(thin);
      ap.move_to(0, 0).line_to(w, 0).stroke().restore_state();
      break;
    case AnnotationKind::StrikeOut:
      ap.save_state().set_stroke_color(stroke).set_line_width(thin);
      ap.move_to(0, h / 2).line_to(w, h / 2).stroke().restore_state();
      break;
    case AnnotationKind::Squiggly: {
      ap.save_state().set_stroke_color(stroke).set_line_width(thin).move_to(0, 2);
      // Steps are 4 units up to a width of 262144; beyond that they grow so that the number of
      // segments stays bounded.
      const double step = std::max(4.0, w / kMaxSquiggleSegments);
      double x = 0;
      bool high = false;
      // Alternates between heights 0 and 2, with the last point cut off at the box's width. A
      // width of 10 gives (4, 0), (8, 2) and (10, 0) after the start at (0, 2). The body runs at
      // least once, so there is a line to stroke.
      do {
        x += step;
        ap.line_to(std::min(w, x), high ? 2 : 0);
        high = !high;
      } while (w > x);
      ap.stroke().restore_state();
      break;
    }
    case AnnotationKind::FreeText:
      // The box is painted first so that it does not cover the text. With height 50 and border
      // width 1 the baseline starts at (3, 35).
      ap.filled_stroked_rect(kWhite, stroke, bw);
      if (b.contents)
        ap.text(shown(*b.contents), "Helv", b.colour.value_or(kBlack), 12, bw + 2,
                h - (bw + 2) - 12);
      break;
    case AnnotationKind::Text:
      ap.filled_stroked_rect(kPaleYellow, stroke, bw);
      break;
    case AnnotationKind::Stamp:
      ap.stroked_rect(kRed, 2);
      // The baseline lies half the font size below the middle: 21 for a height of 60.
      if (b.icon_name) ap.text(shown(*b.icon_name), "Helv", kRed, 18, 4, h / 2 - 9);
      break;
    case AnnotationKind::Ink:
      ap.save_state().set_stroke_color(stroke).set_line_width(bw);
      if (b.ink_list)
        for (const auto& s : *b.ink_list) {
          // Skipped before stroke is reached, so no S is written without a path. The other strokes
          // are each painted on their own.
          if (s.size() < 2) continue;
          point_path(ap, s, x0, y0);
          ap.stroke();
        }
      ap.restore_state();
      break;
    case AnnotationKind::Polygon:
    case AnnotationKind::PolyLine: {
      const bool polygon = b.kind == AnnotationKind::Polygon;
      ap.save_state();
      if (b.interior_colour) ap.set_fill_color(*b.interior_colour);
      ap.set_stroke_color(stroke).set_line_width(bw);
      dash(ap, b);
      if (b.vertices) point_path(ap, *b.vertices, x0, y0);
      if (polygon) ap.close_path();
      // Only a Polygon is filled; a PolyLine's interior colour still goes into /IC but paints
      // nothing here.
      polygon&& b.interior_colour ? ap.fill_and_stroke() : ap.stroke();
      ap.restore_state();
      break;
    }
    // Nothing is drawn, yet build still writes an appearance stream for it.
    case AnnotationKind::Link:
      break;
  }
}

Object literal(std::string bytes) { return Object::string(std::move(bytes)); }

// Writes only those optional entries that are set. The appearance stream must already be in the
// document, since its id goes into /AP.
Dictionary annotation_dict(const AnnotationBuilder& b, ObjectId appearance) {
  Dictionary d;
  d.set("Type", "Annot");
  d.set("Subtype", kind_name(b.kind));
  d.set("Rect", Array{real(b.rect[0]), real(b.rect[1]), real(b.rect[2]), real(b.rect[3])});
  d.set("F", static_cast<std::int64_t>(b.flags));
  if (b.colour) d.set("C", colour_array(*b.colour));
  if (b.interior_colour) d.set("IC", colour_array(*b.interior_colour));
  if (b.opacity) d.set("CA", real(*b.opacity));
  if (b.contents)
    d.set("Contents", literal(pdf_manip::text_string::utf8_to_text_string(*b.contents)));
  if (b.quad_points) d.set("QuadPoints", reals(*b.quad_points));
  if (b.line) d.set("L", reals({(*b.line)[0], (*b.line)[1], (*b.line)[2], (*b.line)[3]}));
  if (b.line_endings)
    d.set("LE", Array{Object(line_ending_name(b.line_endings->first)),
                      Object(line_ending_name(b.line_endings->second))});
  if (b.ink_list) {
    Array strokes;
    strokes.reserve(b.ink_list->size());
    for (const auto& s : *b.ink_list) strokes.emplace_back(reals(s));
    d.set("InkList", std::move(strokes));
  }
  if (b.vertices) d.set("Vertices", reals(*b.vertices));
  // A solid border of width 1 is the format's default, so /BS is left out for it. Width 2 writes W
  // 2 with style S; a dash pattern writes style D even at width 1.
  if (b.dash_pattern || std::abs(b.border_width - 1) > kEpsilon) {
    Dictionary bs;
    bs.set("W", real(b.border_width));
    if (b.dash_pattern) {
      bs.set("S", "D");
      bs.set("D", reals(*b.dash_pattern));
    } else {
      bs.set("S", "S");
    }
    d.set("BS", std::move(bs));
  }
  if (b.default_appearance) d.set("DA", literal(*b.default_appearance));
  if (b.quadding) d.set("Q", *b.quadding);
  // The string_view makes this a name object, unlike the string objects around it.
  if (b.icon_name) d.set("Name", Object(std::string_view(*b.icon_name)));
  if (b.uri) {
    Dictionary action;
    action.set("S", "URI");
    action.set("URI", literal(*b.uri));
    d.set("A", std::move(action));
  }
  if (b.destination) d.set("Dest", literal(*b.destination));
  Dictionary ap;
  ap.set("N", appearance);
  d.set("AP", std::move(ap));
  return d;
}

}  // namespace

// A value outside the enumeration gives the first name, Square.
std::string_view kind_name(AnnotationKind kind) {
  const auto i = static_cast<size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : kKindNames[0];
}

// A value outside the enumeration gives None.
std::string_view line_ending_name(LineEnding ending) {
  const auto i = static_cast<size_t>(ending);
  return i < kLineEndingNames.size() ? kLineEndingNames[i] : kLineEndingNames[0];
}

AnnotationBuilder highlight(const Rect& rect) {
  AnnotationBuilder b;
  b.kind = AnnotationKind::Highlight;
  b.rect = rect;
  b.colour = kYellow;
  b.opacity = 0.4;
  return b;
}

AnnotationBuilder free_text(const Rect& rect, std::string text, double font_size) {
  AnnotationBuilder b;
  b.kind = AnnotationKind::FreeText;
  b.rect = rect;
  b.contents = std::move(text);
  // The shortest decimal that reads back as the size, never in exponent form.
  char size[400];
  // Fixed form needs about 310 digits for the largest doubles and under 330 characters for the
  // smallest, so the buffer suffices and the error code is not read. A size of 12 gives /Helv 12
  // Tf 0 g.
  auto r = std::to_chars(size, size + sizeof size, font_size, std::chars_format::fixed);
  b.default_appearance = "/Helv " + std::string(size, r.ptr) + " Tf 0 g";
  return b;
}

// Takes and returns the builder by value, so calls can be nested around highlight or free_text.
AnnotationBuilder contents(AnnotationBuilder b, std::string text) {
  b.contents = std::move(text);
  return b;
}

AnnotationBuilder quad_points_from_rect(AnnotationBuilder b, const Rect& r) {
  // The rectangle 10, 20, 110, 40 gives 10 40 110 40 10 20 110 20.
  b.quad_points = std::vector<double>{r[0], r[3], r[2], r[3], r[0], r[1], r[2], r[1]};
  return b;
}

AnnotResult<ObjectId> build(AnnotationBuilder b, tarnwick_mardo::Document& doc) {
  const double dx = b.rect[2] - b.rect[0], dy = b.rect[3] - b.rect[1];
  // A coordinate that is not a finite single-precision number would be
  // written as 0 and leave a box other than the one asked for.
  const bool finite = std::all_of(b.rect.begin(), b.rect.end(), finite_single);
  // Only the size of the differences counts, so corners in reverse order pass: 110, 40, 10, 20
  // gives a box of 100 by 20.
  if (!finite || !(std::abs(dx) >= kEpsilon) || !(std::abs(dy) >= kEpsilon))
    return std::unexpected(AnnotBuildError::simple(AnnotBuildErrorKind::InvalidRect));

  AppearanceStreamBuilder ap(std::abs(dx), std::abs(dy));
  const double w = ap.width(), h = ap.height();
  // Decides both whether the default drawing selects GS0 and whether that resource is written; the
  // two must stay in step.
  const bool wrapped = b.kind == AnnotationKind::Highlight || b.opacity.has_value();
  Shown shown;
  if (b.custom_appearance) {
    // A custom drawing is not wrapped: it must select GS0 itself for the opacity or blend mode to
    // apply, and Helv is provided only for FreeText and Stamp.
    b.custom_appearance(ap);
  } else {
    if (wrapped) ap.save_state().set_graphics_state("GS0");
    draw_default(b, ap, shown);
    if (wrapped) ap.restore_state();
  }
  // Encoding comes before the first add_object, so an error leaves no stray objects in the
  // document.
  auto content = std::move(ap).encode();
  if (!content) return std::unexpected(AnnotBuildError::appearance_encode(content.error()));

  Dictionary resources;
  if (wrapped) {
    Dictionary gs;
    gs.set("Type", "ExtGState");
    if (b.opacity) {
      // ca applies to fills and text, CA to strokes; setting both fades the whole drawing evenly.
      gs.set("ca", real(*b.opacity));
      gs.set("CA", real(*b.opacity));
    }
    // Multiplying with the page beneath keeps black text black under the highlight.
    if (b.kind == AnnotationKind::Highlight) gs.set("BM", "Multiply");
    Dictionary names;
    names.set("GS0", doc.add_object(std::move(gs)));
    resources.set("ExtGState", std::move(names));
  }
  if (b.kind == AnnotationKind::FreeText || b.kind == AnnotationKind::Stamp) {
    Dictionary font;
    font.set("Type", "Font");
    font.set("Subtype", "Type1");
    font.set("BaseFont", "Helvetica");
    // Known only once the drawing has run, so the font has to be built after it.
    if (shown.winansi) font.set("Encoding", "WinAnsiEncoding");
    Dictionary names;
    names.set("Helv", doc.add_object(std::move(font)));
    resources.set("Font", std::move(names));
  }
  Dictionary form;
  form.set("Type", "XObject");
  form.set("Subtype", "Form");
  // The same size as the annotation's rectangle, so a viewer places the drawing without scaling
  // it.
  form.set("BBox", Array{real(0), real(0), real(w), real(h)});
  if (!resources.empty()) form.set("Resources", std::move(resources));
  const ObjectId appearance =
      doc.add_object(tarnwick_mardo::Stream::make(std::move(form), std::move(*content)));
  return doc.add_object(annotation_dict(b, appearance));
}

}  // namespace pdf_annot::builder
