// Taking the term's glyphs out of a page's content units: which glyphs go,
// private copies where other pages share a unit, and the rewrite.
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <set>

#include "pdf-engine/text_runs.hpp"
#include "pdf-manip/glyph_layout.hpp"
#include "pdf-redact/content_units.hpp"
#include "pdf-redact/glyph_cut.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/page_scan.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/quad_set.hpp"
#include "pdf-redact/redact.hpp"
#include "pdf-redact/residue.hpp"
#include "pdf-redact/tounicode_strip.hpp"

namespace pdf_redact::search_redact {

namespace {

using error::RedactError;
using pdf_manip::content_editor::multiply_matrix;
using pdf_manip::text_run::FontMap;

constexpr int kMaxDepth = redact::kMaxFormDepth;

using objects::as_dict;
using objects::resolve;

// ---- selection

// One glyph of a text-showing operation: where its bytes are, its text and
// its box and baseline in the unit's own space.
struct GlyphText {
  glyph_cut::Cut cut;
  std::string text;
  pdf_manip::glyph_layout::Box box;
  Quad quad;
};

struct OpGlyphs {
  std::size_t op = 0;
  double y = 0;  // the baseline the operation starts on
  std::vector<GlyphText> glyphs;
};

// The texts of one font's single-byte codes, decoded once a code.
class ByteTexts {
 public:
  const std::string& of(const FontMap& fonts, const std::string& font, std::uint8_t byte) {
    if (!current_ || current_->first != font) current_ = &*by_font_.try_emplace(font).first;
    std::uint32_t& at = current_->second[byte];
    if (at == 0) {
      texts_.push_back(fonts.decode_string(font, {&byte, 1}));
      at = static_cast<std::uint32_t>(texts_.size());
    }
    return texts_[at - 1];
  }

