#include "pdf-redact/page_scan.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "pdf-extract/text.hpp"
#include "pdf-manip/text_run.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/tounicode_strip.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::redact {

namespace {

using error::RedactError;
using pdf_manip::content_editor::Matrix;
using pdf_manip::content_editor::multiply_matrix;
using pdf_manip::text_run::FontMap;
using pdf_manip::text_run::TextState;
using tarnwick_mardo::Operation;
using tarnwick_mardo::Stream;

using Box = std::array<double, 4>;

using objects::resolve;

using objects::as_dict;

using objects::number;

std::span<const std::uint8_t> string_bytes(const Object& o) {
  const auto& s = o.str()->bytes;
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Box transformed(const Box& box, const Matrix& m) {
  return tarnwick_extract::text::transformed_box(box, m);
}

Matrix translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

bool subtype_is(const Stream& s, std::string_view n) {
  const Object* subtype = s.dict.find("Subtype");
  return subtype && subtype->name() && subtype->name()->bytes == n;
}

std::string id_text(ObjectId id) { return fmt::format("{} {}", id.number, id.generation); }

// The graphics state the walk follows: the text parameters and the CTM (in
// `text`), and the rise. The text and line matrices belong to the text
// object, not to q and Q.
struct GState {
  TextState text;
  double rise = 0;
};

class Walker {
 public:
  Walker(const Document& doc, std::uint32_t page_number,
         std::span<const RedactionArea* const> areas, PageScan& scan)
      : doc_(doc), page_(page_number), areas_(areas), scan_(scan) {}

  std::expected<void, RedactError> walk(ParsedContent& content, const Dictionary* resources,
                                        const FontMap& fonts, int depth);

 private:
  bool hits(const Box& box, double x, double y) const {
    return std::any_of(areas_.begin(), areas_.end(), [&](const RedactionArea* a) {
      return point_in_area(*a, x, y) || box_meets_area(*a, box);
    });
  }
  bool meets(const Box& box) const {
    return std::any_of(areas_.begin(), areas_.end(),
                       [&](const RedactionArea* a) { return box_meets_area(*a, box); });
  }
  // Whether one text-showing operation meets an area; moves the text matrix on.
  bool show(std::span<const Object> operands, bool array, const FontMap& fonts,
            const Dictionary* resources);
  struct FontWidths {
    double scale = 1;
    bool cid = false;
    double default_width = 1000;
    std::unordered_map<std::uint32_t, double> cid_widths;
  };
  const FontWidths& widths_of(const Dictionary* resources);
  double string_width(std::span<const std::uint8_t> bytes, const FontMap& fonts,
                      const FontWidths& w) const;
  std::expected<void, RedactError> draw(const Object& name, const Dictionary* resources,
                                        const FontMap& fonts, int depth);
  RedactError fail(const std::string& what) const {
    return RedactError::other(fmt::format("cannot parse content of page {}: {}", page_, what));
  }

  const Document& doc_;
  std::uint32_t page_;
  std::span<const RedactionArea* const> areas_;
  PageScan& scan_;
  GState gs_;
  std::vector<GState> saved_;
  std::vector<ObjectId> chain_;  // forms being drawn
  std::map<ObjectId, FontMap> form_fonts_;
  std::map<std::pair<const Dictionary*, std::string>, FontWidths> widths_;
  std::size_t walked_ = 0;
};

// What the page font map leaves out of a font's widths: a Type 3 font's
// are in its glyph space, which FontMatrix scales; a CID font's come from
// its /W array, with /DW for the rest.
const Walker::FontWidths& Walker::widths_of(const Dictionary* resources) {
  const auto key = std::make_pair(resources, gs_.text.font_name);
  if (const auto it = widths_.find(key); it != widths_.end()) return it->second;
  FontWidths w;
  const Dictionary* fonts = resources ? as_dict(doc_, resources->find("Font")) : nullptr;
  const Dictionary* font = nullptr;
  if (fonts)
    for (const auto& [name, value] : *fonts)
      if (support::utf8_lossy(name) == gs_.text.font_name) font = as_dict(doc_, &value);
  const Object* subtype = font ? font->find("Subtype") : nullptr;
  const std::string_view kind =
      subtype && subtype->name() ? std::string_view(subtype->name()->bytes) : std::string_view();
  if (kind == "Type3") {
    const Object* matrix = resolve(doc_, font->find("FontMatrix"));
    if (matrix && matrix->array() && !matrix->array()->empty()) {
      const double a = number((*matrix->array())[0]) * 1000;
      if (std::isfinite(a) && a != 0) w.scale = std::abs(a);
    }
  } else if (kind == "Type0") {
    const Object* d = resolve(doc_, font->find("DescendantFonts"));
    const Dictionary* cid =
        d && d->array() && !d->array()->empty() ? as_dict(doc_, &(*d->array())[0]) : nullptr;
    const Object* list = cid ? resolve(doc_, cid->find("W")) : nullptr;
    if (cid) {
      w.cid = true;
      if (const Object* dw = resolve(doc_, cid->find("DW")); dw && (dw->integer() || dw->real()))
        w.default_width = number(*dw);
    }
    if (list && list->array()) {
      const tarnwick_mardo::Array& a = *list->array();
      // Ranges are clamped to the two-byte codes a Type 0 string can show,
      // and the entries written in all to a few times that many.
      std::size_t budget = std::size_t{1} << 20;
      for (std::size_t i = 0; i + 1 < a.size() && budget > 0;) {
        const double first = number(a[i]);
        if (!(first >= 0 && first <= 65535)) break;
        const auto c = static_cast<std::uint32_t>(first);
        if (const Object* each = resolve(doc_, &a[i + 1]); each && each->array()) {
          std::uint32_t code = c;
          for (const Object& v : *each->array()) {
            if (code > 65535 || budget == 0) break;
            --budget;
            w.cid_widths[code++] = number(v);
          }
          i += 2;
        } else if (i + 2 < a.size()) {
          const double last = std::min(number(a[i + 1]), 65535.0);
          const double width = number(a[i + 2]);
          for (double code = first; code <= last && budget > 0; ++code, --budget)
            w.cid_widths[static_cast<std::uint32_t>(code)] = width;
          i += 3;
        } else {
          break;
        }
      }
    }
  }
  return widths_.emplace(key, std::move(w)).first->second;
}

double Walker::string_width(std::span<const std::uint8_t> bytes, const FontMap& fonts,
                            const FontWidths& w) const {
  const TextState& s = gs_.text;
  const double size = s.font_size * s.horizontal_scaling / 100 * w.scale;
  const auto* font = fonts.find(s.font_name);
  double tx = 0;
  if (w.cid || (font && font->two_byte)) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const std::uint32_t code = std::uint32_t{bytes[i]} << 8 | bytes[i + 1];
      double width = fonts.char_width(s.font_name, code);
      if (w.cid) {
        const auto it = w.cid_widths.find(code);
        width = it != w.cid_widths.end() ? it->second : w.default_width;
      }
      tx += width / 1000 * size + s.char_spacing;
    }
    return tx;
  }
  for (const std::uint8_t b : bytes) {
    tx += fonts.char_width(s.font_name, b) / 1000 * size + s.char_spacing;
    if (b == 32) tx += s.word_spacing;
  }
  return tx;
}

