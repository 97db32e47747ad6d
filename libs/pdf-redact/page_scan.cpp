#include "pdf-redact/page_scan.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <functional>
#include <tuple>
#include <unordered_set>

#include "pdf-manip/glyph_layout.hpp"
#include "pdf-manip/text_run.hpp"
#include "pdf-redact/objects.hpp"

namespace pdf_redact::redact {

namespace {

using error::RedactError;
using pdf_manip::content_editor::ContentEditor;
using pdf_manip::content_editor::Matrix;
using pdf_manip::content_editor::multiply_matrix;
using pdf_manip::glyph_layout::Box;
using pdf_manip::glyph_layout::FontMetrics;
using pdf_manip::glyph_layout::GlyphState;
using pdf_manip::glyph_layout::PlacedGlyph;
using pdf_manip::text_run::FontMap;
using tarnwick_mardo::Operation;
using tarnwick_mardo::Stream;
using tarnwick_mardo::TrailingOperands;

using objects::as_dict;
using objects::number;
using objects::resolve;

using objects::subtype_is;

std::string id_text(ObjectId id) { return fmt::format("{} {}", id.number, id.generation); }

// The operations of a stream, shared through `cache` where they are what
// parse_content, which cuts inline images out, would read; else parsed now.
std::expected<ParsedContent, std::string> content_of(const Stream& stream, DecodeCache* cache,
                                                     TrailingOperands trailing) {
  if (cache)
    if (auto ops = usable_ops(cache->stream(stream), InlineImages::CutOut)) {
      ParsedContent out;
      out.ops = SharedOps(std::move(ops));
      out.drop.assign(out.ops.size(), false);
      return out;
    }
  return parse_content(stream.decoded_or_stored(), trailing);
}

class Walker {
 public:
  Walker(const Document& doc, std::uint32_t page_number,
         std::span<const RedactionArea* const> areas, const quads::QuadSet* matched, PageScan& scan,
         bool glyphs, DecodeCache* cache)
      : doc_(doc),
        page_(page_number),
        areas_(areas),
        matched_(matched),
        scan_(scan),
        glyphs_(glyphs),
        cache_(cache) {}

  std::expected<void, RedactError> walk(ParsedContent& content, const FontMap& fonts,
                                        std::optional<ObjectId> form, int depth);

 private:
  // A glyph goes when the centre of its box lies in an area, or for a
  // search's area in one of the matched characters' own quads: a glyph
  // beside the term, or on a turned line next to it, has its centre in
  // none of them, so it stays.
  bool under(const Box& box) const {
    const double x = (box[0] + box[2]) / 2, y = (box[1] + box[3]) / 2;
    if (matched_) return matched_->holds(x, y);
    return std::any_of(areas_.begin(), areas_.end(),
                       [&](const RedactionArea* a) { return point_in_area(*a, x, y); });
  }
  std::vector<image_clear::UnitRect> regions(const Matrix& ctm) const {
    std::vector<image_clear::UnitRect> out;
    const Box box = pdf_manip::glyph_layout::transformed_box({0, 0, 1, 1}, ctm);
    for (const RedactionArea* a : areas_)
      if (box_meets_area(*a, box))
        if (auto r = image_clear::rect_in_image(a->rect, ctm)) out.push_back(*r);
    return out;
  }
  // Lays out one text-showing operation, noting the glyphs under an area.
  void show(ParsedContent& content, std::size_t index, const FontMap& fonts);
  const std::string& font_key_of(const Dictionary* resources, const std::string& name);
  void inline_images(ParsedContent& content, std::size_t before);
  std::expected<void, RedactError> draw(ParsedContent& content, std::size_t index,
                                        const Object& name, const FontMap& fonts,
                                        std::optional<ObjectId> form, int depth);
  RedactError fail(const std::string& what) const { return cannot_parse(page_, what); }

