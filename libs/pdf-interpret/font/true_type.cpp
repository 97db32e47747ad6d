/*
 * Maps, measures, draws and reads the text of a simple TrueType font through one of three kinds:
 * its embedded program, a standard substitute, or a text-only kind that draws nothing. The create
 * function chooses the kind, or puts the choice off by storing the undecoded program beside a
 * ready substitute in a KindCell. The kind() accessor settles such a cell once, on first need, and
 * the drawing and mapping methods go through it. Widths and text are first sought in sources that
 * do not need the program decoded.
 */
#include "pdf-interpret/font/true_type.hpp"

#include <mutex>

#include "pdf-font/sfnt/cmap.hpp"
#include "pdf-font/sfnt/font.hpp"
#include "pdf-font/sfnt/post.hpp"
#include "pdf-interpret/font/generated.hpp"
#include "pdf-interpret/font/glyph_names.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {

// Comes in two states: `kind` filled at construction with `deferred` false, or `deferred` true
// with `source` and `substitute` both set. load() dereferences both without a test, so `deferred`
// must not be set before they are there.
struct TrueTypeFont::KindCell {
  // Fixed when made: whether `kind` waits for its first use.
  bool deferred = false;
  // Guards the one write to a deferred `kind`; threads that come through kind() wait for it and
  // then read without a lock.
  std::once_flag once;
  std::optional<Kind> kind;
  // A deferred kind's inputs. The substitute stays: it answers the widths
  // every kind reads alike.
  std::optional<DeferredDecode> source;
  std::optional<std::uint32_t> flags;
  Encoding base = Encoding::BuiltIn;
  std::optional<StandardKind> substitute;
  // The substitute was found by name, not picked after a failure.
  bool named = false;
  // Used by the warning in load(). It stays empty when `named` is set, as no warning is printed
  // then.
  std::string name;

  void load();
};

