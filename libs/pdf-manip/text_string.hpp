// Text the project writes into PDF strings: the byte forms that other readers
// and our own read back as the same characters.
#pragma once

#include <string>
#include <string_view>

namespace pdf_manip {

// A PDF text string (/Contents, a form /V) for UTF-8 `text`: ASCII as given;
// else PDFDocEncoding when every character has a code there that reads back
// as itself under every reader (0x18-0x1F, 0x7F, 0x9F and 0xAD are read
// differently, so they are not used) and those bytes are not also valid UTF-8;
// else UTF-16BE after FE FF. Ill-formed UTF-8 reads as U+FFFD first.
std::string text_string(std::string_view text);

// `text` as WinAnsiEncoding bytes for showing with a standard font: ASCII as
// given, other characters by their WinAnsi code, "?" where there is none.
std::string winansi_string(std::string_view text);

// True when every byte is below 0x80.
bool is_ascii(std::string_view text);

}  // namespace pdf_manip