  const Document& doc_;
  std::uint32_t page_;
  std::span<const RedactionArea* const> areas_;
  const quads::QuadSet* matched_;  // a search's matched characters; none: the areas
  PageScan& scan_;
  bool glyphs_;  // lay out the glyphs shown
  DecodeCache* cache_;
  pdf_manip::glyph_layout::TextTracker gs_;
  // The text object being walked: its BT, and its clipping glyphs and those that go.
  std::size_t text_object_ = 0;
  std::size_t clip_glyphs_ = 0, clip_hits_ = 0;
  std::vector<ObjectId> chain_;  // forms being drawn
  std::map<ObjectId, FontMap> form_fonts_;
  std::map<std::pair<const Dictionary*, std::string>, std::string> font_keys_;
  std::size_t walked_ = 0;
  std::set<std::tuple<const ParsedContent*, std::size_t, std::size_t, std::size_t>> cut_seen_;
  // Open marked-content sequences: the BDC of each with an /ActualText, or none.
  std::vector<std::pair<ParsedContent*, std::size_t>> marked_;
  // The font the last text operation showed, for the content and map it was found in.
  struct ShowFont {
    const FontMap* fonts = nullptr;
    const ParsedContent* content = nullptr;
    std::string name;
    const FontMetrics* metrics = nullptr;
    std::uint32_t index = 0;
  } show_font_;
  std::vector<glyph_cut::Cut> hits_;  // of the operation being shown
};

const std::string& Walker::font_key_of(const Dictionary* resources, const std::string& name) {
  const auto key = std::make_pair(resources, name);
  auto it = font_keys_.find(key);
  if (it != font_keys_.end()) return it->second;
  std::string found = "D/" + name;
  if (const Dictionary* fonts = resources ? as_dict(doc_, resources->find("Font")) : nullptr)
    for (const auto& [k, v] : *fonts)
      if (k == name) found = font_key(v, k);
  return font_keys_.emplace(key, std::move(found)).first->second;
}

void Walker::show(ParsedContent& content, std::size_t index, const FontMap& fonts) {
  // Runs of operations show in one font: its lookups are kept for the next.
  ShowFont& f = show_font_;
  if (f.fonts != &fonts || f.content != &content || f.name != gs_.font_name) {
    const auto* font = fonts.find(gs_.font_name);
    f.metrics = font ? &font->metrics : nullptr;
    const std::string& key = font_key_of(content.resources, gs_.font_name);
    const auto known = std::find(content.fonts.begin(), content.fonts.end(), key);
    f.index = static_cast<std::uint32_t>(known - content.fonts.begin());
    if (known == content.fonts.end()) content.fonts.push_back(key);
    f.fonts = &fonts;
    f.content = &content;
    f.name = gs_.font_name;
  }
  const FontMetrics* metrics = f.metrics;
  const std::uint32_t font_index = f.index;
  std::vector<glyph_cut::Cut>& hits = hits_;
  hits.clear();
  std::vector<ShownGlyph> shown;
  const bool record = !content.glyphs.contains(index);
  if (record) shown.reserve(pdf_manip::glyph_layout::shown_bytes(content.ops[index], 1024));
  pdf_manip::glyph_layout::layout_operation(
      content.ops[index], metrics, gs_.state, [&](std::size_t element, const PlacedGlyph& p) {
        const glyph_cut::Cut cut{element, p.start, p.end, p.tj};
        if (under(p.box)) hits.push_back(cut);
        if (record) shown.push_back({cut, font_index});
      });
  if (gs_.render_mode >= 4 && gs_.render_mode <= 7) {
    clip_glyphs_ += record ? shown.size() : content.glyphs[index].size();
    clip_hits_ += hits.size();
  }
  if (record) content.glyphs.emplace(index, std::move(shown));
  if (!hits.empty())
    for (const auto& [where, bdc] : marked_)
      if (where) where->lost_actual_text.insert(bdc);
  if (hits.empty() || content.drop[index]) return;
  // A glyph whose displacement no number can give (a font without widths)
  // takes the whole operation with it.
  if (std::any_of(hits.begin(), hits.end(),
                  [](const glyph_cut::Cut& c) { return !std::isfinite(c.tj); })) {
    content.drop[index] = true;
    content.cuts.erase(index);
    return;
  }
  // A form drawn many times, or areas that overlap, hit a glyph again: each
  // is cut once, found by its place rather than by scanning the kept cuts.
  auto& cuts = content.cuts[index];
  for (const glyph_cut::Cut& h : hits)
    if (cut_seen_.insert({&content, index, h.element, h.start}).second) cuts.push_back(h);
}

void Walker::inline_images(ParsedContent& content, std::size_t before) {
  for (std::size_t k = 0; k < content.images.size(); ++k) {
    if (content.image_at[k] != before) continue;
    auto r = regions(gs_.state.ctm);
    if (r.empty()) continue;
    auto& all = content.image_regions[k];
    all.insert(all.end(), r.begin(), r.end());
  }
}

std::expected<void, RedactError> Walker::draw(ParsedContent& content, std::size_t index,
                                              const Object& name, const FontMap& fonts,
                                              std::optional<ObjectId> form, int depth) {
  const Dictionary* resources = content.resources;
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
    ImagePlacement placement{id, &content, index, form, regions(gs_.state.ctm)};
    if (!placement.regions.empty() &&
        std::find(scan_.images.begin(), scan_.images.end(), id) == scan_.images.end())
      scan_.images.push_back(id);
    scan_.placements.push_back(std::move(placement));
    return {};
  }
  if (!subtype_is(*stream, "Form")) return {};
  if (std::find(chain_.begin(), chain_.end(), id) != chain_.end()) return {};  // drawn already
  if (depth >= kMaxFormDepth)
    return std::unexpected(RedactError::other(
        fmt::format("cannot redact page {}: forms nested deeper than {}", page_, kMaxFormDepth)));
  auto [it, fresh] = scan_.forms.try_emplace(id);
  if (fresh) {
    // A form is drawn alone: operands at its end go as the reader drops them.
    auto parsed = content_of(*stream, cache_, TrailingOperands::Drop);
    if (!parsed) {
      scan_.forms.erase(it);
      return std::unexpected(fail(fmt::format("form XObject {}: {}", id_text(id), parsed.error())));
    }
    it->second = std::move(*parsed);
    const Dictionary* own = as_dict(doc_, stream->dict.find("Resources"));
    it->second.resources = scan_.form_resources->nested(own, resources);
  }
  auto font_it = form_fonts_.find(id);
  if (font_it == form_fonts_.end())
    font_it = form_fonts_
                  .emplace(id, glyphs_ ? FontMap::metrics_from_xobject_stream(doc_, id, fonts)
                                       : FontMap{})
                  .first;
  Matrix m = pdf_manip::content_editor::kIdentity;
  if (const Object* mo = resolve(doc_, stream->dict.find("Matrix")); mo && mo->array())
    m = pdf_manip::content_editor::extract_matrix(*mo->array()).value_or(m);
  // Do runs the form between q and Q: nothing of its state leaks out.
  const pdf_manip::glyph_layout::TextTracker outer = gs_;
  gs_ = pdf_manip::glyph_layout::TextTracker{};
  gs_.font_name = outer.font_name;
  gs_.state = outer.state;
  gs_.leading = outer.leading;
  gs_.state.ctm = multiply_matrix(m, outer.state.ctm);
  gs_.state.text_matrix = pdf_manip::content_editor::kIdentity;
  chain_.push_back(id);
  auto r = walk(it->second, font_it->second, id, depth + 1);
  chain_.pop_back();
  gs_ = outer;
  return r;
}

std::expected<void, RedactError> Walker::walk(ParsedContent& content, const FontMap& fonts,
                                              std::optional<ObjectId> form, int depth) {
  for (std::size_t i = 0; i < content.ops.size(); ++i) {
    if (++walked_ > kMaxWalkOperations)
      return std::unexpected(RedactError::other(
          fmt::format("cannot redact page {}: more than {} content operations to walk", page_,
                      kMaxWalkOperations)));
    inline_images(content, i);
    const Operation& op = content.ops[i];
    // Text operators count outside BT ... ET as well: readers that draw
    // such text show it where the current matrices put it.
    if (op.is("BT")) {
      text_object_ = i;
      clip_glyphs_ = clip_hits_ = 0;
    } else if (op.is("ET") && clip_glyphs_ > 0 && clip_hits_ >= clip_glyphs_) {
      content.emptied_clips.insert(text_object_);
    }
    if (op.is("BDC") || op.is("BMC")) {
      const bool spoken = op.is("BDC") && op.operands.size() >= 2 && op.operands[1].dict() &&
                          op.operands[1].dict()->has("ActualText");
      marked_.emplace_back(spoken ? &content : nullptr, i);
    } else if (op.is("EMC") && !marked_.empty()) {
      marked_.pop_back();
    }
    if (gs_.apply(op)) {
      if (glyphs_) show(content, i, fonts);
    } else if (op.is("Do") && !op.operands.empty()) {
      if (auto r = draw(content, i, op.operands[0], fonts, form, depth); !r) return r;
    }
  }
  inline_images(content, content.ops.size());
  return {};
}

// Sorts out, once the walk is done, which codes of each font went and which
// are still shown. Codes of up to four bytes are noted as seen per font, so
// the sets are entered once a code rather than once a glyph.
void tally_codes(const ParsedContent& c, CodeUse& use) {
  using Codes = std::set<tounicode::CodeBytes>;
  std::vector<std::array<Codes*, 2>> sets(c.fonts.size(), {nullptr, nullptr});
  std::vector<std::array<std::bitset<256>, 2>> single_seen(c.fonts.size());
  std::unordered_set<std::uint64_t> seen;
  std::set<std::pair<std::size_t, std::size_t>> cut_at;
  for (const auto& [index, shown] : c.glyphs) {
    if (index >= c.ops.size()) continue;
    const auto cut = c.cuts.find(index);
    const auto& ops = c.ops[index];
    const Object* single = nullptr;
    const Object* elements = nullptr;
    if (const auto i = pdf_manip::glyph_layout::shown_operand(ops))
      (ops.operands[*i].array() ? elements : single) = &ops.operands[*i];
    cut_at.clear();
    if (cut != c.cuts.end())
      for (const glyph_cut::Cut& x : cut->second) cut_at.emplace(x.element, x.start);
    for (const ShownGlyph& g : shown) {
      const Object* string = single;
      if (!string && elements && g.where.element < elements->array()->size())
        string = &(*elements->array())[g.where.element];
      if (!string || !string->str()) continue;
      const std::string& b = string->str()->bytes;
      if (g.where.end > b.size()) continue;
      const bool gone = c.drop[index] || cut_at.contains({g.where.element, g.where.start});
      const std::size_t length = g.where.end - g.where.start;
      if (length == 1) {
        std::bitset<256>& noted = single_seen[g.font][gone ? 0 : 1];
        const auto byte = static_cast<std::uint8_t>(b[g.where.start]);
        if (noted[byte]) continue;
        noted[byte] = true;
      } else if (length <= 4 && g.font < (1u << 27)) {
        // font, removed or kept, length and bytes: one key a code
        std::uint64_t key = (std::uint64_t{g.font} << 36) | (std::uint64_t{gone} << 35) |
                            (std::uint64_t{length} << 32);
        for (std::size_t k = g.where.start; k < g.where.end; ++k)
          key |= std::uint64_t{static_cast<std::uint8_t>(b[k])} << (8 * (k - g.where.start));
        if (!seen.insert(key).second) continue;
      }
      tounicode::CodeBytes code(b.begin() + static_cast<std::ptrdiff_t>(g.where.start),
                                b.begin() + static_cast<std::ptrdiff_t>(g.where.end));
      Codes*& into = sets[g.font][gone ? 0 : 1];
      if (!into) into = &(gone ? use.removed : use.kept)[c.fonts[g.font]];
      into->insert(std::move(code));
    }
  }
}

// Operations whose cuts no rewrite can keep in place go whole, with the
// term: counted among the dropped, never left out unseen when encoding.
void settle_cuts(ParsedContent& c) {
  c.rewritten.clear();
  for (auto it = c.cuts.begin(); it != c.cuts.end();) {
    if (it->first >= c.ops.size() || c.drop[it->first] || it->second.empty()) {
      ++it;
      continue;
    }
    if (auto ops = glyph_cut::cut_glyphs(c.ops[it->first], it->second)) {
      c.rewritten.emplace(it->first, std::move(*ops));
      ++it;
    } else {
      c.drop[it->first] = true;
      it = c.cuts.erase(it);
    }
  }
}

// Inline images over an area: cleared, or removed when they do not decode.
void edit_inline_images(const Document& doc, ParsedContent& c) {
  for (const auto& [k, rects] : c.image_regions)
    c.image_edits[k] = image_clear::cleared_inline_image(doc, c.images[k], c.resources, rects);
}

}  // namespace