bool Walker::show(std::span<const Object> operands, bool array, const FontMap& fonts,
                  const Dictionary* resources) {
  TextState& s = gs_.text;
  const FontWidths& scale = widths_of(resources);
  if (operands.empty()) return false;
  double x = 0, lo = 0, hi = 0;
  if (array) {
    if (!operands[0].array()) return false;
    for (const Object& e : *operands[0].array()) {
      if (e.str()) {
        x += string_width(string_bytes(e), fonts, scale);
      } else if (e.integer() || e.real()) {
        x -= number(e) / 1000 * s.font_size * s.horizontal_scaling / 100;
      }
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  } else {
    if (!operands[0].str()) return false;
    x = string_width(string_bytes(operands[0]), fonts, scale);
    lo = std::min(0.0, x);
    hi = std::max(0.0, x);
  }
  const Matrix trm = multiply_matrix(s.text_matrix, s.ctm);
  const double sx = trm[2] * gs_.rise + trm[4];
  const double sy = trm[3] * gs_.rise + trm[5];
  const Box box = transformed({lo, gs_.rise, hi, gs_.rise + s.font_size}, trm);
  s.text_matrix = multiply_matrix(translate(x, 0), s.text_matrix);
  return hits(box, sx, sy);
}

std::expected<void, RedactError> Walker::draw(const Object& name, const Dictionary* resources,
                                              const FontMap& fonts, int depth) {
  if (!name.name() || !resources) return {};
  const Dictionary* xobjects = as_dict(doc_, resources->find("XObject"));
  if (!xobjects) return {};
  const Object* value = xobjects->find(name.name()->bytes);
  if (!value || !value->reference()) return {};
  const ObjectId id = *value->reference();
  auto target = doc_.get_object(id);
  const Stream* stream = target ? (*target)->stream() : nullptr;
  if (!stream) return {};
  if (subtype_is(*stream, "Image")) {
    if (meets(transformed({0, 0, 1, 1}, gs_.text.ctm)) &&
        std::find(scan_.images.begin(), scan_.images.end(), id) == scan_.images.end())
      scan_.images.push_back(id);
    return {};
  }
  if (!subtype_is(*stream, "Form")) return {};
  if (std::find(chain_.begin(), chain_.end(), id) != chain_.end()) return {};  // drawn already
  if (depth >= kMaxFormDepth)
    return std::unexpected(RedactError::other(
        fmt::format("cannot redact page {}: forms nested deeper than {}", page_, kMaxFormDepth)));
  auto [it, fresh] = scan_.forms.try_emplace(id);
  if (fresh) {
    auto ops = parse_without_inline_images(decoded_or_stored(*stream));
    if (!ops) {
      scan_.forms.erase(it);
      return std::unexpected(fail(fmt::format("form XObject {}: {}", id_text(id), ops.error())));
    }
    it->second.ops = std::move(*ops);
    it->second.drop.assign(it->second.ops.size(), false);
  }
  auto font_it = form_fonts_.find(id);
  if (font_it == form_fonts_.end())
    font_it = form_fonts_.emplace(id, FontMap::from_xobject_stream(doc_, id, fonts)).first;
  const Dictionary* own = as_dict(doc_, stream->dict.find("Resources"));
  Matrix m = pdf_manip::content_editor::kIdentity;
  if (const Object* mo = resolve(doc_, stream->dict.find("Matrix")); mo && mo->array())
    m = pdf_manip::content_editor::extract_matrix(*mo->array()).value_or(m);
  // Do runs the form between q and Q: nothing of its state leaks out.
  const GState outer = gs_;
  std::vector<GState> outer_saved;
  outer_saved.swap(saved_);
  gs_.text.ctm = multiply_matrix(m, gs_.text.ctm);
  gs_.text.text_matrix = gs_.text.line_matrix = pdf_manip::content_editor::kIdentity;
  chain_.push_back(id);
  auto r = walk(it->second, own ? own : resources, font_it->second, depth + 1);
  chain_.pop_back();
  gs_ = outer;
  saved_.swap(outer_saved);
  return r;
}

std::expected<void, RedactError> Walker::walk(ParsedContent& content, const Dictionary* resources,
                                              const FontMap& fonts, int depth) {
  TextState& s = gs_.text;
  for (std::size_t i = 0; i < content.ops.size(); ++i) {
    if (++walked_ > kMaxWalkOperations)
      return std::unexpected(RedactError::other(
          fmt::format("cannot redact page {}: more than {} content operations to walk", page_,
                      kMaxWalkOperations)));
    const Operation& op = content.ops[i];
    const std::span<const Object> args = op.operands;
    const std::string_view name = op.op;
    // Text operators count outside BT ... ET as well: readers that draw
    // such text show it where the current matrices put it.
    if (name == "q") {
      saved_.push_back(gs_);
    } else if (name == "Q") {
      if (!saved_.empty()) {
        const Matrix tm = s.text_matrix, lm = s.line_matrix;
        gs_ = std::move(saved_.back());
        saved_.pop_back();
        s.text_matrix = tm;
        s.line_matrix = lm;
      }
    } else if (name == "cm") {
      if (const auto m = pdf_manip::content_editor::extract_matrix(args))
        s.ctm = multiply_matrix(*m, s.ctm);
    } else if (name == "BT") {
      s.text_matrix = s.line_matrix = pdf_manip::content_editor::kIdentity;
    } else if (name == "Tf") {
      if (args.size() >= 2) {
        if (const auto* n = args[0].name()) s.font_name = support::utf8_lossy(n->bytes);
        s.font_size = number(args[1]);
      }
    } else if (name == "Tc" || name == "Tw" || name == "Tz" || name == "TL" || name == "Ts") {
      if (args.empty()) continue;
      const double v = number(args[0]);
      if (name == "Tc") s.char_spacing = v;
      if (name == "Tw") s.word_spacing = v;
      if (name == "Tz") s.horizontal_scaling = v;
      if (name == "TL") s.leading = v;
      if (name == "Ts") gs_.rise = v;
    } else if (name == "Td" || name == "TD") {
      if (args.size() < 2) continue;
      if (name == "TD") s.leading = -number(args[1]);
      s.line_matrix = multiply_matrix(translate(number(args[0]), number(args[1])), s.line_matrix);
      s.text_matrix = s.line_matrix;
    } else if (name == "Tm") {
      if (const auto m = pdf_manip::content_editor::extract_matrix(args))
        s.text_matrix = s.line_matrix = *m;
    } else if (name == "T*") {
      s.line_matrix = multiply_matrix(translate(0, -s.leading), s.line_matrix);
      s.text_matrix = s.line_matrix;
    } else if (name == "Tj" || name == "TJ" || name == "'" || name == "\"") {
      std::span<const Object> shown = args;
      if (name == "\"") {
        if (args.size() < 3) continue;
        s.word_spacing = number(args[0]);
        s.char_spacing = number(args[1]);
        shown = args.subspan(2);
      }
      if (name == "'" || name == "\"") {
        s.line_matrix = multiply_matrix(translate(0, -s.leading), s.line_matrix);
        s.text_matrix = s.line_matrix;
      }
      if (show(shown, name == "TJ", fonts, resources)) content.drop[i] = true;
    } else if (name == "Do") {
      if (args.empty()) continue;
      if (auto r = draw(args[0], resources, fonts, depth); !r) return r;
    }
  }
  return {};
}

}  // namespace

