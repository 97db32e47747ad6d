/*
 * Turns a font dictionary into an object that answers glyph, width, outline and Unicode queries
 * from an embedded CFF program, an embedded Type 1 program or a standard font. create either
 * settles that kind at once or stores the undecoded program beside a ready substitute in a
 * KindCell, which copies of the font share. On a deferred cell the first call to kind() runs load.
 * Width and Unicode queries try the dictionaries' data before kind(), so they can answer with the
 * program still unread; map_code, outline_glyph and stretch settle it.
 */
#include "pdf-interpret/font/type1.hpp"

#include <mutex>

#include "pdf-interpret/font/glyph_names.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {

// Holds a settled kind from the start, or the inputs from which load makes one. `deferred` and
// `substitute` do not change once create has handed the cell over, so they can be read without
// going through `once`.
struct Type1Font::KindCell {
  // Fixed when made: whether `kind` waits for its first use.
  bool deferred = false;
  std::once_flag once;
  // Empty in a deferred cell until load has run. kind() dereferences it unchecked, so load has to
  // fill it on each path.
  std::optional<Kind> kind;
  // A deferred kind's inputs. The substitute stays: it answers the widths
  // every kind reads alike.
  std::optional<DeferredDecode> source;
  bool cff = false;  // FontFile3, else FontFile
  Encoding base = Encoding::BuiltIn;
  std::optional<StandardFont> width_fallback;
  std::optional<StandardKind> substitute;
  std::string name;

  void load();
};

