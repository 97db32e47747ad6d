/*
 * Builds the table from a font's one-byte codes to Unicode characters. The /Encoding entry is
 * either a name, which selects a whole table, or a dictionary, whose base table is then
 * overwritten code by code from /Differences, each glyph name there being turned into a character.
 * A code with no known character is absent from the table, and an /Encoding that cannot be used
 * gives an empty one.
 */
#include "pdf-manip/encoding_utils.hpp"

#include <algorithm>

#include "pdf-font/font/encodings.hpp"
#include "pdf-manip/glyph_names.hpp"
#include "support/utf8.hpp"

namespace pdf_manip::encoding_utils {

namespace {

using tarnwick_mardo::Object;

namespace tables = pdf_font::font::encodings;

// Does not check the number of digits: the caller passes exactly four, which keeps the value
// within 0xFFFF.
std::optional<std::uint32_t> hex4(std::string_view digits) {
  std::uint32_t v = 0;
  for (const char c : digits) {
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return v;
}

// The single character of a one-character UTF-8 text.
std::optional<char32_t> only_char(std::string_view s) {
  if (s.empty() || s.size() > 4 || !support::is_valid_utf8(s)) return std::nullopt;
  const auto b = static_cast<std::uint8_t>(s[0]);
  // The text is already known to be valid UTF-8, so the lead byte alone gives the length. For C3
  // A9 that is 2: the mask 0x7F >> 2 leaves 3 from C3, and 3 << 6 | 0x29 makes U+00E9.
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (s.size() != len) return std::nullopt;
  if (len == 1) return b;
  char32_t c = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) c = c << 6 | (static_cast<std::uint8_t>(s[i]) & 0x3F);
  return c;
}

// The object must be a name; callers test that first.
std::string name_text(const Object& o) { return support::utf8_lossy(o.name()->bytes); }

}  // namespace

std::optional<char32_t> glyph_name_to_char(std::string_view name) {
  // uni0041 gives U+0041, while a surrogate such as uniD800 gives nothing. If the four characters
  // are not all hex digits, the name is still looked up in the table.
  if (name.size() == 7 && name.starts_with("uni")) {
    if (const auto v = hex4(name.substr(3))) {
      if (*v >= 0xD800 && *v <= 0xDFFF) return std::nullopt;
      return static_cast<char32_t>(*v);
    }
  } else if (const auto c = only_char(name)) {
    return c;
  }
  // Table names are ASCII, 2 to 14 bytes: anything longer finds nothing.
  return lookup_glyph_name(name);
}

EncodingTable build_standard_table(std::string_view name) {
  EncodingTable t;
  if (name == "StandardEncoding") {
    for (std::uint32_t c = 33; c <= 125; ++c)
      if (c != 124) t[static_cast<std::uint8_t>(c)] = c;
    // These two codes hold curly quotes in StandardEncoding, so the ASCII values set by the loop
    // are replaced.
    t[39] = 0x2019;
    t[96] = 0x2018;
  } else if (name == "WinAnsiEncoding") {
    for (std::uint32_t c = 32; c <= 126; ++c) t[static_cast<std::uint8_t>(c)] = c;
    // windows-1252 as the WHATWG Encoding Standard reads it: the five codes
    // code page 1252 leaves open map to the same control codes.
    for (std::uint32_t c = 128; c < 160; ++c)
      t[static_cast<std::uint8_t>(c)] = tables::WIN_ANSI_CHARS[c] ? tables::WIN_ANSI_CHARS[c] : c;
    for (std::uint32_t c = 160; c < 256; ++c) t[static_cast<std::uint8_t>(c)] = c;
  } else if (name == "MacRomanEncoding") {
    for (std::uint32_t c = 32; c <= 127; ++c) t[static_cast<std::uint8_t>(c)] = c;
    for (std::uint32_t c = 128; c < 256; ++c)
      t[static_cast<std::uint8_t>(c)] = tables::MAC_OS_ROMAN_CHARS[c];
  } else if (name != "MacExpertEncoding") {
    // Names not handled above get printable ASCII; MacExpertEncoding alone leaves the table empty.
    for (std::uint32_t c = 32; c <= 126; ++c) t[static_cast<std::uint8_t>(c)] = c;
  }
  return t;
}

EncodingTable build_font_encoding(const tarnwick_mardo::Document& doc,
                                  const tarnwick_mardo::Dictionary& font) {
  const Object* encoding = font.find("Encoding");
  if (!encoding) return {};
  if (const auto* r = encoding->reference()) {
    auto target = doc.get_object(*r);
    if (!target) return {};
    encoding = *target;
  }
  if (encoding->name()) return build_standard_table(name_text(*encoding));
  const tarnwick_mardo::Dictionary* dict = encoding->dict();
  if (!dict) return {};
  std::string base = "StandardEncoding";
  if (const Object* b = dict->find("BaseEncoding"); b && b->name() && !b->name()->bytes.empty())
    base = name_text(*b);
  EncodingTable table = build_standard_table(base);
  const Object* differences = dict->find("Differences");
  if (!differences || !differences->array()) return table;
  std::uint8_t code = 0;
  // A number sets the code and each name after it takes the next one: 65 /B /C 200 /A puts B at
  // 65, C at 66 and A at 200. Numbers out of range are clamped, so 300 counts as 255.
  for (const Object& e : *differences->array()) {
    if (const auto* i = e.integer()) {
      code = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*i, 0, 255));
    } else if (e.name()) {
      if (const auto c = glyph_name_to_char(name_text(e))) {
        table[code] = *c;
      } else {
        // The base table's character must not survive here, since the font has put a different
        // glyph at this code. The code still advances, which keeps the names that follow in place.
        table.erase(code);
      }
      ++code;  // wraps from 255 to 0
    }
  }
  return table;
}

}  // namespace pdf_manip::encoding_utils