std::size_t ParsedContent::dropped() const {
  std::size_t n = static_cast<std::size_t>(std::count(drop.begin(), drop.end(), true));
  for (const auto& [i, c] : cuts)
    if (!c.empty() && i < drop.size() && !drop[i]) ++n;
  return n;
}

bool ParsedContent::changed() const {
  return dropped() > 0 || !image_edits.empty() || !renamed.empty() || !emptied_clips.empty() ||
         !lost_actual_text.empty();
}

RedactError cannot_parse(std::uint32_t page, std::string_view what) {
  return RedactError::other(fmt::format("cannot parse content of page {}: {}", page, what));
}

std::expected<ParsedContent, std::string> parse_content(std::span<const std::uint8_t> bytes,
                                                        TrailingOperands trailing) {
  ParsedContent out;
  const auto stripped = pdf_manip::content_editor::strip_inline_images(bytes);
  std::size_t cursor = 0;
  // Only the last segment ends the content: an image follows the others.
  const auto parse_segment = [&](std::size_t end) -> std::expected<void, std::string> {
    auto editor =
        ContentEditor::from_stream(bytes.subspan(cursor, end - cursor),
                                   end == bytes.size() ? trailing : TrailingOperands::Refuse);
    if (!editor) return std::unexpected(pdf_manip::error::to_string(editor.error()));
    Ops& ops = out.ops.edit();
    ops.insert(ops.end(), std::make_move_iterator(editor->operations.begin()),
               std::make_move_iterator(editor->operations.end()));
    return {};
  };
  for (const Bytes& image : stripped.removed) {
    const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(cursor), bytes.end(),
                                std::boyer_moore_horspool_searcher(image.begin(), image.end()));
    if (it == bytes.end()) return std::unexpected(std::string("inline image not found again"));
    const auto at = static_cast<std::size_t>(it - bytes.begin());
    if (auto r = parse_segment(at); !r) return std::unexpected(r.error());
    out.images.push_back(image);
    out.image_at.push_back(out.ops.size());
    cursor = at + image.size();
  }
  if (auto r = parse_segment(bytes.size()); !r) return std::unexpected(r.error());
  out.drop.assign(out.ops.size(), false);
  return out;
}

