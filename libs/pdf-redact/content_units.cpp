// A page's content, the forms it names or draws and its annotations' appearance
// streams, each parsed once with where it lands on the page.
#include "pdf-redact/content_units.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <set>

#include "pdf-manip/appearance.hpp"
#include "pdf-manip/text_string.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/page_scan.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/redact.hpp"
#include "pdf-redact/residue.hpp"
#include "pdf-redact/resource_chain.hpp"

namespace pdf_redact::search_redact {

namespace {

using error::RedactError;
using pdf_manip::content_editor::ContentEditor;
using pdf_manip::content_editor::multiply_matrix;
using pdf_manip::text_run::FontMap;
using tarnwick_mardo::Stream;

constexpr Matrix kIdentity = pdf_manip::content_editor::kIdentity;
constexpr int kMaxDepth = redact::kMaxFormDepth;

using objects::resolve;

using objects::as_dict;
using positioned_text::appearance_matrix;
using positioned_text::form_matrix;

using objects::subtype_is;
using redact::cannot_parse;

// A unit from a cache entry; parse_unit keeps inline images as operations
// wherever the content decodes whole.
std::expected<ContentUnit, std::string> cached_unit(std::optional<DecodeCache::Decoded> decoded) {
  auto ops = usable_ops(decoded, InlineImages::AsOperations);
  // The empty text carries no reason: stream() discards it and parses the bytes itself.
  if (!ops) return std::unexpected(std::string());
  ContentUnit unit;
  unit.ops = SharedOps(std::move(ops));
  return unit;
}

// Reads units: the page content, every form drawn (with each placement) or
// named by a resources dictionary on the way, every appearance stream.
class Gatherer {
 public:
  // Keeps references to the document and to `out`, so both must outlive it. `cache` may be null;
  // streams are then parsed and fonts built without it.
  Gatherer(const Document& doc, std::uint32_t page_number, PageUnits& out, DecodeCache* cache)
      : doc_(doc), page_number_(page_number), out_(out), cache_(cache), scopes_(doc) {}

  // A form's own resources over those of the scope it is drawn in.
  const Dictionary* nested(const Dictionary* own, const Dictionary* outer) {
    return scopes_.nested(own, outer);
  }

  // `resources` stands for the stream's own where they live elsewhere (a
  // glyph procedure's are its font's).
  std::expected<void, RedactError> stream(ObjectId id, const FontMap& parent,
                                          const Dictionary* resources = nullptr) {
    // The first reading stands: a stream reached again from another scope keeps the operations and
    // fonts it got then. Callers also hold references into this map while deeper streams are
    // added, so it must be a container whose elements stay put on insertion.
    if (out_.streams.contains(id)) return {};
    auto o = doc_.get_object(id);
    const Stream* s = o ? (*o)->stream() : nullptr;
    // Success without an entry: a caller that does not already know `id` is a stream has to look
    // before using at().
    if (!s) return {};
    // An absent or unusable cache entry is no error yet; only a failed parse of the stream's own
    // bytes is.
    auto unit = cached_unit(cache_ ? cache_->stream(*s) : std::nullopt);
    if (!unit) unit = parse_unit(s->decoded_or_stored());
    if (!unit)
      return std::unexpected(cannot_parse(
          page_number_, fmt::format("stream {} {}: {}", id.number, id.generation, unit.error())));
    unit->fonts = resources ? fonts_of(resources, parent)
                            : FontMap::from_xobject_stream(doc_, id, parent, font_cache());
    out_.streams.emplace(id, std::move(*unit));
    // Reading order: a form comes before the streams first reached through it.
    out_.order.push_back(id);
    return {};
  }

