/*
 * Reads a Type 3 font dictionary and answers queries about its glyphs, which are content streams
 * found by name. A code becomes a name through /Differences or the base encoding, and map_code
 * swaps the name for a simulator id. Drawing goes the other way, from the id to the name and from
 * there to the stream in `procedures_`. capture_type3_glyph bundles a shown glyph with its context
 * so that it can be run later.
 */
#include "pdf-interpret/font/type3.hpp"

#include <variant>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/font/glyph_names.hpp"
#include "pdf-interpret/font/to_unicode.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {

namespace type3 {

using pdf_font::cmap::BfValue;

std::optional<Type3> Type3::create(const pdf_syntax::Dict& dict,
                                   const interpret::CMapResolver& cmap_resolver,
                                   const interpret::WarningSink& sink) {
  Type3 t;
  std::tie(t.base_, t.differences_) = read_encoding(dict);
  // The font dictionary is passed in the descriptor's place too. Only a failure here rejects the
  // font; the other entries keep their defaults when absent.
  auto widths = read_widths(dict, dict);
  if (!widths) return std::nullopt;
  t.widths_ = std::move(*widths);
  if (auto r = dict.get<pdf_syntax::Rect>("FontBBox")) t.font_bbox_ = {r->x0, r->y0, r->x1, r->y1};
  if (auto m = dict.get<std::array<double, 6>>("FontMatrix")) t.font_matrix_ = support::Affine{*m};
  if (auto procs = dict.get<pdf_syntax::Dict>("CharProcs")) t.procedures_ = std::move(*procs);
  t.to_unicode_ = read_to_unicode(dict, cmap_resolver, sink);
  t.dict_ = dict;
  t.cache_key_ = cache::cache_key(dict);
  return t;
}

std::optional<std::string_view> Type3::differences_name(std::uint8_t code) const {
  if (auto it = differences_.find(code); it != differences_.end()) return it->second;
  return std::nullopt;
}

// Only the low byte counts, so 0x141 selects the same glyph as 0x41. A name gets an id even when
// CharProcs has no stream for it.
std::uint32_t Type3::map_code(std::uint32_t code) const {
  const auto low = std::uint8_t(code);
  auto name = differences_name(low);
  if (!name) name = encoding_map_code(base_, low);
  return name ? simulator_.string_to_glyph(*name) : 0;
}

std::optional<BfValue> Type3::char_code_to_unicode(std::uint32_t code) const {
  if (to_unicode_) {
    if (auto v = to_unicode_->lookup_bf_string(code)) {
      if (!(v->kind == BfValue::Kind::Char && v->ch == 0)) return v;
    }
  }
  const auto low = std::uint8_t(code);
  // The name itself first: "nbspace" is U+00A0, not a space.
  auto by_name = [](std::string_view name) -> std::optional<BfValue> {
    // A ligature name (f_f) stands for its parts rather than for nothing.
    if (auto t = glyph_name_to_string(name))
      return t->size() == 1 ? BfValue::make_char((*t)[0]) : BfValue::make_string(std::move(*t));
    if (auto c = glyph_name_to_unicode(normalized_glyph_name(name))) return BfValue::make_char(*c);
    return std::nullopt;
  };
  if (auto name = differences_name(low)) {
    if (auto v = by_name(*name)) return v;
  }
  // Also reached when /Differences names the code but that name has no text, so the text may then
  // come from a name other than the one map_code uses.
  if (auto name = encoding_map_code(base_, low)) {
    if (auto v = by_name(*name)) return v;
  }
  if (auto name = encoding_map_code(Encoding::Standard, low)) {
    if (auto c = glyph_name_to_unicode(*name)) return BfValue::make_char(*c);
  }
  // Tests the full code, unlike the name steps above: 0x141 is not taken for 0x41 here.
  if (code >= 32 && code <= 126) return BfValue::make_char(char32_t(code));
  return std::nullopt;
}

// With a matrix scale of 0.01 and a width of 50 the advance is 0.01 × 50 × 1000 = 500. Codes
// without an entry use the missing width.
float Type3::advance(std::uint32_t code) const {
  const float w = widths_.entry(std::uint8_t(code)).value_or(widths_.missing_width);
  return float(font_matrix_.m[0]) * w * 1000.0f;
}

std::optional<pdf_syntax::Stream> Type3::procedure(std::string_view name) const {
  return procedures_.get<pdf_syntax::Stream>(name);
}

}  // namespace type3

// The glyph shares ownership of the font, but `xref` is a plain pointer, so the cross-reference
// table must outlive the glyph.
std::shared_ptr<const Type3Glyph> capture_type3_glyph(std::shared_ptr<const Font> font,
                                                      std::uint32_t glyph, std::uint32_t code,
                                                      const context::Context& ctx,
                                                      const pdf_syntax::Resources& resources) {
  return std::make_shared<const Type3Glyph>(Type3Glyph{
      .state = ctx.get(),
      .resources = resources,
      .settings = ctx.settings(),
      .font = std::move(font),
      .cache = ctx.object_cache(),
      .xref = &ctx.xref(),
      .budget = ctx.budget(),
      .clip_box = ctx.bbox(),
      .glyph_id = glyph,
      .code = code,
  });
}

}  // namespace pdf_interpret::font
