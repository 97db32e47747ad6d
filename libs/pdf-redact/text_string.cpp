/*
 * Converts PDF text strings to UTF-8 and a UTF-8 term to the byte forms it may take in a file.
 * Decoding picks its branch by the leading byte-order mark and otherwise maps byte by byte through
 * pdfdoc_char. In the other direction, the term goes through utf8_lossy first, and its characters
 * are then decoded once to build both UTF-16 byte orders together. No state is kept between calls.
 */
#include "pdf-redact/text_string.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "support/password.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::text_string {

namespace {

// PDFDocEncoding where it is not Latin-1; 0 for a code it leaves undefined.
constexpr char16_t kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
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
  if (!little_endian)
    return support::utf16be_to_utf8(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(units.data()), units.size()));
  // The size is rounded down to even, so a lone last byte is dropped: five bytes give two swapped
  // pairs.
  std::string swapped(units.size() & ~std::size_t{1}, '\0');
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    swapped[i] = units[i + 1];
    swapped[i + 1] = units[i];
  }
  return support::utf16be_to_utf8(swapped);
}

void append_utf16(std::string& be, std::string& le, char32_t c) {
  const auto unit = [&](std::uint32_t u) {
    be += static_cast<char>(u >> 8);
    be += static_cast<char>(u & 0xFF);
    le += static_cast<char>(u & 0xFF);
    le += static_cast<char>(u >> 8);
  };
  // Beyond U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, which gives 0xD83D and
  // 0xDE00.
  if (c >= 0x10000) {
    unit(0xD800 + ((c - 0x10000) >> 10));
    unit(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    unit(c);
  }
}

}  // namespace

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

std::vector<std::string> term_byte_forms(std::string_view utf8) {
  std::vector<std::string> forms;
  if (utf8.empty()) return forms;
  const std::string text = support::utf8_lossy(utf8);
  forms.push_back(text);
  // A form equal to the UTF-8, as for plain ASCII letters, would be a duplicate and is left out.
  if (auto doc = support::password::pdfdoc(text); doc && *doc != text) forms.push_back(*doc);
  std::string be, le;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    // The lead byte gives the sequence length, and 0x7F >> n masks its payload: 0xE2 gives n = 3,
    // mask 0x0F and payload 2. This relies on text being well-formed UTF-8.
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
      c = c << 6 | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
    append_utf16(be, le, c);
    i += n;
  }
  forms.push_back(std::move(be));
  forms.push_back(std::move(le));
  return forms;
}

}  // namespace pdf_redact::text_string
