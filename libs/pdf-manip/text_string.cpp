/*
 * Converts between UTF-8 and the strings a PDF holds. Reading picks the encoding by the byte-order
 * mark and falls back to PDFDocEncoding; writing prefers one byte per character and turns to
 * marked UTF-16BE when a character has no usable byte or the bytes could pass for UTF-8. Non-ASCII
 * input goes through utf8_lossy first, because for_each_char decodes without checking. A separate
 * path writes WinAnsi codes.
 */
#include "pdf-manip/text_string.hpp"

#include <optional>
#include <unordered_map>

#include "pdf-manip/encoding_utils.hpp"
#include "support/password.hpp"
#include "support/utf8.hpp"

namespace pdf_manip::text_string {

namespace {

// PDFDocEncoding where it is not Latin-1: 0x18-0x1F and 0x80-0xA0; 0 for a
// code it leaves undefined.
constexpr char16_t kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// The index is the code minus 0x80, up to 0xA0. The 0 sits at 0x9F, and pdfdoc_char turns it into
// U+FFFD.
constexpr char16_t kHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};

char32_t pdfdoc_char(std::uint8_t b) {
  if (b >= 0x18 && b <= 0x1F) return kLow[b - 0x18];
  if (b >= 0x80 && b <= 0xA0) return kHigh[b - 0x80] ? kHigh[b - 0x80] : 0xFFFD;
  if (b == 0x7F || b == 0xAD) return 0xFFFD;
  return b;
}

std::string utf16_to_utf8(std::string_view units, bool little_endian) {
  if (!little_endian) return support::utf16be_to_utf8(units);
  // Clearing the lowest bit of the size drops an odd last byte: 5 bytes give 4.
  std::string swapped(units.size() & ~std::size_t{1}, '\0');
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    swapped[i] = units[i + 1];
    swapped[i + 1] = units[i];
  }
  return support::utf16be_to_utf8(swapped);
}

// Calls `f` with each character of well-formed UTF-8 (utf8_lossy's output).
template <typename F>
void for_each_char(std::string_view utf8, F&& f) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The shifted mask keeps the payload of the lead byte: 0x1F, 0x0F and 0x07 for 2, 3 and 4
    // bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    char32_t c = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k)
      c = c << 6 | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
    f(c);
    i += len;
  }
}

// The PDFDocEncoding byte that every reader reads back as `c`.
std::optional<char> pdfdoc_byte(char32_t c) {
  if (c == '\t' || c == '\n' || c == '\r') return static_cast<char>(c);
  std::string one;
  support::append_utf8(one, c);
  auto b = support::password::pdfdoc(one);
  // 0x18-0x1F carry diacritics in PDFDocEncoding but read as controls in
  // readers that take low bytes as ASCII.
  if (!b || b->size() != 1) return std::nullopt;
  const auto byte = static_cast<std::uint8_t>((*b)[0]);
  if (byte >= 0x18 && byte < 0x20) return std::nullopt;
  return (*b)[0];
}

void append_utf16be(std::string& out, char32_t c) {
  auto unit = [&](std::uint32_t u) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  };
  // Above U+FFFF a pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper part 0x3D gives
  // D83D and whose lower ten bits 0x200 give DE00.
  if (c >= 0x10000) {
    c -= 0x10000;
    unit(0xD800 + (c >> 10));
    unit(0xDC00 + (c & 0x3FF));
  } else {
    unit(c);
  }
}

}  // namespace

bool is_ascii(std::string_view text) {
  for (const char ch : text)
    if (static_cast<std::uint8_t>(ch) >= 0x80) return false;
  return true;
}

// No mark is written; utf8_to_text_string puts its own in front.
std::string utf8_to_utf16be(std::string_view utf8) {
  std::string out;
  for_each_char(support::utf8_lossy(utf8), [&](char32_t c) { append_utf16be(out, c); });
  return out;
}

std::string utf8_to_text_string(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  const std::string text = support::utf8_lossy(utf8);
  std::string doc;
  bool encodable = true;
  for_each_char(text, [&](char32_t c) {
    // The walk cannot be stopped from here, so after one character without a byte the remaining
    // calls do nothing.
    if (!encodable) return;
    if (auto b = pdfdoc_byte(c))
      doc += *b;
    else
      encodable = false;
  });
  // Bytes that are also UTF-8 would be read as UTF-8 by readers that try it first.
  if (encodable && !support::is_valid_utf8(doc)) return doc;
  // The characters U+00C3 U+00A9 end up here, since their bytes C3 A9 are also UTF-8; a lone
  // U+00E9 has gone out as the single byte E9.
  return "\xFE\xFF" + utf8_to_utf16be(text);
}

std::string text_string_to_utf8(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    return utf16_to_utf8(bytes.substr(2), false);
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    return utf16_to_utf8(bytes.substr(2), true);
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    return support::utf8_lossy(bytes.substr(3));
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) support::append_utf8(out, pdfdoc_char(static_cast<std::uint8_t>(c)));
  return out;
}

std::string winansi_string(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  // The table is built at the first call that needs it and is not destroyed at exit, so calls made
  // during shutdown still find it.
  static const auto* const kCodes = [] {
    auto* codes = new std::unordered_map<char32_t, char>();
    for (const auto& [code, c] : encoding_utils::build_standard_table("WinAnsiEncoding"))
      if (code >= 0x80) codes->emplace(c, static_cast<char>(code));
    return codes;
  }();
  std::string out;
  for_each_char(support::utf8_lossy(text), [&](char32_t c) {
    // ASCII passes straight through, which is why the table holds only codes from 0x80 up.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (auto it = kCodes->find(c); it != kCodes->end()) {
      out += it->second;
    } else {
      out += '?';
    }
  });
  return out;
}

}  // namespace pdf_manip::text_string
