/*
 * Wraps the concrete font kinds in one Font, which sends each call to the kind it holds, and
 * builds the glyphs and transforms used to draw text. A code is first split off the string by
 * read_code, then mapped to a glyph id; glyph and code travel together from there, because
 * outlines and stretch need both. Type0 often takes its own path, since its codes can be wider
 * than a byte and its text can run vertically. The free functions at the end work on glyph values
 * and tolerate a null font where they test for it.
 */
#include "pdf-interpret/font/font.hpp"

#include <bit>
#include <cstring>
#include <type_traits>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/state.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "support/log.hpp"
#include "support/siphash.hpp"

namespace pdf_interpret::font {

// Gives null for a missing or unknown Subtype and when the chosen kind cannot be built, so callers
// must test the result. The kind is built first and moved into the Font, which therefore never
// exists half made.
std::shared_ptr<const Font> Font::create(const pdf_syntax::Dict& dict,
                                         const interpret::InterpreterSettings& settings) {
  auto subtype = dict.get<pdf_syntax::Name>("Subtype");
  if (!subtype) return nullptr;
  std::string_view s = subtype->bytes_text();
  std::optional<Kind> kind;
  if (s == "Type1" || s == "MMType1") {
    if (auto f = Type1Font::create(dict, settings)) kind.emplace(std::move(*f));
  } else if (s == "TrueType" || s == "OpenType") {
    if (auto f = TrueTypeFont::create(dict, settings)) kind.emplace(std::move(*f));
  } else if (s == "Type0") {
    if (auto f = Type0Font::create(dict, settings)) kind.emplace(std::move(*f));
  } else if (s == "Type3") {
    if (auto f = type3::Type3::create(dict, settings.cmap_resolver, settings.warning_sink))
      kind.emplace(std::move(*f));
  } else {
    // The name comes from the file and may hold arbitrary bytes, so it is logged only when it is
    // valid UTF-8.
    bool utf8 = pdf_syntax::is_valid_utf8(subtype->as_bytes());
    TW_WARN("pdf_interpret::font", "unimplemented font type {}",
            pdf_syntax::debug_quoted(utf8 ? s : std::string_view("unknown type")));
    return nullptr;
  }
  if (!kind) return nullptr;
  return std::make_shared<const Font>(std::move(*kind), cache::cache_key(dict));
}

std::shared_ptr<const Font> Font::create_standard(StandardFont standard,
                                                  const interpret::FontResolver& resolver) {
  auto k = StandardKind::create_with(pdf_syntax::Dict(), standard, true, resolver);
  if (!k) return nullptr;
  return std::make_shared<const Font>(Type1Font::from_standard(std::move(*k)), cache::Key{});
}

namespace {

// Composite kinds take codes of up to four bytes whole; the simple kinds
// look at the code's low byte.
template <class K>
inline constexpr bool kReadsWholeCodes = std::is_same_v<K, Type0Font>;

// The return type depends on K: for code 0x1234 a Type0 font receives 0x1234, the other kinds
// receive 0x34.
template <class K>
auto code_arg(std::uint32_t code) {
  if constexpr (kReadsWholeCodes<K>)
    return code;
  else
    return std::uint8_t(code);
}

}  // namespace

std::pair<std::uint32_t, std::size_t> Font::read_code(std::span<const std::uint8_t> text,
                                                      std::size_t offset) const {
  if (const auto* t0 = std::get_if<Type0Font>(&kind_)) return t0->read_code(text, offset);
  // Past the end this still reports one byte consumed, so a loop that advances by the returned
  // length keeps moving.
  if (offset >= text.size()) return {0, 1};
  return {text[offset], 1};
}

std::uint32_t Font::map_code(std::uint32_t code) const {
  return std::visit(
      [&](const auto& f) { return f.map_code(code_arg<std::decay_t<decltype(f)>>(code)); }, kind_);
}

std::pair<double, double> Font::origin_displacement(std::uint32_t code) const {
  if (const auto* t0 = std::get_if<Type0Font>(&kind_)) return t0->origin_displacement(code);
  return {0, 0};
}

std::optional<float> Font::advance_width(std::uint32_t code) const {
  if (const auto* t0 = std::get_if<Type0Font>(&kind_)) return float(t0->code_advance(code).first);
  // Each slot packs a whole result into 64 bits: bit 63 says the width was computed, bit 32 that
  // there is one, and the low 32 bits hold the float. A width of 500 is stored as
  // 0x8000000143FA0000, a computed "no width" as bit 63 alone, so that a missing width is
  // remembered too.
  constexpr std::uint64_t kFound = std::uint64_t{1} << 63, kHasWidth = std::uint64_t{1} << 32;
  std::atomic<std::uint64_t>& slot = width_memo_->widths[std::uint8_t(code)];
  // Relaxed order is enough because the slot is the entire result and guards no other memory.
  // Threads that miss together each compute the width and store a complete value.
  std::uint64_t m = slot.load(std::memory_order_relaxed);
  if (!(m & kFound)) {
    std::optional<float> w = std::visit(
        [&](const auto& f) -> std::optional<float> {
          // Type0 has already returned above; this branch exists because visit instantiates the
          // lambda for every kind.
          if constexpr (std::is_same_v<std::decay_t<decltype(f)>, Type0Font>)
            return std::nullopt;
          else
            return f.glyph_width(std::uint8_t(code));
        },
        kind_);
    m = kFound | (w ? kHasWidth | std::bit_cast<std::uint32_t>(*w) : 0);
    slot.store(m, std::memory_order_relaxed);
  }
  if (!(m & kHasWidth)) return std::nullopt;
  return std::bit_cast<float>(static_cast<std::uint32_t>(m));
}

// For Type0 this asks for the horizontal width even when the font is vertical, where advance_width
// returns the first part of the code's advance.
std::optional<float> Font::box_width(std::uint32_t code) const {
  if (const auto* t0 = std::get_if<Type0Font>(&kind_))
    return static_cast<float>(t0->horizontal_width(code));
  return advance_width(code);
}

std::pair<float, float> Font::code_advance(std::uint32_t code) const {
  if (const auto* t0 = std::get_if<Type0Font>(&kind_)) {
    auto [w0, w1] = t0->code_advance(code);
    return {float(w0), float(w1)};
  }
  // The simple kinds advance only horizontally, and a code without a width advances by zero.
  return {advance_width(code).value_or(0.0f), 0.0f};
}

bool Font::is_vertical() const {
  const auto* t0 = std::get_if<Type0Font>(&kind_);
  return t0 && !t0->horizontal();
}

support::BezPath Font::outline(std::uint32_t glyph, std::uint32_t code) const {
  return std::visit(
      [&](const auto& f) {
        return f.outline_glyph(glyph, code_arg<std::decay_t<decltype(f)>>(code));
      },
      kind_);
}

std::optional<pdf_font::cmap::BfValue> Font::char_code_to_unicode(std::uint32_t code) const {
  return std::visit([&](const auto& f) { return f.char_code_to_unicode(code); }, kind_);
}

float Font::stretch(std::uint32_t glyph, std::uint32_t code) const {
  return std::visit(
      [&](const auto& f) { return f.stretch(glyph, code_arg<std::decay_t<decltype(f)>>(code)); },
      kind_);
}

// Asks the held kind for its key rather than using the dictionary key that create passes to the
// constructor.
cache::Key Font::record_key() const {
  return std::visit([](const auto& f) { return f.cache_key(); }, kind_);
}

// Hashes the glyph id, the font's record key and the stretch, but not the code, so codes that
// share all three share a key. Integers are written low byte first to make the bytes independent
// of the host's byte order.
cache::Key GlyphIdentifier::cache_key() const {
  support::SipHasher13 h(0, 0);
  std::uint8_t buf[4];
  for (int i = 0; i < 4; ++i) buf[i] = std::uint8_t(glyph_id >> (8 * i));
  h.write(std::span<const std::uint8_t>(buf, 4));
  cache::Key k = font ? font->record_key() : cache::Key{};
  h.write_u64(k.lo);
  h.write_u64(k.hi);
  // The stretch is hashed only when it differs from 1, so unstretched glyphs are keyed by glyph
  // and font alone.
  if (stretch != 1) {
    std::uint32_t bits;
    std::memcpy(&bits, &stretch, 4);
    for (int i = 0; i < 4; ++i) buf[i] = std::uint8_t(bits >> (8 * i));
    h.write(std::span<const std::uint8_t>(buf, 4));
  }
  return h.finish128();
}

GlyphIdentifier identifier(const OutlineGlyph& g) {
  return {g.font, g.glyph_id, g.font ? g.font->stretch(g.glyph_id, g.code) : 1.0f};
}

std::optional<float> advance_width(const OutlineGlyph& g) {
  if (!g.font) return std::nullopt;
  return g.font->advance_width(g.code);
}

support::BezPath outline(const OutlineGlyph& g) {
  if (!g.font) return {};
  return g.font->outline(g.glyph_id, g.code);
}

std::optional<pdf_font::cmap::BfValue> as_unicode(const Glyph& g) {
  if (const auto* o = g.as_outline()) {
    if (o->font) return o->font->char_code_to_unicode(o->code);
  } else if (const auto* t = g.as_type3()) {
    if (t->font) return t->font->char_code_to_unicode(t->code);
  }
  return std::nullopt;
}

// Takes glyph space, 1000 units to the em, through font size, scaling, rise and the text matrix.
// Horizontal scaling touches only x, and rise moves the origin along the matrix's second axis.
// With size 12, scaling 100, no rise and an identity matrix, the scale is 0.012 and a dx of 500
// shifts the glyph by 6.
support::Affine glyph_transform(const interpret::state::TextState& ts, double dx, double dy) {
  const auto& m = ts.text_matrix.m;
  const double th = double(ts.horizontal_scaling / 100.0f);
  const double tfs = ts.font_size, rise = ts.rise;
  return support::Affine{{0.001 * th * tfs * m[0], 0.001 * th * tfs * m[1], 0.001 * tfs * m[2],
                          0.001 * tfs * m[3],
                          m[4] + rise * m[2] + 0.001 * (th * tfs * dx * m[0] + tfs * dy * m[2]),
                          m[5] + rise * m[3] + 0.001 * (th * tfs * dx * m[1] + tfs * dy * m[3])}};
}

std::pair<Glyph, support::Affine> get_glyph(const std::shared_ptr<const Font>& font,
                                            std::uint32_t glyph, std::uint32_t code,
                                            const interpret::state::TextState& ts,
                                            std::pair<double, double> d) {
  return {Glyph{OutlineGlyph{font, glyph, code}}, glyph_transform(ts, d.first, d.second)};
}

std::pair<Glyph, support::Affine> get_glyph(const std::shared_ptr<const Font>& font,
                                            std::uint32_t glyph, std::uint32_t code,
                                            const context::Context& ctx,
                                            const pdf_syntax::Resources& resources,
                                            std::pair<double, double> d) {
  // The font is dereferenced here, so it must not be null. Type3 glyphs are captured with the
  // current context and resources; other kinds need only the text state.
  if (std::holds_alternative<type3::Type3>(font->kind()))
    return {Glyph{capture_type3_glyph(font, glyph, code, ctx, resources)},
            glyph_transform(ctx.get().text_state, d.first, d.second)};
  return get_glyph(font, glyph, code, ctx.get().text_state, d);
}

std::shared_ptr<const Font> load_font(const pdf_syntax::Dict& dict,
                                      const interpret::InterpreterSettings& settings) {
  return Font::create(dict, settings);
}

std::shared_ptr<const Font> load_default_font(const interpret::InterpreterSettings& settings) {
  return Font::create_standard(StandardFont::Helvetica, settings.font_resolver);
}

bool is_vertical(const Font& font) { return font.is_vertical(); }

std::pair<float, float> code_advance(const Font& font, std::uint32_t code) {
  return font.code_advance(code);
}

std::optional<support::BezPath> glyph_outline(const OutlineGlyph& glyph) {
  // A null font gives nothing here, whereas outline() above returns an empty path for it.
  if (!glyph.font) return std::nullopt;
  return glyph.font->outline(glyph.glyph_id, glyph.code);
}

}  // namespace pdf_interpret::font
