#include "pdf-redact/search_redact.hpp"

#include <fmt/core.h>
#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <unordered_map>

#include "pdf-manip/appearance.hpp"
#include "pdf-manip/glyph_layout.hpp"
#include "pdf-manip/prune.hpp"
#include "pdf-redact/content_units.hpp"
#include "pdf-redact/glyph_align.hpp"
#include "pdf-redact/object_names.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/page_scan.hpp"
#include "pdf-redact/page_text.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/positioned_text/text_chars.hpp"
#include "pdf-redact/presentation_forms.hpp"
#include "pdf-redact/quad_set.hpp"
#include "pdf-redact/redact.hpp"
#include "pdf-redact/residue.hpp"
#include "pdf-redact/tounicode_strip.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

// Bounds the compiled program and its DFA caches; a pattern needing more is refused.
constexpr std::int64_t kMaxMem = 32 << 20;

// Bytes of the UTF-8 sequence starting with `lead`; 1 for a stray byte, so a
// step always moves forward.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

std::vector<std::pair<std::size_t, std::size_t>> matches_in(const re2::RE2& re,
                                                            std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
  while (pos <= text.size()) {
    re2::StringPiece m;
    if (!re.Match(whole, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) break;
    const auto start = static_cast<std::size_t>(m.data() - text.data());
    const std::size_t end = start + m.size();
    out.emplace_back(start, end);
    if (end > start) {
      pos = end;
    } else {
      // Past an empty match by one code point, never into the middle of one.
      if (end >= text.size()) break;
      pos = end + utf8_length(static_cast<unsigned char>(text[end]));
    }
  }
  return out;
}

}  // namespace

TextMatcher::TextMatcher(std::unique_ptr<const re2::RE2> re) : re_(std::move(re)) {}
TextMatcher::TextMatcher(TextMatcher&&) noexcept = default;
TextMatcher& TextMatcher::operator=(TextMatcher&&) noexcept = default;
TextMatcher::~TextMatcher() = default;

std::vector<std::pair<std::size_t, std::size_t>> TextMatcher::find_all(
    std::string_view text) const {
  if (!presentation_forms::any_in(text)) return matches_in(*re_, text);
  // Matched on the letters; a match covering part of a presentation form
  // takes the whole character, and matches within one character are one.
  std::vector<presentation_forms::Piece> pieces;
  const std::string folded = presentation_forms::fold(text, &pieces);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& [s, e] : matches_in(*re_, folded)) {
    const auto [start, end] = presentation_forms::unfold(pieces, s, e);
    if (!out.empty() && start < out.back().second) {
      out.back().second = std::max(out.back().second, end);
      continue;
    }
    out.emplace_back(start, end);
  }
  return out;
}

namespace {

std::expected<TextMatcher, error::RedactError> compile(std::string pattern, bool case_sensitive) {
  if (!case_sensitive) pattern = fmt::format("(?i){}", pattern);
  re2::RE2::Options options;  // UTF-8 by default
  options.set_log_errors(false);
  options.set_max_mem(kMaxMem);
  auto re = std::make_unique<const re2::RE2>(pattern, options);
  if (!re->ok())
    return std::unexpected(
        error::RedactError::other(fmt::format("invalid pattern: {}", re->error())));
  return TextMatcher(std::move(re));
}

std::string quoted(std::string_view text) {
  return re2::RE2::QuoteMeta(re2::StringPiece(text.data(), text.size()));
}

// A pattern's presentation forms stand for their letters as a group, so
// that what follows one applies to all of them.
std::string folded_pattern(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    const char32_t c = presentation_forms::form_at(pattern, i);
    const auto letters = c ? presentation_forms::letters_of(c) : std::nullopt;
    if (!letters) {
      out.push_back(pattern[i++]);
      continue;
    }
    std::string text;
    for (const char32_t l : *letters) support::append_utf8(text, l);
    out += "(?:" + quoted(text) + ")";
    i += 3;
  }
  return out;
}

}  // namespace

std::expected<TextMatcher, error::RedactError> build_matcher(std::string_view term,
                                                             bool case_sensitive, bool use_regex) {
  // Texts are matched with their presentation forms read as letters.
  return compile(use_regex ? folded_pattern(term) : quoted(presentation_forms::fold(term)),
                 case_sensitive);
}

std::expected<TextMatcher, error::RedactError> build_text_matcher(std::string_view term,
                                                                  bool case_sensitive,
                                                                  bool use_regex) {
  if (use_regex) return build_matcher(term, case_sensitive, true);
  const std::string letters = presentation_forms::fold(term);
  term = letters;
  std::string pattern;
  std::size_t piece = 0;  // where the words not yet quoted begin
  bool blank = false;
  for (std::size_t i = 0; i < term.size();) {
    const auto [c, len] = pdf_redact::positioned_text::chars::next_char(term, i);
    const bool is_blank = c == U'\n' || pdf_redact::positioned_text::is_blank(c);
    if (is_blank && !blank) {
      pattern += quoted(term.substr(piece, i - piece));
      pattern += R"([\s\p{Zs}]+)";
    }
    i = std::min(i + len, term.size());
    if (is_blank) piece = i;
    blank = is_blank;
  }
  pattern += quoted(term.substr(piece));
  return compile(std::move(pattern), case_sensitive);
}

}  // namespace pdf_redact::search_redact