std::size_t ParsedContent::dropped() const {
  return static_cast<std::size_t>(std::count(drop.begin(), drop.end(), true));
}

Bytes decoded_or_stored(const Stream& s) {
  auto decoded = s.decompressed_content();
  return decoded ? std::move(*decoded) : s.content;
}

std::expected<std::vector<Operation>, std::string> parse_without_inline_images(
    std::span<const std::uint8_t> bytes) {
  const auto stripped = pdf_manip::content_editor::strip_inline_images(bytes);
  auto editor = pdf_manip::content_editor::ContentEditor::from_stream(stripped.content);
  if (!editor) return std::unexpected(pdf_manip::error::to_string(editor.error()));
  return std::move(editor->operations);
}

std::expected<PageScan, RedactError> scan_page(const Document& doc, std::uint32_t page_number,
                                               ObjectId page,
                                               const std::map<std::uint32_t, ObjectId>& pages,
                                               std::span<const RedactionArea* const> areas) {
  PageScan scan;
  scan.streams = resolve_content_streams(doc, page);
  const std::optional<Dictionary> resources = container_resources(doc, page, false);
  auto fonts = FontMap::from_page(doc, page_number, pages);
  if (!fonts) fonts = FontMap{};
  Walker walker(doc, page_number, areas, scan);
  // One state runs through all the page's streams, as a reader draws them.
  for (const ObjectId id : scan.streams) {
    auto [it, fresh] = scan.contents.try_emplace(id);
    if (fresh) {
      auto object = doc.get_object(id);
      const Stream* stream = object ? (*object)->stream() : nullptr;
      if (!stream) {
        scan.contents.erase(it);
        continue;
      }
      auto ops = parse_without_inline_images(decoded_or_stored(*stream));
      if (!ops)
        return std::unexpected(RedactError::other(
            fmt::format("cannot parse content of page {}: {}", page_number, ops.error())));
      it->second.ops = std::move(*ops);
      it->second.drop.assign(it->second.ops.size(), false);
    }
    if (auto r = walker.walk(it->second, resources ? &*resources : nullptr, *fonts, 0); !r)
      return std::unexpected(std::move(r.error()));
  }
  return scan;
}

}  // namespace pdf_redact::redact