 private:
  std::map<std::string, std::array<std::uint32_t, 256>> by_font_;  // 0: not yet decoded
  std::pair<const std::string, std::array<std::uint32_t, 256>>* current_ = nullptr;
  std::deque<std::string> texts_;
};

// Glyphs of one operation room is made for before laying it out.
constexpr std::size_t kReservedGlyphs = 1024;

std::vector<OpGlyphs> unit_glyphs(const ContentUnit& unit) {
  std::vector<OpGlyphs> out;
  pdf_manip::glyph_layout::TextTracker t;
  ByteTexts byte_texts;
  for (std::size_t i = 0; i < unit.ops.size(); ++i) {
    const Operation& op = unit.ops[i];
    if (!t.apply(op)) continue;
    const auto* font = unit.fonts.find(t.font_name);
    const pdf_manip::glyph_layout::FontMetrics* metrics = font ? &font->metrics : nullptr;
    const Matrix trm = multiply_matrix(t.state.text_matrix, t.state.ctm);
    OpGlyphs o{i, trm[5], {}};
    o.glyphs.reserve(pdf_manip::glyph_layout::shown_bytes(op, kReservedGlyphs));
    const std::string& name = t.font_name;
    const auto shown = pdf_manip::glyph_layout::shown_operand(op);
    if (!shown) continue;
    const tarnwick_mardo::Array* array = op.operands[*shown].array();
    const Object* single = &op.operands[*shown];
    pdf_manip::glyph_layout::layout_operation(
        op, metrics, t.state,
        [&](std::size_t element, const pdf_manip::glyph_layout::PlacedGlyph& g) {
          const Object* string = array ? &(*array)[element] : single;
          const std::string& b = string->str()->bytes;
          const auto* data = reinterpret_cast<const std::uint8_t*>(b.data());
          std::string text = g.end - g.start == 1 ? byte_texts.of(unit.fonts, name, data[g.start])
                                                  : unit.fonts.decode_string(
                                                        name, {data + g.start, g.end - g.start});
          o.glyphs.push_back({{element, g.start, g.end, g.tj}, std::move(text), g.box, g.quad});
        });
    if (!o.glyphs.empty()) out.push_back(std::move(o));
  }
  return out;
}

struct Selection {
  std::map<std::size_t, std::set<std::size_t>> glyphs;  // by operation, glyph positions in OpGlyphs
  std::vector<OpGlyphs> layout;
  std::size_t term_matches = 0;  // read among the glyphs the quads left
  bool properties_changed = false;
  bool empty() const { return glyphs.empty(); }
  std::size_t count() const { return glyphs.size(); }
};

// Takes the glyphs of `ops` whose text bytes a match covers: `text` joins
// the glyph texts and `owner` names the (operation, glyph) of every byte.
void take_matches(const TextMatcher& matcher, const std::string& text,
                  const std::vector<std::pair<std::size_t, std::size_t>>& owner, Selection& sel) {
  if (text.empty()) return;
  for (const auto& [s, e] : matcher.find_nonempty(text)) {
    ++sel.term_matches;
    for (std::size_t b = s; b < e && b < owner.size(); ++b)
      sel.glyphs[owner[b].first].insert(owner[b].second);
  }
}

// Which glyphs of one unit go: those whose centre lies in a matched
// character's quad where the unit is placed, and those showing the term in
// the glyphs left, read in content order with the breaks the read side's
// extraction puts between them.
Selection select(ContentUnit& unit, const quads::QuadSet& matched, const TextMatcher& matcher) {
  Selection sel;
  for (std::size_t i = 0; i < unit.ops.size(); ++i) {
    const Operation& op = unit.ops[i];
    if ((op.op == "BDC" || op.op == "DP") && op.operands.size() >= 2)
      if (const Dictionary* props = op.operands[1].dict();
          props && property_matches(*props, matcher) > 0) {
        // Shared operations are copied only where a property goes.
        property_matches(*unit.ops.edit()[i].operands[1].dict(), matcher, true);
        sel.properties_changed = true;
      }
  }
  std::vector<OpGlyphs> ops = unit_glyphs(unit);
  if (!matched.empty())
    for (const Matrix& m : unit.placements)
      for (std::size_t k = 0; k < ops.size(); ++k)
        for (std::size_t g = 0; g < ops[k].glyphs.size(); ++g) {
          const auto& b = ops[k].glyphs[g].box;
          const double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
          if (matched.holds(m[0] * cx + m[2] * cy + m[4], m[1] * cx + m[3] * cy + m[5]))
            sel.glyphs[k].insert(g);
        }
  // What stays is read as the extraction would read it: the word gap kept
  // in drawing order over the glyphs left.
  positioned_text::BreakReader reader(0);
  pdf_engine::WordGap word_gap;
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> owner;
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const auto taken = sel.glyphs.find(k);
    for (std::size_t g = 0; g < ops[k].glyphs.size(); ++g) {
      if (taken != sel.glyphs.end() && taken->second.contains(g)) continue;
      const GlyphText& glyph = ops[k].glyphs[g];
      if (glyph.text.empty()) continue;
      const auto frame = positioned_text::BreakReader::frame_of(glyph.quad);
      word_gap.sample(std::max(frame.advance, 0.25 * frame.em));
      reader.set_word_gap(word_gap.threshold(frame.em));
      const auto b = reader.next(glyph.quad, frame);
      if (!text.empty()) {
        const bool spaced = text.back() == ' ' || glyph.text.front() == ' ';
        if (b == positioned_text::Break::Line || (b == positioned_text::Break::Word && !spaced)) {
          // The separator belongs to the glyph after it, as a space would.
          text.push_back(b == positioned_text::Break::Line ? '\n' : ' ');
          owner.emplace_back(k, g);
        }
      }
      text += glyph.text;
      owner.insert(owner.end(), glyph.text.size(), {k, g});
    }
  }
  take_matches(matcher, text, owner, sel);
  // Positions in `ops` back to operation indices.
  Selection out;
  out.properties_changed = sel.properties_changed;
  out.term_matches = sel.term_matches;
  for (auto& [k, glyphs] : sel.glyphs) out.glyphs[ops[k].op] = std::move(glyphs);
  out.layout = std::move(ops);
  return out;
}

// Rewrites the selected operations: their glyphs go, the rest stay in
// place; an operation with a glyph no number can stand for goes whole.
// Segment bounds follow the operations.
void apply_selection(ContentUnit& unit, const Selection& sel) {
  std::map<std::size_t, const OpGlyphs*> by_op;
  for (const OpGlyphs& o : sel.layout) by_op[o.op] = &o;
  std::vector<Operation> out;
  Ops& ops = unit.ops.edit();
  std::vector<std::size_t> new_index(ops.size() + 1, 0);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    new_index[i] = out.size();
    const auto chosen = sel.glyphs.find(i);
    const auto glyphs = by_op.find(i);
    if (chosen == sel.glyphs.end() || glyphs == by_op.end()) {
      out.push_back(std::move(ops[i]));
      continue;
    }
    std::vector<glyph_cut::Cut> cuts;
    for (const std::size_t g : chosen->second) cuts.push_back(glyphs->second->glyphs[g].cut);
    if (auto replaced = glyph_cut::cut_glyphs(ops[i], cuts))
      out.insert(out.end(), std::make_move_iterator(replaced->begin()),
                 std::make_move_iterator(replaced->end()));
  }
  new_index[unit.ops.size()] = out.size();
  for (std::size_t& end : unit.segment_ends) end = new_index[std::min(end, unit.ops.size())];
  unit.ops = std::move(out);
}