  // Every form a resources dictionary names, and those below them.
  std::expected<void, RedactError> named(const Dictionary* resources, const FontMap& fonts,
                                         int depth) {
    const Dictionary* xobjects = resources ? as_dict(doc_, resources->find("XObject")) : nullptr;
    if (!xobjects || depth > kMaxDepth) return {};
    for (const auto& [key, value] : *xobjects) {
      const ObjectId* r = value.reference();
      // Kept apart from out_.streams, because a form that walk has already read must still have
      // its own resources followed here. The mark is set before the recursion, so forms naming
      // each other end.
      if (!r || named_.contains(*r)) continue;
      const Stream* form = form_stream(doc_, *r);
      if (!form) continue;
      named_.insert(*r);
      // Reading adds no placement, so a form that is named but never drawn stays in the units
      // without a position.
      if (auto e = stream(*r, fonts); !e) return e;
      const Dictionary* own = as_dict(doc_, form->dict.find("Resources"));
      if (own)
        if (auto e = named(own, out_.streams.at(*r).fonts, depth + 1); !e) return e;
    }
    return {};
  }

  // Follows the Do operations of `ops` with the CTM, recording placements.
  std::expected<void, RedactError> walk(const std::vector<Operation>& ops,
                                        const Dictionary* resources, const FontMap& fonts,
                                        Matrix ctm, int depth) {
    // The stack belongs to this one stream, so a q left open in a form cannot change the CTM of
    // whoever draws it.
    std::vector<Matrix> saved;
    for (const Operation& op : ops) {
      // Counts over every walk of this Gatherer. Parsing once does not bound the work: if a page
      // draws a form twice, that form draws another twice, and so on through ten levels, the
      // innermost is walked 1024 times.
      if (++walked_ > redact::kMaxWalkOperations)
        return std::unexpected(RedactError::other(
            fmt::format("cannot redact page {}: more than {} content operations to walk",
                        page_number_, redact::kMaxWalkOperations)));
      if (op.is("q")) {
        saved.push_back(ctm);
      } else if (op.is("Q")) {
        // A Q without its q is ignored and the CTM stays.
        if (!saved.empty()) {
          ctm = saved.back();
          saved.pop_back();
        }
      } else if (op.is("cm")) {
        // The new matrix applies first and the old CTM after it: scaling by 2 under a shift of 100
        // to the right takes x = 10 to 120. Operands that give no matrix leave the CTM alone.
        if (const auto m = pdf_manip::content_editor::extract_matrix(op.operands))
          ctm = multiply_matrix(*m, ctm);
      } else if ((op.is("scn") || op.is("SCN")) && !op.operands.empty() &&
                 op.operands.back().name() && resources) {
        // The pattern name is the last operand, since an uncoloured pattern has its colour
        // components in front. The cell is read when selected, whether or not something is then
        // painted with it.
        if (auto e = cell(pattern_cell(resources, op.operands.back().name()->bytes), nullptr,
                          resources, fonts, depth);
            !e)
          return e;
      } else if (op.is("Tf") && !op.operands.empty() && op.operands[0].name() && resources) {
        // Selecting a Type 3 font reads its glyph procedures, without checking which glyphs the
        // text shows.
        if (auto e = glyph_procedures(resources, op.operands[0].name()->bytes, fonts, depth); !e)
          return e;
      } else if (op.is("Do") && !op.operands.empty() && op.operands[0].name() && resources) {
        const Dictionary* xobjects = as_dict(doc_, resources->find("XObject"));
        const Object* value = xobjects ? xobjects->find(op.operands[0].name()->bytes) : nullptr;
        const ObjectId* r = value ? value->reference() : nullptr;
        const Stream* form = r ? form_stream(doc_, *r) : nullptr;
        // A form already being drawn further up is skipped, which ends direct and indirect
        // self-drawing. The same form drawn twice in a row is not on the chain the second time and
        // is walked again.
        if (!form || std::find(chain_.begin(), chain_.end(), *r) != chain_.end()) continue;
        // An error instead of a silent stop, so that drawn content is not left unread unnoticed.
        if (depth >= kMaxDepth) return std::unexpected(too_deep());
        if (auto e = stream(*r, fonts); !e) return e;
        ContentUnit& unit = out_.streams.at(*r);
        // The form's own matrix applies first, then the CTM at the Do.
        const Matrix placed = multiply_matrix(form_matrix(doc_, form->dict), ctm);
        // Inside a cell or a glyph the page position is not known: such a
        // form is matched by term alone, as the cell is.
        if (cells_ > 0) unit.cell = true;
        // An equal matrix is stored once, and further ones are dropped at the limit. The walk
        // below goes on in either case, since forms inside may still land somewhere new.
        if (cells_ == 0 && unit.placements.size() < kMaxPlacements &&
            std::find(unit.placements.begin(), unit.placements.end(), placed) ==
                unit.placements.end())
          unit.placements.push_back(placed);
        const Dictionary* own = as_dict(doc_, form->dict.find("Resources"));
        chain_.push_back(*r);
        // Walked for each Do, not only the first, because the positions of nested forms depend on
        // `placed`. The chain entry is removed before the error check, so it goes on failure too.
        auto e = walk(unit.ops.get(), nested(own, resources), unit.fonts, placed, depth + 1);
        chain_.pop_back();
        if (!e) return e;
      }
    }
    return {};
  }

