/*
 * Finds the characters a simple font's codes stand for, from its ToUnicode entry or from the glyph
 * names its encoding gives. SimpleFontUnicode::read tries ToUnicode first and prepares the
 * encoding source only when no map came out, so the two are not both set by it. EncodingUnicode
 * then works out a code on first request and keeps the answer in an atomic slot, which lets
 * threads share it without a lock.
 */
#include "pdf-interpret/font/to_unicode.hpp"

#include "pdf-font/cmap/name.hpp"
#include "pdf-font/cmap/parse.hpp"
#include "pdf-interpret/font/encoding.hpp"
#include "pdf-interpret/font/glyph_names.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/stream.hpp"

namespace pdf_interpret::font {

std::optional<pdf_font::cmap::CMap> read_to_unicode(const pdf_syntax::Dict& font,
                                                    const interpret::CMapResolver& resolver,
                                                    const interpret::WarningSink& sink) {
  // Stands in for an absent resolver and finds nothing, so the code below can call `r` without
  // testing for one.
  static const pdf_font::cmap::CMapResolver kNone = [](const pdf_font::cmap::CMapName&) {
    return std::optional<pdf_font::cmap::CMapBytes>();
  };
  const pdf_font::cmap::CMapResolver& r = resolver ? *resolver : kNone;
  if (auto stream = font.get<pdf_syntax::Stream>("ToUnicode")) {
    auto data = decode_or_warn(*stream, sink);
    // A stream that does not decode counts as no map, which lets SimpleFontUnicode::read go on to
    // the encoding.
    if (!data) return std::nullopt;
    return pdf_font::cmap::parse::parse_to_unicode(*data, r);
  }
  if (auto name = font.get<pdf_syntax::Name>("ToUnicode")) {
    auto bytes = r(pdf_font::cmap::CMapName::from_bytes(name->as_bytes()));
    if (!bytes) return std::nullopt;
    std::vector<std::uint8_t> copy(pdf_font::cmap::as_span(*bytes).begin(),
                                   pdf_font::cmap::as_span(*bytes).end());
    return pdf_font::cmap::parse::parse_to_unicode(copy, r);
  }
  return std::nullopt;
}

std::optional<UnicodeTable> synthesize_unicode_map_from_encoding(const pdf_syntax::Dict& font) {
  auto [base, diffs] = read_encoding(font);
  if (base == Encoding::BuiltIn && diffs.empty()) return std::nullopt;
  UnicodeTable table;
  for (std::uint32_t code = 0; code < 256; ++code) {
    std::optional<std::string_view> name;
    // A Differences entry wins over the base encoding, even when its name has no character; the
    // table entry then stays empty.
    if (auto it = diffs.find(std::uint8_t(code)); it != diffs.end())
      name = it->second;
    else
      name = encoding_map_code(base, code);
    if (name) table[code] = glyph_name_to_unicode(*name);
  }
  return table;
}

// make_shared value-initializes the array, so the slots start at 0, the mark for not yet known.
EncodingUnicode::EncodingUnicode(Encoding base, Differences diffs)
    : base_(base),
      diffs_(std::move(diffs)),
      memo_(std::make_shared<std::array<std::atomic<std::uint32_t>, 256>>()) {}

std::optional<EncodingUnicode> EncodingUnicode::read(const pdf_syntax::Dict& font) {
  auto [base, diffs] = read_encoding(font);
  if (base == Encoding::BuiltIn && diffs.empty()) return std::nullopt;
  return EncodingUnicode(base, std::move(diffs));
}

std::optional<char32_t> EncodingUnicode::get(std::uint32_t code) const {
  // Only the low byte counts here, so 0x141 would read the slot of 0x41; from_encoding turns such
  // codes away first.
  std::atomic<std::uint32_t>& slot = (*memo_)[std::uint8_t(code)];
  std::uint32_t m = slot.load(std::memory_order_relaxed);
  if (!(m & kKnown)) {
    std::optional<std::string_view> name;
    if (auto it = diffs_.find(std::uint8_t(code)); it != diffs_.end())
      name = it->second;
    else
      name = encoding_map_code(base_, code);
    std::optional<char32_t> c = name ? glyph_name_to_unicode(*name) : std::nullopt;
    // The whole answer fits in one word, as characters end at 0x10FFFF, below both flag bits:
    // U+0041 is stored as 0xC0000041, and a code without a character as 0x80000000.
    m = kKnown | (c ? kHas | std::uint32_t(*c) : 0);
    // Relaxed order is enough: threads that race here compute the same value, and no other data
    // depends on the slot.
    slot.store(m, std::memory_order_relaxed);
  }
  if (!(m & kHas)) return std::nullopt;
  return char32_t(m & ~(kKnown | kHas));
}

SimpleFontUnicode SimpleFontUnicode::read(const pdf_syntax::Dict& font,
                                          const interpret::InterpreterSettings& settings) {
  SimpleFontUnicode u;
  u.to_unicode = read_to_unicode(font, settings.cmap_resolver, settings.warning_sink);
  if (!u.to_unicode) u.synthesized = EncodingUnicode::read(font);
  return u;
}

std::optional<pdf_font::cmap::BfValue> SimpleFontUnicode::from_encoding(std::uint32_t code) const {
  if (code >= 256 || !synthesized) return std::nullopt;
  if (auto c = synthesized->get(code)) return pdf_font::cmap::BfValue::make_char(*c);
  return std::nullopt;
}

}  // namespace pdf_interpret::font
