/*
 * Works out where the glyphs of shown text land on the page. read_font_metrics turns a font
 * dictionary into widths and heights in thousandths of the font size. TextTracker::apply then
 * follows the content operators and returns true when one shows text, with its state already at
 * the start of that text. From there place_glyph takes each code and move_by_number each number of
 * a TJ array, in order, because both advance the text matrix in the shared GlyphState that the
 * next call starts from.
 */
#include "pdf-manip/glyph_layout.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>

#include "pdf-manip/encoding_utils.hpp"
#include "pdf-manip/standard_widths.hpp"

namespace pdf_manip::glyph_layout {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;

// Null gives null, as does a reference that cannot be read, so the helpers below can be chained on
// a missing key without a check at each step.
const Object* resolve(const Document& doc, const Object* o) {
  if (!o) return nullptr;
  if (const auto* r = o->reference()) {
    auto target = doc.get_object(*r);
    return target ? *target : nullptr;
  }
  return o;
}

const Dictionary* as_dict(const Document& doc, const Object* o) {
  const Object* t = resolve(doc, o);
  return t ? t->dict() : nullptr;
}

const Array* as_array(const Document& doc, const Object* o) {
  const Object* t = resolve(doc, o);
  return t ? t->array() : nullptr;
}

std::optional<double> number(const Document& doc, const Object* o) {
  o = resolve(doc, o);
  return o ? o->number() : std::nullopt;
}

bool finite(double v) { return std::isfinite(v); }

// The moves built here are passed as the left factor of multiply_matrix, so they act in text
// space, before the scaling and rotation of the matrix they advance.
Matrix translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

// An operator name of one or two bytes as one number, its length in it.
constexpr std::uint32_t name_code(std::string_view name) {
  // Goes through unsigned char so that a byte above 0x7F is not sign-extended into the higher
  // bits.
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i]));
  };
  // Bit 16 marks a two-byte name, so it cannot equal a one-byte one: "q" is 0x71 and "Tj" is
  // 0x1546A. The name must have one or two bytes; apply checks that before calling.
  return name.size() == 1 ? byte(0) : 1u << 16 | byte(0) << 8 | byte(1);
}

// /W: c [w ...] or cfirst clast w; /W2 the same with three numbers a CID.
// Codes past two bytes cannot be shown by a Type 0 string and are skipped.
template <typename Store>
void read_cid_array(const Document& doc, const Array& a, std::size_t per_cid, Store&& store) {
  // One budget covers the whole array, both forms together, so repeated full ranges in a small
  // file cannot cause endless storing.
  std::size_t budget = kMaxCidWidths;
  // Reused for each CID, so store has to copy what it wants to keep.
  std::vector<double> values(per_cid);
  for (std::size_t i = 0; i + 1 < a.size() && budget > 0;) {
    const auto first = number(doc, &a[i]);
    // Written as a negation so that NaN fails too. A bad start code ends the reading, as the
    // position of the next group is then unknown; what was stored before stays.
    if (!first || !(*first >= 0 && *first <= 65535)) return;
    // List form: 3 [500 600] gives CID 3 the width 500 and CID 4 the width 600. An incomplete
    // group at the end of the list is dropped.
    if (const Array* each = as_array(doc, &a[i + 1])) {
      auto code = static_cast<std::uint32_t>(*first);
      for (std::size_t k = 0; k + per_cid <= each->size() && budget > 0; k += per_cid) {
        if (code > 65535) break;
        for (std::size_t j = 0; j < per_cid; ++j)
          values[j] = number(doc, &(*each)[k + j]).value_or(0);
        store(code++, values);
        --budget;
      }
      i += 2;
      continue;
    }
    // The range form takes two codes and per_cid numbers: three items for /W, five for /W2.
    if (i + 2 + per_cid > a.size()) return;
    const auto last = number(doc, &a[i + 1]);
    if (!last) return;
    for (std::size_t j = 0; j < per_cid; ++j) values[j] = number(doc, &a[i + 2 + j]).value_or(0);
    // 10 12 500 stores 500 for CIDs 10, 11 and 12. The end is cut to 65535, and an end below the
    // start stores nothing.
    const double top = std::min(*last, 65535.0);
    for (double code = *first; code <= top && budget > 0; ++code, --budget)
      store(static_cast<std::uint32_t>(code), values);
    i += 2 + per_cid;
  }
}