std::expected<Bytes, RedactError> encode_content(const ParsedContent& c) {
  // Operations between two inline images are written as one run, one line
  // feed between operations. A run goes out in chunks: the kept operations
  // straight from `c.ops`, the changed ones from `made`.
  std::vector<Operation> made;
  std::size_t kept_from = 0, kept_to = 0;  // pending kept operations
  bool in_run = false;                     // the run has a chunk out already
  Bytes out;
  const auto put = [&](std::span<const Operation> ops) -> std::expected<void, RedactError> {
    auto bytes = tarnwick_mardo::encode_operations(ops);
    if (!bytes)
      return std::unexpected(RedactError::other(
          fmt::format("failed to encode content: {}", tarnwick_mardo::to_string(bytes.error()))));
    if (in_run || !out.empty()) out.push_back('\n');
    in_run = true;
    out.insert(out.end(), bytes->begin(), bytes->end());
    return {};
  };
  const auto put_kept = [&]() -> std::expected<void, RedactError> {
    if (kept_to == kept_from) return {};
    auto r = put(std::span(c.ops.get()).subspan(kept_from, kept_to - kept_from));
    kept_from = kept_to;
    return r;
  };
  const auto put_made = [&]() -> std::expected<void, RedactError> {
    if (made.empty()) return {};
    auto r = put(made);
    made.clear();
    return r;
  };
  const auto make = [&](Operation op) -> std::expected<void, RedactError> {
    if (auto r = put_kept(); !r) return r;
    made.push_back(std::move(op));
    return {};
  };
  const auto keep = [&](std::size_t i) -> std::expected<void, RedactError> {
    if (auto r = put_made(); !r) return r;
    if (kept_to != i) {  // dropped operations between: the pending ones go first
      if (auto r = put_kept(); !r) return r;
      kept_from = i;
    }
    kept_to = i + 1;
    return {};
  };
  const auto flush = [&]() -> std::expected<void, RedactError> {
    if (auto r = put_kept(); !r) return r;
    if (auto r = put_made(); !r) return r;
    in_run = false;
    return {};
  };
  const auto images_before = [&](std::size_t i) -> std::expected<void, RedactError> {
    for (std::size_t k = 0; k < c.images.size(); ++k) {
      if (c.image_at[k] != i) continue;
      const Bytes* image = &c.images[k];
      if (const auto e = c.image_edits.find(k); e != c.image_edits.end()) {
        if (!e->second) continue;  // removed
        image = &*e->second;
      }
      if (auto r = flush(); !r) return r;
      if (!out.empty()) out.push_back('\n');
      out.insert(out.end(), image->begin(), image->end());
    }
    return {};
  };
  for (std::size_t i = 0; i < c.ops.size(); ++i) {
    if (auto r = images_before(i); !r) return std::unexpected(r.error());
    if (c.emptied_clips.contains(i)) {
      for (auto op : {Operation::make("re", {Object(0), Object(0), Object(0), Object(0)}),
                      Operation::make("W", {}), Operation::make("n", {})})
        if (auto r = make(std::move(op)); !r) return std::unexpected(r.error());
    }
    if (c.drop[i]) continue;
    const Operation& op = c.ops[i];
    if (const auto cut = c.cuts.find(i); cut != c.cuts.end() && !cut->second.empty()) {
      const auto replaced = c.rewritten.find(i);
      if (replaced == c.rewritten.end())  // the scan settles every cut: a fault of ours
        return std::unexpected(RedactError::other(
            fmt::format("cannot take glyphs out of content operation {} ({})", i, op.op)));
      for (const Operation& part : replaced->second)
        if (auto r = make(part); !r) return std::unexpected(r.error());
      continue;
    }
    if (c.lost_actual_text.contains(i)) {
      Operation without = op;
      without.operands[1].dict()->remove("ActualText");
      if (auto r = make(std::move(without)); !r) return std::unexpected(r.error());
      continue;
    }
    if (const auto r = c.renamed.find(i); r != c.renamed.end()) {
      if (auto m = make(Operation::make("Do", {Object(r->second)})); !m)
        return std::unexpected(m.error());
      continue;
    }
    if (auto r = keep(i); !r) return std::unexpected(r.error());
  }
  if (auto r = images_before(c.ops.size()); !r) return std::unexpected(r.error());
  if (auto r = flush(); !r) return std::unexpected(r.error());
  return out;
}