// ---- private copies

// Originals and the copies made for one page; objects numbered above
// `above` are the page's own already.
struct Copies {
  redact::FormMap map;
  std::uint32_t above = 0;

  // A copy of stream `id`, made once; true when made now.
  std::pair<ObjectId, bool> stream(Document& doc, ObjectId id) {
    if (const auto it = map.find(id); it != map.end()) return {it->second, false};
    Object copy = **doc.get_object(id);
    const ObjectId target = doc.add_object(std::move(copy));
    map.emplace(id, target);
    return {target, true};
  }
};

void privatize_container(Document& doc, ObjectId container, bool is_form, Copies& copies,
                         int depth);

// The container's forms replaced by copies made for it; every copy is
// recorded in `copies` before its own walk, so rings end.
void privatize_forms(Document& doc, ObjectId container, bool is_form, Copies& copies, int depth) {
  const auto resources = redact::container_resources(doc, container, is_form);
  if (!resources) return;
  const redact::ResourcesSnapshot snapshot = redact::snapshot_from_resources_dict(doc, *resources);
  if (!snapshot.xobjects) return;
  std::vector<redact::FormXObjectEntry> entries;
  for (const auto& [key, value] : *snapshot.xobjects)
    if (const ObjectId* r = value.reference(); r && form_stream(doc, *r))
      entries.push_back({key, *r});
  if (entries.empty()) return;
  const auto path =
      redact::materialize_private_path(doc, container, is_form, snapshot, false, true);
  if (!path.xobjects) return;
  for (const auto& entry : entries) {
    const auto [target, fresh] = copies.stream(doc, entry.id);
    if (auto d = doc.get_dictionary_mut(*path.xobjects)) (*d)->set(entry.name, Object(target));
    if (fresh) privatize_container(doc, target, true, copies, depth + 1);
  }
}

// The container's tiling patterns and Type 3 fonts replaced by copies made
// for it, with their cells and glyph procedures.
void privatize_cells(Document& doc, ObjectId container, bool is_form, Copies& copies, int depth) {
  auto resources = redact::container_resources(doc, container, is_form);
  if (!resources) return;
  bool changed = false;
  if (const Dictionary* patterns = as_dict(doc, resources->find("Pattern"))) {
    Dictionary out = *patterns;
    bool any = false;
    for (auto& [name, v] : out) {
      const ObjectId* r = v.reference();
      const Object* pattern = resolve(doc, &v);
      if (!r || !pattern || !pattern->stream()) continue;
      const auto [target, fresh] = copies.stream(doc, *r);
      v = Object(target);
      any = true;
      if (fresh) privatize_container(doc, target, true, copies, depth + 1);
    }
    if (any) {
      resources->set("Pattern", Object(std::move(out)));
      changed = true;
    }
  }
  if (const Dictionary* fonts = as_dict(doc, resources->find("Font"))) {
    Dictionary out = *fonts;
    bool any = false;
    for (auto& [name, v] : out) {
      const Dictionary* font = as_dict(doc, &v);
      const Dictionary* procs = font && objects::name_is(font->find("Subtype"), "Type3")
                                    ? as_dict(doc, font->find("CharProcs"))
                                    : nullptr;
      if (!procs) continue;
      Dictionary own_procs = *procs;
      Dictionary own_font = *font;
      for (auto& [glyph, p] : own_procs)
        if (const ObjectId* r = p.reference()) {
          auto t = doc.get_object(*r);
          if (t && (*t)->stream()) p = Object(copies.stream(doc, *r).first);
        }
      own_font.set("CharProcs", Object(std::move(own_procs)));
      if (const ObjectId* r = v.reference(); r && r->number > copies.above) {
        // The page's own copy already (its ToUnicode stub, say): changed in place.
        if (auto m = doc.get_dictionary_mut(*r)) **m = std::move(own_font);
      } else {
        v = Object(doc.add_object(Object(std::move(own_font))));
        any = true;
      }
    }
    if (any) {
      resources->set("Font", Object(std::move(out)));
      changed = true;
    }
  }
  if (changed) write_resources(doc, container, is_form, std::move(*resources));
}

void privatize_container(Document& doc, ObjectId container, bool is_form, Copies& copies,
                         int depth) {
  if (depth > kMaxDepth) return;
  privatize_forms(doc, container, is_form, copies, depth);
  privatize_cells(doc, container, is_form, copies, depth);
}

