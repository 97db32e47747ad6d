/*
 * Maps a one-byte code to a glyph name, the name to a glyph of a substitute program, and fits that
 * glyph's outline to a wanted width. The creation functions funnel into the last create_with,
 * which asks the resolver for the program and fills in the object. After that, map_code and
 * stretch both name a code through code_to_ps_name, so the glyph chosen and the width it is fitted
 * to belong to the same name. Glyph 0 means nothing was found: it is neither drawn nor scaled.
 */
#include "pdf-interpret/font/standard_kind.hpp"

#include <array>
#include <mutex>

#include "pdf-font/sfnt/cmap.hpp"
#include "pdf-font/sfnt/font.hpp"
#include "pdf-interpret/font/glyph_names.hpp"
#include "pdf-interpret/font/outline.hpp"
#include "pdf-syntax/object/dict.hpp"

namespace pdf_interpret::font {

namespace {

// The built-in programs are parsed once per process and shared by every
// document's fonts, with what their names were found to be; any other
// program is parsed for its font.
std::optional<CffFontBlob> cff_program(const FontData& data) {
  static std::array<std::once_flag, kStandardFontCount> once;
  static std::array<std::optional<CffFontBlob>, kStandardFontCount> parsed;
  // A built-in program is recognized by its data pointer, not by its content: equal bytes held in
  // another object are parsed afresh below, as is a face other than the first.
  for (std::size_t i = 0; i < kStandardFontCount && data.face_index == 0; ++i) {
    if (data.data != standard_font_data(StandardFont(i)).data) continue;
    // A program that does not parse leaves its slot empty, and that answer is kept as well.
    std::call_once(once[i], [&] { parsed[i] = CffFontBlob::create(data); });
    // Returned as a copy, so the caller can move from it without emptying the shared slot.
    return parsed[i];
  }
  return CffFontBlob::create(data);
}

}  // namespace

std::optional<StandardKind> StandardKind::create(const pdf_syntax::Dict& font,
                                                 const interpret::FontResolver& resolver) {
  auto desc = font.get<pdf_syntax::Dict>("FontDescriptor").value_or(pdf_syntax::Dict());
  auto sel = select_standard_font(font, desc);
  if (!sel) return std::nullopt;
  // The pair's second member says the name was exact, so its negation decides whether the PDF's
  // widths are used.
  return create_with(font, sel->first, !sel->second, resolver);
}

std::optional<StandardKind> StandardKind::create_with(const pdf_syntax::Dict& font,
                                                      StandardFont standard, bool use_pdf_widths,
                                                      const interpret::FontResolver& resolver) {
  auto desc = font.get<pdf_syntax::Dict>("FontDescriptor").value_or(pdf_syntax::Dict());
  auto widths = read_widths(font, desc);
  if (!widths) return std::nullopt;
  if (!resolver) return std::nullopt;
  auto [base, diffs] = read_encoding(font);
  // The presence of MissingWidth travels apart from its value: without the key, glyph_width turns
  // to the standard metrics instead.
  return create_with(std::move(*widths), desc.contains_key("MissingWidth"), base, std::move(diffs),
                     standard, use_pdf_widths, resolver);
}

std::optional<StandardKind> StandardKind::create_with(Widths widths, bool has_missing_width,
                                                      Encoding base, Differences differences,
                                                      StandardFont standard, bool use_pdf_widths,
                                                      const interpret::FontResolver& resolver) {
  if (!resolver) return std::nullopt;
  auto data = (*resolver)(FontQuery{standard});
  if (!data) return std::nullopt;

  std::optional<std::variant<CffFontBlob, OpenTypeStandardProgram>> program;
  // Bare CFF is tried before OpenType. Only the OpenType form needs a separate name table, since
  // the CFF blob looks names up itself.
  if (auto cff = cff_program(*data)) {
    program.emplace(std::move(*cff));
  } else if (auto ot = OpenTypeFontBlob::create(*data)) {
    auto names = post_glyph_names(data->bytes(), data->face_index);
    program.emplace(OpenTypeStandardProgram{std::move(*ot), std::move(names)});
  } else {
    return std::nullopt;
  }
  StandardKind k(std::move(*program));
  k.widths_ = std::move(widths);
  k.has_missing_width_ = has_missing_width;
  // These two fonts ignore the Encoding's base: code 0x61 in Symbol is "alpha", not "a".
  // Differences still apply on top.
  k.base_ = standard == StandardFont::Symbol || standard == StandardFont::ZapfDingbats
                ? Encoding::BuiltIn
                : base;
  k.differences_ = std::move(differences);
  k.use_pdf_widths_ = use_pdf_widths;
  k.standard_ = standard;
  return k;
}

std::optional<std::string_view> StandardKind::code_to_ps_name(std::uint8_t code) const {
  if (auto it = differences_.find(code); it != differences_.end()) return it->second;
  if (base_ != Encoding::BuiltIn) return encoding_map_code(base_, code);
  return builtin_encoding_name(standard_, code);
}

std::uint32_t StandardKind::map_code(std::uint8_t code) const {
  // The answers depend on the program, base and Differences, which are set before the first
  // lookup; changing them later would leave stale glyphs in the memo.
  return memo_->get(code, [this](std::uint8_t c) { return find_glyph(c); });
}

std::uint32_t StandardKind::find_glyph(std::uint8_t code) const {
  auto name = code_to_ps_name(code);
  if (!name) return 0;
  if (const auto* cff = std::get_if<CffFontBlob>(&program_)) {
    if (auto g = cff->glyph_index_by_name(*name)) return *g;
    return 0;
  }
  const auto& ot = std::get<OpenTypeStandardProgram>(program_);
  if (auto it = ot.names.find(std::string(*name)); it != ot.names.end()) return it->second;
  // Without a `post` entry, the name goes through its Unicode value and the program's cmap.
  auto cp = glyph_list_unicode(*name);
  if (!cp) return 0;
  auto best = preferred_unicode_cmap(ot.blob.bytes(), ot.blob.face_index());
  return best ? best->lookup(*cp) : 0;
}

float StandardKind::stretch(std::uint32_t glyph, std::uint8_t code) const {
  if (glyph == 0) return 1;
  auto name = code_to_ps_name(code);
  std::optional<float> natural;
  if (const auto* ot = std::get_if<OpenTypeStandardProgram>(&program_))
    natural = ot->blob.advance_width(glyph);
  // CFF programs take the standard metrics as their natural width, so with use_pdf_widths_ off
  // they come out at scale 1.
  if (!natural && name) natural = get_width(standard_, *name);
  // A zero width cannot be scaled to anything, and would divide by zero below.
  if (!natural || *natural == 0) return 1;
  std::optional<float> target;
  if (use_pdf_widths_)
    target = widths_.entry(code);
  else if (name)
    target = get_width(standard_, *name);
  if (!target || *target == *natural) return 1;
  // A natural width of 500 and a wanted width of 600 give 1.2.
  return *target / *natural;
}

support::BezPath StandardKind::outline_glyph(std::uint32_t glyph, std::uint8_t code) const {
  if (glyph == 0) return {};
  support::BezPath path = std::visit(
      [&](const auto& p) {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, CffFontBlob>)
          return p.outline_glyph(glyph);
        else
          return p.blob.outline_glyph(glyph);
      },
      program_);
  // The scale depends on the code too: two codes can show one glyph with different Widths entries.
  float s = stretch(glyph, code);
  if (s != 1) path.apply_affine(support::Affine::scale(s, 1.0));
  return path;
}

}  // namespace pdf_interpret::font