std::expected<PageScan, RedactError> scan_page(const Document& doc, std::uint32_t page_number,
                                               ObjectId page,
                                               std::span<const RedactionArea* const> areas,
                                               const quads::QuadSet* matched, ScanFor purpose,
                                               DecodeCache* cache) {
  PageScan scan;
  scan.streams = doc.get_page_contents(page);
  if (auto r = container_resources(doc, page, false))
    scan.page_resources = std::make_unique<const Dictionary>(std::move(*r));
  scan.form_resources = std::make_unique<resource_chain::Scopes>(doc);
  const Dictionary* resources = scan.page_resources.get();
  // Fonts serve only the glyph layout: their metrics are all that is read.
  const FontMap fonts = purpose == ScanFor::Edit && resources
                            ? FontMap::metrics_from_resources(doc, *resources, {})
                            : FontMap{};
  Walker walker(doc, page_number, areas, matched, scan, purpose == ScanFor::Edit, cache);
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
      // A page's streams are drawn joined: operands at the end of one may be
      // the next one's, so here they are refused and the page is joined.
      auto parsed = content_of(*stream, cache, TrailingOperands::Refuse);
      if (!parsed) return std::unexpected(cannot_parse(page_number, parsed.error()));
      it->second = std::move(*parsed);
      it->second.resources = resources;
    }
    if (auto r = walker.walk(it->second, fonts, std::nullopt, 0); !r)
      return std::unexpected(std::move(r.error()));
  }
  if (purpose == ScanFor::Check) return scan;
  for (auto* group : {&scan.contents, &scan.forms})
    for (auto& [id, content] : *group) {
      settle_cuts(content);
      tally_codes(content, scan.codes);
      edit_inline_images(doc, content);
    }
  // Renamed image placements are set by the image step, after the scan.
  for (const auto& [id, content] : scan.forms)
    if (content.changed()) scan.codes.changed_forms.insert(id);
  for (const ImagePlacement& p : scan.placements)
    if (p.form && !p.regions.empty()) scan.codes.changed_forms.insert(*p.form);
  return scan;
}

}  // namespace pdf_redact::redact