// ---- search and redact

namespace pdf_redact::search_redact {

namespace {

using error::RedactError;

std::vector<std::pair<std::size_t, std::size_t>> nonempty(
    std::vector<std::pair<std::size_t, std::size_t>> all) {
  std::erase_if(all, [](const auto& m) { return m.second <= m.first; });
  return all;
}

// One match on a page: an area for each line it runs over, and the quads of
// the characters it covers, which select the glyphs that go.
struct MatchArea {
  Rect rect;
  std::vector<Quad> glyphs;
};

// What one page shows of the term: the areas of its drawn text, and the
// matches outside drawn text (annotation and field texts, marked-content
// properties).
struct PageFindings {
  std::vector<MatchArea> areas;
  std::size_t drawn = 0;
  std::size_t outside = 0;
  // Pattern cells and glyph procedures showing the term, and one of them.
  std::size_t in_cells = 0;
  std::optional<ObjectId> cell;
  std::set<ObjectId> streams;  // the forms, cells and appearances the page draws
};

// The room the positioned characters of /ActualText spans take: the search
// passes the same to page after page.
struct PageRoom {
  std::vector<pdf_redact::positioned_text::PositionedChar> chars;
};

// The area of characters drawn one after another, widened by a point.
MatchArea area_of(std::vector<Quad> glyphs) {
  constexpr double kMax = 1.7976931348623157e308;
  Rect r{kMax, kMax, -kMax, -kMax};
  for (const Quad& q : glyphs)
    for (std::size_t k = 0; k < 8; k += 2)
      r = {std::fmin(r[0], q[k]), std::fmin(r[1], q[k + 1]), std::fmax(r[2], q[k]),
           std::fmax(r[3], q[k + 1])};
  return {{r[0] - 1, r[1] - 1, r[2] + 1, r[3] + 1}, std::move(glyphs)};
}

// The page's characters as the positioned-text decoder places them, walking
// the operations just read rather than decoding the same bytes again (a
// unit read in pieces around inline images holds other operations than the
// walk's decoder gives, so it is decoded anew).
std::expected<void, pdf_redact::positioned_text::ExtractError> decode_page(
    const Document& doc, std::uint32_t number, const std::map<std::uint32_t, ObjectId>& pages,
    const PageUnits& units, PageRoom& room, std::vector<std::string>& actual_texts) {
  pdf_redact::positioned_text::DecodedStreams decoded;
  decoded.pages = &pages;
  const auto whole = [](const ContentUnit& u) { return u.segment_ends.empty(); };
  if (units.content && whole(*units.content)) decoded.page = &units.content->ops.get();
  for (const auto& [id, unit] : units.streams)
    if (whole(unit))
      if (auto o = doc.get_object(id); o && (*o)->stream())
        decoded.streams.emplace((*o)->stream(), &unit.ops.get());
  return pdf_redact::positioned_text::extract_positioned_chars(doc, number, decoded, room.chars,
                                                               &actual_texts);
}

// The glyphs of the /ActualText spans whose text shows the term: the
// replacement text stands for them.
void actual_text_areas(const std::vector<std::string>& actual_texts, const TextMatcher& matcher,
                       const PageRoom& room, PageFindings& found) {
  std::vector<bool> shows(actual_texts.size());
  for (std::size_t k = 0; k < actual_texts.size(); ++k)
    shows[k] = !matcher.find_nonempty(actual_texts[k]).empty();
  const auto& chars = room.chars;
  for (std::size_t i = 0; i < chars.size();) {
    const std::uint32_t span = chars[i].actual_text;
    std::size_t end = i + 1;
    while (end < chars.size() && chars[end].actual_text == span) ++end;
    if (span != 0 && span <= shows.size() && shows[span - 1]) {
      std::vector<Quad> glyphs;
      for (std::size_t c = i; c < end; ++c) glyphs.push_back(chars[c].quad);
      found.areas.push_back(area_of(std::move(glyphs)));
    }
    i = end;
  }
}

// The areas of the reading's matches, their glyphs placed where the
// decoder (as the removal) lays them out: the two readings' characters are
// paired in drawing order. A matched glyph the decoder reads otherwise, or
// not at all, is one the two object models see otherwise (a font the
// editable model does not find for the page, say): the call is refused
// rather than edit what it cannot place.
std::expected<void, RedactError> text_areas(std::uint32_t number, const PageMatches& text,
                                            const PageRoom& room, PageFindings& found) {
  // Both readings with their presentation forms as letters: readers differ
  // in which of the two a ligature glyph gives.
  std::vector<char32_t> read, decoded;
  std::vector<std::uint32_t> decoded_char;  // of each letter of `decoded`
  const auto letters = [](char32_t c, const auto& put) {
    if (const auto l = presentation_forms::letters_of(c)) {
      for (const char32_t x : *l) put(x);
    } else {
      put(c);
    }
  };
  const std::size_t count = text.glyph_count();
  std::vector<std::uint32_t> first_char(count + 1);
  for (std::size_t id = 0; id < count; ++id) {
    first_char[id] = static_cast<std::uint32_t>(read.size());
    const std::string_view t = text.text(id);
    for (std::size_t i = 0; i < t.size();) {
      const auto [c, n] = pdf_redact::positioned_text::chars::next_char(t, i);
      letters(c, [&](char32_t x) { read.push_back(x); });
      i += n;
    }
  }
  first_char[count] = static_cast<std::uint32_t>(read.size());
  decoded.reserve(room.chars.size());
  for (std::size_t k = 0; k < room.chars.size(); ++k)
    letters(room.chars[k].ch, [&](char32_t x) {
      decoded.push_back(x);
      decoded_char.push_back(static_cast<std::uint32_t>(k));
    });
  const std::vector<std::uint32_t> paired = align_chars(read, decoded);
  for (const std::vector<std::uint32_t>& area : text.areas) {
    std::vector<Quad> glyphs;
    for (const std::uint32_t id : area)
      for (std::uint32_t k = first_char[id]; k < first_char[id + 1]; ++k) {
        if (paired[k] == kUnpaired)
          return std::unexpected(RedactError::other(
              fmt::format("term found on page {} by text extraction but not located", number)));
        glyphs.push_back(room.chars[decoded_char[paired[k]]].quad);
      }
    found.areas.push_back(area_of(std::move(glyphs)));
  }
  return {};
}

// What one page shows of the term: the reading's matches on it (`text`,
// null where it found none), and what lies outside the text it reads
// (annotation and field texts, marked-content properties, pattern cells
// and glyph procedures, appearance states no page draws).
std::expected<PageFindings, RedactError> search_page(Document& doc, std::uint32_t number,
                                                     const std::map<std::uint32_t, ObjectId>& pages,
                                                     const TextMatcher& matcher,
                                                     const PageMatches* text, DecodeCache& cache,
                                                     PageRoom& room) {
  PageFindings found;
  if (const auto page = pages.find(number); page != pages.end())
    found.outside += page_outside_text(doc, page->second, matcher, false);
  // Everything the removal will edit is read first, so content that does
  // not parse fails the call before anything changes. Afterwards the
  // removal has taken the property texts showing the term from every unit.
  auto units = gather_page_units(doc, number, pages, &cache);
  if (!units) return std::unexpected(std::move(units.error()));
  std::size_t properties = 0;
  const auto count_properties = [&](const ContentUnit& unit) {
    for (const Operation& op : unit.ops)
      if ((op.op == "BDC" || op.op == "DP") && op.operands.size() >= 2)
        if (const Dictionary* props = op.operands[1].dict())
          properties += property_matches(*props, matcher);
  };
  if (units->content) count_properties(*units->content);
  for (auto& [id, unit] : units->streams) {
    // A form the page lists but never draws is content no page draws.
    if (!unit.drawn()) continue;
    found.streams.insert(id);
    count_properties(unit);
    // The reading does not see into cells and glyph procedures.
    if (!unit.cell) continue;
    if (const std::size_t n = unit_term_matches(unit, matcher)) {
      found.in_cells += n;
      if (!found.cell) found.cell = id;
    }
  }
  found.outside += properties + undrawn_appearance_matches(doc, *units, matcher);
  if (!text && found.outside == 0) return found;
  // Where the reading found the term, or an /ActualText (counted with the
  // properties) may show it, the decoder places the glyphs.
  std::vector<std::string> actual_texts;
  const auto decoded = decode_page(doc, number, pages, *units, room, actual_texts);
  if (!decoded) {
    // A page past the decoder's bounds cannot be redacted: the bound's error.
    using pdf_redact::positioned_text::ExtractError;
    if (const auto* limit = std::get_if<ExtractError::Limit>(&decoded.error().v))
      return std::unexpected(RedactError::other(fmt::format("cannot redact {}", limit->text)));
    room.chars.clear();
  }
  if (text) {
    found.drawn += text->matches;
    if (auto placed = text_areas(number, *text, room, found); !placed)
      return std::unexpected(std::move(placed.error()));
  }
  // A term in an /ActualText takes the glyphs that text stands for, and
  // only those.
  if (decoded && found.outside > 0) actual_text_areas(actual_texts, matcher, room, found);
  return found;
}

// The ToUnicode maps the stub step will read, on the page and in every form
// below it, read now: a refusal comes before anything changes. Fonts in
// `checked` were read for an earlier page of the same unchanged document.
std::expected<void, RedactError> check_tounicode(const Document& doc, ObjectId page,
                                                 std::set<ObjectId>& checked) {
  std::vector<std::pair<ObjectId, bool>> pending{{page, false}};
  std::set<ObjectId> seen{page};
  while (!pending.empty()) {
    const auto [container, is_form] = pending.back();
    pending.pop_back();
    const auto resources = redact::container_resources(doc, container, is_form);
    if (!resources) continue;
    auto snapshot = redact::snapshot_from_resources_dict(doc, *resources);
    if (snapshot.fonts) {
      Dictionary unread;
      for (const auto& [key, value] : *snapshot.fonts)
        if (const ObjectId* r = value.reference(); !r || !checked.contains(*r))
          unread.set(key, value);
      snapshot.fonts = std::move(unread);
    }
    if (auto plans = redact::collect_strip_actions(doc, snapshot); !plans)
      return std::unexpected(std::move(plans.error()));
    if (snapshot.fonts)
      for (const auto& [key, value] : *snapshot.fonts)
        if (const ObjectId* r = value.reference()) checked.insert(*r);
    if (!snapshot.xobjects) continue;
    for (const auto& [key, value] : *snapshot.xobjects) {
      const ObjectId* r = value.reference();
      if (!r || seen.size() > 100000 || !seen.insert(*r).second) continue;
      auto o = doc.get_object(*r);
      if (o && (*o)->stream()) pending.emplace_back(*r, true);
    }
  }
  return {};
}

// What the area walk makes of a page before anything changes: its refusal,
// or its content joined into one stream first.
struct PageCheck {
  std::optional<RedactError> error;
  std::optional<pdf_manip::content_editor::ContentEditor> join;
};

// The area walk reads each content stream alone: its refusals (and those of
// blanking and of the ToUnicode stubs) come before anything changes.
PageCheck check_page(const Document& doc, std::uint32_t p,
                     const std::map<std::uint32_t, ObjectId>& pages,
                     std::span<const redact::RedactionArea> areas, DecodeCache& cache,
                     std::set<ObjectId>& tounicode_read) {
  PageCheck out;
  std::vector<const redact::RedactionArea*> on_page;
  for (const auto& a : areas) on_page.push_back(&a);
  auto scan =
      redact::scan_page(doc, p, pages.at(p), on_page, nullptr, redact::ScanFor::Check, &cache);
  if (!scan) {
    // Content streams may split an operation between them; the area walk
    // reads each alone, so such a page is first joined into one stream.
    auto joined = pdf_manip::content_editor::editor_for_page(doc, p, pages);
    if (!joined) {
      out.error = std::move(scan.error());
      return out;
    }
    out.join = std::move(*joined);
  } else {
    for (const ObjectId image : scan->images)
      if (auto r = redact::clear_size_checked(doc, image); !r) {
        out.error = std::move(r.error());
        return out;
      }
  }
  if (auto r = check_tounicode(doc, pages.at(p), tounicode_read); !r)
    out.error = std::move(r.error());
  return out;
}

// A font copy the stub step made, with its stub and the ToUnicode value of
// the font it copies.
struct StubSwap {
  ObjectId font;
  Object stub;
  Object original;
  // The original's map when it is a stream of its own, kept whatever the
  // call later prunes.
  std::optional<Object> original_map;
};

// Font copies numbered above `above` whose ToUnicode is a stub, each matched
// to the original it was copied from (equal but for /ToUnicode). While the
// stubs are swapped out, the removal and the second search read the text as
// the file showed it, not as U+FFFD.
std::vector<StubSwap> stub_swaps(const Document& doc, std::uint32_t above) {
  const auto base_font = [](const Dictionary& d) -> std::string {
    const Object* b = d.find("BaseFont");
    return b && b->name() ? b->name()->bytes : std::string();
  };
  std::multimap<std::string, ObjectId> originals;
  for (const auto& [id, o] : doc.objects)
    if (id.number <= above && o.dict() && o.dict()->has("ToUnicode"))
      originals.emplace(base_font(*o.dict()), id);
  std::vector<StubSwap> out;
  for (auto it = doc.objects.upper_bound(ObjectId{above, UINT16_MAX}); it != doc.objects.end();
       ++it) {
    const Dictionary* copy = it->second.dict();
    const Object* tu = copy ? copy->find("ToUnicode") : nullptr;
    if (!tu || !tu->reference()) continue;
    auto stub = doc.get_object(*tu->reference());
    const Object* marker =
        stub && (*stub)->stream() ? (*stub)->stream()->dict.find(redact::kStubMarker) : nullptr;
    if (!marker) continue;
    Dictionary bare = *copy;
    bare.remove("ToUnicode");
    const auto [lo, hi] = originals.equal_range(base_font(*copy));
    for (auto o = lo; o != hi; ++o) {
      Dictionary original = *doc.objects.at(o->second).dict();
      Object value = *original.find("ToUnicode");
      original.remove("ToUnicode");
      if (original == bare) {
        std::optional<Object> map;
        if (const ObjectId* r = value.reference())
          if (auto o = doc.get_object(*r); o && (*o)->stream()) map = **o;
        out.push_back({it->first, *tu, std::move(value), std::move(map)});
        break;
      }
    }
  }
  return out;
}

// While it lives, the stubs hold the maps they stand in for, so that a
// reading of the document reads the stubbed fonts as the file showed them.
class OriginalMaps {
 public:
  OriginalMaps(Document& doc, const std::vector<StubSwap>& swaps) : doc_(doc) {
    for (const StubSwap& s : swaps) {
      const ObjectId* stub = s.stub.reference();
      if (!stub || !s.original_map) continue;
      const auto it = doc.objects.find(*stub);
      if (it == doc.objects.end()) continue;
      held_.emplace_back(*stub, std::exchange(it->second, *s.original_map));
    }
  }
  ~OriginalMaps() {
    for (auto& [id, stub] : held_) doc_.objects[id] = std::move(stub);
  }
  OriginalMaps(const OriginalMaps&) = delete;
  OriginalMaps& operator=(const OriginalMaps&) = delete;

