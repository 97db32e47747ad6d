/*
 * Maps the codes of simple fonts to glyph names and reads widths and encodings out of font
 * dictionaries. An encoding comes back as a base plus a map of per-code overrides, and a caller
 * has to combine the two itself, since the name lookup here knows only the base tables. Tables and
 * maps are indexed by the low byte of a code.
 */
#include "pdf-interpret/font/encoding.hpp"

#include "pdf-interpret/font/generated.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {

namespace {
std::optional<std::string_view> entry(const std::array<std::string_view, 256>& t, std::uint8_t c) {
  if (t[c].empty()) return std::nullopt;
  return t[c];
}
}  // namespace

std::optional<std::string_view> encoding_map_code(Encoding e, std::uint32_t code) {
  auto c = std::uint8_t(code & 0xFF);
  // Decided before the switch, so code 0 gives .notdef even for BuiltIn, which names no other
  // code.
  if (c == 0) return ".notdef";
  switch (e) {
    case Encoding::Standard:
      return entry(generated::standard(), c);
    case Encoding::MacRoman:
      if (auto n = entry(generated::MAC_ROMAN, c)) return n;
      return entry(generated::MAC_OS_ROMAN, c);
    case Encoding::WinAnsi:
      if (auto n = entry(generated::WIN_ANSI, c)) return n;
      if (c >= 41) return "bullet";
      return std::nullopt;
    case Encoding::MacExpert:
      return entry(generated::MAC_EXPERT, c);
    case Encoding::BuiltIn:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Widths> read_widths(const pdf_syntax::Dict& font,
                                  const pdf_syntax::Dict& descriptor) {
  Widths w;
  w.missing_width = descriptor.get<float>("MissingWidth").value_or(0.0f);
  auto first = font.get<std::uint32_t>("FirstChar");
  auto last = font.get<std::uint32_t>("LastChar");
  auto widths = font.get<pdf_syntax::Array>("Widths");
  // Without all three entries the result holds only the missing width, and has_entry is false for
  // every code. Once an array has been read, has_entry is true for 0 to 255, and a code without a
  // width holds an empty optional.
  if (!first || !last || !widths) return w;
  if (*last < *first) return std::nullopt;
  // Codes past 255 can never be shown, so nothing is allocated for them.
  constexpr std::uint32_t kCodes = 256;
  std::uint32_t count = *last - *first + 1;
  // Pads the front so that the index equals the code: with FirstChar 32 and three widths, 0 to 31
  // stay empty, 32 to 34 are filled and the resize below adds empty entries up to 255.
  w.entries.assign(std::min(*first, kCodes), std::nullopt);
  auto it = widths->iter<float>();
  for (std::uint32_t i = 0; i < count && w.entries.size() < kCodes; ++i) {
    auto v = it.next();
    if (!v) break;
    w.entries.push_back(*v);
  }
  w.entries.resize(kCodes, std::nullopt);
  return w;
}

Encoding get_encoding_base(const pdf_syntax::Dict& dict, std::string_view key) {
  auto name = dict.get<pdf_syntax::Name>(key);
  if (!name) return Encoding::BuiltIn;
  std::string_view n = name->bytes_text();
  if (n == "MacRomanEncoding") return Encoding::MacRoman;
  if (n == "WinAnsiEncoding") return Encoding::WinAnsi;
  if (n == "MacExpertEncoding") return Encoding::MacExpert;
  TW_WARN("pdf_interpret::font::true_type", "Unknown font encoding {}", name->as_str());
  return Encoding::Standard;
}

std::pair<Encoding, Differences> read_encoding(const pdf_syntax::Dict& font) {
  auto enc = font.get<pdf_syntax::Dict>("Encoding");
  // An Encoding that is not a dictionary is read as a plain name, with no differences.
  if (!enc) return {get_encoding_base(font, "Encoding"), {}};
  Differences diffs;
  if (auto arr = enc->get<pdf_syntax::Array>("Differences")) {
    // A number sets the current code and each name takes it and moves on by one: [65 /A /B 200 /x]
    // fills 65, 66 and 200. A repeated code keeps the later name.
    std::int64_t code = 0;
    auto it = arr->iter<pdf_syntax::Object>();
    while (auto obj = it.next()) {
      if (const auto* num = obj->as_number()) {
        if (num->is_real()) {
          double d = num->real_value();
          // Written as a negated test so that NaN is skipped as well; the cast below is only
          // defined for values in range. A skipped number leaves the current code as it was.
          if (!(d >= -2147483648.0 && d < 2147483648.0)) continue;
          code = std::int64_t(d);
        } else {
          std::int64_t v = num->integer_value();
          if (v < INT32_MIN || v > INT32_MAX) continue;
          code = v;
        }
      } else if (const auto* name = obj->as_name()) {
        diffs[std::uint8_t(code & 0xFF)] = std::string(name->bytes_text());
        ++code;
      }
    }
  }
  return {get_encoding_base(*enc, "BaseEncoding"), std::move(diffs)};
}

}  // namespace pdf_interpret::font
