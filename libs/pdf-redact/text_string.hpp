// Text strings as a reader shows them, and the byte forms a term can take in
// a file: the one text-string decoder of the redaction library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pdf_redact::text_string {

// A text string's bytes as UTF-8: UTF-16BE or UTF-16LE after their byte-order
// marks, UTF-8 after its mark, PDFDocEncoding otherwise (its undefined codes
// as U+FFFD).
std::string text_string_to_utf8(std::string_view bytes);

// The bytes a term stands as in strings and stream data: its UTF-8, its
// PDFDocEncoding where that differs and every character has a code,
// UTF-16BE and UTF-16LE. Empty for an empty term.
std::vector<std::string> term_byte_forms(std::string_view utf8);

}  // namespace pdf_redact::text_string