bool vertical_encoding(const Document& doc, const Object* encoding) {
  const Object* e = resolve(doc, encoding);
  if (!e) return false;
  if (const auto* n = e->name()) {
    const std::string_view s = n->bytes;
    return s.size() >= 2 && s.substr(s.size() - 2) == "-V";
  }
  // For an embedded CMap the WMode of the stream dictionary decides; absent or other than 1 means
  // horizontal.
  if (const auto* st = e->stream()) {
    const auto mode = number(doc, st->dict.find("WMode"));
    return mode && *mode == 1;
  }
  return false;
}

Quad quad_of(const Box& b, const Matrix& m) {
  const auto at = [&](double x, double y) {
    return std::array<double, 2>{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
  };
  // Corners run lower left, lower right, upper right, upper left, as seen before the transform.
  // quad_holds depends on this order to find its two edges.
  const auto ll = at(b[0], b[1]), lr = at(b[2], b[1]), ur = at(b[2], b[3]), ul = at(b[0], b[3]);
  return {ll[0], ll[1], lr[0], lr[1], ur[0], ur[1], ul[0], ul[1]};
}

// Ascender and descender of the standard fonts' metrics, in the enum's order
// (the symbol fonts by their bounding boxes).
constexpr std::array<std::array<double, 2>, 14> kStandardHeights{{{718, -207},
                                                                  {718, -207},
                                                                  {718, -207},
                                                                  {718, -207},
                                                                  {629, -157},
                                                                  {629, -157},
                                                                  {629, -157},
                                                                  {629, -157},
                                                                  {683, -217},
                                                                  {676, -217},
                                                                  {683, -217},
                                                                  {683, -217},
                                                                  {820, -143},
                                                                  {1010, -293}}};

double descent_of(const Document& doc, const Dictionary* descriptor, double scale) {
  if (!descriptor) return 0;
  const auto d = number(doc, descriptor->find("Descent"));
  if (!d || !finite(*d * scale)) return 0;
  // Keeps the box around the baseline whatever the file states: -420 becomes -300, and a positive
  // 212 becomes 0.
  return std::clamp(*d * scale, -300.0, 0.0);
}

// The standard font a reader draws a simple font with when the file states
// no widths and names no standard font: by the descriptor's flags, fixed
// pitch as Courier, serif (and no descriptor at all) as Times, else
// Helvetica; bold and italic by the flags or the name.
StandardFont substitute_font(const Document& doc, const Dictionary* descriptor,
                             std::string_view name) {
  const double stated = descriptor ? number(doc, descriptor->find("Flags")).value_or(0) : 0.0;
  // Clamped before the cast, because converting a double outside the target's range is undefined.
  const auto flags =
      static_cast<std::uint32_t>(finite(stated) ? std::clamp(stated, 0.0, 4294967295.0) : 0.0);
  const bool fixed = flags & 1u, serif = !descriptor || (flags & 2u) != 0;
  const bool bold = (flags & (1u << 18)) != 0 || name.find("Bold") != std::string_view::npos;
  const bool italic = (flags & (1u << 6)) != 0 || name.find("Italic") != std::string_view::npos ||
                      name.find("Oblique") != std::string_view::npos;
  // Fixed pitch is tested first, so a font flagged both fixed and serif becomes Courier.
  const auto first = fixed   ? StandardFont::Courier
                     : serif ? StandardFont::TimesRoman
                             : StandardFont::Helvetica;
  // Relies on each family standing in the enum as regular, bold, italic, bold italic. A serif font
  // with both styles is TimesRoman + 3.
  return static_cast<StandardFont>(static_cast<int>(first) + (bold ? 1 : 0) + (italic ? 2 : 0));
}

}  // namespace

