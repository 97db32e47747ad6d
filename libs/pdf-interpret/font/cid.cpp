/*
 * Builds a composite font from its dictionary and answers what text drawing and extraction ask:
 * codes, glyphs, advances, outlines and Unicode. Codes cut from a string by `read_code` go through
 * the encoding CMap to a CID, which keys the metrics and, by a route that depends on the kind of
 * program, the glyph. The program and the built-in Unicode map sit in shared cells that may be
 * filled on first use under a once flag, so they are to be reached through `loaded()` and
 * `unicode_map()`. `create` settles beforehand everything a late load needs, because the
 * dictionaries are not consulted again.
 */
#include "pdf-interpret/font/cid.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "pdf-font/cmap/name.hpp"
#include "pdf-font/cmap/parse.hpp"
#include "pdf-font/sfnt/font.hpp"
#include "pdf-interpret/font/glyph_names.hpp"
#include "pdf-interpret/font/outline.hpp"
#include "pdf-interpret/font/standard_font.hpp"
#include "pdf-interpret/font/to_unicode.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/ref.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/object/string.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {

// Held through a shared pointer, so copies of a font share one load; the once flag could not be
// copied or moved with the font anyway.
struct Type0Font::ProgramCell {
  // Fixed when made: whether `loaded` waits for its first use.
  bool deferred = false;
  // Used for deferred cells alone; the others are complete before `create` hands out the font.
  std::once_flag once;
  // Still the empty program until `load` has run on a deferred cell, so readers go through
  // `Type0Font::loaded()`.
  Loaded loaded;
  // A deferred load's inputs.
  std::optional<DeferredDecode> source;
  // Worked out in `create` while the dictionaries are at hand, then used if the embedded program
  // fails to decode or parse.
  FontQuery query;
  interpret::FontResolver resolver;
  // Names the font in the fallback warning; nothing is looked up by it.
  std::optional<pdf_syntax::ObjectIdentifier> id;

  // The substitute's Unicode subtable.
  void finish();
  // Must run once at most: it consumes `source`. `loaded()` guards it with `once`.
  void load();
};

// `create` sets the name and `unicode_map()` fills the map. A map that stays null after the call
// means the name gave none, and callers then behave as if the font had no Unicode map.
struct Type0Font::BuiltinUnicode {
  pdf_font::cmap::CMapName name;
  std::once_flag once;
  std::shared_ptr<const pdf_font::cmap::CMap> map;
};

