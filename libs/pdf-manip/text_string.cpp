#include "pdf-manip/text_string.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "pdf-manip/encoding_utils.hpp"
#include "support/password.hpp"
#include "support/utf8.hpp"

namespace pdf_manip {

namespace {

// Calls `f` with each character of well-formed UTF-8 (utf8_lossy's output).
template <typename F>
void for_each_char(std::string_view utf8, F&& f) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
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

std::string text_string(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  const std::string utf8 = support::utf8_lossy(text);
  std::string doc;
  bool encodable = true;
  for_each_char(utf8, [&](char32_t c) {
    if (!encodable) return;
    if (auto b = pdfdoc_byte(c))
      doc += *b;
    else
      encodable = false;
  });
  // Bytes that are also UTF-8 would be read as UTF-8 by readers that try it first.
  if (encodable && !support::is_valid_utf8(doc)) return doc;
  std::string out = "\xFE\xFF";
  for_each_char(utf8, [&](char32_t c) { append_utf16be(out, c); });
  return out;
}

std::string winansi_string(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  static const auto* const kCodes = [] {
    auto* codes = new std::unordered_map<char32_t, char>();
    for (const auto& [code, c] : encoding_utils::build_standard_table("WinAnsiEncoding"))
      if (code >= 0x80) codes->emplace(c, static_cast<char>(code));
    return codes;
  }();
  std::string out;
  for_each_char(support::utf8_lossy(text), [&](char32_t c) {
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

}  // namespace pdf_manip