 private:
  RedactError too_deep() const {
    return RedactError::other(
        fmt::format("cannot redact page {}: forms nested deeper than {}", page_number_, kMaxDepth));
  }

  FontMap fonts_of(const Dictionary* resources, const FontMap& parent) const {
    // Starts from the parent's fonts and overwrites by name: a parent with F1 and F2 and own fonts
    // F2 and F3 give the parent's F1 and the own F2 and F3. An entry that is no dictionary leaves
    // the parent's font of that name in place.
    FontMap out = parent;
    const Dictionary* fonts = resources ? as_dict(doc_, resources->find("Font")) : nullptr;
    if (!fonts) return out;
    pdf_manip::text_run::FontCache* cache = font_cache();
    for (const auto& [key, value] : *fonts) {
      const Object* font = resolve(doc_, &value);
      if (!font || !font->dict()) continue;
      // The cache is keyed by object, so a font written directly in the resources is built afresh
      // each time.
      out.fonts[key] =
          value.reference() && cache
              ? cache->get(doc_, *value.reference())
              : std::make_shared<const pdf_manip::text_run::FontInfo>(
                    value.reference()
                        ? pdf_manip::text_run::build_font_info(doc_, *value.reference())
                        : pdf_manip::text_run::build_font_info(doc_, *font->dict()));
    }
    return out;
  }

  pdf_manip::text_run::FontCache* font_cache() const { return cache_ ? cache_->fonts() : nullptr; }

  // The tiling pattern `name` of `resources`; shadings carry no text.
  std::optional<ObjectId> pattern_cell(const Dictionary* resources, const std::string& name) const {
    const Dictionary* patterns = as_dict(doc_, resources->find("Pattern"));
    const Object* value = patterns ? patterns->find(name) : nullptr;
    const ObjectId* r = value ? value->reference() : nullptr;
    // Units are keyed by object id, so a pattern without a reference yields none.
    if (!r) return std::nullopt;
    auto o = doc_.get_object(*r);
    const Stream* s = o ? (*o)->stream() : nullptr;
    const Object* type = s ? s->dict.find("PatternType") : nullptr;
    if (!type || type->number().value_or(0) != 1) return std::nullopt;
    return *r;
  }