namespace {

constexpr const char* kTarget = "pdf_interpret::font::cid";

namespace cmap = pdf_font::cmap;
using cmap::BfValue;
using cmap::CMap;

bool is_scalar(std::uint32_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// A code read as the character it numbers: text, not a control or surrogate.
bool numbers_text(std::uint32_t x) {
  // Tab is the one control accepted. Line feed (10), DEL (127) and the range 128 to 159 are
  // refused, while 65 and 0x3042 pass.
  return is_scalar(x) && (x == 9 || (x >= 32 && x <= 126) || x >= 160);
}

// Returns a reference either into `settings` or to a static resolver that finds nothing, so
// callers need no null test, but must not keep the result longer than the settings.
const cmap::CMapResolver& resolver_of(const interpret::InterpreterSettings& settings) {
  static const cmap::CMapResolver kNone = [](const cmap::CMapName&) {
    return std::optional<cmap::CMapBytes>();
  };
  return settings.cmap_resolver ? *settings.cmap_resolver : kNone;
}

// The default resolver's maps are parsed once per process and shared.
bool embedded_cmaps(const interpret::InterpreterSettings& settings) {
  // A caller's own resolver must not take the shared path, since it may answer the same name with
  // different bytes.
  return settings.cmap_resolver &&
         settings.cmap_resolver == interpret::InterpreterSettings::default_cmap_resolver();
}

// Null when the entry is missing, of another type, unresolvable or unparsable; `create` then gives
// up on the font, as no code could be turned into a CID.
std::shared_ptr<const CMap> read_encoding_cmap(const pdf_syntax::Dict& font,
                                               const interpret::InterpreterSettings& settings) {
  const auto& resolver = resolver_of(settings);
  if (auto name = font.get<pdf_syntax::Name>("Encoding")) {
    const std::string_view text = name->bytes_text();
    // Built once and shared by every font that names them; the identity names never reach the
    // resolver.
    static const auto identity_h = std::make_shared<const CMap>(CMap::identity_h());
    static const auto identity_v = std::make_shared<const CMap>(CMap::identity_v());
    if (text == "Identity-H") return identity_h;
    if (text == "Identity-V") return identity_v;
    const auto cmap_name = cmap::CMapName::from_bytes(name->as_bytes());
    if (embedded_cmaps(settings)) return cmap::embedded_cmap(cmap_name);
    auto bytes = resolver(cmap_name);
    if (!bytes) return nullptr;
    auto m = cmap::parse::parse_inner(cmap::as_span(*bytes), resolver, 0);
    return m ? std::make_shared<const CMap>(std::move(*m)) : nullptr;
  }
  if (auto stream = font.get<pdf_syntax::Stream>("Encoding")) {
    auto data = decode_or_warn(*stream, settings.warning_sink);
    if (!data) return nullptr;
    auto m = cmap::parse::parse_inner(*data, resolver, 0);
    return m ? std::make_shared<const CMap>(std::move(*m)) : nullptr;
  }
  return nullptr;
}

// A program recognised from its decoded bytes.
std::optional<Type0Font::Program> program_from_bytes(std::vector<std::uint8_t> decoded) {
  // The sfnt test comes first and is decisive: bytes that parse as sfnt but that
  // `OpenTypeFontBlob` refuses are not retried as CFF or Type 1. The kind comes from the bytes
  // alone, so a program stored under the wrong descriptor key still loads.
  FontData data = owned_font_data(std::move(decoded));
  if (pdf_font::sfnt::Font::parse(data.bytes(), 0)) {
    if (auto blob = OpenTypeFontBlob::create(data)) return Type0Font::Program(std::move(*blob));
    return std::nullopt;
  }
  if (auto blob = CffFontBlob::create(data)) return Type0Font::Program(std::move(*blob));
  if (auto blob = Type1FontBlob::create(data.bytes())) return Type0Font::Program(std::move(*blob));
  return std::nullopt;
}

// The stream holding the embedded program, whatever key holds it.
std::optional<pdf_syntax::Stream> program_stream(const pdf_syntax::Dict& descriptor) {
  for (const char* key : {"FontFile2", "FontFile3", "FontFile"})
    if (auto stream = descriptor.get<pdf_syntax::Stream>(key)) return stream;
  return std::nullopt;
}

// The embedded program. A program over the decode limit is reported, as for
// simple fonts, before a substitute stands in.
std::optional<Type0Font::Program> embedded_program(const pdf_syntax::Dict& descriptor,
                                                   const interpret::WarningSink& sink) {
  auto stream = program_stream(descriptor);
  if (!stream) return std::nullopt;
  auto decoded = decode_or_warn(*stream, sink);
  if (!decoded) return std::nullopt;
  return program_from_bytes(std::move(*decoded));
}

// The collection whose CIDs the font's codes select: the encoding CMap's,
// unless that is Identity (or unnamed) and the CIDFont names an Adobe
// collection itself, as Identity-H fonts over Japan1, GB1, CNS1 or Korea1
// programs do. Their CIDs are that collection's, so its Unicode map and a
// substitute for it apply.
std::optional<cmap::CharacterCollection> effective_collection(const CMap& encoding,
                                                              const pdf_syntax::Dict& cid_font) {
  // For example, Identity-H with a CIDSystemInfo of Adobe and Japan1 yields the Japan1 collection,
  // while an encoding CMap that already declares Japan1 wins without the CIDFont being read. If
  // either string is missing, the encoding's own answer stands, even when it is empty.
  const auto& cc = encoding.metadata.character_collection;
  if (cc && cc->family.kind != cmap::CidFamily::Kind::AdobeIdentity) return cc;
  auto info = cid_font.get<pdf_syntax::Dict>("CIDSystemInfo");
  auto registry = info ? pdf_syntax::string_bytes(*info, "Registry") : std::nullopt;
  auto ordering = info ? pdf_syntax::string_bytes(*info, "Ordering") : std::nullopt;
  if (!registry || !ordering) return cc;
  cmap::CharacterCollection named{cmap::CidFamily::from_registry_ordering(*registry, *ordering)};
  named.supplement = info->get<std::int32_t>("Supplement").value_or(0);
  return named;
}

FontQuery substitute_query(const pdf_syntax::Dict& font, const pdf_syntax::Dict& cid_font,
                           const pdf_syntax::Dict& descriptor, const CMap& encoding) {
  // A standard font match takes precedence and carries no collection; the fallback query carries
  // one so that the resolver can choose a font for the script.
  if (auto standard = select_standard_font(font, descriptor)) return FontQuery{standard->first};
  auto fallback = FallbackFontQuery::from_dict(font);
  fallback.character_collection = effective_collection(encoding, cid_font);
  return FontQuery{std::move(fallback)};
}

void warn_substitute(const FontQuery& query, std::optional<pdf_syntax::ObjectIdentifier> id) {
  // A query for a standard font is answered silently; the warning is for the looser fallback
  // search.
  const auto* fallback = std::get_if<FallbackFontQuery>(&query.query);
  if (!fallback) return;
  TW_WARN(kTarget, "unable to load CID font {} ({}), attempting fallback",
          fallback->name ? *fallback->name : std::string("(no name)"),
          id ? "Some(" + pdf_syntax::debug_string(*id) + ")" : std::string("None"));
}

std::optional<Type0Font::Program> substitute_program(const FontQuery& query,
                                                     const interpret::FontResolver& resolver) {
  // Empty when there is no resolver, no answer, or an answer that is neither OpenType nor bare
  // CFF. Type 1 data is not tried here, unlike for embedded programs.
  if (!resolver) return std::nullopt;
  auto answer = (*resolver)(query);
  if (!answer) return std::nullopt;
  if (auto blob = OpenTypeFontBlob::create(*answer)) return Type0Font::Program(std::move(*blob));
  if (auto blob = CffFontBlob::create(*answer)) return Type0Font::Program(std::move(*blob));
  return std::nullopt;
}

// Whether `resolver` answers `query` with a program that always loads: the
// default resolver's standard programs. Only then may the embedded program
// wait, its failure being certain to find a substitute.
bool substitute_certain(const interpret::FontResolver& resolver, const FontQuery& query) {
  if (!interpret::InterpreterSettings::is_default_font_resolver(resolver)) return false;
  const auto* fallback = std::get_if<FallbackFontQuery>(&query.query);
  if (!fallback || !fallback->character_collection) return true;
  using K = cmap::CidFamily::Kind;
  // These four collections make the answer uncertain. Their fonts load inside `create`, which can
  // still reject the font; a deferred load has no way to do so.
  const K k = fallback->character_collection->family.kind;
  return k != K::AdobeJapan1 && k != K::AdobeGB1 && k != K::AdobeCNS1 && k != K::AdobeKorea1;
}

// The predefined CID-keyed Unicode map of a character collection.
std::optional<std::string_view> ucs2_cmap_name(cmap::CidFamily::Kind family) {
  // These maps are keyed by CID, not by character code, which is why `cid_keyed_unicode()` exists.
  switch (family) {
    case cmap::CidFamily::Kind::AdobeJapan1:
      return "Adobe-Japan1-UCS2";
    case cmap::CidFamily::Kind::AdobeGB1:
      return "Adobe-GB1-UCS2";
    case cmap::CidFamily::Kind::AdobeCNS1:
      return "Adobe-CNS1-UCS2";
    case cmap::CidFamily::Kind::AdobeKorea1:
      return "Adobe-Korea1-UCS2";
    default:
      return std::nullopt;
  }
}

// A code of `n` bytes lies in a codespace range when each byte lies between
// the range's bytes at that position.
bool in_codespace(const CMap& m, std::uint32_t code, std::size_t n) {
  // Bytes are compared one by one because a codespace is a box, not a numeric interval. With the
  // range 8140 to 9FFC, the code 82FF lies between the two numbers but is outside: its second byte
  // FF exceeds FC.
  for (const auto& r : m.codespace_ranges) {
    if (r.byte_count != n) continue;
    bool inside = true;
    for (std::size_t i = 0; i < n && inside; ++i) {
      const unsigned shift = unsigned(8 * (n - 1 - i));
      const std::uint32_t b = (code >> shift) & 0xFF;
      inside = b >= ((r.low >> shift) & 0xFF) && b <= ((r.high >> shift) & 0xFF);
    }
    if (inside) return true;
  }
  return false;
}

// The single character of a ligature's text, which a substitute may hold.
std::optional<char32_t> ligature(std::u32string_view text) {
  // Only an exact match counts. Any other text of several characters has no single glyph to look
  // for, and `map_code` then gives .notdef.
  static constexpr std::pair<std::u32string_view, char32_t> kLigatures[] = {
      {U"ff", 0xFB00}, {U"fi", 0xFB01}, {U"fl", 0xFB02}, {U"ffi", 0xFB03}, {U"ffl", 0xFB04}};
  for (auto [seq, c] : kLigatures)
    if (text == seq) return c;
  return std::nullopt;
}

// Keeps one character as a Char and anything else, including empty text, as a String; no text at
// all stays empty.
std::optional<BfValue> text_value(std::optional<std::u32string> text) {
  if (!text) return std::nullopt;
  if (text->size() == 1) return BfValue::make_char((*text)[0]);
  return BfValue::make_string(std::move(*text));
}

}  // namespace

// Fails when the encoding or the first descendant is unusable, or when a font loaded at once finds
// neither its own program nor a substitute. A missing descriptor is treated as an empty
// dictionary, which leads to the substitute.
std::optional<Type0Font> Type0Font::create(const pdf_syntax::Dict& font,
                                           const interpret::InterpreterSettings& settings) {
  auto encoding = read_encoding_cmap(font, settings);
  if (!encoding) return std::nullopt;

  auto descendants = font.get<pdf_syntax::Array>("DescendantFonts");
  if (!descendants) return std::nullopt;
  auto descendant = descendants->iter<pdf_syntax::Dict>().next();
  if (!descendant) return std::nullopt;
  const auto descriptor =
      descendant->get<pdf_syntax::Dict>("FontDescriptor").value_or(pdf_syntax::Dict());

  auto cell = std::make_shared<ProgramCell>();
  auto stream = program_stream(descriptor);
  // Waiting needs both a stream that `DeferredDecode` accepts and a certain substitute. If the
  // second test fails, the cell stays undeferred and the block below loads the program now.
  if (auto source = stream ? DeferredDecode::of(*stream) : std::nullopt) {
    cell->query = substitute_query(font, *descendant, descriptor, *encoding);
    if (substitute_certain(settings.font_resolver, cell->query)) {
      cell->deferred = true;
      cell->source = std::move(source);
      cell->resolver = settings.font_resolver;
      cell->id = font.ctx().current_object_id();
    }
  }
  if (!cell->deferred) {
    auto program = embedded_program(descriptor, settings.warning_sink);
    if (!program) {
      FontQuery query = substitute_query(font, *descendant, descriptor, *encoding);
      warn_substitute(query, font.ctx().current_object_id());
      program = substitute_program(query, settings.font_resolver);
      if (!program) return std::nullopt;
      // Must be set before `finish()`, which picks the Unicode subtable for substitutes only.
      cell->loaded.substitute = true;
    }
    cell->loaded.program = std::move(*program);
    cell->finish();
  }

  Type0Font f(std::move(cell));
  if (auto dw = descendant->get<pdf_syntax::Number>("DW")) f.dw_ = dw->as_f32();
  if (auto dw2 = descendant->get<pdf_syntax::Array>("DW2")) {
    auto it = dw2->iter<pdf_syntax::Number>();
    auto vy = it.next();
    auto w1y = it.next();
    // The array counts only with exactly two numbers; one or three leave the defaults of 880 and
    // -1000 in place.
    if (vy && w1y && !it.next()) {
      f.dw2_vy_ = vy->as_f32();
      f.dw2_w1y_ = w1y->as_f32();
    }
  }
  f.widths_ = std::make_shared<const CidTable<float>>(read_cid_widths(*descendant));
  f.vertical_ =
      std::make_shared<const CidTable<VerticalMetric>>(read_cid_vertical_metrics(*descendant));
  f.cid_to_gid_ =
      std::make_shared<const CidToGidMap>(read_cid_to_gid_map(*descendant, settings.warning_sink));
  f.cache_key_ = cache::cache_key(font);

  // The font's own map comes first. The collection's built-in map is considered only when reading
  // `ToUnicode` yields nothing.
  if (auto to_unicode = read_to_unicode(font, settings.cmap_resolver, settings.warning_sink)) {
    f.to_unicode_ = std::make_shared<const CMap>(std::move(*to_unicode));
    if (auto name = font.get<pdf_syntax::Name>("ToUnicode"))
      f.codes_are_text_ = name->bytes_text() == "Identity-H" || name->bytes_text() == "Identity-V";
  } else {
    auto collection = effective_collection(*encoding, *descendant);
    if (auto name =
            ucs2_cmap_name(collection ? collection->family.kind : cmap::CidFamily::Kind::Custom)) {
      const auto& resolver = resolver_of(settings);
      if (embedded_cmaps(settings)) {
        // Only the name is recorded here; `unicode_map()` parses the map when text or a substitute
        // glyph first needs it. A custom resolver's map is read at once instead, while `settings`
        // is available.
        f.builtin_unicode_ = std::make_shared<BuiltinUnicode>();
        f.builtin_unicode_->name = cmap::CMapName::from_str(*name);
      } else if (auto bytes = resolver(cmap::CMapName::from_str(*name))) {
        if (auto m = cmap::parse::parse_inner(cmap::as_span(*bytes), resolver, 0))
          f.to_unicode_ = std::make_shared<const CMap>(std::move(*m));
        // Set only if parsing succeeded, so the flag is never true without a map to key.
        f.cid_keyed_unicode_ = f.to_unicode_ != nullptr;
      }
    }
  }
  // Read before the next line moves `encoding` away.
  f.horizontal_ = encoding->metadata.writing_mode != cmap::WritingMode::Vertical;
  f.encoding_ = std::move(encoding);
  return f;
}

// Call after `loaded.program` has its final value: the subtable is a view into that program's
// bytes and lives only as long as they do.
void Type0Font::ProgramCell::finish() {
  const auto* ot = std::get_if<OpenTypeFontBlob>(&loaded.program);
  if (ot && loaded.substitute)
    loaded.unicode_cmap = preferred_unicode_cmap(ot->bytes(), ot->face_index());
}

void Type0Font::ProgramCell::load() {
  auto decoded = source->take();
  // Drops the compressed input's holder as soon as the decoded bytes have been taken.
  source.reset();
  std::optional<Program> program;
  if (decoded) program = program_from_bytes(std::move(*decoded));
  // Covers both a failed decode and bytes of no known kind. `substitute` becomes true even if the
  // resolver gives nothing, leaving the empty program, for which outlines come out empty.
  if (!program) {
    warn_substitute(query, id);
    program = substitute_program(query, resolver);
    loaded.substitute = true;
  }
  if (program) loaded.program = std::move(*program);
  finish();
}

// Concurrent first uses block in `call_once` until one thread has finished loading. A cell that is
// not deferred was filled before the font was shared, so it skips the flag.
const Type0Font::Loaded& Type0Font::loaded() const {
  ProgramCell& c = *program_;
  if (c.deferred) std::call_once(c.once, [&c] { c.load(); });
  return c.loaded;
}

std::pair<std::uint32_t, std::size_t> Type0Font::read_code(std::span<const std::uint8_t> text,
                                                           std::size_t offset) const {
  // Past the end the length is still 1, so a loop that adds the returned length always advances.
  if (offset >= text.size()) return {0, 1};
  const std::size_t avail = std::min<std::size_t>(4, text.size() - offset);
  // Keeps the code for each length so that the codespace pass need not rebuild them. From bytes 81
  // 50 the entries are 0x81 and 0x8150; if neither is mapped but 8140 to 9FFC is a two-byte range,
  // the result is 0x8150 over 2 bytes.
  std::uint32_t codes[4] = {};
  std::uint32_t code = 0;
  for (std::size_t n = 1; n <= avail; ++n) {
    code = (code << 8) | text[offset + n - 1];
    codes[n - 1] = code;
    if (encoding_->lookup_cid_code(code, std::uint8_t(n))) return {code, n};
  }
  // A code the CMap leaves unmapped still spans its codespace width, so the
  // codes after it keep their alignment.
  for (std::size_t n = 1; n <= avail; ++n)
    if (in_codespace(*encoding_, codes[n - 1], n)) return {codes[n - 1], n};
  return {0, 1};
}

// The byte length found by `read_code` is not passed on, so shorter lengths win: 0x41 read from
// the two bytes 00 41 is tried first as a one-byte code.
std::optional<std::uint32_t> Type0Font::cid(std::uint32_t code) const {
  for (std::uint8_t n = 1; n <= 4; ++n)
    if (auto c = encoding_->lookup_cid_code(code, n)) return c;
  return std::nullopt;
}

std::optional<std::uint32_t> Type0Font::glyph_by_unicode(const Loaded& l, char32_t u) const {
  if (std::holds_alternative<OpenTypeFontBlob>(l.program)) {
    if (!l.unicode_cmap) return std::nullopt;
    // The lookup gives 0 for an absent character, which becomes an empty result here.
    if (std::uint32_t g = l.unicode_cmap->lookup(std::uint32_t(u))) return g;
    return std::nullopt;
  }
  if (const auto* cff = std::get_if<CffFontBlob>(&l.program)) {
    // Tries the known glyph names of the character before the systematic one. Type 1 and empty
    // programs skip this and find nothing.
    for (std::string_view name : unicode_to_glyph_names(u))
      if (auto g = cff->table().glyph_index_by_name(name)) return *g;
    char uni[16];
    // U+20AC becomes "uni20AC" and U+1F600 becomes "u1F600"; both forms fit the buffer with room
    // to spare.
    std::snprintf(uni, sizeof uni, u <= 0xFFFF ? "uni%04X" : "u%X", unsigned(u));
    if (auto g = cff->table().glyph_index_by_name(uni)) return *g;
  }
  return std::nullopt;
}

const CMap* Type0Font::unicode_map() const {
  // A map read in `create` is returned without touching the once flag.
  if (to_unicode_ || !builtin_unicode_) return to_unicode_.get();
  BuiltinUnicode& b = *builtin_unicode_;
  std::call_once(b.once, [&b] { b.map = cmap::embedded_cmap(b.name); });
  return b.map.get();
}

bool Type0Font::cid_keyed_unicode() const {
  // For a lazily parsed map the answer is whether it exists, so asking may trigger the parse.
  // Otherwise the flag set in `create` holds.
  return builtin_unicode_ && !to_unicode_ ? unicode_map() != nullptr : cid_keyed_unicode_;
}

// Gives 0, the .notdef glyph, wherever the route breaks off. Calling it forces a deferred program
// to load, unless the encoding does not map the code.
std::uint32_t Type0Font::map_code(std::uint32_t code) const {
  auto c = cid(code);
  if (!c) return 0;
  const Loaded& l = loaded();
  const auto* cff = std::get_if<CffFontBlob>(&l.program);
  const bool cid_keyed = cff && cff->table().is_cid_keyed();
  // A CID-keyed substitute is addressed by CID like an embedded one. A substitute with no Unicode
  // map also falls through to the CID routes below.
  const CMap* unicode = l.substitute && !cid_keyed ? unicode_map() : nullptr;
  if (unicode) {
    // The substitute's glyph ids are unrelated to the CIDs: its glyph is
    // found through the character, and a character it lacks (or a code the
    // map leaves out) shows as .notdef.
    const std::uint32_t key = cid_keyed_unicode() ? *c : code;
    std::optional<char32_t> u;
    if (auto bf = unicode->lookup_bf_string(key)) {
      // A text entry that is neither one character nor a listed ligature leaves `u` empty, and the
      // CID entries are not tried after it.
      u = bf->kind == BfValue::Kind::Char ? std::optional(bf->ch) : ligature(bf->text);
    } else {
      // A map may also hold its targets as CID entries. Their number is then taken as the code
      // point, provided it is not a surrogate or beyond 0x10FFFF.
      for (std::uint8_t n = 1; n <= 4 && !u; ++n)
        if (auto x = unicode->lookup_cid_code(key, n); x && is_scalar(*x)) u = char32_t(*x);
    }
    return u ? glyph_by_unicode(l, *u).value_or(0) : 0;
  }
  if (cid_keyed) {
    // The charset relates CIDs to glyphs in a CID-keyed program; a
    // CIDToGIDMap serves only programs without one.
    if (*c > 0xFFFF) return 0;
    // The range check above keeps the cast from wrapping: 0x10005 would otherwise select the glyph
    // of CID 5.
    return cff->table().glyph_index_by_cid(std::uint16_t(*c)).value_or(0);
  }
  // The CID serves directly as an index into the program's glyph name list, which `outline_glyph`
  // resolves.
  if (std::holds_alternative<Type1FontBlob>(l.program)) return *c;
  return cid_to_gid_->glyph(*c);
}

std::pair<double, double> Type0Font::code_advance(std::uint32_t code) const {
  // An unmapped code is measured as CID 0, so it still advances the line.
  const std::uint32_t c = cid(code).value_or(0);
  if (horizontal_) {
    const float* w = widths_->find(c);
    return {w ? *w : dw_, 0};
  }
  const VerticalMetric* v = vertical_->find(c);
  return {0, v ? v->w1y : dw2_w1y_};
}

double Type0Font::horizontal_width(std::uint32_t code) const {
  const float* w = widths_->find(cid(code).value_or(0));
  return w ? *w : dw_;
}

std::pair<double, double> Type0Font::origin_displacement(std::uint32_t code) const {
  if (horizontal_) return {0, 0};
  const std::uint32_t c = cid(code).value_or(0);
  // The vectors in the tables run from the horizontal origin to the vertical one; negating them
  // moves the glyph so that its vertical origin lands on the pen.
  if (const VerticalMetric* v = vertical_->find(c)) return {-v->vx, -v->vy};
  const float* w = widths_->find(c);
  // Without an entry the origin is centred over the glyph. With the default width 1000 and height
  // 880 the shift is (-500, -880).
  return {-(w ? *w : dw_) / 2, -dw2_vy_};
}

float Type0Font::stretch(std::uint32_t glyph, std::uint32_t code) const {
  const Loaded& l = loaded();
  const auto* ot = std::get_if<OpenTypeFontBlob>(&l.program);
  if (!l.substitute || !ot) return 1;
  auto c = cid(code);
  if (!c) return 1;
  const float* w = widths_->find(*c);
  // Only an explicit width stretches; the default width says nothing about this particular glyph.
  if (!w) return 1;
  auto advance = ot->advance_width(glyph);
  // A zero advance would divide by zero. Otherwise a width of 500 over an advance of 1000 gives
  // 0.5.
  if (!advance || *advance == 0 || *advance == *w) return 1;
  return *w / *advance;
}

support::BezPath Type0Font::outline_glyph(std::uint32_t glyph, std::uint32_t code) const {
  const Loaded& l = loaded();
  // CFF outlines are returned at their own width, even from a substitute.
  if (const auto* cff = std::get_if<CffFontBlob>(&l.program)) return cff->outline_glyph(glyph);
  if (const auto* t1 = std::get_if<Type1FontBlob>(&l.program)) {
    const auto& names = t1->table().parameters().glyph_names;
    // Type 1 programs draw by name, so an index past the list draws .notdef.
    return t1->outline_glyph(glyph < names.size() ? std::string_view(names[glyph]) : ".notdef");
  }
  const auto* ot = std::get_if<OpenTypeFontBlob>(&l.program);
  if (!ot) return {};
  support::BezPath path = ot->outline_glyph(glyph);
  if (l.substitute) {
    auto c = cid(code);
    const float* w = c ? widths_->find(*c) : nullptr;
    auto advance = ot->advance_width(glyph);
    if (w && advance) path = stretch_glyph(std::move(path), *w, *advance);
  }
  return path;
}

std::optional<BfValue> Type0Font::char_code_to_unicode(std::uint32_t code) const {
  // A map that lacks the code does not end the search: the code's own number and then the font
  // program are tried.
  if (const CMap* unicode = unicode_map()) {
    if (cid_keyed_unicode()) {
      if (auto c = cid(code))
        if (auto v = unicode->lookup_bf_string(*c)) return v;
    } else if (auto v = unicode->lookup_bf_string(code)) {
      return v;
    }
  }
  if (codes_are_text_ && numbers_text(code)) return BfValue::make_char(char32_t(code));
  return unicode_from_font_program(code);
}

std::optional<BfValue> Type0Font::unicode_from_font_program(std::uint32_t code) const {
  // A substitute's glyphs are its own, unrelated to the document's codes:
  // its cmap and glyph names never give the text.
  const Loaded& l = loaded();
  // Glyph 0 carries no text, and using it for substitutes skips their program altogether; both
  // cases go on to the Identity rule at the end.
  if (const std::uint32_t glyph = l.substitute ? 0 : map_code(code); glyph != 0) {
    const Program& program = l.program;
    if (const auto* ot = std::get_if<OpenTypeFontBlob>(&program)) {
      // A glyph missing from the inverse cmap falls through to the Identity rule, whereas the
      // name-based programs below return their result, even an empty one.
      if (glyph <= 0xFFFF) {
        const auto& inverse = ot->cmap_inverse();
        if (auto it = inverse.find(std::uint16_t(glyph)); it != inverse.end())
          return BfValue::make_char(it->second);
      }
    } else if (const auto* cff = std::get_if<CffFontBlob>(&program)) {
      // A CID-keyed program has CIDs in its charset instead of names, so there is no name to
      // translate.
      if (!cff->table().is_cid_keyed()) {
        if (glyph > 0xFFFF) return std::nullopt;
        auto name = cff->table().glyph_name(std::uint16_t(glyph));
        if (!name) return std::nullopt;
        return text_value(glyph_name_to_string(*name));
      }
    } else if (const auto* t1 = std::get_if<Type1FontBlob>(&program)) {
      const auto& names = t1->table().parameters().glyph_names;
      if (glyph >= names.size()) return std::nullopt;
      return text_value(glyph_name_to_string(names[glyph]));
    }
  }
  // Identity-ordered fonts often carry their text in the codes themselves.
  const auto& cc = encoding_->metadata.character_collection;
  if (!cc || cc->family.kind != cmap::CidFamily::Kind::AdobeIdentity) return std::nullopt;
  // Under Identity-H the code 0x0041 has CID 0x41 and yields "A", while 0x0003 is a control and
  // yields nothing.
  const std::uint32_t x = cid(code).value_or(code);
  if (numbers_text(x)) return BfValue::make_char(char32_t(x));
  return std::nullopt;
}

}  // namespace pdf_interpret::font