bool quad_holds(const Quad& q, double x, double y) {
  // (x, y) = ll + u·(lr − ll) + v·(ul − ll), inside for u and v in [0, 1].
  const double ax = q[2] - q[0], ay = q[3] - q[1], bx = q[6] - q[0], by = q[7] - q[1];
  // The signed area spanned by the two edges; near zero means the quad has collapsed to a line or
  // a point.
  const double det = ax * by - ay * bx;
  const double px = x - q[0], py = y - q[1];
  const double scale = std::max({std::abs(ax), std::abs(ay), std::abs(bx), std::abs(by)});
  constexpr double kSlack = 1e-9;
  // The threshold grows with the square of the longest edge, so the test does not depend on page
  // scale: for an edge of 10 it is 1e-7. A flat quad cannot be divided by its area and is tested
  // by its bounding box instead. The negated form sends NaN here as well.
  if (!(std::abs(det) > kSlack * scale * scale)) {
    const double x0 = std::min({q[0], q[2], q[4], q[6]}), x1 = std::max({q[0], q[2], q[4], q[6]});
    const double y0 = std::min({q[1], q[3], q[5], q[7]}), y1 = std::max({q[1], q[3], q[5], q[7]});
    const double e = kSlack * std::max(1.0, scale);
    return x0 - e <= x && x <= x1 + e && y0 - e <= y && y <= y1 + e;
  }
  // For corners (0,0), (10,0), (10,5), (0,5) and the point (5,1), det is 50, u is 25/50 = 0.5 and
  // v is 10/50 = 0.2, so it is inside. The upper right corner plays no part, the quad being a
  // parallelogram.
  const double u = (px * by - py * bx) / det, v = (ax * py - ay * px) / det;
  // The slack is a fraction of the edge length, so a point on the border shared by two glyphs
  // counts as inside both.
  constexpr double kEdge = 1e-6;
  return u >= -kEdge && u <= 1 + kEdge && v >= -kEdge && v <= 1 + kEdge;
}

std::optional<std::uint32_t> FontMetrics::cid(std::uint32_t code) const {
  // Without a CMap the code itself serves as the CID.
  if (!cmap) return code;
  return cid_codes::cid_of(*cmap, code);
}

double FontMetrics::width(std::uint32_t code) const {
  if (composite) {
    // Composite widths are keyed by CID, not by code. A code with no CID and a CID with no entry
    // both take default_width.
    const auto c = cid(code);
    const auto it = c ? cid_widths.find(*c) : cid_widths.end();
    return it != cid_widths.end() ? it->second : default_width;
  }
  if (code >= first_char && code - first_char < widths.size()) return widths[code - first_char];
  return missing_width;
}

