#include "pdf-manip/encoding_utils.hpp"

#include <algorithm>

#include "pdf-manip/glyph_names.hpp"
#include "support/utf8.hpp"

namespace pdf_manip::encoding_utils {

namespace {

using tarnwick_mardo::Object;

// Mac OS Roman, codes 128 to 255.
constexpr char32_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// windows-1252 as the WHATWG Encoding Standard reads it, codes 128 to 159:
// the five positions code page 1252 leaves open map to the same control codes.
constexpr char32_t kWinAnsi80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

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
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (s.size() != len) return std::nullopt;
  if (len == 1) return b;
  char32_t c = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) c = c << 6 | (static_cast<std::uint8_t>(s[i]) & 0x3F);
  return c;
}

std::string name_text(const Object& o) { return support::utf8_lossy(o.name()->bytes); }

}  // namespace

std::optional<char32_t> glyph_name_to_char(std::string_view name) {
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
    t[39] = 0x2019;
    t[96] = 0x2018;
  } else if (name == "WinAnsiEncoding") {
    for (std::uint32_t c = 32; c <= 126; ++c) t[static_cast<std::uint8_t>(c)] = c;
    for (std::uint32_t c = 128; c < 160; ++c) t[static_cast<std::uint8_t>(c)] = kWinAnsi80[c - 128];
    for (std::uint32_t c = 160; c < 256; ++c) t[static_cast<std::uint8_t>(c)] = c;
  } else if (name == "MacRomanEncoding") {
    for (std::uint32_t c = 32; c <= 127; ++c) t[static_cast<std::uint8_t>(c)] = c;
    for (std::uint32_t c = 128; c < 256; ++c)
      t[static_cast<std::uint8_t>(c)] = kMacRomanHigh[c - 128];
  } else if (name != "MacExpertEncoding") {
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
  for (const Object& e : *differences->array()) {
    if (const auto* i = e.integer()) {
      code = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*i, 0, 255));
    } else if (e.name()) {
      if (const auto c = glyph_name_to_char(name_text(e))) {
        table[code] = *c;
      } else {
        table.erase(code);
      }
      ++code;  // wraps from 255 to 0
    }
  }
  return table;
}

}  // namespace pdf_manip::encoding_utils
