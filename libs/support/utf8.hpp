// UTF-8 encoding of one Unicode scalar value, and the lossy readings of byte
// strings (UTF-8, UTF-16BE) that text from files goes through.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace support {

// Appends `c` as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
inline void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each maximal ill-formed subpart replaced by one U+FFFD
// (the substitution practice of the Unicode standard, as Python's
// bytes.decode("utf-8", "replace")). Valid input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);
inline std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Big-endian UTF-16 code units as UTF-8: surrogate pairs joined, an unpaired
// surrogate becomes U+FFFD, an odd last byte is dropped. No byte-order mark is
// looked for: callers strip theirs.
std::string utf16be_to_utf8(std::span<const std::uint8_t> bytes);
inline std::string utf16be_to_utf8(std::string_view bytes) {
  return utf16be_to_utf8(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace support