// The result has known set only when its widths can be used; place_glyph falls back to a guess
// otherwise.
FontMetrics read_font_metrics(const Document& doc, const Dictionary& font) {
  FontMetrics m;
  const Object* subtype = resolve(doc, font.find("Subtype"));
  const std::string_view kind =
      subtype && subtype->name() ? std::string_view(subtype->name()->bytes) : std::string_view();
  if (kind == "Type0") {
    m.composite = true;
    // Set before the descendant font is read: even if that is missing, default_width still
    // measures the text.
    m.known = true;
    m.cmap = cid_codes::encoding_cmap(doc, font);
    m.vertical = vertical_encoding(doc, font.find("Encoding"));
    const Array* descendants = as_array(doc, font.find("DescendantFonts"));
    const Dictionary* cid =
        descendants && !descendants->empty() ? as_dict(doc, &descendants->front()) : nullptr;
    if (!cid) return m;
    if (const auto dw = number(doc, cid->find("DW")); dw && finite(*dw)) m.default_width = *dw;
    if (const Array* w = as_array(doc, cid->find("W")))
      read_cid_array(doc, *w, 1, [&](std::uint32_t c, const std::vector<double>& v) {
        // A CID listed twice keeps its later width.
        m.cid_widths[c] = v[0];
      });
    if (const Array* dw2 = as_array(doc, cid->find("DW2")); dw2 && dw2->size() >= 2) {
      // The array holds the vertical origin's height first, then the advance. An entry that is not
      // a number takes the PDF default, 880 or -1000.
      m.default_vy = number(doc, &(*dw2)[0]).value_or(880);
      m.default_w1 = number(doc, &(*dw2)[1]).value_or(-1000);
    }
    // place_glyph consults these just for vertical fonts, so a horizontal font skips the reading.
    // m.vertical must be set by now.
    if (m.vertical)
      if (const Array* w2 = as_array(doc, cid->find("W2")))
        read_cid_array(doc, *w2, 3, [&](std::uint32_t c, const std::vector<double>& v) {
          // Kept as advance, origin x, origin y, the order in which place_glyph unpacks them.
          m.cid_vertical[c] = {v[0], v[1], v[2]};
        });
    m.descent = descent_of(doc, as_dict(doc, cid->find("FontDescriptor")), 1);
    // Only the descent is taken from the file; the box is one full em high, so -212 gives an
    // ascent of 788.
    m.ascent = m.descent + 1000;
    return m;
  }
  double scale = 1;
  if (kind == "Type3") {
    const Array* matrix = as_array(doc, font.find("FontMatrix"));
    const auto a = matrix && !matrix->empty() ? number(doc, &matrix->front()) : std::nullopt;
    if (!a || !finite(*a * 1000) || *a == 0) return m;  // widths in no known unit
    // Type 3 widths are in the font's own glyph space; this factor brings them to thousandths. A
    // FontMatrix starting with 0.01 gives scale 10, so a width of 50 becomes 500.
    scale = *a * 1000;
  }
  const Dictionary* descriptor = as_dict(doc, font.find("FontDescriptor"));
  m.descent = descent_of(doc, descriptor, scale);
  m.ascent = m.descent + 1000;
  const Object* base_name = resolve(doc, font.find("BaseFont"));
  if (const auto standard = !descriptor && kind != "Type3" && base_name && base_name->name()
                                ? standard_font(base_name->name()->bytes)
                                : std::nullopt) {
    // Without a descriptor a standard font's glyphs span its own heights.
    const auto& h = kStandardHeights[static_cast<std::size_t>(*standard)];
    m.ascent = h[0];
    m.descent = h[1];
  }
  if (const auto mw = descriptor ? number(doc, descriptor->find("MissingWidth")) : std::nullopt;
      mw && finite(*mw * scale))
    m.missing_width = *mw * scale;
  const Array* widths = as_array(doc, font.find("Widths"));
  if (!widths) {
    // A standard font named without widths is drawn with the standard
    // metrics; any other simple font with those of the standard font
    // readers draw in its place.
    const Object* base = resolve(doc, font.find("BaseFont"));
    // A Type 3 font's glyphs are its own drawings, so no standard font can stand in and the
    // metrics stay unknown.
    if (kind == "Type3") return m;
    const std::string_view name =
        base && base->name() ? std::string_view(base->name()->bytes) : std::string_view();
    auto standard = standard_font(name);
    if (!standard) {
      standard = substitute_font(doc, descriptor, name);
      // Heights of a font that is itself standard were set above. Here the substitute's heights
      // apply, unless a descriptor has already given a descent.
      if (!descriptor) {
        const auto& h = kStandardHeights[static_cast<std::size_t>(*standard)];
        m.ascent = h[0];
        m.descent = h[1];
      }
    }
    // The symbol fonts are measured by their built-in codes. Leaving the encoding empty selects
    // that path in the loop below.
    const bool symbolic =
        *standard == StandardFont::Symbol || *standard == StandardFont::ZapfDingbats;
    const auto encoding =
        symbolic ? encoding_utils::EncodingTable{} : encoding_utils::build_font_encoding(doc, font);
    m.known = true;
    m.first_char = 0;
    // The table is indexed by the code itself, which is why first_char has to be 0.
    m.widths.assign(256, 0);
    for (std::uint32_t code = 0; code < 256; ++code) {
      std::optional<double> w;
      // No encoding means the font's built-in one. With an encoding, a code it lacks, or a
      // character the standard font lacks, gets width 0.
      if (encoding.empty()) {
        w = standard_width_of_code(*standard, static_cast<std::uint8_t>(code));
      } else if (const auto c = encoding.find(static_cast<std::uint8_t>(code));
                 c != encoding.end()) {
        w = standard_width_of_char(*standard, c->second);
      }
      m.widths[code] = w.value_or(0);
    }
    return m;
  }
  m.known = true;
  if (const auto fc = number(doc, font.find("FirstChar")); fc && *fc >= 0 && *fc <= 0xFFFF)
    m.first_char = static_cast<std::uint32_t>(*fc);
  m.widths.reserve(std::min<std::size_t>(widths->size(), 65536));
  for (const Object& w : *widths) {
    // A simple font has one-byte codes, so the cap costs nothing real and bounds memory for an
    // oversized array.
    if (m.widths.size() >= 65536) break;
    const double v = number(doc, &w).value_or(0) * scale;
    // An unusable width becomes 0 rather than being skipped, since skipping would shift the later
    // widths onto wrong codes.
    m.widths.push_back(finite(v) ? v : 0);
  }
  return m;
}