  // Reads the cell or glyph procedure `id` once, then what it draws.
  // `own` stands for the stream's resources where they are not its own.
  std::expected<void, RedactError> cell(std::optional<ObjectId> id, const Dictionary* own,
                                        const Dictionary* resources, const FontMap& fonts,
                                        int depth) {
    // Doubles as the guard against recursion: stream() enters the cell before it is walked, so a
    // cell that selects itself finds the entry and stops.
    if (!id || out_.streams.contains(*id)) return {};
    if (depth >= kMaxDepth) return std::unexpected(too_deep());
    if (auto e = stream(*id, fonts, own); !e) return e;
    if (!out_.streams.contains(*id)) return {};  // not a stream
    auto o = doc_.get_object(*id);
    // The entry checked above proves the object is a stream, which makes these dereferences valid.
    // Its own resources come first, over `own` when given and otherwise over those of the scope.
    const Dictionary* used =
        nested(as_dict(doc_, (*o)->stream()->dict.find("Resources")), own ? own : resources);
    ContentUnit& unit = out_.streams.at(*id);
    unit.cell = true;
    // A counter and not a flag, because cells nest: a glyph procedure inside a pattern cell brings
    // it to 2, and on return to 1 the walk is still inside a cell.
    ++cells_;
    // The identity is a placeholder: while cells_ is above 0, walk records no placements.
    auto e = walk(unit.ops.get(), used, unit.fonts, kIdentity, depth + 1);
    --cells_;
    return e;
  }

  // The glyph procedures of font `name` when it is a Type 3 font, drawn
  // with the font's resources (or, without, those in use).
  std::expected<void, RedactError> glyph_procedures(const Dictionary* resources,
                                                    const std::string& name, const FontMap& fonts,
                                                    int depth) {
    const Dictionary* font_dict = as_dict(doc_, resources->find("Font"));
    const Dictionary* font = font_dict ? as_dict(doc_, font_dict->find(name)) : nullptr;
    // Other fonts have no content streams to follow, so this is success.
    if (!font || !objects::name_is(font->find("Subtype"), "Type3")) return {};
    const Dictionary* procs = as_dict(doc_, font->find("CharProcs"));
    if (!procs) return {};
    const Dictionary* own = nested(as_dict(doc_, font->find("Resources")), resources);
    // Several glyph names may share one procedure; cell reads it the first time and returns at
    // once after that.
    for (const auto& [glyph, value] : *procs) {
      const ObjectId* r = value.reference();
      if (!r) continue;
      if (auto e = cell(*r, own, resources, fonts, depth); !e) return e;
    }
    return {};
  }