 private:
  Document& doc_;
  std::vector<std::pair<ObjectId, Object>> held_;
};

void set_tounicode(Document& doc, const std::vector<StubSwap>& swaps, bool original) {
  for (const StubSwap& s : swaps)
    if (auto d = doc.get_dictionary_mut(s.font))
      (*d)->set("ToUnicode", original ? s.original : s.stub);
}

// The text an appearance stream shows through its fonts (a name its own
// resources lack is the page's), string operands joined in order.
std::string appearance_text(const Document& doc, const tarnwick_mardo::Stream& stream,
                            const pdf_redact::positioned_text::FontMap& page_fonts) {
  namespace text = pdf_redact::positioned_text;
  const tarnwick_mardo::Bytes bytes = stream.decoded_or_stored();
  auto ops = pdf_manip::content_editor::ContentEditor::from_stream(
      bytes, tarnwick_mardo::TrailingOperands::Drop);
  if (!ops) return {};
  // The stream's own fonts first, then the page's, which all its
  // appearances share and so are not copied for each.
  const text::FontMap own =
      text::build_font_map_from_resources(doc, text::resolve_dict(doc, stream.dict, "Resources"));
  std::string out;
  const text::FontDecodeInfo* font = nullptr;
  const auto show = [&](const Object& o) {
    if (!o.str()) return;
    const auto& b = o.str()->bytes;
    const auto decoded = text::decode_pdf_string_with_font_marked(
        {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}, font);
    for (const char32_t c : decoded.text) support::append_utf8(out, c);
  };
  for (const Operation& op : ops->operations) {
    if (op.op == "Tf" && !op.operands.empty() && op.operands[0].name()) {
      const std::string& name = op.operands[0].name()->bytes;
      font = nullptr;
      for (const text::FontMap* fonts : {&own, &page_fonts})
        if (const auto it = fonts->find(name); it != fonts->end()) {
          font = &it->second;
          break;
        }
    } else if (const auto shown = pdf_manip::glyph_layout::shown_operand(op)) {
      const Object& o = op.operands[*shown];
      if (o.array())
        for (const Object& e : *o.array()) show(e);
      else
        show(o);
    }
  }
  return out;
}

// The first appearance stream of the page's annotations no reader draws
// (rollover and down, other states, hidden annotations) still showing the
// term. The appearance a reader draws is the closing reading's: its strings
// joined here would read words across the gaps that part them.
std::optional<ObjectId> appearance_showing(const Document& doc, ObjectId page,
                                           const TextMatcher& matcher) {
  auto page_dict = doc.get_dictionary(page);
  if (!page_dict) return std::nullopt;
  const Object* annots = objects::resolve(doc, (*page_dict)->find("Annots"));
  if (!annots || !annots->array()) return std::nullopt;
  const auto page_fonts = pdf_redact::positioned_text::build_font_map(doc, page);
  std::set<ObjectId> seen;
  for (const Object& a : *annots->array()) {
    const Dictionary* annot = objects::as_dict(doc, &a);
    if (!annot) continue;
    const tarnwick_mardo::Stream* drawn =
        pdf_redact::positioned_text::shown_appearance(doc, *annot);
    for (const ObjectId id : pdf_manip::appearance::stream_ids(doc, *annot)) {
      if (!seen.insert(id).second) continue;
      auto o = doc.get_object(id);
      if (!o || !(*o)->stream() || (*o)->stream() == drawn) continue;
      const std::string text = appearance_text(doc, *(*o)->stream(), page_fonts);
      if (!matcher.find_nonempty(text).empty()) return id;
      if (const auto turned = rtl_in_reading_order(text);
          turned && !matcher.find_nonempty(*turned).empty())
        return id;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> TextMatcher::find_nonempty(
    std::string_view text) const {
  return nonempty(find_all(text));
}

RedactSearchOptions RedactSearchOptions::with_pages(std::vector<std::uint32_t> list) const {
  RedactSearchOptions out = *this;
  out.pages = std::move(list);
  return out;
}

namespace {

// After the removal, what a page read again still shows that its reading
// does not see: annotation and field texts, pattern cells and glyph
// procedures, appearance streams in any state. The streams it draws go
// into `drawn`.
std::expected<void, RedactError> closing_page_check(Document& doc, std::uint32_t p,
                                                    const std::map<std::uint32_t, ObjectId>& pages,
                                                    const TextMatcher& matcher, DecodeCache& cache,
                                                    const ObjectNames& names,
                                                    std::set<ObjectId>& drawn) {
  const auto page = pages.find(p);
  if (page == pages.end()) return {};
  if (page_outside_text(doc, page->second, matcher, false) > 0)
    return std::unexpected(
        RedactError::other(fmt::format("term still present on page {} after redaction", p)));
  auto units = gather_page_units(doc, p, pages, &cache);
  if (!units) return std::unexpected(std::move(units.error()));
  for (const auto& [id, unit] : units->streams) {
    if (!unit.drawn()) continue;
    drawn.insert(id);
    if (unit.cell && unit_term_matches(unit, matcher) > 0)
      return std::unexpected(RedactError::other(
          fmt::format("term still present on page {} after redaction: pattern cell or glyph "
                      "procedure {}",
                      p, names.number(doc, id))));
  }
  if (const auto ap = appearance_showing(doc, page->second, matcher))
    return std::unexpected(RedactError::other(
        fmt::format("term still present on page {} after redaction: appearance stream {}", p,
                    names.number(doc, *ap))));
  return {};
}

// The reading of `pages` as the document would be saved: the first that
// still shows the term fails the call, as one the call changed or as one
// whose glyphs it could not place.
std::expected<void, RedactError> first_page_showing(Document& doc,
                                                    const std::vector<std::uint32_t>& pages,
                                                    const TextMatcher& matcher,
                                                    std::string_view core,
                                                    const std::set<std::uint32_t>& changed) {
  auto seen = read_pages(doc, pages, matcher, core);
  if (!seen) return std::unexpected(std::move(seen.error()));
  if (seen->empty()) return {};
  const std::uint32_t p = seen->begin()->first;
  if (!changed.contains(p))
    return std::unexpected(RedactError::other(
        fmt::format("term found on page {} by text extraction but not located", p)));
  return std::unexpected(RedactError::other(
      fmt::format("term still present on page {} after redaction (text extraction)", p)));
}

// `before`: the document as the call found it, taken before the call first
// changes it (a call that finds nothing copies nothing); it names objects in
// errors.
std::expected<SearchRedactReport, RedactError> redact_in_place(Document& doc,
                                                               std::optional<Document>& before,
                                                               std::string_view term,
                                                               const RedactSearchOptions& options) {
  const auto pages = doc.get_pages();
  const auto count = static_cast<std::uint32_t>(pages.size());
  std::vector<std::uint32_t> list;
  if (options.pages) {
    list = *options.pages;
  } else {
    for (std::uint32_t p = 1; p <= count; ++p) list.push_back(p);
  }
  for (const std::uint32_t p : list)
    if (p - 1u >= count) return std::unexpected(RedactError{RedactError::PageOutOfRange{p, count}});
  auto matcher = build_matcher(term, options.case_sensitive, options.use_regex);
  if (!matcher) return std::unexpected(std::move(matcher.error()));
  auto text_matcher = build_text_matcher(term, options.case_sensitive, options.use_regex);
  if (!text_matcher) return std::unexpected(std::move(text_matcher.error()));
  SearchRedactReport report;
  // Nothing, or white space alone, as the empty term: every page and the
  // file's own syntax are full of white space, and no reader takes it for
  // text to find.
  const std::u32string chars = pdf_redact::positioned_text::chars::to_u32(term);
  if (std::all_of(chars.begin(), chars.end(),
                  [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }))
    return report;
  const bool every_page = !options.pages;
  const ResidueFinder finder(term, *matcher, options.case_sensitive, options.use_regex);
  SearchBudget budget;

  // The one reading: the pages as the read side's extraction reads them.
  // The term is looked for there, and only the pages it shows it on are
  // read further.
  const std::string core = literal_core(term, options.case_sensitive, options.use_regex);
  auto reading = read_pages(doc, list, *text_matcher, core, options.as_loaded);
  if (!reading) return std::unexpected(std::move(reading.error()));

  const Privacy privacy{doc.max_id};
  std::map<std::uint32_t, std::vector<Quad>> matched_glyphs;  // the matched glyphs' quads
  std::vector<redact::RedactionArea> areas;
  std::size_t matches = 0, cell_matches = 0;
  std::map<std::uint32_t, std::size_t> counted;  // by page, what the first search found there
  std::set<ObjectId> drawn;
  std::map<std::uint32_t, std::set<ObjectId>> drawn_by;  // by the first search, per page
  // Forms the pages searched list but do not draw and pages outside the
  // filter draw: their text is those pages'.
  std::set<ObjectId> drawn_elsewhere;
  // Each page with areas is checked as soon as it is searched, while its
  // operations are at hand; the outcomes are taken in page order below, at
  // the point where the checks have always stood.
  std::map<std::uint32_t, PageCheck> checks;
  std::set<ObjectId> tounicode_read;
  // Every phase below reads the same streams again, and pages copied from
  // one another share them: each is decoded once while the budget holds it.
  DecodeCache cache;
  // Nothing is written until the pages are searched and checked.
  cache.hold_fonts();
  PageRoom room;
  for (const std::uint32_t p : list) {
    const auto on_page = reading->find(p);
    auto found = search_page(doc, p, pages, *matcher,
                             on_page == reading->end() ? nullptr : &on_page->second, cache, room);
    if (!found) return std::unexpected(std::move(found.error()));
    matches += found->drawn + found->outside + found->in_cells;
    counted[p] = found->drawn + found->outside + found->in_cells;
    cell_matches += found->in_cells;
    drawn.insert(found->streams.begin(), found->streams.end());
    drawn_by[p] = std::move(found->streams);
    std::vector<redact::RedactionArea> page_areas;
    for (MatchArea& a : found->areas) {
      matched_glyphs[p].insert(matched_glyphs[p].end(), a.glyphs.begin(), a.glyphs.end());
      page_areas.push_back({options.label, a.rect, options.fill_color, p});
      report.areas.emplace_back(p, a.rect);
    }
    // A page listed twice finds the same areas again.
    if (!page_areas.empty() && !checks.contains(p))
      checks.emplace(p, check_page(doc, p, pages, page_areas, cache, tounicode_read));
    areas.insert(areas.end(), page_areas.begin(), page_areas.end());
  }
  room = {};
  cache.drop_fonts();
  // The places a reader finds beside the pages: metadata, outlines, names,
  // fields, scripts, attachments, objects nothing uses any more.
  const DocumentTexts doc_texts = document_texts(doc, *matcher, false);
  matches += doc_texts.metadata + doc_texts.xfa;
  {
    ResidueScope scope = residue_scope(doc, pages, list, every_page);
    scope.undrawn = undrawn_content(doc, scope, drawn);
    drawn_elsewhere = drawn_outside_filter(doc, pages, list, scope, finder);
    for (const ObjectId id : drawn_elsewhere) scope.undrawn.erase(id);
    mark_counted(doc, pages, list, scope);
    auto elsewhere = count_residue(doc, finder, scope, budget);
    if (!elsewhere) return std::unexpected(std::move(elsewhere.error()));
    if (elsewhere->unchangeable) {
      std::string where = *elsewhere->unchangeable;
      if (const auto& stream = elsewhere->unchangeable_stream) {
        if (const auto font = font_program_of(doc, *stream)) {
          where += fmt::format(" (font program of {})", *font);
        } else if (is_icc_profile(doc, *stream)) {
          where += " (an ICC colour profile)";
        }
      }
      return std::unexpected(RedactError::other(fmt::format("term cannot be redacted: {}", where)));
    }
    matches += elsewhere->matches;
  }
  // Found nowhere: the reading found it on no page either.
  if (matches == 0) return SearchRedactReport{};
  report.matches_found = matches;
  std::map<std::uint32_t, pdf_manip::content_editor::ContentEditor> to_join;
  std::set<ObjectId> box_objects;
  for (auto& [p, check] : checks) {
    if (check.error) return std::unexpected(std::move(*check.error));
    if (check.join) to_join.emplace(p, std::move(*check.join));
  }
  checks.clear();

  // Nothing has changed the document so far.
  const Document& opened = before.emplace(doc);
  const ObjectNames names(opened);
  for (const auto& [p, editor] : to_join)
    if (auto r = pdf_manip::content_editor::write_editor_to_page(doc, p, editor); !r)
      return std::unexpected(RedactError::other(
          fmt::format("write content: {}", pdf_manip::error::to_string(r.error()))));
  if (!areas.empty()) {
    cache.next_phase();
    // The redactor takes the areas: nothing reads them after it.
    auto summary = redact::Redactor{std::move(areas)}.apply_in_place(doc, matched_glyphs, &cache);
    if (!summary) return std::unexpected(std::move(summary.error()));
    report.areas_redacted = summary->areas_redacted;
    report.text_ops_removed = summary->text_ops_removed;
    report.pages_affected = summary->pages_affected;
    report.metadata_scrubbed = summary->metadata_scrubbed;
    report.images_blanked = summary->images_blanked;
    box_objects.insert(summary->box_objects.begin(), summary->box_objects.end());
  }
  static const std::vector<Quad> kNone;
  const std::vector<StubSwap> swaps = stub_swaps(doc, privacy.private_above);
  set_tounicode(doc, swaps, true);
  cache.next_phase();
  // Each page's matched quads go once its last removal is done: what they
  // hold is room the closing checks use again.
  std::map<std::uint32_t, std::size_t> last_listed;
  for (std::size_t k = 0; k < list.size(); ++k) last_listed[list[k]] = k;
  // Pages without an area where the removal still took the term (from
  // cells, glyph procedures, properties or appearances no page draws):
  // what it took counts as redacted there, and as found where it is more
  // than the search counted. A page where the search found nothing is done.
  std::set<std::uint32_t> found_by_removal;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::uint32_t p = list[k];
    if (counted[p] == 0) continue;
    const auto it = matched_glyphs.find(p);
    const bool searched_areas = it != matched_glyphs.end();
    std::size_t read = 0;
    auto removed = remove_text_ops_for_page(doc, p, term, options.case_sensitive, options.use_regex,
                                            searched_areas ? it->second : kNone, privacy, &cache,
                                            &pages, searched_areas ? nullptr : &read);
    if (!removed) return std::unexpected(std::move(removed.error()));
    if (read > 0) {
      std::size_t& before = counted[p];
      report.matches_found += read - std::min(read, before);
      before = std::max(before, read);
      report.areas_redacted += read;
      if (found_by_removal.insert(p).second) ++report.pages_affected;
    }
    if (it != matched_glyphs.end() && last_listed[p] == k) matched_glyphs.erase(it);
    report.text_ops_removed += *removed;
    if (const auto page = pages.find(p); page != pages.end())
      page_outside_text(doc, page->second, *matcher, true);
  }
  // The pages whose reading may have changed, and those the term was found
  // on: they are read again below. The others read as the first reading
  // found them.
  drawn.clear();
  const std::vector<std::uint32_t> changed_list = changed_pages(doc, opened, pages, list);
  const std::set<std::uint32_t> changed(changed_list.begin(), changed_list.end());
  std::set<std::uint32_t> reread = changed;
  for (const auto& [p, n] : counted)
    if (n > 0) reread.insert(p);
  for (auto& [p, streams] : drawn_by)
    if (!reread.contains(p)) drawn.insert(streams.begin(), streams.end());
  drawn_by.clear();
  cache.clear();
  // What the reading cannot see on those pages: texts outside the drawn
  // text, cells and glyph procedures, appearance streams in any state.
  for (const std::uint32_t p : reread) {
    auto held = closing_page_check(doc, p, pages, *matcher, cache, names, drawn);
    if (!held) return std::unexpected(std::move(held.error()));
  }
  cache.clear();
  set_tounicode(doc, swaps, false);
  document_texts(doc, *matcher, true);
  // Pages whose cells or glyphs lost the term draw differently: their
  // thumbnails and the metadata go, as under an area. Otherwise the
  // information dictionary and the XMP packet lose only the term below.
  if (cell_matches > 0 && !report.metadata_scrubbed) {
    redact::scrub_metadata(doc);
    report.metadata_scrubbed = true;
  }
  pdf_manip::prune::prune_unreachable(doc);
  // A success leaves the term nowhere a reader finds it: text strings, font
  // names, named destinations, scripts, attachments and XMP packets are
  // scrubbed; anything else still holding it fails the call.
  ResidueScope scope = residue_scope(doc, pages, list, every_page);
  scope.undrawn = undrawn_content(doc, scope, drawn);
  for (const ObjectId id : drawn_elsewhere) scope.undrawn.erase(id);
  scope.names = names;
  scope.own = std::move(box_objects);
  scrub_residue(doc, finder, scope, budget);
  pdf_manip::prune::prune_unreachable(doc);
  auto where = residue_location(doc, finder, scope, budget);
  if (!where) return std::unexpected(std::move(where.error()));
  if (*where)
    return std::unexpected(
        RedactError::other(fmt::format("term still present after redaction: {}", **where)));
  // The reading has the last word on the pages read again, as saved, with
  // the stubbed fonts read as the file showed them: every glyph the removal
  // left is read as it was drawn.
  const std::vector<std::uint32_t> reread_list(reread.begin(), reread.end());
  {
    const OriginalMaps originals(doc, swaps);
    if (auto seen = first_page_showing(doc, reread_list, *text_matcher, core, changed); !seen)
      return std::unexpected(std::move(seen.error()));
  }
  return report;
}

}  // namespace

std::expected<SearchRedactReport, RedactError> search_and_redact(
    Document& doc, std::string_view term, const RedactSearchOptions& options) {
  // A failed call leaves the document exactly as it was: a save after it must
  // not write a file that looks redacted and is not. A call that finds
  // nothing, or fails before it changes anything, changed nothing.
  std::optional<Document> before;
  auto report = redact_in_place(doc, before, term, options);
  if (!before) return report;
  // Matches found with nothing changed is no redaction.
  if (report && report->matches_found > 0 && doc.objects == before->objects &&
      doc.trailer == before->trailer)
    report = std::unexpected(RedactError::other(fmt::format(
        "term found ({} matches) but nothing could be redacted", report->matches_found)));
  if (!report || report->matches_found == 0) doc = std::move(*before);
  return report;
}

}  // namespace pdf_redact::search_redact