namespace {

constexpr const char* kTarget = "pdf_interpret::font::type1";

std::optional<std::uint32_t> glyph_by_name(const pdf_font::font::cff::Table& t,
                                           std::string_view name) {
  if (auto g = t.glyph_index_by_name(name)) return *g;
  if (auto g = t.glyph_index_by_name(normalized_glyph_name(name))) return *g;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> program_bytes(const pdf_syntax::Dict& desc,
                                                       std::string_view key,
                                                       const interpret::WarningSink& sink) {
  auto stream = desc.get<pdf_syntax::Stream>(key);
  if (!stream) return std::nullopt;
  return decode_or_warn(*stream, sink);
}

}  // namespace

// A name from /Differences decides alone: when the program lacks that glyph the result is 0, not
// the base encoding's glyph. Otherwise the built-in encoding takes the code straight to a glyph,
// while other encodings go through a name.
std::uint32_t CffKind::map_code(std::uint8_t code) const {
  const auto& t = blob.table();
  if (auto it = differences.find(code); it != differences.end())
    return glyph_by_name(t, it->second).value_or(0);
  if (base == Encoding::BuiltIn) return t.glyph_index(code).value_or(0);
  auto name = encoding_map_code(base, code);
  if (!name) return 0;
  return glyph_by_name(t, *name).value_or(0);
}

std::optional<std::string_view> CffKind::code_to_ps_name(std::uint8_t code) const {
  if (auto it = differences.find(code); it != differences.end()) return it->second;
  if (base != Encoding::BuiltIn) return encoding_map_code(base, code);
  auto g = blob.table().glyph_index(code);
  if (!g) return std::nullopt;
  return blob.table().glyph_name(*g);
}

std::optional<std::string_view> Type1Kind::code_to_ps_name(std::uint8_t code) const {
  if (auto it = differences.find(code); it != differences.end()) return it->second;
  if (base == Encoding::BuiltIn) return blob.table().code_to_string(code);
  return encoding_map_code(base, code);
}

std::optional<float> Type1Kind::font_program_width(std::uint8_t code) const {
  // A code without a name is measured as .notdef, and so is a name the program lacks. The result
  // is empty only when .notdef has no width either, and only then does glyph_width reach
  // `width_fallback` for this kind.
  std::string_view name = code_to_ps_name(code).value_or(".notdef");
  const auto& t = blob.table();
  auto w = t.glyph_width(name);
  if (!w) w = t.glyph_width(normalized_glyph_name(name));
  if (!w) w = t.glyph_width(".notdef");
  if (!w) return std::nullopt;
  return *w * blob.matrix_factor();
}

Type1Font::Type1Font(Kind k, SimpleFontUnicode unicode, cache::Key key)
    : unicode_(std::move(unicode)), cache_key_(key), cell_(std::make_shared<KindCell>()) {
  cell_->kind.emplace(std::move(k));
}

Type1Font Type1Font::from_standard(StandardKind kind) { return Type1Font(std::move(kind)); }

// Runs inside kind()'s call_once. Widths and differences are copied out of the substitute, not
// moved, because glyph_width goes on reading the substitute without that guard, possibly from
// another thread at the same time.
void Type1Font::KindCell::load() {
  auto decoded = source->take();
  source.reset();
  if (decoded) {
    const Widths& widths = substitute->widths();
    if (cff) {
      if (auto blob = CffFontBlob::create(owned_font_data(std::move(*decoded))))
        kind.emplace(CffKind{widths, substitute->has_missing_width(), std::move(*blob),
                             substitute->differences(), base, width_fallback});
    } else if (auto blob = Type1FontBlob::create(*decoded)) {
      // Stays empty when the font states no /MissingWidth, which makes glyph_width ask the program
      // instead of returning a default.
      std::optional<float> missing;
      if (substitute->has_missing_width()) missing = widths.missing_width;
      kind.emplace(Type1Kind{widths, missing, std::move(*blob), substitute->differences(),
                             GlyphSimulator(), base, width_fallback});
    }
  }
  if (kind) return;
  TW_WARN(kTarget, "unable to load font {}, falling back to {}", name,
          display_name(substitute->standard_font()));
  kind.emplace(*substitute);
}

// Concurrent first callers wait in call_once until load is done, then share its result. The
// reference stays valid while some copy of the font holds the cell.
const Type1Font::Kind& Type1Font::kind() const {
  KindCell& c = *cell_;
  if (c.deferred) std::call_once(c.once, [&c] { c.load(); });
  return *c.kind;
}

std::optional<Type1Font> Type1Font::create(const pdf_syntax::Dict& font,
                                           const interpret::InterpreterSettings& settings) {
  auto unicode = SimpleFontUnicode::read(font, settings);
  // Moves `unicode` out, so it may run only once per create; each use is a return.
  auto finish = [&](Kind k) {
    return Type1Font(std::move(k), std::move(unicode), cache::cache_key(font));
  };

  auto desc = font.get<pdf_syntax::Dict>("FontDescriptor");
  bool embedded = desc && (desc->contains_key("FontFile3") || desc->contains_key("FontFile"));
  if (embedded) {
    auto fallback = [&]() -> std::optional<StandardFont> {
      if (auto s = select_standard_font(font, *desc)) return s->first;
      return std::nullopt;
    };
    auto widths = read_widths(font, *desc);
    auto [base, diffs] = read_encoding(font);
    // The program waits when the substitute it would fall back to is made
    // now: the font then loads whatever the program turns out to be.
    const bool cff = desc->contains_key("FontFile3");
    // FontFile3 wins when both keys are present, and FontFile is not tried if it fails.
    auto stream = desc->get<pdf_syntax::Stream>(cff ? "FontFile3" : "FontFile");
    // With a custom font resolver the program is decoded right away further down, and the resolver
    // is asked for a substitute only if that fails.
    if (widths && stream &&
        interpret::InterpreterSettings::is_default_font_resolver(settings.font_resolver)) {
      if (auto source = DeferredDecode::of(*stream)) {
        auto query = FallbackFontQuery::from_dict(font);
        auto substitute = StandardKind::create_with(
            *widths, desc->contains_key("MissingWidth"), base, std::move(diffs),
            query.pick_standard_font(), true, settings.font_resolver);
        // create_with was given `diffs` by move, so they are read again for the immediate decoding
        // below, which still needs them.
        if (!substitute) diffs = read_encoding(font).second;
        if (substitute) {
          auto cell = std::make_shared<KindCell>();
          cell->deferred = true;
          cell->source = std::move(source);
          cell->cff = cff;
          cell->base = base;
          // Worked out now because load has no font dictionary to consult.
          cell->width_fallback = fallback();
          cell->substitute = std::move(substitute);
          cell->name = query.name ? *query.name : std::string("(no name)");
          return Type1Font(std::move(cell), std::move(unicode), cache::cache_key(font));
        }
      }
    }
    if (cff) {
      auto bytes = program_bytes(*desc, "FontFile3", settings.warning_sink);
      if (bytes && widths) {
        FontData data = owned_font_data(std::move(*bytes));
        if (auto blob = CffFontBlob::create(std::move(data)))
          return finish(CffKind{std::move(*widths), desc->contains_key("MissingWidth"),
                                std::move(*blob), std::move(diffs), base, fallback()});
      }
    } else {
      auto bytes = program_bytes(*desc, "FontFile", settings.warning_sink);
      if (bytes && widths) {
        if (auto blob = Type1FontBlob::create(*bytes)) {
          std::optional<float> missing;
          if (desc->contains_key("MissingWidth")) missing = widths->missing_width;
          return finish(Type1Kind{std::move(*widths), missing, std::move(*blob), std::move(diffs),
                                  GlyphSimulator(), base, fallback()});
        }
      }
    }
  } else if (auto k = StandardKind::create(font, settings.font_resolver)) {
    return finish(std::move(*k));
  }

  // Reached when an embedded font lacks widths or a usable program, or when StandardKind::create
  // did not take a font without one. The substitute is then picked from what the dictionary says
  // about the font, and create gives nothing only if that substitute cannot be made.
  auto query = FallbackFontQuery::from_dict(font);
  StandardFont standard = query.pick_standard_font();
  TW_WARN(kTarget, "unable to load font {}, falling back to {}",
          query.name ? *query.name : std::string("(no name)"), display_name(standard));
  auto k = StandardKind::create_with(font, standard, true, settings.font_resolver);
  if (!k) return std::nullopt;
  return finish(std::move(*k));
}

std::uint32_t Type1Font::map_code(std::uint8_t code) const {
  // A standard substitute keeps its own memo.
  if (const auto* s = std::get_if<StandardKind>(&kind())) return s->map_code(code);
  // Copies of the font share the memo as they share the cell, so a remembered Type 1 id always
  // belongs to the simulator that gave it out.
  return memo_->get(code, [this](std::uint8_t c) { return find_glyph(c); });
}

// Not for a StandardKind, on which std::get would throw; map_code deals with that kind first. A
// CFF result is the program's glyph index, a Type 1 result an id the simulator gives the name,
// with no check that the program has such a glyph.
std::uint32_t Type1Font::find_glyph(std::uint8_t code) const {
  if (const auto* c = std::get_if<CffKind>(&kind())) return c->map_code(code);
  const auto& t = std::get<Type1Kind>(kind());
  auto name = t.code_to_ps_name(code);
  if (!name) return 0;
  return t.simulator.string_to_glyph(*name);
}

std::optional<std::string_view> Type1Font::ps_name(std::uint8_t code) const {
  return std::visit([&](const auto& k) { return k.code_to_ps_name(code); }, kind());
}

// /Widths comes first, then a stated /MissingWidth, then the program, then a standard font's
// metrics. /MissingWidth applies only where has_entry holds though entry gave nothing; other codes
// go on to the later sources.
std::optional<float> Type1Font::glyph_width(std::uint8_t code) const {
  // Every kind answers from /Widths first, and alike: no need to settle it.
  if (const auto& sub = cell_->substitute; cell_->deferred) {
    const Widths& w = sub->widths();
    if (auto e = w.entry(code)) return e;
    if (w.has_entry(code) && sub->has_missing_width()) return w.missing_width;
  }
  const Kind& kind = this->kind();
  if (const auto* s = std::get_if<StandardKind>(&kind)) {
    const Widths& w = s->widths();
    if (auto e = w.entry(code)) return e;
    if (w.has_entry(code) && s->has_missing_width()) return w.missing_width;
    auto name = s->code_to_ps_name(code);
    if (!name) return std::nullopt;
    return get_width(s->standard_font(), *name);
  }
  if (const auto* c = std::get_if<CffKind>(&kind)) {
    if (auto e = c->widths.entry(code)) return e;
    if (c->widths.has_entry(code) && c->has_missing_width) return c->widths.missing_width;
    if (auto w = c->blob.glyph_width(c->map_code(code))) return w;
    if (c->width_fallback) {
      if (auto name = c->code_to_ps_name(code)) return get_width(*c->width_fallback, *name);
    }
    return std::nullopt;
  }
  const auto& t = std::get<Type1Kind>(kind);
  if (auto e = t.widths.entry(code)) return e;
  if (t.widths.has_entry(code) && t.missing_width) return t.missing_width;
  if (auto w = t.font_program_width(code)) return w;
  if (t.width_fallback) {
    if (auto name = t.code_to_ps_name(code)) return get_width(*t.width_fallback, *name);
  }
  return std::nullopt;
}

// For a Type 1 program the id is turned back into its name, by which the outlines are looked up;
// an id without a name yields an empty path.
support::BezPath Type1Font::outline_glyph(std::uint32_t glyph, std::uint8_t code) const {
  const Kind& kind = this->kind();
  if (const auto* s = std::get_if<StandardKind>(&kind)) return s->outline_glyph(glyph, code);
  if (const auto* c = std::get_if<CffKind>(&kind)) return c->blob.outline_glyph(glyph);
  const auto& t = std::get<Type1Kind>(kind);
  auto name = t.simulator.glyph_to_string(glyph);
  if (!name) return {};
  return t.blob.outline_glyph(*name);
}

float Type1Font::stretch(std::uint32_t glyph, std::uint8_t code) const {
  if (const auto* s = std::get_if<StandardKind>(&kind())) return s->stretch(glyph, code);
  return 1;
}

// Sources are tried in order: /ToUnicode, ZapfDingbats names, the encoding, the kind's glyph
// names, StandardEncoding, plain ASCII. Codes above 255 can be answered only by /ToUnicode and
// from_encoding.
std::optional<pdf_font::cmap::BfValue> Type1Font::char_code_to_unicode(std::uint32_t code) const {
  using pdf_font::cmap::BfValue;
  if (unicode_.to_unicode) {
    if (auto v = unicode_.to_unicode->lookup_bf_string(code)) {
      // A mapping to U+0000 counts as no mapping, so the later steps can still find text.
      if (!(v->kind == BfValue::Kind::Char && v->ch == 0)) return v;
    }
  }
  // The standard ZapfDingbats names (a1 …) are not in the general glyph list,
  // and the "a"+number rule would turn them into unrelated ASCII. A kind
  // still unsettled can only become ZapfDingbats through its substitute.
  const bool may_be_zapf =
      !cell_->deferred || cell_->substitute->standard_font() == StandardFont::ZapfDingbats;
  // When the condition is false kind() is not called, so a deferred program stays unread if
  // from_encoding has the answer.
  if (const auto* s = code < 256 && may_be_zapf ? std::get_if<StandardKind>(&kind()) : nullptr;
      s && s->standard_font() == StandardFont::ZapfDingbats) {
    if (auto name = ps_name(std::uint8_t(code)))
      if (auto c = zapf_dingbats_unicode(*name)) return BfValue::make_char(*c);
  }
  if (auto v = unicode_.from_encoding(code)) return v;
  if (code < 256) {
    if (auto name = ps_name(std::uint8_t(code))) {
      // A ligature name (f_f) stands for its parts rather than for nothing.
      if (auto t = glyph_name_to_string(*name))
        return t->size() == 1 ? BfValue::make_char((*t)[0]) : BfValue::make_string(std::move(*t));
    }
    // Code 39, for example, is quoteright in StandardEncoding, so it becomes U+2019 here and not
    // the ASCII apostrophe of the last step.
    if (auto name = encoding_map_code(Encoding::Standard, code)) {
      if (auto c = glyph_name_to_unicode(*name)) return BfValue::make_char(*c);
    }
  }
  if (code >= 32 && code <= 126) return BfValue::make_char(char32_t(code));
  return std::nullopt;
}

}  // namespace pdf_interpret::font