  const Document& doc_;
  std::uint32_t page_number_;
  PageUnits& out_;
  DecodeCache* cache_;
  resource_chain::Scopes scopes_;
  // Forms whose resources named() has followed, which is not the same set as the streams read.
  std::set<ObjectId> named_;
  // The forms being drawn at this moment, outermost first; empty between top-level walks that
  // succeed.
  std::vector<ObjectId> chain_;
  // Never reset, so the limit covers the page content and its annotations' appearances together.
  std::size_t walked_ = 0;
  int cells_ = 0;  // cells and glyph procedures being walked
};

// The annotations of a page: dictionaries, referenced or written in /Annots.
std::vector<const Dictionary*> annotations(const Document& doc, ObjectId page) {
  // The pointers lead into the document and last only while it is not changed.
  std::vector<const Dictionary*> out;
  auto page_dict = doc.get_dictionary(page);
  if (!page_dict) return out;
  const Object* list = resolve(doc, (*page_dict)->find("Annots"));
  if (!list || !list->array()) return out;
  for (const Object& e : *list->array())
    if (const Dictionary* d = as_dict(doc, &e)) out.push_back(d);
  return out;
}

}  // namespace

// Per annotation, matches in the shown appearance win and the others add nothing. Only when it has
// none does the largest count of a single other stream go in: shown 0 with others 2 and 3 adds 3,
// shown 1 with the same others adds 0. The maximum, not the sum, keeps text repeated across states
// from counting several times.
std::size_t undrawn_appearance_matches(const Document& doc, const PageUnits& units,
                                       const TextMatcher& matcher) {
  std::size_t total = 0;
  for (const Dictionary* annot : annotations(doc, units.page)) {
    const Stream* shown = positioned_text::shown_appearance(doc, *annot);
    std::size_t drawn = 0, most = 0;
    for (const ObjectId id : pdf_manip::appearance::stream_ids(doc, *annot)) {
      const auto unit = units.streams.find(id);
      if (unit == units.streams.end()) continue;
      const std::size_t n = unit_term_matches(unit->second, matcher);
      auto o = doc.get_object(id);
      // Compared by address, so both pointers must come from the same document. With no shown
      // appearance, each stream counts as undrawn.
      if (o && (*o)->stream() == shown) {
        drawn += n;
      } else {
        most = std::max(most, n);
      }
    }
    if (drawn == 0) total += most;
  }
  return total;
}

// Null for an image, another object or a missing one, so callers can use it as the test for a
// form. A stream is returned by pointer into the document.
const Stream* form_stream(const Document& doc, ObjectId id) {
  auto o = doc.get_object(id);
  const Stream* s = o ? (*o)->stream() : nullptr;
  return s && subtype_is(*s, "Form") ? s : nullptr;
}

std::size_t property_matches(Dictionary& props, const TextMatcher& matcher, bool remove) {
  std::size_t n = 0;
  for (const char* key : {"ActualText", "Alt", "E"}) {
    const Object* v = props.find(key);
    if (!v || !v->str()) continue;
    const std::size_t found =
        matcher.find_nonempty(pdf_manip::text_string::text_string_to_utf8(v->str()->bytes)).size();
    n += found;
    // One match removes the whole entry, not just the matched part.
    if (found > 0 && remove) props.remove(key);
  }
  return n;
}

// Counts as the other overload does without removing; the two key lists have to stay the same, or
// the count would differ from what a removal finds.
std::size_t property_matches(const Dictionary& props, const TextMatcher& matcher) {
  std::size_t n = 0;
  for (const char* key : {"ActualText", "Alt", "E"})
    if (const Object* v = props.find(key); v && v->str())
      n += matcher.find_nonempty(pdf_manip::text_string::text_string_to_utf8(v->str()->bytes))
               .size();
  return n;
}

std::expected<ContentUnit, std::string> parse_unit(std::span<const std::uint8_t> bytes) {
  ContentUnit unit;
  // A unit is all a reader draws of its bytes: operands at its end go.
  auto whole = ContentEditor::from_stream(bytes, tarnwick_mardo::TrailingOperands::Drop);
  // Leaves segment_ends empty, which is how encode_unit recognises content held as one run of
  // operations.
  if (whole) {
    unit.ops = std::move(whole->operations);
    return unit;
  }
  // The segments between the images cut out; without images the content
  // fails again as a whole, with the same error.
  auto cut = redact::parse_content(bytes, tarnwick_mardo::TrailingOperands::Drop);
  if (!cut) return std::unexpected(std::move(cut.error()));
  unit.ops = std::move(cut->ops);
  unit.images = std::move(cut->images);
  unit.segment_ends = std::move(cut->image_at);
  // One end more than there are images, for the operations after the last. With 7 operations and
  // images cut at 3 and 5 the ends are 3, 5 and 7. It must follow the assignment of ops, whose
  // size it reads.
  unit.segment_ends.push_back(unit.ops.size());
  return unit;
}

std::expected<Bytes, std::string> encode_unit(const ContentUnit& unit) {
  const auto encode = [](std::span<const Operation> ops) -> std::expected<Bytes, std::string> {
    ContentEditor editor{std::vector<Operation>(ops.begin(), ops.end())};
    auto bytes = editor.encode();
    if (!bytes) return std::unexpected(pdf_manip::error::to_string(bytes.error()));
    return std::move(*bytes);
  };
  if (unit.segment_ends.empty()) return encode(unit.ops.get());
  Bytes out;
  std::size_t start = 0;
  for (std::size_t k = 0; k < unit.segment_ends.size(); ++k) {
    // Ends 3, 5, 7 write operations 0 to 2, the first image, 3 to 4, the second image, then 5 to
    // 6. The clamp only keeps the range inside the operations: code that removes some must lower
    // the later ends too, or the images shift among the rest.
    const std::size_t end = std::min(unit.segment_ends[k], unit.ops.size());
    auto bytes = encode(std::span(unit.ops.get()).subspan(start, end - start));
    if (!bytes) return bytes;
    out.insert(out.end(), bytes->begin(), bytes->end());
    // The line break keeps the last token of a segment from running into the image data that
    // follows.
    out.push_back('\n');
    if (k < unit.images.size()) {
      out.insert(out.end(), unit.images[k].begin(), unit.images[k].end());
      out.push_back('\n');
    }
    start = end;
  }
  return out;
}

std::expected<PageUnits, RedactError> gather_page_units(
    const Document& doc, std::uint32_t page_number, const std::map<std::uint32_t, ObjectId>& pages,
    DecodeCache* cache) {
  PageUnits out;
  const auto page = pages.find(page_number);
  // An unknown page number gives empty units, not an error.
  if (page == pages.end()) return out;
  out.page = page->second;
  const auto resources = redact::container_resources(doc, page->second, false);
  const Dictionary* res = resources ? &*resources : nullptr;
  // The fonts of every name the page looks up, its ancestors' included.
  const FontMap fonts =
      res ? FontMap::from_resources(doc, *res, {}, cache ? cache->fonts() : nullptr) : FontMap{};
  const auto shared = cache ? cache->page(doc, page->second) : std::nullopt;
  // The content streams are joined only when the cache has no page entry.
  const Bytes joined = shared ? Bytes() : doc.get_page_content(page->second);
  Gatherer g(doc, page_number, out, cache);
  // Without content nothing of it can be selected.
  if (shared ? shared->size > 0 : !joined.empty()) {
    auto unit = shared ? cached_unit(shared) : parse_unit(joined);
    if (!unit) return std::unexpected(cannot_parse(page_number, unit.error()));
    unit->fonts = fonts;
    unit->placements.push_back(kIdentity);
    // Stored before the walk, which then reads the operations from where they will stay.
    out.content = std::move(*unit);
    if (auto e = g.walk(out.content->ops.get(), res, fonts, kIdentity, 0); !e)
      return std::unexpected(std::move(e.error()));
  }
  // After the walk on purpose: the first reading fixes a stream's fonts, so a drawn form gets
  // those of the scope that draws it, and only forms not yet read get the page's.
  if (auto e = g.named(res, fonts, 0); !e) return std::unexpected(std::move(e.error()));
  for (const Dictionary* annot : annotations(doc, page->second)) {
    for (const ObjectId id : pdf_manip::appearance::stream_ids(doc, *annot)) {
      if (auto e = g.stream(id, fonts); !e) return std::unexpected(std::move(e.error()));
      ContentUnit& unit = out.streams.at(id);
      auto o = doc.get_object(id);
      const Stream& s = *(*o)->stream();
      const Matrix placed = appearance_matrix(doc, *annot, s.dict);
      // Streams are read once but placed per annotation, so an appearance shared by two
      // annotations receives a placement from each, up to the limit.
      if (unit.placements.size() < kMaxPlacements) unit.placements.push_back(placed);
      const Dictionary* own = as_dict(doc, s.dict.find("Resources"));
      // Depth starts at 1 because the appearance is itself a form, one level below the page.
      if (auto e = g.walk(unit.ops.get(), g.nested(own, res), unit.fonts, placed, 1); !e)
        return std::unexpected(std::move(e.error()));
      if (auto e = g.named(own, unit.fonts, 1); !e) return std::unexpected(std::move(e.error()));
    }
  }
  return out;
}

}  // namespace pdf_redact::search_redact