Box transformed_box(const Box& box, const Matrix& m) {
  if (m[1] == 0 && m[2] == 0) {  // upright: two corners say it all
    // A negative scale swaps the sides, hence the min and max on return.
    const double xa = m[0] * box[0] + m[4], xb = m[0] * box[2] + m[4];
    const double ya = m[3] * box[1] + m[5], yb = m[3] * box[3] + m[5];
    return {std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
  }
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  // Under rotation or skew any corner can be the extreme one, so all four are tried. A quarter
  // turn {0, 1, -1, 0, 0, 0} takes the box 0 0 10 5 to -5 0 0 10.
  for (const double x : {box[0], box[2]}) {
    for (const double y : {box[1], box[3]}) {
      const double tx = m[0] * x + m[2] * y + m[4];
      const double ty = m[1] * x + m[3] * y + m[5];
      x0 = std::min(x0, tx);
      y0 = std::min(y0, ty);
      x1 = std::max(x1, tx);
      y1 = std::max(y1, ty);
    }
  }
  return {x0, y0, x1, y1};
}

PlacedGlyph place_glyph(std::uint32_t code, bool single_space, const FontMetrics* metrics,
                        GlyphState& s) {
  // Every field is worked out into a local and the glyph built from them at
  // the end: no zeroed glyph first, which costs as much as the arithmetic.
  const bool known = metrics && metrics->known;
  // Half an em is the guess when the font is missing or its widths are unknown.
  const double w = known ? metrics->width(code) : 500;
  const double size = s.font_size;
  const double th = s.horizontal_scaling / 100;
  // Turns thousandths into text units: at size 12 it is 0.012, so a width of 500 spans 6.
  const double em = size / 1000;
  const double descent = metrics ? metrics->descent : 0;
  // Taken before the text matrix is advanced below, so the box lies where this glyph starts and
  // not where the next one does.
  const Matrix trm = content_editor::multiply_matrix(s.text_matrix, s.ctm);
  Box text;
  double tj;
  Matrix move;
  if (metrics && metrics->vertical) {
    // Unless the font states otherwise, the vertical origin lies at half the width, which centres
    // the glyph on the writing line. A /W2 entry replaces all three values.
    double w1 = metrics->default_w1, vx = w / 2, vy = metrics->default_vy;
    const auto c = metrics->cid(code);
    if (const auto it = c ? metrics->cid_vertical.find(*c) : metrics->cid_vertical.end();
        it != metrics->cid_vertical.end())
      std::tie(w1, vx, vy) = std::tuple(it->second[0], it->second[1], it->second[2]);
    // The box is shifted so that the vertical origin falls on the current point. With w 1000, vx
    // 500, vy 880, descent -120 and size 10, unscaled and without rise, it runs from -5 to 5
    // across and from -10 to 0 in height.
    text = {-vx * em * th, (descent - vy) * em + s.rise, (w - vx) * em * th,
            (descent - vy + 1000) * em + s.rise};
    // The advance is normally negative, so text runs down; horizontal scaling has no part in it.
    const double ty = w1 * em + s.char_spacing;
    tj =
        size != 0 ? -(w1 + s.char_spacing * 1000 / size) : std::numeric_limits<double>::quiet_NaN();
    move = translate(0, ty);
  } else {
    const double spacing = s.char_spacing + (single_space ? s.word_spacing : 0);
    const double ascent = metrics ? metrics->ascent : 1000;
    text = {0, descent * em + s.rise, w * em * th, ascent * em + s.rise};
    const double tx = (w * em + spacing) * th;
    // The TJ number that would move as far as this glyph does: w 500 with spacing 1 at size 10
    // gives -600, which move_by_number turns into the same 6 units. At size 0 no number could do
    // that, so it is NaN.
    tj = size != 0 ? -(w + spacing * 1000 / size) : std::numeric_limits<double>::quiet_NaN();
    move = translate(tx, 0);
  }
  s.text_matrix = content_editor::multiply_matrix(move, s.text_matrix);
  // With a guessed width the number would be a guess too, so NaN marks it as unusable.
  if (!known || !finite(tj)) tj = std::numeric_limits<double>::quiet_NaN();
  return PlacedGlyph{0, 0, code, transformed_box(text, trm), quad_of(text, trm), {trm[4], trm[5]},
                     tj};
}

std::optional<std::size_t> shown_operand(const tarnwick_mardo::Operation& op) {
  const auto& args = op.operands;
  if (args.empty()) return std::nullopt;
  // The shown operand is the last one, so surplus operands before it do no harm.
  const std::size_t last = args.size() - 1;
  if (op.op == "TJ") return args[last].array() ? std::optional(last) : std::nullopt;
  if (!args[last].str()) return std::nullopt;
  if (op.op == "Tj" || op.op == "'") return last;
  // This operator takes word spacing and character spacing before the string. apply reads them at
  // the two places before the returned index, so both are checked here.
  if (op.op == "\"" && last >= 2 && args[last - 2].number() && args[last - 1].number()) return last;
  return std::nullopt;
}

std::size_t shown_bytes(const tarnwick_mardo::Operation& op, std::size_t cap) {
  const auto shown = shown_operand(op);
  if (!shown) return 0;
  const Object& o = op.operands[*shown];
  if (const auto* a = o.array()) {
    std::size_t n = 0;
    // Numbers between the strings are not text: [(AB) -120 (C)] counts 3 bytes.
    for (const Object& e : *a)
      if (e.str()) n += e.str()->bytes.size();
    return std::min(n, cap);
  }
  return std::min(o.str()->bytes.size(), cap);
}

void move_by_number(double n, const FontMetrics* metrics, GlyphState& s) {
  // A positive number moves back against the advance: 200 at size 10 gives -2. Only the horizontal
  // branch applies the horizontal scaling.
  const double d = -n / 1000 * s.font_size;
  if (metrics && metrics->vertical) {
    s.text_matrix = content_editor::multiply_matrix(translate(0, d), s.text_matrix);
  } else {
    s.text_matrix = content_editor::multiply_matrix(translate(d * s.horizontal_scaling / 100, 0),
                                                    s.text_matrix);
  }
}

// Returns true when the operator shows text. The glyphs themselves are not advanced here, so the
// caller has to place them before passing the next operator.
bool TextTracker::apply(const tarnwick_mardo::Operation& op) {
  const auto& args = op.operands;
  const std::string_view name = op.op;
  // A missing or non-numeric operand reads as 0; cases where that would do harm check the operands
  // first.
  const auto num = [&](std::size_t i) -> double {
    if (i >= args.size()) return 0;
    if (const auto* v = args[i].integer()) return static_cast<double>(*v);
    if (const auto* v = args[i].real()) return static_cast<double>(*v);
    return 0;
  };
  const auto next_line = [&] {
    // Starts from the beginning of the line, not from where the last glyph ended. A positive
    // leading moves down.
    line_matrix = content_editor::multiply_matrix(translate(0, -leading), line_matrix);
    state.text_matrix = line_matrix;
  };
  // Every operator handled here has one or two letters: it is told by
  // their code, without comparing strings.
  if (name.empty() || name.size() > 2) return false;
  switch (name_code(name)) {
    case name_code("q"):
      saved_.push_back({font_name, state, leading, render_mode});
      break;
    case name_code("Q"):
      // An unmatched Q is ignored.
      if (!saved_.empty()) {
        // The text matrix is not part of the graphics state that q and Q save, so the current one
        // is carried across the restore. line_matrix is not saved at all for the same reason.
        const Matrix tm = state.text_matrix;
        font_name = std::move(saved_.back().font_name);
        state = saved_.back().state;
        leading = saved_.back().leading;
        render_mode = saved_.back().render_mode;
        state.text_matrix = tm;
        saved_.pop_back();
      }
      break;
    case name_code("cm"):
      // Operands that form no matrix leave the CTM as it is.
      if (const auto m = content_editor::extract_matrix(args))
        state.ctm = content_editor::multiply_matrix(*m, state.ctm);
      break;
    case name_code("BT"):
      state.text_matrix = line_matrix = content_editor::kIdentity;
      break;
    case name_code("Tf"):
      if (args.size() >= 2) {
        if (const auto* n = args[0].name()) font_name = n->bytes;
        state.font_size = num(1);
      }
      break;
    case name_code("Tr"):
      if (!args.empty()) render_mode = num(0);
      break;
    case name_code("Tc"):
    case name_code("Tw"):
    case name_code("Tz"):
    case name_code("TL"):
    case name_code("Ts"): {
      if (args.empty()) return false;
      const double v = num(0);
      if (name == "Tc") state.char_spacing = v;
      if (name == "Tw") state.word_spacing = v;
      if (name == "Tz") state.horizontal_scaling = v;
      if (name == "TL") leading = v;
      if (name == "Ts") state.rise = v;
      break;
    }
    case name_code("Td"):
    case name_code("TD"):
      if (args.size() < 2) return false;
      // 0 -14 TD sets the leading to 14, so a later T* repeats the same step down.
      if (name == "TD") leading = -num(1);
      line_matrix = content_editor::multiply_matrix(translate(num(0), num(1)), line_matrix);
      state.text_matrix = line_matrix;
      break;
    case name_code("Tm"):
      // Replaces both matrices instead of adding to them, so earlier line moves no longer count.
      if (const auto m = content_editor::extract_matrix(args)) state.text_matrix = line_matrix = *m;
      break;
    case name_code("T*"):
      next_line();
      break;
    case name_code("Tj"):
    case name_code("TJ"):
      return shown_operand(op).has_value();
    case name_code("'"):
      // Checked before the line move, so an operator without a string changes nothing.
      if (!shown_operand(op)) return false;
      next_line();
      return true;
    case name_code("\""): {
      const auto shown = shown_operand(op);
      if (!shown) return false;
      // Word spacing comes first, then character spacing. Both stay in force after this string, as
      // if set by Tw and Tc.
      state.word_spacing = num(*shown - 2);
      state.char_spacing = num(*shown - 1);
      next_line();
      return true;
    }
    default:
      break;
  }
  // Reached by state changes and by operators not handled here: neither shows text.
  return false;
}

}  // namespace pdf_manip::glyph_layout