// An appearance value (a stream reference or a dictionary of states) with
// every stream replaced by a copy.
Object copy_appearance(Document& doc, const Object& value, Copies& copies) {
  const auto copy_stream = [&](ObjectId id) -> ObjectId {
    const auto [target, fresh] = copies.stream(doc, id);
    if (fresh) privatize_container(doc, target, true, copies, 1);
    return target;
  };
  if (const ObjectId* r = value.reference()) {
    auto t = doc.get_object(*r);
    if (t && (*t)->stream()) return Object(copy_stream(*r));
  }
  const Dictionary* states = as_dict(doc, &value);
  if (!states) return value;
  Dictionary out = *states;
  for (auto& [state, v] : out)
    if (const ObjectId* r = v.reference()) {
      auto t = doc.get_object(*r);
      if (t && (*t)->stream()) v = Object(copy_stream(*r));
    }
  return Object(std::move(out));
}

void privatize_annotation(Document& doc, Dictionary& annot, Copies& copies) {
  const Dictionary* ap = as_dict(doc, annot.find("AP"));
  if (!ap) return;
  Dictionary copy = *ap;
  for (auto& [key, v] : copy)
    if (key == "N" || key == "R" || key == "D") v = copy_appearance(doc, v, copies);
  annot.set("AP", Object(std::move(copy)));
}

// The page's forms and appearance streams replaced by copies of its own.
void privatize_page(Document& doc, ObjectId page, std::uint32_t above) {
  Copies copies{{}, above};
  privatize_container(doc, page, false, copies, 0);
  objects::edit_page_annotations(
      doc, page, [&](Dictionary& annot) { privatize_annotation(doc, annot, copies); });
}

}  // namespace

std::int64_t line_key(double y) {
  if (std::isnan(y)) return 0;
  const double v = std::round(y * 10);  // half away from zero
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::size_t unit_term_matches(ContentUnit unit, const TextMatcher& matcher) {
  return select(unit, {}, matcher).count();
}

std::expected<std::size_t, RedactError> remove_text_ops_for_page(
    Document& doc, std::uint32_t page, std::string_view term, bool case_sensitive, bool use_regex,
    std::span<const Quad> glyphs, std::optional<Privacy> privacy, DecodeCache* cache,
    const std::map<std::uint32_t, ObjectId>* page_map, std::size_t* term_matches) {
  const Privacy priv = privacy.value_or(Privacy{doc.max_id});
  auto matcher = build_matcher(term, case_sensitive, use_regex);
  if (!matcher) return std::unexpected(std::move(matcher.error()));
  std::map<std::uint32_t, ObjectId> own_pages;
  if (!page_map) own_pages = doc.get_pages();
  const auto& pages = page_map ? *page_map : own_pages;
  const quads::QuadSet matched(glyphs);
  for (int attempt = 0;; ++attempt) {
    auto units = gather_page_units(doc, page, pages, cache);
    if (!units) return std::unexpected(std::move(units.error()));
    std::map<ObjectId, Selection> chosen;
    bool shared = false;
    for (const ObjectId id : units->order) {
      Selection sel = select(units->streams.at(id), matched, *matcher);
      if (sel.empty() && !sel.properties_changed) continue;
      shared = shared || id.number <= priv.private_above;
      chosen.emplace(id, std::move(sel));
    }
    if (shared && attempt == 0) {
      // A form or appearance another page or annotation may show: the page
      // gets copies of its own, and is read again through them.
      privatize_page(doc, units->page, priv.private_above);
      continue;
    }
    std::size_t removed = 0;
    if (units->content) {
      Selection sel = select(*units->content, matched, *matcher);
      if (!sel.empty() || sel.properties_changed) {
        apply_selection(*units->content, sel);
        auto bytes = encode_unit(*units->content);
        if (!bytes)
          return std::unexpected(
              RedactError::other(fmt::format("write content: {}", bytes.error())));
        pdf_manip::content_editor::ContentUsers users =
            pdf_manip::content_editor::ContentUsers::build(doc);
        pdf_manip::content_editor::write_page_content(doc, units->page, std::move(*bytes), users);
        removed += sel.count();
        if (term_matches) *term_matches += sel.term_matches;
      }
    }
    for (auto& [id, sel] : chosen) {
      ContentUnit& unit = units->streams.at(id);
      apply_selection(unit, sel);
      auto bytes = encode_unit(unit);
      if (!bytes)
        return std::unexpected(
            RedactError::other(fmt::format("encode annotation stream: {}", bytes.error())));
      if (auto o = doc.get_object_mut(id); o && (*o)->stream())
        pdf_manip::content_editor::store_content(*(*o)->stream(), std::move(*bytes));
      removed += sel.count();
      // A form the page lists but never draws is counted with the content
      // no page draws.
      if (term_matches && unit.drawn()) *term_matches += sel.term_matches;
    }
    return removed;
  }
}

}  // namespace pdf_redact::search_redact
