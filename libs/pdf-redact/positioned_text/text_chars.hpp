// Character helpers shared by the decoder's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pdf_redact::positioned_text::chars {

inline bool is_scalar(std::uint64_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of well-formed UTF-8 at `i`, and its length in bytes.
inline std::pair<char32_t, std::size_t> next_char(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t c = b & (0x3F >> (n - 1));
  for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
    c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, n};
}

// Well-formed UTF-8 as code points.
inline std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto [c, n] = next_char(utf8, i);
    out.push_back(c);
    i += n;
  }
  return out;
}

}  // namespace pdf_redact::positioned_text::chars
