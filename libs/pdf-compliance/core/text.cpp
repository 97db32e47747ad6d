/*
 * Works on UTF-8 held in string views: validity and lossy conversion go to the support helpers,
 * while trimming and cutting are done here by byte pattern. Trimming rests on leading_space, which
 * gives the byte length of one whitespace character, so one table serves both ends. Trimmed and
 * cut results point into the caller's bytes and must not outlive them.
 */
#include "pdf-compliance/core/text.hpp"

#include "support/utf8.hpp"

namespace pdf_compliance::text {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() >= 3 && c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (s.size() >= 3 && c == 0xE2 && b(1) == 0x80 &&
      (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))  // U+2000..200A, 2028/9, 202F
    return 3;
  if (s.size() >= 3 && c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (s.size() >= 3 && c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

bool is_utf8(std::string_view s) { return support::is_valid_utf8(s); }

std::string utf8_or(Bytes b, std::string_view substitute) {
  std::string_view v = view(b);
  return std::string(is_utf8(v) ? v : substitute);
}

std::string lossy(Bytes b) { return support::utf8_lossy(b); }

std::string_view trim(std::string_view s) {
  while (size_t n = leading_space(s)) s.remove_prefix(n);
  while (!s.empty()) {
    // Start of the last character: back over continuation bytes (at most 3).
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && is_continuation(s[start])) --start;
    size_t n = leading_space(s.substr(start));
    // The match must end exactly at the end of the text. For E2 80 80 80 the walk back stops at
    // E2, the match covers 3 of 4 bytes, and the stray last byte stays.
    if (n == 0 || start + n != s.size()) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view cut_chars(std::string_view s, size_t n) {
  size_t i = 0, chars = 0;
  while (i < s.size() && chars < n) {
    ++i;
    while (i < s.size() && is_continuation(s[i])) ++i;
    ++chars;
  }
  return s.substr(0, i);
}

std::string_view cut_bytes(std::string_view s, size_t n) {
  // Besides the shortcut, this keeps s[end] below in range. Cutting 61 C3 A9 to 2 bytes finds A9
  // at index 2, steps back to 1 and returns just 61.
  if (s.size() <= n) return s;
  size_t end = n;
  while (end > 0 && is_continuation(s[end])) --end;
  return s.substr(0, end);
}

}  // namespace pdf_compliance::text
