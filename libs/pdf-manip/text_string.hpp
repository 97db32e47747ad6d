// Text strings both ways (/Contents, /T, a form's /V, an outline title): the
// bytes the project writes, which other readers and our own read back as the
// same characters, and the reading of such bytes from files. Beside them, the
// WinAnsi bytes a standard font shows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pdf_manip::text_string {

// UTF-8 `utf8` as a text string: ASCII as given; else PDFDocEncoding when
// every character has a code there that reads back as itself under every
// reader (0x18-0x1F, 0x7F, 0x9F and 0xAD are read differently, so they are
// not used) and those bytes are not also valid UTF-8; else UTF-16BE after
// FE FF. Ill-formed UTF-8 reads as U+FFFD first.
std::string utf8_to_text_string(std::string_view utf8);

// A text string's bytes as UTF-8: UTF-16BE or UTF-16LE after their byte-order
// marks, UTF-8 after its mark, PDFDocEncoding otherwise. Ill-formed UTF-16 or
// UTF-8 parts, and the codes PDFDocEncoding leaves undefined (0x7F, 0x9F,
// 0xAD), read as U+FFFD.
std::string text_string_to_utf8(std::string_view bytes);
inline std::string text_string_to_utf8(std::span<const std::uint8_t> bytes) {
  return text_string_to_utf8(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// UTF-8 as UTF-16BE code units, without a byte-order mark. Ill-formed UTF-8
// reads as U+FFFD first.
std::string utf8_to_utf16be(std::string_view utf8);

// `text` as WinAnsiEncoding bytes for showing with a standard font: ASCII as
// given, other characters by their WinAnsi code, "?" where there is none.
std::string winansi_string(std::string_view text);

// True when every byte is below 0x80.
bool is_ascii(std::string_view text);

}  // namespace pdf_manip::text_string