namespace {

constexpr const char* kTarget = "pdf_interpret::font::true_type";

// The embedded kind of a decoded program; nothing when it does not open.
std::optional<EmbeddedKind> embedded_kind(std::vector<std::uint8_t> bytes, Widths widths,
                                          std::optional<std::uint32_t> flags, Differences diffs,
                                          Encoding base) {
  FontData data = owned_font_data(std::move(bytes));
  auto blob = OpenTypeFontBlob::create(data);
  if (!blob) return std::nullopt;
  auto names = post_glyph_names(data.bytes(), 0);
  std::optional<CffFontBlob> cff;
  if (auto sf = pdf_font::sfnt::Font::parse(data.bytes(), 0)) {
    if (auto t = sf->table(pdf_font::sfnt::tag("CFF "))) {
      // The table is copied out because the CFF blob is made from a CFF program alone, not from
      // the font file around it. If it opens, EmbeddedKind::map_code picks glyphs by name through
      // it and leaves the cmap aside.
      std::vector<std::uint8_t> copy(t->begin(), t->end());
      cff = CffFontBlob::create(owned_font_data(std::move(copy)));
    }
  }
  const bool symbolic = is_symbolic(flags);
  // Must be worked out before `diffs` is moved into the result. Only a symbolic font without any
  // encoding gets a GlyphText; for others the pointer is null and selected_glyph_text answers
  // nothing.
  const bool unencoded = base == Encoding::BuiltIn && diffs.empty();
  return EmbeddedKind{
      std::move(widths),
      flags,
      std::move(*blob),
      std::move(names),
      std::move(diffs),
      base,
      std::move(cff),
      {},
      symbolic && unencoded ? std::make_shared<EmbeddedKind::GlyphText>() : nullptr};
}

// Parses the table anew on each call. A font that does not open, a missing table and a failed
// parse all come back as nothing.
std::optional<pdf_font::sfnt::Cmap> read_cmap(std::span<const std::uint8_t> sfnt,
                                              std::uint32_t face_index) {
  auto f = pdf_font::sfnt::Font::parse(sfnt, face_index);
  if (!f) return std::nullopt;
  auto t = f->table(pdf_font::sfnt::tag("cmap"));
  if (!t) return std::nullopt;
  return pdf_font::sfnt::Cmap::parse(*t);
}

// Subtables of formats 2, 8 and 14 find nothing here.
std::uint32_t simple_lookup(const pdf_font::sfnt::CmapSubtable& st, std::uint32_t code) {
  if (st.format() == 2) return 0;
  return st.lookup(code);
}

std::uint32_t lookup_symbolic(const pdf_font::sfnt::Cmap& cmap, std::uint8_t code) {
  // Records are tried in the font's own order, and the first nonzero glyph wins; a glyph 0 moves
  // on to the next candidate.
  for (const auto& r : cmap.records()) {
    auto st = cmap.subtable(r);
    if (!st) continue;
    if (r.platform_id == 3 && (r.encoding_id == 0 || r.encoding_id == 1)) {
      // Symbol fonts often keep their codes in a private-use block, so code 0x41 is tried as 0x41,
      // 0xF041, 0xF141 and 0xF241.
      for (std::uint32_t c : {std::uint32_t(code), 0xF000u + code, 0xF100u + code, 0xF200u + code})
        if (auto g = simple_lookup(*st, c)) return g;
    } else if ((r.platform_id == 0 || r.platform_id == 1) && r.encoding_id == 0) {
      if (auto g = simple_lookup(*st, code)) return g;
    }
  }
  return 0;
}

// A cmap can hold numbers that are not characters: surrogates, or values above 0x10FFFF. They must
// not end up as text.
bool is_scalar(std::uint32_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

}  // namespace

// Looks a glyph name up in four steps: by Unicode value in the (3,1) subtables, by Mac code in the
// (1,0) subtables, in the `post` names, and last from the name alone. For "A" the first two look
// up U+0041 and then 0x41. A glyph 0 from a subtable counts as a miss, so later steps still run.
std::uint32_t truetype_lookup_nonsymbolic(
    std::span<const std::uint8_t> sfnt, std::uint32_t face_index, std::string_view name,
    const std::unordered_map<std::string, std::uint32_t>& post_names) {
  if (auto cmap = read_cmap(sfnt, face_index)) {
    auto cp = glyph_list_unicode(name);
    if (!cp) cp = unicode_from_name(name);
    if (cp) {
      for (const auto& r : cmap->records()) {
        if (r.platform_id != 3 || r.encoding_id != 1) continue;
        auto st = cmap->subtable(r);
        if (!st) continue;
        if (auto g = simple_lookup(*st, *cp)) return g;
      }
    }
    // Also reached when the name has a Unicode value but no (3,1) subtable maps it.
    auto mac = generated::mac_os_roman_inverse(name);
    if (!mac) mac = generated::mac_roman_inverse(name);
    if (mac) {
      for (const auto& r : cmap->records()) {
        if (r.platform_id != 1 || r.encoding_id != 0) continue;
        auto st = cmap->subtable(r);
        if (!st) continue;
        if (auto g = simple_lookup(*st, *mac)) return g;
      }
    }
  }
  // Needs no cmap, so a font without one can still be mapped by name.
  if (!post_names.empty()) {
    if (auto it = post_names.find(std::string(name)); it != post_names.end()) return it->second;
  }
  return glyph_num_string(name).value_or(0);
}

std::uint32_t truetype_lookup_symbolic(std::span<const std::uint8_t> sfnt, std::uint32_t face_index,
                                       std::uint8_t code) {
  auto cmap = read_cmap(sfnt, face_index);
  return cmap ? lookup_symbolic(*cmap, code) : 0;
}

// Works out the text of all 256 codes in one pass: the code selects a glyph as in
// truetype_lookup_symbolic, and the glyph gets its text from its `post` name or from the Unicode
// cmap. Codes that select no glyph stay empty.
CodeText symbolic_glyph_text(std::span<const std::uint8_t> sfnt, std::uint32_t face_index) {
  namespace sf = pdf_font::sfnt;
  CodeText out;
  auto font = sf::Font::parse(sfnt, face_index);
  auto cmap_bytes = font ? font->table(sf::tag("cmap")) : std::nullopt;
  auto cmap = cmap_bytes ? sf::Cmap::parse(*cmap_bytes) : std::nullopt;
  if (!cmap) return out;
  // With a readable CFF table glyphs are picked by name, so the glyph the cmap selects need not be
  // the one drawn.
  if (auto cff = font->table(sf::tag("CFF ")); cff && pdf_font::font::cff::Table::parse(*cff))
    return out;
  std::array<std::uint32_t, 256> glyphs{};
  // Keyed by glyph, so codes that share a glyph have its text looked up once.
  std::unordered_map<std::uint32_t, std::optional<char32_t>> named;
  for (std::uint32_t code = 0; code < 256; ++code) {
    glyphs[code] = lookup_symbolic(*cmap, std::uint8_t(code));
    if (glyphs[code] != 0) named.emplace(glyphs[code], std::nullopt);
  }
  if (named.empty()) return out;

  auto post = font->table(sf::tag("post"));
  auto post_table = post ? sf::PostTable::parse(*post) : std::nullopt;
  bool unnamed = false;
  for (auto& [glyph, text] : named) {
    // The range test comes before the cast: glyph 0x10003 would otherwise wrap and take the name
    // of glyph 3.
    auto name =
        post_table && glyph <= 0xFFFF ? post_table->glyph_name(std::uint16_t(glyph)) : std::nullopt;
    if (name) text = glyph_name_to_unicode(*name);
    // One glyph without text is enough to need the cmap walk below; when all have text, the walk
    // is skipped.
    unnamed = unnamed || !text;
  }
  // A glyph the names leave out: the lowest character the Unicode cmap gives it.
  if (unnamed) {
    for (const auto& r : cmap->records()) {
      auto st = r.platform_id == 3 && r.encoding_id == 1 ? cmap->subtable(r) : std::nullopt;
      if (!st) continue;
      st->for_each_code([&](std::uint32_t cp) {
        auto it = named.find(simple_lookup(*st, cp));
        if (it == named.end() || !is_scalar(cp)) return;
        // Keeping the minimum makes the result independent of the walk's order: a glyph without
        // text that both U+0020 and U+00A0 map to ends up as U+0020.
        if (!it->second || cp < std::uint32_t(*it->second)) it->second = char32_t(cp);
      });
      // Only the first (3,1) subtable that opens is walked.
      break;
    }
  }
  for (std::uint32_t code = 0; code < 256; ++code)
    if (glyphs[code] != 0) out[code] = named[glyphs[code]];
  return out;
}

// Falls back to StandardEncoding for codes that neither Differences nor the base encoding names,
// so a font with no encoding at all still gets names.
std::optional<std::string_view> EmbeddedKind::code_to_name(std::uint8_t code) const {
  if (auto it = differences.find(code); it != differences.end()) return it->second;
  if (auto n = encoding_map_code(base, code)) return n;
  return encoding_map_code(Encoding::Standard, code);
}

std::uint32_t EmbeddedKind::map_code(std::uint8_t code) const {
  // Spares the TrueType lookups below, which parse the cmap again each time.
  if (auto known = memo.find(code)) return *known;
  if (cff) {
    auto name = code_to_name(code);
    if (!name) return 0;
    return cff->table().glyph_index_by_name(*name).value_or(0);
  }
  std::uint32_t glyph = 0;
  if (!is_symbolic(flags)) {
    auto name = code_to_name(code);
    if (!name) return 0;
    glyph = truetype_lookup_nonsymbolic(blob.bytes(), blob.face_index(), *name, post_names);
  } else {
    // A symbolic font is mapped by the code itself; Differences and the base encoding play no part
    // in the choice of glyph.
    glyph = truetype_lookup_symbolic(blob.bytes(), blob.face_index(), code);
  }
  memo.store(code, glyph);
  return glyph;
}

std::optional<char32_t> EmbeddedKind::selected_glyph_text(std::uint8_t code) const {
  if (!glyph_text) return std::nullopt;
  GlyphText& t = *glyph_text;
  // The table is built when text is first asked for, so a font that is only drawn does not pay for
  // it.
  std::call_once(t.once, [&] { t.text = symbolic_glyph_text(blob.bytes(), blob.face_index()); });
  return t.text[code];
}

TrueTypeFont::TrueTypeFont(Kind k, SimpleFontUnicode unicode, cache::Key key)
    : unicode_(std::move(unicode)), cache_key_(key), cell_(std::make_shared<KindCell>()) {
  // `deferred` stays false, so kind() returns this value without running load().
  cell_->kind.emplace(std::move(k));
}

// Runs once, under the flag in kind(), and leaves `kind` set whether or not the program opens.
void TrueTypeFont::KindCell::load() {
  auto decoded = source->take();
  source.reset();
  if (decoded) {
    // The substitute holds the Widths and Differences that create() read, so the embedded kind
    // gets the same inputs as when it is built at once. They are copied, since glyph_width goes on
    // reading the substitute.
    if (auto k = embedded_kind(std::move(*decoded), substitute->widths(), flags,
                               substitute->differences(), base))
      kind.emplace(std::move(*k));
  }
  if (kind) return;
  if (!named)
    TW_WARN(kTarget, "unable to load TrueType font {}, falling back to {}", name,
            display_name(substitute->standard_font()));
  // A copy again, for the same reason: moving the substitute out would empty the widths that
  // glyph_width asks first.
  kind.emplace(*substitute);
}

const TrueTypeFont::Kind& TrueTypeFont::kind() const {
  KindCell& c = *cell_;
  if (c.deferred) std::call_once(c.once, [&c] { c.load(); });
  return *c.kind;
}

// Tries, in order: the embedded program, deferred or decoded now; a substitute by name; a
// substitute by style; and text only. Nothing comes back only when the last has no Unicode source
// either.
std::optional<TrueTypeFont> TrueTypeFont::create(const pdf_syntax::Dict& font,
                                                 const interpret::InterpreterSettings& settings) {
  auto unicode = SimpleFontUnicode::read(font, settings);
  // Moves `unicode` out, so it can run only once; its uses are all return statements.
  auto finish = [&](Kind k) {
    return TrueTypeFont(std::move(k), std::move(unicode), cache::cache_key(font));
  };

  auto desc = font.get<pdf_syntax::Dict>("FontDescriptor").value_or(pdf_syntax::Dict());
  std::optional<std::uint32_t> flags = desc.get<std::uint32_t>("Flags");
  // Flags with a bit outside the mask are dropped whole, and the font is then treated as one
  // without Flags.
  if (flags && (*flags & ~kFontFlagsMask)) flags.reset();

  // Widths that cannot be read rule out the embedded program, and the font goes on to the
  // substitutes.
  if (auto widths = read_widths(font, desc)) {
    auto [base, diffs] = read_encoding(font);
    if (auto stream = desc.get<pdf_syntax::Stream>("FontFile2")) {
      // The program waits when the substitute it would fall back to is made
      // now: the font then loads whatever the program turns out to be.
      auto source = interpret::InterpreterSettings::is_default_font_resolver(settings.font_resolver)
                        ? DeferredDecode::of(*stream)
                        : std::nullopt;
      if (source) {
        // The substitute by name, else the one picked by style.
        auto cell = std::make_shared<KindCell>();
        StandardFont standard;
        bool pdf_widths = true;
        if (auto sel = select_standard_font(font, desc)) {
          cell->named = true;
          standard = sel->first;
          // An exact standard name is fitted to the standard metrics; other matches, and picks by
          // style, keep the PDF's widths.
          pdf_widths = !sel->second;
        } else {
          auto query = FallbackFontQuery::from_dict(font);
          cell->name = query.name ? *query.name : std::string("(no name)");
          standard = query.pick_standard_font();
        }
        // `widths` is copied here, not moved, because the path below still needs it if no
        // substitute can be made.
        cell->substitute = StandardKind::create_with(*widths, desc.contains_key("MissingWidth"),
                                                     base, std::move(diffs), standard, pdf_widths,
                                                     settings.font_resolver);
        if (cell->substitute) {
          cell->deferred = true;
          cell->source = std::move(source);
          cell->flags = flags;
          cell->base = base;
          return TrueTypeFont(std::move(cell), std::move(unicode), cache::cache_key(font));
        }
        // The attempt above moved `diffs` away, so the encoding is read again before the program
        // is decoded at once.
        diffs = read_encoding(font).second;
      }
      // A program that does not decode or open is not the end: control falls through to the
      // substitutes.
      if (auto bytes = decode_or_warn(*stream, settings.warning_sink)) {
        if (auto k =
                embedded_kind(std::move(*bytes), std::move(*widths), flags, std::move(diffs), base))
          return finish(std::move(*k));
      }
    }
  }
  if (auto k = StandardKind::create(font, settings.font_resolver)) return finish(std::move(*k));

  auto query = FallbackFontQuery::from_dict(font);
  std::string name = query.name ? *query.name : std::string("(no name)");
  StandardFont standard = query.pick_standard_font();
  TW_WARN(kTarget, "unable to load TrueType font {}, falling back to {}", name,
          display_name(standard));
  // The PDF's widths are asked for because a font picked by style has metrics of its own.
  if (auto k = StandardKind::create_with(font, standard, true, settings.font_resolver))
    return finish(std::move(*k));

  // A font that can neither be drawn nor give text is of no use to the caller.
  if (!unicode.to_unicode && !unicode.synthesized) return std::nullopt;
  auto widths = read_widths(font, desc).value_or(Widths{});
  TW_WARN(kTarget,
          "TrueType font {} has no embedded program and no substitute; falling back to text-only "
          "extraction (no rendering)",
          name);
  return finish(TextOnlyKind{std::move(widths)});
}

std::uint32_t TrueTypeFont::map_code(std::uint8_t code) const {
  const Kind& kind = this->kind();
  if (const auto* e = std::get_if<EmbeddedKind>(&kind)) return e->map_code(code);
  if (const auto* s = std::get_if<StandardKind>(&kind)) return s->map_code(code);
  // The text-only kind has no glyphs, so the code itself serves as the number; outline_glyph
  // returns an empty path for it.
  return code;
}

float TrueTypeFont::glyph_width(std::uint8_t code) const {
  // Every kind answers a /Widths entry alike: no need to settle it.
  if (cell_->deferred)
    if (auto e = cell_->substitute->widths().entry(code)) return *e;
  const Kind& kind = this->kind();
  if (const auto* e = std::get_if<EmbeddedKind>(&kind)) {
    if (e->widths.has_entry(code)) return e->widths.entry(code).value_or(e->widths.missing_width);
    // The program's own advance is used only when the font has no Widths at all. If Widths covers
    // 32 to 126, code 200 gets the missing width, not the advance.
    if (e->widths.entries.empty()) {
      if (auto w = e->blob.advance_width(e->map_code(code))) return *w;
      TW_WARN("pdf_interpret::util", "failed to find advance width for code {}", code);
      return 0;
    }
    return e->widths.missing_width;
  }
  if (const auto* s = std::get_if<StandardKind>(&kind)) {
    if (auto e = s->widths().entry(code)) return *e;
    // The standard metrics come last, and only when the descriptor has no MissingWidth; a code
    // without a name is then 0 wide.
    if (s->has_missing_width()) return s->widths().missing_width;
    auto name = s->code_to_ps_name(code);
    if (!name) return 0;
    return get_width(s->standard_font(), *name).value_or(0.0f);
  }
  const auto& t = std::get<TextOnlyKind>(kind);
  return t.widths.entry(code).value_or(t.widths.missing_width);
}

// The code matters only to a substitute, which is scaled to that code's width; an embedded glyph
// is drawn as it is.
support::BezPath TrueTypeFont::outline_glyph(std::uint32_t glyph, std::uint8_t code) const {
  const Kind& kind = this->kind();
  if (const auto* e = std::get_if<EmbeddedKind>(&kind)) return e->blob.outline_glyph(glyph);
  if (const auto* s = std::get_if<StandardKind>(&kind)) return s->outline_glyph(glyph, code);
  return {};
}

float TrueTypeFont::stretch(std::uint32_t glyph, std::uint8_t code) const {
  if (const auto* s = std::get_if<StandardKind>(&kind())) return s->stretch(glyph, code);
  return 1;
}

std::optional<pdf_font::cmap::BfValue> TrueTypeFont::char_code_to_unicode(
    std::uint32_t code) const {
  using pdf_font::cmap::BfValue;
  if (unicode_.to_unicode) {
    // A map that lacks the code does not end the search. The encoding source is not read when
    // there is a map, so such codes go on to the glyph names below, which settles a deferred kind.
    if (auto v = unicode_.to_unicode->lookup_bf_string(code)) return v;
  }
  if (auto v = unicode_.from_encoding(code)) return v;
  // Comes before the casts to a byte, which would turn 0x141 into 0x41 and give another code's
  // text.
  if (code >= 256) return std::nullopt;
  std::optional<std::string_view> name;
  const Kind& kind = this->kind();
  if (const auto* e = std::get_if<EmbeddedKind>(&kind)) {
    // Asked before the name: in a symbolic font without an encoding, the name would come from
    // StandardEncoding and say nothing about the glyph the cmap selects.
    if (auto c = e->selected_glyph_text(std::uint8_t(code))) return BfValue::make_char(*c);
    name = e->code_to_name(std::uint8_t(code));
  } else if (const auto* s = std::get_if<StandardKind>(&kind))
    name = s->code_to_ps_name(std::uint8_t(code));
  // The text-only kind ends here too, as it has no glyph names.
  if (!name) return std::nullopt;
  if (auto c = glyph_name_to_unicode(*name)) return BfValue::make_char(*c);
  return std::nullopt;
}

}  // namespace pdf_interpret::font
